// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#include "CMA2Smoother.h"

#include <cstddef>

namespace reference
{

bool CMA2Smoother::process (const float* src, float* dst, int n, int width)
{
    if (n < 0)
        return false;

    passBuffer.resize ((std::size_t) n);

    if (! smoother.processOne (src, passBuffer.data(), n, width))
        return false;

    return smoother.processOne (passBuffer.data(), dst, n, width);
}
} // namespace reference
