#pragma once

#include "CircularBuffer.h"
#include "OverlapAddProcessor.h"
#include "RealFft.h"

#include <complex>
#include <vector>

// Short-time Fourier overlap-add engine of one channel: cuts the input into Hann-windowed
// frames one hop apart, runs each frame's half spectrum and then its time frame through the
// processor chain, and overlap-adds the result. Output is fftSize samples late.
//
// setFftSize prepares everything: it plans the transforms, sizes every buffer, builds the
// windows of every supported overlap and starts the stream from silence. After it, setOverlap,
// feed and getOutput allocate nothing, so they may run in the audio callback.
class OverlapAdd
{
public:
    explicit OverlapAdd (int overlap);
    virtual ~OverlapAdd();

    // Preparation (allocates): stores the size, plans the transforms for it, sizes the buffers,
    // builds the windows of every supported overlap and empties both rings and the output
    // queue, so that the stream starts from silence (no audio of an earlier stream comes out).
    // Every processor of the chain is restarted.
    void setFftSize (int fftSize);

    // Restart at another overlap; allocation-free and bounded in work after setFftSize. The
    // rings are rewound and only the accumulator's pending partial sums are cleared (everything
    // else in it is zero already), the output queue is emptied and the windows are copied from
    // those built by setFftSize, and every processor of the chain is restarted. From the call on
    // the chain behaves exactly as one freshly prepared at this overlap: buffered input, partial
    // sums and queued samples are dropped.
    void setOverlap (int overlap);

    void addProcessor (OverlapAddProcessor* processor);

    // Sets both windows for the current size and overlap: the normalised symmetric Hann window.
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

    // The overlaps whose windows setFftSize builds in advance ("quality" 1 to 4).
    static constexpr int numPreparedOverlaps = 4;
    static constexpr int preparedOverlaps[numPreparedOverlaps] = { 4, 8, 16, 32 };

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
    RealFft transform; // forward and inverse plans of fftSize

private:
    void processFrame();
    void computeWindow (int overlapToUse, std::vector<float>& window);

    // The normalised window of each prepared overlap (analysis and synthesis windows are the
    // same), for the size of the last setFftSize; empty before it.
    std::vector<float> preparedWindows[numPreparedOverlaps];
    std::vector<float> windowSum; // work buffer of computeWindow
};
