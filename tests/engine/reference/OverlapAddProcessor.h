// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#pragma once

#include <complex>
#include <vector>

namespace reference
{

// A frame processor in an OverlapAdd chain. The chain calls processFFT on the half spectrum of
// every frame (fftSize / 2 + 1 bins), then, after the inverse transform, processSamples on the
// time frame (fftSize samples). Processors are called in the order they were added.
class OverlapAddProcessor
{
public:
    virtual ~OverlapAddProcessor() = default;

    virtual void processFFT (std::vector<std::complex<float>>* spectrum) = 0;

    virtual void processSamples (std::vector<float>* frame) {}
};
} // namespace reference
