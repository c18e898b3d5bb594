// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#include "CMASmoother.h"

#include <cstddef>

namespace reference
{

bool CMASmoother::processOne (const float* src, float* dst, int n, int width)
{
    // The front mirror reads src[width], so the width must stay below n.
    if (n < width || n == width || width < 1)
        return false;

    const int w = width;
    const int paddedSize = n + 3 * w;
    paddedBuffer.resize ((std::size_t) paddedSize);
    float* p = paddedBuffer.data();

    for (int j = 0; j < w; ++j)
        p[j] = 0.0f;
    for (int j = 0; j < w; ++j)
        p[w + j] = src[w - j];
    for (int i = 0; i < n; ++i)
        p[2 * w + i] = src[i];
    for (int j = 0; j < w; ++j)
        p[2 * w + n + j] = src[n - 1 - j];

    const int h = w / 2;
    const float r = (float) (1.0 / (double) w);
    const int averageSize = paddedSize - 2 * h;
    averageBuffer.resize ((std::size_t) averageSize);
    float* a = averageBuffer.data();

    float sum = 0.0f;
    for (int i = 0; i < averageSize; ++i)
    {
        sum = sum + (p[i + 2 * h] - p[i]) * r;
        a[i] = sum;
    }

    if (averageSize < n + h + w)
        return false;

    for (int j = 0; j < n; ++j)
        dst[j] = a[j + h + w];

    return true;
}
} // namespace reference
