#pragma once

#include <vector>

// Centred moving average with mirrored edges. Both working buffers are members and keep their
// capacity between calls.
class CMASmoother
{
public:
    CMASmoother() = default;
    virtual ~CMASmoother() = default;

    // Writes the centred moving average of the n values of src into dst (n values; dst may be
    // src itself, but may not overlap it otherwise). For an even width, dst[j] is the mean of
    // the width samples j - width/2 + 1 .. j + width/2 of the signal mirrored at both ends (the first sample not repeated, the last
    // one repeated); for an odd width the width - 1 samples j - width/2 .. j + width/2 - 1 are
    // summed and divided by width. Returns false and writes nothing when n < width; also when
    // n == width (the front mirror would read src[width], one past the end) or width < 1.
    // With clearNegatives, every average below 0 is written as 0 (the same as clearing them
    // afterwards, without another pass).
    bool processOne (const float* src, float* dst, int n, int width, bool clearNegatives = false);

    // processOne on two inputs of the same count and width, the first with this smoother, the
    // second with the other one: both are smoothed, or neither.
    bool processTwo (CMASmoother& other, const float* srcA, float* dstA, const float* srcB, float* dstB, int n, int width,
                     bool clearNegatives = false);

    std::vector<float> paddedBuffer;
    std::vector<float> averageBuffer; // the sums of the padded values the averages are taken from
};
