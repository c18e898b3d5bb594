#pragma once

#include <cmath>
#include <complex>
#include <vector>

// Static helpers on half spectra.
class Utils
{
public:
    // hypotf (x, y) with the same bits. For finite parts the GNU C library (2.35 and later,
    // Debian 12's 2.36 included) computes hypotf as the float rounding of the square root of
    // the double sum of the double squares, which is exactly what is written here, in the same
    // operations (and so with the same flush-to-zero behaviour); infinities and NaN go to the
    // library itself. This saves the call for every bin. Other C libraries compute hypotf
    // their own way, so there the library is always called.
    static float magnitude (float x, float y)
    {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35)) && ! defined(__FP_FAST_FMA)
        if (std::isfinite (x) && std::isfinite (y))
            return (float) std::sqrt ((double) x * (double) x + (double) y * (double) y);
#endif
        return hypotf (x, y);
    }

    // Magnitudes (hypotf's bits, as magnitude) and phases (atan2f within 1 ulp, its bits for
    // zeros, infinities and NaN) of every bin, in single precision, by VectorMath's kernels.
    // Both outputs take the spectrum's size.
    static void complexToMagnPhase (std::vector<float>* magnitudes,
                                    std::vector<float>* phases,
                                    const std::vector<std::complex<float>>& spectrum);

    // polarForm with the cosine and sine computed.
    static std::complex<float> polarFormComputed (float rho, float theta);

    // c becomes c * conj (c) in place: the bin's power in complex form (VectorMath's kernels,
    // the same bits as the complex product).
    static void computeSquareConjugate (std::vector<std::complex<float>>* values);

    // r (cos theta + i sin theta) in single precision. A NaN or negatively signed magnitude
    // gives NaN in both parts; a NaN or infinite phase gives NaN parts (an infinite magnitude
    // stays in the real part); a part that comes out NaN from an infinite magnitude times a
    // zero cosine or sine is 0.
    static std::complex<float> polarForm (float rho, float theta)
    {
        // A magnitude of +0 gives the parts +0 x cos (theta) and +0 x sin (theta): zeros whose
        // signs are those of the cosine and sine. For |theta| up to the float nearest pi
        // (3.14159274, the largest phase atan2f returns) the float cosine is negative exactly
        // from 1.57079637 (the float just above pi/2) on, and the sine has the sign of theta,
        // except at +-3.14159274, beyond pi, where it has the opposite sign (the sine of -0 is
        // -0). Those zeros are returned without computing the cosine and sine.
        if (rho == 0.0f && ! std::signbit (rho))
        {
            constexpr float floatPi = 3.14159274101257324f;
            constexpr float belowHalfPi = 1.57079625129699707f; // the float just below pi/2
            const float a = std::fabs (theta);
            if (a <= floatPi)
            {
                const bool cosineNegative = a > belowHalfPi;
                const bool sineNegative = std::signbit (theta) ? a < floatPi : a == floatPi;
                return { cosineNegative ? -0.0f : 0.0f, sineNegative ? -0.0f : 0.0f };
            }
        }

        return polarFormComputed (rho, theta);
    }
};
