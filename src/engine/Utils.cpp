#include "Utils.h"

#include <cmath>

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
        (*magnitudes)[i] = hypotf (re, im);
        (*phases)[i] = atan2f (im, re);
    }
}

void Utils::computeSquareConjugate (std::vector<std::complex<float>>* values)
{
    for (auto& c : *values)
        c = c * std::conj (c);
}
