#include "CMASmoother.h"

#include "VectorMath.h"

#include <cstddef>

namespace
{
// steps[i] = (p[i + offset] - p[i]) x r for i below count.
QX_LOOP_BODY void computeStepsLoop (const float* p, float* steps, int count, int offset, float r)
{
    for (int i = 0; i < count; ++i)
        steps[i] = (p[i + offset] - p[i]) * r;
}
QX_DISPATCHED_LOOP (computeSteps, computeStepsLoop)
} // namespace

bool CMASmoother::prepareSteps (const float* src, int n, int width)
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
    if (averageSize < n + h + w)
        return false;

    // The running sum A[i] = A[i - 1] + (P[i + 2h] - P[i]) x r: the steps are independent of
    // each other and are formed first (a loop the compiler vectorises), then added up in order,
    // which gives the same sums. Only the n sums that are handed out are stored.
    averageBuffer.resize ((std::size_t) averageSize);
    computeSteps (p, averageBuffer.data(), n + h + w, 2 * h, r);
    return true;
}

bool CMASmoother::processOne (const float* src, float* dst, int n, int width)
{
    if (! prepareSteps (src, n, width))
        return false;

    const int skipped = width / 2 + width;
    const float* a = averageBuffer.data();
    float sum = 0.0f;
    for (int i = 0; i < skipped; ++i)
        sum = sum + a[i];
    for (int j = 0; j < n; ++j)
    {
        sum = sum + a[j + skipped];
        dst[j] = sum;
    }

    return true;
}

bool CMASmoother::processTwo (CMASmoother& other, const float* srcA, float* dstA, const float* srcB, float* dstB, int n, int width)
{
    // Both inputs have the same count and width: both are accepted or neither.
    if (! prepareSteps (srcA, n, width) || ! other.prepareSteps (srcB, n, width))
        return false;

    const int skipped = width / 2 + width;
    const float* a = averageBuffer.data();
    const float* b = other.averageBuffer.data();
    float sumA = 0.0f, sumB = 0.0f;
    for (int i = 0; i < skipped; ++i)
    {
        sumA = sumA + a[i];
        sumB = sumB + b[i];
    }
    for (int j = 0; j < n; ++j)
    {
        sumA = sumA + a[j + skipped];
        sumB = sumB + b[j + skipped];
        dstA[j] = sumA;
        dstB[j] = sumB;
    }

    return true;
}
