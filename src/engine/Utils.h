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

    // Magnitudes (hypotf, as magnitude) and phases (atan2f) of every bin, in single precision. Both outputs
    // take the spectrum's size.
    static void complexToMagnPhase (std::vector<float>* magnitudes,
                                    std::vector<float>* phases,
                                    const std::vector<std::complex<float>>& spectrum);

    // c becomes c * conj (c) in place: the bin's power in complex form.
    static void computeSquareConjugate (std::vector<std::complex<float>>* values);

    // r (cos theta + i sin theta) in single precision. A NaN or negatively signed magnitude
    // gives NaN in both parts; a NaN or infinite phase gives NaN parts (an infinite magnitude
    // stays in the real part); a part that comes out NaN from an infinite magnitude times a
    // zero cosine or sine is 0.
    static std::complex<float> polarForm (float rho, float theta);
};
