/*
 * Runs the centred moving average twice, the first pass writing into passBuffer, which is resized
 * to n on each call and keeps its capacity.
 */
#include "CMA2Smoother.h"

#include <cstddef>

bool CMA2Smoother::process (const float* src, float* dst, int n, int width)
{
    // Checked before the resize, where a negative n cast to size_t would be enormous.
    if (n < 0)
        return false;

    passBuffer.resize ((std::size_t) n);

    if (! smoother.processOne (src, passBuffer.data(), n, width))
        return false;

    return smoother.processOne (passBuffer.data(), dst, n, width);
}

bool CMA2Smoother::processTwo (CMA2Smoother& other, const float* srcA, float* dstA, const float* srcB, float* dstB, int n, int width,
                               bool clearNegatives)
{
    if (n < 0)
        return false;

    passBuffer.resize ((std::size_t) n);
    other.passBuffer.resize ((std::size_t) n);
    if (! smoother.processTwo (other.smoother, srcA, passBuffer.data(), srcB, other.passBuffer.data(), n, width))
        return false;
    // Only the second pass clears negatives, so negatives from the first pass still enter its
    // averages.
    return smoother.processTwo (other.smoother, passBuffer.data(), dstA, other.passBuffer.data(), dstB, n, width, clearNegatives);
}
