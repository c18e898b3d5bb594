/*
 * Test helpers for the denoiser: build a DenoiserProcessor set up for frames, make random or
 * real-valued spectra, take bin magnitudes, and compare spectra either bit for bit or by their
 * largest bin difference.
 */
#pragma once

#include "DenoiserProcessor.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace denoiser_test
{
using Spectrum = std::vector<std::complex<float>>;

// A denoiser ready for frames: reconfigured, with every setting written as the block callback
// would (residual path by default).
inline std::unique_ptr<DenoiserProcessor> makeDenoiser (int fftSize, int overlap, bool soft = false,
                                                        float threshold = 0.5f)
{
    auto d = std::make_unique<DenoiserProcessor> (fftSize, overlap);
    d->reconfigure (fftSize, overlap);
    d->setThreshold (threshold);
    d->setResNoiseThreshold (0.0f);
    d->setLearning (false);
    d->setSoftDenoise (soft);
    d->setRatio (1.0f);
    d->setNoiseOnly (false);
    return d;
}

inline Spectrum randomSpectrum (std::mt19937& rng, int n, float scale = 1.0f)
{
    std::normal_distribution<float> g (0.0f, scale);
    Spectrum s ((size_t) n);
    // The braced list draws the real part before the imaginary one, so a seeded generator gives
    // the same spectrum with any compiler.
    for (auto& c : s)
        c = { g (rng), g (rng) };
    return s;
}

// Real, non-negative bins: magnitude m, phase 0.
inline Spectrum realSpectrum (const std::vector<float>& magnitudes)
{
    Spectrum s (magnitudes.size());
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = { magnitudes[i], 0.0f };
    return s;
}

inline std::vector<float> magnitudesOf (const Spectrum& s)
{
    std::vector<float> m (s.size());
    for (size_t i = 0; i < s.size(); ++i)
        m[i] = std::hypot (s[i].real(), s[i].imag());
    return m;
}

inline bool sameBits (const Spectrum& a, const Spectrum& b)
{
    // Compares bit patterns, so 0 and -0 differ while NaNs with equal bits match; the empty check
    // keeps memcmp away from data() of an empty vector.
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (a[0])) == 0);
}

inline bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}

inline double maxDifference (const Spectrum& a, const Spectrum& b)
{
    // A size mismatch returns a huge difference so that any tolerance check fails.
    if (a.size() != b.size())
        return 1.0e30;
    double d = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max (d, (double) std::abs (a[i] - b[i]));
    return d;
}
} // namespace denoiser_test
