/*
 * Fractional delay line on a ring of ceil(delay) + 1 slots, with the read position one slot past
 * the write position. processSamples mixes two neighbouring slots by the delay's fractional part,
 * then writes the input; pushSamples writes without producing output. setDelay resizes the ring at
 * the write position and keeps the samples still to be read in order.
 */
#include "Delay.h"

#include <algorithm>
#include <cmath>

namespace
{
// C++ % keeps the index's sign, so a negative remainder is moved into 0 .. size - 1: -1 in a ring
// of 4 gives 3.
int64_t wrapIndex (int64_t index, int64_t size)
{
    if (size <= 0)
        return 0;
    int64_t r = index % size;
    return r < 0 ? r + size : r;
}
} // namespace

Delay::Delay (float initialDelay)
{
    const int64_t length = (int64_t) initialDelay + 1;
    line.assign ((size_t) (length > 0 ? length : 1), 0.0f);
    readIndex = 0;
    writeIndex = line.size() < 2 ? 0 : (int64_t) line.size() - 1;
    setDelay (initialDelay);
}

void Delay::setDelay (float newDelay)
{
    delay = newDelay;

    // Delay 2.5 needs the sample 3 back, so the ring gets ceil(2.5) + 1 = 4 slots; delays of 0 or
    // less use one whole sample.
    int64_t whole = (int64_t) std::ceil (newDelay);
    if (whole <= 0)
        whole = 1;

    const int64_t newSize = whole + 1;
    const int64_t oldSize = (int64_t) line.size();

    float last = 0.0f;
    if (oldSize > 0)
        last = writeIndex == 0 ? line.back() : line[(size_t) (writeIndex - 1)];

    if (newSize <= oldSize)
    {
        const int64_t removed = oldSize - newSize;

        // The new ring is built in the work copy and copied back into the ring's own storage,
        // so a ring with enough reserved room changes its delay without allocating.
        shrinkScratch.assign ((size_t) newSize, 0.0f);

        int64_t h0 = writeIndex + 1 - removed;
        // The % below is negative for negative operands, so the start is first raised into range.
        while (h0 < 0)
            h0 += newSize;

        for (int64_t k = 0; k < newSize; ++k)
            shrinkScratch[(size_t) ((h0 + k) % newSize)] = line[(size_t) ((writeIndex + 1 + k) % oldSize)];

        line.assign (shrinkScratch.begin(), shrinkScratch.end());

        if (readIndex > writeIndex)
            readIndex = wrapIndex (readIndex - removed, newSize);
        writeIndex = wrapIndex (writeIndex - removed, newSize);
    }
    else
    {
        const int64_t extra = newSize - oldSize;
        // New slots hold the newest sample and go before the write position, so after the stored
        // history the output holds that sample instead of dropping to zero.
        line.insert (line.begin() + (std::ptrdiff_t) writeIndex, (size_t) extra, last);

        if (readIndex > writeIndex)
            readIndex = (readIndex + extra) % newSize;
        writeIndex = (writeIndex + extra) % newSize;
    }
}

void Delay::clear() { std::fill (line.begin(), line.end(), 0.0f); }

void Delay::reserve (float maxDelay)
{
    int64_t whole = (int64_t) std::ceil (maxDelay);
    if (whole <= 0)
        whole = 1;
    line.reserve ((size_t) (whole + 1));
    shrinkScratch.reserve ((size_t) (whole + 1));
}

void Delay::processSamples (std::vector<float>* samples)
{
    processSamples (samples->data(), (int) samples->size());
}

void Delay::processSamples (float* samples, int numSamples)
{
    if (numSamples <= 0 || line.empty())
        return;

    const int64_t size = (int64_t) line.size();
    const float f = delay - (float) (int64_t) delay;
    const double oneMinusF = 1.0 - (double) f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];

        const float a = line[(size_t) readIndex];
        if (++readIndex >= size)
            readIndex = 0;
        const float b = line[(size_t) readIndex];

        // For delay 2.5, f = 0.5, a is the input 3 samples back and b the one 2 back, so y lies
        // halfway between them.
        const double y = (double) a * oneMinusF + (double) (b * f);

        line[(size_t) writeIndex] = x;
        if (++writeIndex >= size)
            writeIndex = 0;

        samples[i] = (float) y;
    }
}

void Delay::pushSamples (const float* samples, int numSamples)
{
    if (numSamples <= 0 || line.empty())
        return;

    const int64_t size = (int64_t) line.size();

    for (int i = 0; i < numSamples; ++i)
    {
        if (++readIndex >= size)
            readIndex = 0;

        line[(size_t) writeIndex] = samples[i];
        if (++writeIndex >= size)
            writeIndex = 0;
    }
}
