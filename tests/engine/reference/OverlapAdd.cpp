// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#include "OverlapAdd.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace reference
{

OverlapAdd::OverlapAdd (int overlapToUse) : overlap (overlapToUse) {}

OverlapAdd::~OverlapAdd()
{
    inverseFft.reset();
    forwardFft.reset();
}

// Rebuilds both transforms for the new size and clears both rings. The resize calls fill only
// newly added elements, so a grown frame or overlapBuffer keeps its old values at the front.
void OverlapAdd::setFftSize (int newFftSize)
{
    fftSize = newFftSize;

    // The transform order is log2 of the size, cut to an integer; for example, 2048 gives order
    // 11.
    const int order = (int) std::log2 ((double) fftSize);
    forwardFft = std::make_unique<juce::dsp::FFT> (order);
    inverseFft = std::make_unique<juce::dsp::FFT> (order);

    inputBuffer.clear();
    outputBuffer.clear();

    frame.resize ((size_t) fftSize, 0.0f);
    overlapBuffer.resize ((size_t) fftSize, 0.0f);
    spectrum.resize ((size_t) (fftSize / 2 + 1), std::complex<float> (0.0f, 0.0f));
    // JUCE's real-only transforms work in place on 2 x fftSize floats.
    fftBuffer.assign ((size_t) (2 * fftSize), 0.0f);

    // The stream starts with fftSize zeros, so every output sample is its input fftSize late.
    outputQueue.assign ((size_t) fftSize, 0.0f);

    makeWindows();
}

// The rings are emptied, so buffered input and partial overlap sums are dropped. Queued output is
// kept, and the queue is only topped up to fftSize with zeros.
void OverlapAdd::setOverlap (int newOverlap)
{
    overlap = newOverlap;
    inputBuffer.clear();
    outputBuffer.clear();
    // The buffered input is lost: zeros take its place after the queued samples.
    if ((int) outputQueue.size() < fftSize)
        outputQueue.resize ((size_t) fftSize, 0.0f);
    makeWindows();
}

void OverlapAdd::addProcessor (OverlapAddProcessor* processor)
{
    processors.push_back (processor);
}

void OverlapAdd::makeWindows()
{
    const int n = fftSize;
    analysisWindow.resize ((size_t) n);
    synthesisWindow.resize ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) (n - 1)));
        analysisWindow[(size_t) i] = (float) w;
        synthesisWindow[(size_t) i] = (float) w;
    }

    // With no size or overlap, the windows stay unscaled Hann windows, or empty when n <= 0.
    if (n <= 0 || overlap <= 0)
        return;

    // The windows are scaled so the overlapped synthesis windows peak at 1. For example, n = 4 and
    // overlap 2 give w = {0, 0.75, 0.75, 0}; every acc entry is 0.75, so g = 4/3.
    const int hop = n / overlap;
    std::vector<float> acc ((size_t) n, 0.0f);
    for (int i = 0; i < overlap; ++i)
        for (int j = 0; j < n; ++j)
            acc[(size_t) ((j + i * hop) % n)] += synthesisWindow[(size_t) j];

    const float largest = *std::max_element (acc.begin(), acc.end());
    const float g = 1.0f / largest;

    for (int i = 0; i < n; ++i)
    {
        analysisWindow[(size_t) i] *= g;
        synthesisWindow[(size_t) i] *= g;
    }
}

void OverlapAdd::feed (const std::vector<float>& samples)
{
    feed (samples.data(), (int) samples.size());
}

void OverlapAdd::feed (const float* samples, int numSamples)
{
    // Nothing is buffered while the size or overlap is unset or the hop rounds down to zero.
    if (fftSize <= 0 || overlap <= 0 || fftSize / overlap <= 0)
        return;

    int offset = 0;
    while (offset < numSamples)
    {
        const int chunk = std::min (maxFeedChunk, numSamples - offset);
        inputBuffer.write (samples + offset, chunk);
        offset += chunk;

        // A frame is cut only once more than fftSize samples are buffered. Each frame consumes one
        // hop, so a large block can yield several frames here.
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

        std::copy (frame.begin(), frame.end(), fftBuffer.begin());
        forwardFft->performRealOnlyForwardTransform (fftBuffer.data(), true);

        // The spectrum is scaled by 2 / hop; for example, fftSize 2048 with overlap 4 gives hop
        // 512 and a scale of 1/256.
        const float scale = (float) (2.0 / (double) hop);
        for (int i = 0; i < numBins; ++i)
            spectrum[(size_t) i] = std::complex<float> (fftBuffer[(size_t) (2 * i)] * scale,
                                                        fftBuffer[(size_t) (2 * i + 1)] * scale);

        // Processors run in the order they were added, each on the spectrum left by the one
        // before.
        for (auto* p : processors)
            p->processFFT (&spectrum);
    }

    // If the forward path is off, this inverse transforms the spectrum left from the last forward
    // frame.
    if (inverseEnabled)
    {
        for (int i = 0; i < numBins; ++i)
        {
            fftBuffer[(size_t) (2 * i)] = spectrum[(size_t) i].real();
            fftBuffer[(size_t) (2 * i + 1)] = spectrum[(size_t) i].imag();
        }

        inverseFft->performRealOnlyInverseTransform (fftBuffer.data());

        // The inverse output is scaled by n x 0.33; for example, n = 2048 gives 675.84.
        const float gain = (float) ((double) n * 0.66 * 0.5);
        for (int i = 0; i < n; ++i)
            frame[(size_t) i] = fftBuffer[(size_t) i] * gain;
    }

    // The time-domain hooks run even with both transforms off; they then see the raw input frame.
    for (auto* p : processors)
        p->processSamples (&frame);

    for (int i = 0; i < n; ++i)
        frame[(size_t) i] *= synthesisWindow[(size_t) i];

    // outputBuffer holds the running overlap sums for the next n samples. The frame is added to
    // them and written back in place.
    outputBuffer.read (overlapBuffer.data(), n);
    for (int i = 0; i < n; ++i)
        frame[(size_t) i] += overlapBuffer[(size_t) i];
    outputBuffer.overwriteAtRead (frame.data(), n);

    // After one hop, those hop samples have received every overlapping frame and are final. Zeros
    // are written at the far end so n sums stay ahead of the read position.
    outputBuffer.advanceRead (hop);
    zeroBlock.resize ((size_t) hop);
    std::fill (zeroBlock.begin(), zeroBlock.end(), 0.0f);
    outputBuffer.write (zeroBlock.data(), hop);

    outputQueue.insert (outputQueue.end(), frame.begin(), frame.begin() + hop);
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

    const int queued = (int) outputQueue.size();
    // When too few samples are ready, zeros go first. For example, with 100 queued and 256 asked
    // for, 156 zeros come before the 100 samples.
    const int pad = std::max (0, numSamples - queued);
    const int taken = numSamples - pad;

    std::fill (destination, destination + pad, 0.0f);
    std::copy (outputQueue.begin(), outputQueue.begin() + taken, destination + pad);
    outputQueue.erase (outputQueue.begin(), outputQueue.begin() + taken);
}
} // namespace reference
