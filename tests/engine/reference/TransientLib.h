// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#pragma once

#include <memory>
#include <vector>

namespace reference
{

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

    std::unique_ptr<CMA2Smoother> smoother;
    std::vector<float> magnHistogram;  // level evidence per time position
    std::vector<float> phaseHistogram; // phase-change evidence per time position
    std::vector<int> binPositions;     // time position of every bin; -1: no valid position
    std::vector<float> smoothWork;     // result buffer of smoothTransients
};
} // namespace reference
