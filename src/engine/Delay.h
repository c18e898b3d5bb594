#pragma once

#include <cstdint>
#include <vector>

// Ring-buffer delay line with a possibly fractional delay in samples. Changing the delay grows
// or shrinks the ring so that the stream continues without a jump.
class Delay
{
public:
    explicit Delay (float delay);
    virtual ~Delay() = default;

    void setDelay (float delay);

    // Gives the ring (and the work copy a shrinking change uses) room for delays up to
    // maxDelay, so that later setDelay calls up to it do not allocate. Contents are unchanged.
    void reserve (float maxDelay);

    // Sets every value of the ring to 0; the delay and both indices stay. The line then gives
    // zeros until its new input comes out, as a new line does.
    void clear();

    // Delays the block in place.
    void processSamples (std::vector<float>* samples);
    void processSamples (float* samples, int numSamples);

    // Writes the block into the ring and moves both indices on exactly as processSamples does,
    // without computing the delayed samples: for a caller that discards them.
    void pushSamples (const float* samples, int numSamples);

    float getDelay() const { return delay; }

    float delay = 0.0f;
    std::vector<float> line;
    int64_t readIndex = 0;
    int64_t writeIndex = 0;

private:
    std::vector<float> shrinkScratch;
};
