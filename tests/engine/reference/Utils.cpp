// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#include "Utils.h"

#include <cmath>
#include <limits>

namespace reference
{

void Utils::complexToMagnPhase (std::vector<float>* magnitudes,
                                std::vector<float>* phases,
                                const std::vector<std::complex<float>>& spectrum)
{
    const size_t n = spectrum.size();
    magnitudes->resize (n, 0.0f);
    phases->resize (n, 0.0f);

    for (size_t i = 0; i < n; ++i)
    {
        const float re = spectrum[i].real();
        const float im = spectrum[i].imag();
        (*magnitudes)[i] = magnitude (re, im);
        (*phases)[i] = atan2f (im, re);
    }
}

void Utils::computeSquareConjugate (std::vector<std::complex<float>>* values)
{
    for (auto& c : *values)
        c = c * std::conj (c);
}

std::complex<float> Utils::polarFormComputed (float rho, float theta)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    if (std::isnan (rho) || std::signbit (rho))
        return { nan, nan };

    if (std::isnan (theta))
    {
        if (std::isinf (rho))
            return { rho, theta };
        return { theta, theta };
    }

    if (std::isinf (theta))
    {
        if (std::isinf (rho))
            return { rho, nan };
        return { nan, nan };
    }

    float x = rho * std::cos (theta);
    if (std::isnan (x))
        x = 0.0f;
    float y = rho * std::sin (theta);
    if (std::isnan (y))
        y = 0.0f;
    return { x, y };
}
} // namespace reference
