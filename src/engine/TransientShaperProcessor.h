#pragma once

#include "OverlapAddProcessor.h"

#include <complex>
#include <memory>
#include <vector>

class TransientLib;

// Second frame processor of a channel's chain: estimates from each frame's (denoised) spectrum
// where in the frame the attacks lie, and raises the time frame there. The spectrum is only
// read. The boost runs from 0 (nothing happens at all) to 1 (at most about +25 dB).
//
// The plug-in processor constructs one per channel, sets sampleRate at every preparation and
// calls setPhaseWeight and setBoost at the start of every block.
class TransientShaperProcessor : public OverlapAddProcessor
{
public:
    explicit TransientShaperProcessor (float sampleRate);
    ~TransientShaperProcessor() override;

    void setBoost (float boost);
    void setPhaseWeight (float weight);

    // Builds the per-sample transientness curve of the frame; the spectrum is left unchanged.
    void processFFT (std::vector<std::complex<float>>* spectrum) override;

    // Multiplies the time frame by a gain that grows with the transientness and the boost.
    void processSamples (std::vector<float>* frame) override;

    // The stream starts again: the transientness and the previous frame's phases are dropped
    // (the first frame after it takes phase weights of 0). Gives every working buffer room for
    // frames of fftSize samples, so that no frame at that size, and no later restart, allocates.
    void restart (int fftSize) override;

    float sampleRate = 0.0f;     // kept for the owner; the processing does not use it
    float boost = 0.0f;          // 0 .. 1
    float precision = 0.0f;      // histograms are smoothed with the factor 1 - precision
    float phaseWeight = 0.5f;    // share of the phase-change evidence
    std::vector<float> transientness; // one value per sample of the frame
    std::vector<float> prevPhases;    // bin phases of the last frame examined
    std::unique_ptr<TransientLib> transientLib;

    // Working buffers, reused from frame to frame.
    std::vector<std::complex<float>> fullSpectrum;
    std::vector<float> magnitudes;   // scaled magnitudes of elements 0 .. n/2 (those above repeat them)
    std::vector<float> phases;
    std::vector<float> rawTransientness;
    std::vector<float> cappedTransientness;
    std::vector<float> gainDb;
    std::vector<float> gainFactor;
    std::vector<float> levels;       // logarithm of the magnitude of elements 0 .. n/2
    std::vector<float> levelWeights; // level weight of elements 0 .. n/2 (-1: not counted)
    std::vector<float> phaseWeights; // phase weight of elements 0 .. n/2
    std::vector<float> levelPairs;   // the level weights that each of elements 0 .. n/2 adds with its twin
    std::vector<float> phasePairs;   // the phase weights likewise
    std::vector<int> pairTargets;    // the histogram entry of each of them (n: none)
    std::vector<float> partialHistograms; // two partial sums of both histograms, n + 1 entries each
};
