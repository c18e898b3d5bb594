#pragma once

#include <complex>
#include <vector>

// Static helpers on half spectra.
class Utils
{
public:
    // Magnitudes (hypotf) and phases (atan2f) of every bin, in single precision. Both outputs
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
