#pragma once

#include <complex>
#include <vector>

// A frame processor in an OverlapAdd chain. The chain calls processFFT on the half spectrum of
// every frame (fftSize / 2 + 1 bins), then, after the inverse transform, processSamples on the
// time frame (fftSize samples). Processors are called in the order they were added.
//
// When the chain's stream starts again (a preparation, or a restart at another overlap), the
// chain calls restart first: a processor drops what earlier frames left it, so that it goes on
// exactly as a new one would. Called at preparation with a new FFT size it may allocate (storage
// for frames of that size); called again with the same size it must not.
class OverlapAddProcessor
{
public:
    virtual ~OverlapAddProcessor() = default;

    virtual void processFFT (std::vector<std::complex<float>>* spectrum) = 0;

    virtual void processSamples (std::vector<float>* frame) {}

    virtual void restart (int fftSize) {}
};
