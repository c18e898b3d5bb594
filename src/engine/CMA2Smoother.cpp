#include "CMA2Smoother.h"

#include <cstddef>

bool CMA2Smoother::process (const float* src, float* dst, int n, int width)
{
    if (n < 0)
        return false;

    passBuffer.resize ((std::size_t) n);

    if (! smoother.processOne (src, passBuffer.data(), n, width))
        return false;

    return smoother.processOne (passBuffer.data(), dst, n, width);
}
