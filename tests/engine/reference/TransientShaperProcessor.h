// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#pragma once

#include "OverlapAddProcessor.h"

#include <complex>
#include <memory>
#include <vector>

namespace reference
{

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

    float sampleRate = 0.0f;     // kept for the owner; the processing does not use it
    float boost = 0.0f;          // 0 .. 1
    float precision = 0.0f;      // histograms are smoothed with the factor 1 - precision
    float phaseWeight = 0.5f;    // share of the phase-change evidence
    std::vector<float> transientness; // one value per sample of the frame
    std::vector<float> prevPhases;    // bin phases of the last frame examined
    std::unique_ptr<TransientLib> transientLib;

    // Working buffers, reused from frame to frame.
    std::vector<std::complex<float>> fullSpectrum;
    std::vector<float> magnitudes;
    std::vector<float> phases;
    std::vector<float> rawTransientness;
    std::vector<float> cappedTransientness;
    std::vector<float> gainDb;
    std::vector<float> gainFactor;
    std::vector<float> levels; // decibel level of elements 0 .. n/2 of the current frame
};
} // namespace reference
