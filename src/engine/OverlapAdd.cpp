#include "OverlapAdd.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

int preparedIndexOf (int overlap)
{
    for (int k = 0; k < OverlapAdd::numPreparedOverlaps; ++k)
        if (OverlapAdd::preparedOverlaps[k] == overlap)
            return k;
    return -1;
}
} // namespace

OverlapAdd::OverlapAdd (int overlapToUse) : overlap (overlapToUse) {}

OverlapAdd::~OverlapAdd() = default;

void OverlapAdd::setFftSize (int newFftSize)
{
    fftSize = newFftSize;
    const size_t n = (size_t) std::max (0, fftSize);

    transform.prepare (fftSize);

    inputBuffer.clear();
    outputBuffer.clear();

    frame.resize (n, 0.0f);
    overlapBuffer.resize (n, 0.0f);
    spectrum.resize (n / 2 + 1, std::complex<float> (0.0f, 0.0f));
    zeroBlock.reserve (n);
    analysisWindow.reserve (n);
    synthesisWindow.reserve (n);
    windowSum.reserve (n);

    // A new stream starts from silence: nothing finished for an earlier stream is handed out,
    // and the fftSize zeros in front of the queue make the output exactly fftSize samples late.
    outputQueue.clear (queueCapacityFor (maxBlockSize));
    queueZeros (fftSize);

    for (int k = 0; k < numPreparedOverlaps; ++k)
        computeWindow (preparedOverlaps[k], preparedWindows[k]);

    makeWindows();

    for (auto* p : processors)
        p->restart (fftSize);
}

void OverlapAdd::setOverlap (int newOverlap)
{
    // The queued samples stay and come out on their own samples. Each sample still buffered in
    // the input ring would have given the output sample after them: a zero takes the place of
    // each, so the new stream comes out fftSize samples late again, however many samples the
    // caller has fed ahead of what it took (queued + buffered = fftSize + fed - taken, always).
    const int buffered = inputBuffer.getNumAvailable();

    // Between frames the accumulator is zero everywhere except the partial sums of the next
    // fftSize - hop samples, at its read position: clearing fftSize samples from there leaves
    // it all zero, as a freshly cleared ring. The input ring needs no clearing: a frame only
    // reads samples written after the rewind.
    outputBuffer.clearRange (outputBuffer.readIndex, fftSize);
    outputBuffer.rewind();
    inputBuffer.rewind();

    queueZeros (buffered);

    overlap = newOverlap;
    makeWindows();

    for (auto* p : processors)
        p->restart (fftSize);
}

void OverlapAdd::setMaxBlockSize (int newMaxBlockSize)
{
    maxBlockSize = std::max (1, newMaxBlockSize);
}

int OverlapAdd::queueCapacityFor (int blockLength) const
{
    // Between blocks at most fftSize samples are queued (the leading zeros, or fewer than one hop
    // of finished samples); feeding a block adds at most its length plus one hop (hop <= fftSize).
    // One slot more, since a ring that is full would read as empty.
    return 2 * std::max (0, fftSize) + std::max (0, blockLength) + 1;
}

void OverlapAdd::resizeQueue (int size)
{
    const int queued = getNumQueued();
    if (size <= queued)
        return;

    std::vector<float> storage ((size_t) size, 0.0f);
    outputQueue.read (storage.data(), queued);
    outputQueue.data.swap (storage);
    outputQueue.readIndex = 0;
    outputQueue.writeIndex = queued;
}

void OverlapAdd::ensureQueueRoom (int needed)
{
    // Only a caller that feeds more than the prepared block length before taking the output gets
    // here: the queue grows (allocating) rather than overwrite samples not yet handed out.
    if (needed >= outputQueue.getSize())
        resizeQueue (std::max (needed + 1, 2 * outputQueue.getSize()));
}

void OverlapAdd::queueZeros (int n)
{
    ensureQueueRoom (getNumQueued() + n);
    outputQueue.writeZeros (n);
}

void OverlapAdd::addProcessor (OverlapAddProcessor* processor)
{
    processors.push_back (processor);
}

void OverlapAdd::computeWindow (int overlapToUse, std::vector<float>& window)
{
    const int n = fftSize;
    window.resize ((size_t) std::max (0, n));

    for (int i = 0; i < n; ++i)
        window[(size_t) i] = (float) (0.5 * (1.0 - std::cos (2.0 * pi * (double) i / (double) (n - 1))));

    if (n <= 0 || overlapToUse <= 0)
        return;

    // Gain: 1 / the largest value of the window overlap-added with itself one hop apart.
    const int hop = n / overlapToUse;
    windowSum.assign ((size_t) n, 0.0f);
    for (int i = 0; i < overlapToUse; ++i)
        for (int j = 0; j < n; ++j)
            windowSum[(size_t) ((j + i * hop) % n)] += window[(size_t) j];

    const float largest = *std::max_element (windowSum.begin(), windowSum.end());
    const float g = 1.0f / largest;

    for (auto& w : window)
        w *= g;
}

void OverlapAdd::makeWindows()
{
    const int k = preparedIndexOf (overlap);
    if (k >= 0 && (int) preparedWindows[k].size() == fftSize)
        analysisWindow.assign (preparedWindows[k].begin(), preparedWindows[k].end());
    else
        computeWindow (overlap, analysisWindow);

    synthesisWindow.assign (analysisWindow.begin(), analysisWindow.end());
}

void OverlapAdd::feed (const std::vector<float>& samples)
{
    feed (samples.data(), (int) samples.size());
}

void OverlapAdd::feed (const float* samples, int numSamples)
{
    if (fftSize <= 0 || overlap <= 0 || fftSize / overlap <= 0 || numSamples <= 0)
        return;

    // Feeding n samples queues at most n + one hop of finished samples.
    ensureQueueRoom (getNumQueued() + numSamples + fftSize / overlap);

    int offset = 0;
    while (offset < numSamples)
    {
        const int chunk = std::min (maxFeedChunk, numSamples - offset);
        inputBuffer.write (samples + offset, chunk);
        offset += chunk;

        while (inputBuffer.getNumAvailable() > fftSize)
            processFrame();
    }
}

void OverlapAdd::processFrame()
{
    const int n = fftSize;
    const int hop = n / overlap;
    const int numBins = n / 2 + 1;

    inputBuffer.read (frame.data(), n);
    inputBuffer.advanceRead (hop);

    if (forwardEnabled)
    {
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] *= analysisWindow[(size_t) i];

        spectrum.resize ((size_t) numBins);
        transform.forward (frame.data(), spectrum.data());

        const float scale = (float) (2.0 / (double) hop);
        for (auto& bin : spectrum)
            bin = std::complex<float> (bin.real() * scale, bin.imag() * scale);

        for (auto* p : processors)
            p->processFFT (&spectrum);
    }

    if (inverseEnabled)
    {
        // A processor may have changed the spectrum's length; the transform reads numBins bins.
        spectrum.resize ((size_t) numBins);
        transform.inverse (spectrum.data(), frame.data());

        const float gain = (float) ((double) n * 0.66 * 0.5);
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] *= gain;
    }

    for (auto* p : processors)
        p->processSamples (&frame);

    for (int i = 0; i < n; ++i)
        frame[(size_t) i] *= synthesisWindow[(size_t) i];

    outputBuffer.read (overlapBuffer.data(), n);
    for (int i = 0; i < n; ++i)
        frame[(size_t) i] += overlapBuffer[(size_t) i];
    outputBuffer.overwriteAtRead (frame.data(), n);

    outputBuffer.advanceRead (hop);
    zeroBlock.resize ((size_t) hop);
    std::fill (zeroBlock.begin(), zeroBlock.end(), 0.0f);
    outputBuffer.write (zeroBlock.data(), hop);

    outputQueue.write (frame.data(), hop);
}

std::vector<float> OverlapAdd::getOutput (int numSamples)
{
    std::vector<float> out ((size_t) std::max (0, numSamples), 0.0f);
    getOutput (out.data(), numSamples);
    return out;
}

void OverlapAdd::getOutput (float* destination, int numSamples)
{
    if (numSamples <= 0)
        return;

    const int taken = std::min (numSamples, getNumQueued());
    const int pad = numSamples - taken;

    std::fill (destination, destination + pad, 0.0f);
    outputQueue.read (destination + pad, taken);
    outputQueue.advanceRead (taken);
}
