#pragma once

#include "CircularBuffer.h"
#include "OverlapAddProcessor.h"
#include "RealFft.h"

#include <complex>
#include <vector>

// Short-time Fourier overlap-add engine of one channel: cuts the input into Hann-windowed
// frames one hop apart, runs each frame's half spectrum and then its time frame through the
// processor chain, and overlap-adds the result.
//
// The output is exactly fftSize samples late for every block length, also for lengths that
// change from call to call: the finished samples wait in a queue that starts with fftSize zeros,
// so a block takes out exactly as many samples as it put in, and no sample is dropped, repeated
// or replaced by a zero after the start (a caller that feeds each block and then takes the same
// number of samples out, as the plug-in does).
//
// setFftSize prepares everything: it plans the transforms, sizes every buffer (the queue for
// blocks up to setMaxBlockSize's length), builds the windows of every supported overlap and starts
// the stream from silence. After it, setOverlap, feed and getOutput allocate nothing for blocks up
// to that length, so they may run in the audio callback.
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
    // else in it is zero already), the windows are copied from those built by setFftSize, and
    // every processor of the chain is restarted. The finished samples already queued still come
    // out, each on its own sample; the input that had not reached the queue (the samples still
    // buffered: fftSize less the queued ones for a caller that takes what it feeds) is lost and
    // zeros come out in its place. From then on the chain gives exactly the output of one freshly
    // prepared at this overlap, fftSize samples late, also for a caller that has fed more than it
    // took (more than fftSize samples queued) and takes the rest later.
    void setOverlap (int overlap);

    // Preparation: the longest block a caller feeds before it takes that block's output. The
    // next setFftSize sizes the queue for it (default defaultMaxBlockSize). A longer block is still processed right: the queue then grows while
    // it is fed, which allocates; the plug-in feeds longer blocks in pieces instead.
    void setMaxBlockSize (int maxBlockSize);
    int getMaxBlockSize() const { return maxBlockSize; }
    static constexpr int defaultMaxBlockSize = 8192;

    void addProcessor (OverlapAddProcessor* processor);

    // Sets both windows for the current size and overlap: the normalised symmetric Hann window.
    void makeWindows();

    // Writes one block into the input ring and processes every frame that became complete.
    void feed (const std::vector<float>& samples);
    void feed (const float* samples, int numSamples);

    // Hands out the oldest queued samples. More than were fed (in all) cannot come out: should a
    // caller ask for them, zeros stand at the front of the block.
    std::vector<float> getOutput (int numSamples);
    void getOutput (float* destination, int numSamples);

    // Samples queued and not yet handed out (the leading zeros included).
    int getNumQueued() const { return outputQueue.getNumAvailable(); }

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
    // Finished samples not yet handed out, oldest first: a ring with room for the fftSize
    // leading zeros or a block of the prepared length plus one hop, whichever is more.
    CircularBuffer<float> outputQueue;
    RealFft transform; // forward and inverse plans of fftSize

private:
    void processFrame();
    void computeWindow (int overlapToUse, std::vector<float>& window);

    // Queue storage for this many samples in flight: the queue's size for the prepared length.
    int queueCapacityFor (int blockLength) const;
    // Makes room for `needed` queued samples, keeping those queued (allocates when it grows).
    void ensureQueueRoom (int needed);
    void resizeQueue (int size);
    void queueZeros (int n);

    int maxBlockSize = defaultMaxBlockSize;

    // The normalised window of each prepared overlap (analysis and synthesis windows are the
    // same), for the size of the last setFftSize; empty before it.
    std::vector<float> preparedWindows[numPreparedOverlaps];
    std::vector<float> windowSum; // work buffer of computeWindow
};
