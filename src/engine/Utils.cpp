/*
 * Fits whole spectra held in vectors to VectorMath's array kernels, and gives the general
 * polar-form rule that Utils::polarForm falls back to whenever it cannot return the signed zeros
 * of a +0 magnitude directly.
 */
#include "Utils.h"

#include "VectorMath.h"

#include <cmath>
#include <limits>

void Utils::complexToMagnPhase (std::vector<float>* magnitudes,
                                std::vector<float>* phases,
                                const std::vector<std::complex<float>>& spectrum)
{
    const size_t n = spectrum.size();
    magnitudes->resize (n, 0.0f);
    phases->resize (n, 0.0f);
    VectorMath::magnitudesAndPhases (spectrum.data(), magnitudes->data(), phases->data(), n);
}

void Utils::computeSquareConjugate (std::vector<std::complex<float>>* values)
{
    VectorMath::squareConjugates (values->data(), values->size());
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
    // An infinite rho times a zero cosine or sine is NaN, and that part is taken as 0: rho = inf,
    // theta = 0 gives cos 1 and sin 0, so (inf, 0).
    if (std::isnan (x))
        x = 0.0f;
    float y = rho * std::sin (theta);
    if (std::isnan (y))
        y = 0.0f;
    return { x, y };
}
