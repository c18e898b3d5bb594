#pragma once

#include <memory>
#include <vector>

class CMA2Smoother;

// Working state of the transient estimate: the two histograms over the frame's time positions,
// the position of every bin, and the smoother that spreads the histograms out.
class TransientLib
{
public:
    TransientLib();
    virtual ~TransientLib();

    // Smooths the values in place with a two-pass moving average whose width is
    // count x factor / 4 (nothing when the factor is not above 0 or the width is below 2), then
    // raises every negative value to 0.
    void smoothTransients (std::vector<float>* values, float factor);

    // smoothTransients on two sets of values of the same count (the histograms), with the same
    // results, their smoothing passes run side by side.
    void smoothTransientsPair (std::vector<float>* first, std::vector<float>* second, float factor);

    std::unique_ptr<CMA2Smoother> smoother;
    std::unique_ptr<CMA2Smoother> pairSmoother; // the second smoother of smoothTransientsPair
    std::vector<float> magnHistogram;  // level evidence per time position
    std::vector<float> phaseHistogram; // phase-change evidence per time position
    std::vector<int> binPositions;     // time position of every bin; -1: no valid position
    std::vector<float> smoothWork;     // result buffer of smoothTransients
    std::vector<float> pairSmoothWork; // result buffer of the second values of smoothTransientsPair
};
