// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#pragma once

#include "CircularBuffer.h"
#include "OverlapAddProcessor.h"

#include <complex>
#include <memory>
#include <vector>

namespace juce::dsp
{
class FFT;
}

namespace reference
{

// Short-time Fourier overlap-add engine of one channel: cuts the input into Hann-windowed
// frames one hop apart, runs each frame's half spectrum and then its time frame through the
// processor chain, and overlap-adds the result. Output is fftSize samples late.
class OverlapAdd
{
public:
    explicit OverlapAdd (int overlap);
    virtual ~OverlapAdd();

    void setFftSize (int fftSize);
    void setOverlap (int overlap);
    void addProcessor (OverlapAddProcessor* processor);
    void makeWindows();

    // Writes one block into the input ring and processes every frame that became complete.
    void feed (const std::vector<float>& samples);
    void feed (const float* samples, int numSamples);

    // Hands out the oldest finished samples; zeros stand at the front while too few are ready.
    std::vector<float> getOutput (int numSamples);
    void getOutput (float* destination, int numSamples);

    int getFftSize() const { return fftSize; }
    int getOverlap() const { return overlap; }
    int getHopSize() const { return overlap > 0 ? fftSize / overlap : 0; }

    // Blocks are fed to the rings in pieces of at most this many samples, so a block of any
    // length leaves the rings intact. Cutting frames earlier does not change a single output
    // sample: the frames and their order only depend on the sample stream.
    static constexpr int maxFeedChunk = 32768;

    std::vector<OverlapAddProcessor*> processors;
    int fftSize = 0;
    int overlap = 0;
    bool forwardEnabled = true;
    bool inverseEnabled = true;
    CircularBuffer<float> inputBuffer;
    CircularBuffer<float> outputBuffer;
    std::vector<float> frame;
    std::vector<float> overlapBuffer;
    std::vector<std::complex<float>> spectrum;
    std::vector<float> zeroBlock;
    std::vector<float> analysisWindow;
    std::vector<float> synthesisWindow;
    std::vector<float> outputQueue;
    std::unique_ptr<juce::dsp::FFT> forwardFft;
    std::unique_ptr<juce::dsp::FFT> inverseFft;

private:
    void processFrame();

    // Transform buffer of 2 x fftSize floats, reused for every frame. The real transforms read
    // exactly the floats that are copied in before each call, so a reused buffer gives the same
    // bits as a fresh one.
    std::vector<float> fftBuffer;
};
} // namespace reference
