// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#pragma once

#include <vector>

namespace reference
{

// Centred moving average with mirrored edges. Both working buffers are members and keep their
// capacity between calls.
class CMASmoother
{
public:
    CMASmoother() = default;
    virtual ~CMASmoother() = default;

    // Writes the centred moving average of the n values of src into dst (n values; src and dst
    // must not overlap). For an even width, dst[j] is the mean of the width samples j - width/2 + 1
    // .. j + width/2 of the signal mirrored at both ends (the first sample not repeated, the last
    // one repeated); for an odd width the width - 1 samples j - width/2 .. j + width/2 - 1 are
    // summed and divided by width. Returns false and writes nothing when n < width; also when
    // n == width (the front mirror would read src[width], one past the end) or width < 1.
    bool processOne (const float* src, float* dst, int n, int width);

    std::vector<float> paddedBuffer;
    std::vector<float> averageBuffer;
};
} // namespace reference
