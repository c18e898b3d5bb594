// The vector kernels of VectorMath, written once over a lane type V and compiled once per
// instruction set: VectorMath.cpp includes this with SSE2 lanes, VectorMathAvx2.cpp with AVX2
// lanes (that file alone is compiled for AVX2 and FMA). Each includer puts it in a namespace of
// its own, and nothing in it uses an inline library function, so no code compiled for AVX2 can
// stand in for a baseline function at link time.
//
// V provides: the float vector F and its lane count, loads and stores (also of interleaved
// complex pairs), arithmetic, comparisons giving lane masks, select, the lane mask as bits, the
// double-precision helpers, and SLEEF's functions for its instruction set.
//
// Every loop computes whole vectors, stores them, then hands the lanes whose operands need a rule
// the kernel does not give exactly to the scalar form. Tails shorter than a vector take the
// scalar form too.

#pragma once

#include "VectorMath.h"

namespace QX_VECTOR_MATH_KERNELS
{
namespace scalar = VectorMath::scalar;

template <typename V>
inline typename V::F nonFinite (typename V::F x)
{
    // x - x is NaN exactly where x is infinite or NaN.
    const auto d = V::sub (x, x);
    return V::unordered (d, d);
}

template <typename V, bool coarse = false>
void magnitudesAndPhases (const float* c, float* magnitudes, float* phases, size_t n)
{
    constexpr size_t L = V::lanes;
    size_t i = 0;
    for (; i + L <= n; i += L)
    {
        typename V::F re, im;
        V::loadComplex (c + 2 * i, re, im);
        V::store (magnitudes + i, V::magnitude (re, im));
        V::store (phases + i, coarse ? V::atan2Coarse (im, re) : V::atan2 (im, re));

        const int special = V::bits (V::or_ (nonFinite<V> (re), nonFinite<V> (im)));
        if (special != 0)
            for (size_t k = 0; k < L; ++k)
                if ((special >> k) & 1)
                    scalar::magnitudeAndPhase (c[2 * (i + k)], c[2 * (i + k) + 1], magnitudes[i + k], phases[i + k]);
    }
    for (; i < n; ++i)
        scalar::magnitudeAndPhase (c[2 * i], c[2 * i + 1], magnitudes[i], phases[i]);
}

template <typename V>
void polarForms (const float* rho, const float* theta, float* out, size_t n)
{
    constexpr size_t L = V::lanes;
    const auto largestPhase = V::set1 (8192.0f);
    size_t i = 0;
    for (; i + L <= n; i += L)
    {
        const auto r = V::load (rho + i);
        const auto t = V::load (theta + i);
        typename V::F s, c;
        V::sincos (t, s, c);
        V::storeComplex (out + 2 * i, V::mul (r, c), V::mul (r, s));

        // Scalar: a magnitude that is NaN, infinite or signed (negative zero included: its sign
        // bit is its lane bit), and a phase that is not finite or beyond the kernel's range.
        const auto phaseOut = V::or_ (nonFinite<V> (t), V::less (largestPhase, V::abs (t)));
        const int special = V::bits (r) | V::bits (V::or_ (nonFinite<V> (r), phaseOut));
        if (special != 0)
            for (size_t k = 0; k < L; ++k)
                if ((special >> k) & 1)
                    scalar::polarForm (rho[i + k], theta[i + k], out + 2 * (i + k));
    }
    for (; i < n; ++i)
        scalar::polarForm (rho[i], theta[i], out + 2 * i);
}

template <typename V>
void exponentials (const float* in, float* out, size_t n)
{
    constexpr size_t L = V::lanes;
    size_t i = 0;
    for (; i + L <= n; i += L)
    {
        const auto x = V::load (in + i);
        const int special = V::bits (nonFinite<V> (x));
        if (special != 0)
        {
            // in may be out: the operands are kept before the results overwrite them.
            float operands[L];
            V::store (operands, x);
            V::store (out + i, V::exp (x));
            for (size_t k = 0; k < L; ++k)
                if ((special >> k) & 1)
                    out[i + k] = scalar::exponential (operands[k]);
            continue;
        }
        V::store (out + i, V::exp (x));
    }
    for (; i < n; ++i)
        out[i] = scalar::exponential (in[i]);
}

template <typename V, bool coarse = false>
void logarithms (const float* in, float* out, size_t n)
{
    constexpr size_t L = V::lanes;
    const auto zero = V::set1 (0.0f);
    size_t i = 0;
    for (; i + L <= n; i += L)
    {
        const auto x = V::load (in + i);
        // Zeros, negative values, infinities and NaN take the library's rules.
        const int special = V::bits (V::or_ (nonFinite<V> (x), V::lessEqual (x, zero)));
        if (special != 0)
        {
            // in may be out: the operands are kept before the results overwrite them.
            float operands[L];
            V::store (operands, x);
            V::store (out + i, coarse ? V::logCoarse (x) : V::log (x));
            for (size_t k = 0; k < L; ++k)
                if ((special >> k) & 1)
                    out[i + k] = scalar::logarithm (operands[k]);
            continue;
        }
        V::store (out + i, coarse ? V::logCoarse (x) : V::log (x));
    }
    for (; i < n; ++i)
        out[i] = scalar::logarithm (in[i]);
}

template <typename V>
void logsOfOnePlus (const float* in, float* out, size_t n)
{
    constexpr size_t L = V::lanes;
    const auto minusOne = V::set1 (-1.0f);
    size_t i = 0;
    for (; i + L <= n; i += L)
    {
        const auto x = V::load (in + i);
        // The sum (double) x + 1 is the scalar form's own; at or below -1 (the logarithm of 0 or
        // less) and for non-finite x the library's rules decide.
        const int special = V::bits (V::or_ (nonFinite<V> (x), V::lessEqual (x, minusOne)));
        if (special != 0)
        {
            // in may be out: the operands are kept before the results overwrite them.
            float operands[L];
            V::store (operands, x);
            V::store (out + i, V::logOnePlusInDouble (x));
            for (size_t k = 0; k < L; ++k)
                if ((special >> k) & 1)
                    out[i + k] = scalar::logOfOnePlus (operands[k]);
            continue;
        }
        V::store (out + i, V::logOnePlusInDouble (x));
    }
    for (; i < n; ++i)
        out[i] = scalar::logOfOnePlus (in[i]);
}

// (a + bi)(c + di) = (ac - bd) + (ad + bc)i, as the compiler's complex product computes it before
// it checks for two NaN parts; those lanes take the library's recovery.
template <typename V>
void complexProducts (const float* a, const float* b, float* out, size_t n)
{
    constexpr size_t L = V::lanes;
    size_t i = 0;
    for (; i + L <= n; i += L)
    {
        typename V::F ar, ai, br, bi;
        V::loadComplex (a + 2 * i, ar, ai);
        V::loadComplex (b + 2 * i, br, bi);
        const auto x = V::sub (V::mul (ar, br), V::mul (ai, bi));
        const auto y = V::add (V::mul (ar, bi), V::mul (ai, br));
        const int special = V::bits (V::and_ (V::unordered (x, x), V::unordered (y, y)));
        if (special == 0)
        {
            V::storeComplex (out + 2 * i, x, y);
            continue;
        }

        float xs[L], ys[L];
        V::store (xs, x);
        V::store (ys, y);
        for (size_t k = 0; k < L; ++k)
        {
            const size_t j = 2 * (i + k);
            if ((special >> k) & 1)
            {
                float p[2];
                scalar::complexProduct (a + j, b + j, p);
                xs[k] = p[0];
                ys[k] = p[1];
            }
        }
        V::storeComplex (out + 2 * i, V::load (xs), V::load (ys));
    }
    for (; i < n; ++i)
        scalar::complexProduct (a + 2 * i, b + 2 * i, out + 2 * i);
}

template <typename V>
void squareConjugates (float* values, size_t n)
{
    constexpr size_t L = V::lanes;
    size_t i = 0;
    for (; i + L <= n; i += L)
    {
        typename V::F a, b;
        V::loadComplex (values + 2 * i, a, b);
        const auto minusB = V::neg (b);
        // c x conj (c) with conj (c) = a - bi: (a a - b (-b)) + (a (-b) + b a)i.
        const auto x = V::sub (V::mul (a, a), V::mul (b, minusB));
        const auto y = V::add (V::mul (a, minusB), V::mul (b, a));
        const int special = V::bits (V::and_ (V::unordered (x, x), V::unordered (y, y)));
        float xs[L], ys[L];
        if (special != 0)
        {
            float as[L], bs[L];
            V::store (as, a);
            V::store (bs, b);
            V::store (xs, x);
            V::store (ys, y);
            for (size_t k = 0; k < L; ++k)
                if ((special >> k) & 1)
                {
                    const float value[2] = { as[k], bs[k] };
                    float p[2];
                    scalar::squareConjugate (value, p);
                    xs[k] = p[0];
                    ys[k] = p[1];
                }
            V::storeComplex (values + 2 * i, V::load (xs), V::load (ys));
            continue;
        }
        V::storeComplex (values + 2 * i, x, y);
    }
    for (; i < n; ++i)
        scalar::squareConjugate (values + 2 * i, values + 2 * i);
}

template <typename V>
void wienerGains (const float* s, const float* noise, float* gains, size_t n, float floorBelow)
{
    constexpr size_t L = V::lanes;
    const auto floor = V::set1 (floorBelow);
    const auto zero = V::set1 (0.0f);
    const auto one = V::set1 (1.0f);
    const auto big = V::set1 (18446744073709551616.0f); // 2^64
    size_t i = 0;
    for (; i + L <= n; i += L)
    {
        typename V::F a, b, nr, ni;
        V::loadComplex (s + 2 * i, a, b);
        V::loadComplex (noise + 2 * i, nr, ni);
        const auto c = V::add (a, nr);
        const auto d = V::add (b, ni);

        // |Re d| or |Im d| above 1e-15 (in double): above the largest float below 1e-15.
        const auto divide = V::or_ (V::less (floor, V::abs (c)), V::less (floor, V::abs (d)));

        // The quotient in double precision: float operands squared and multiplied stay far inside
        // the double range, so the textbook form needs no scaling. Rounded once to float.
        typename V::F x, y;
        V::quotientInDouble (a, b, c, d, x, y);
        x = V::select (divide, x, zero);
        y = V::select (divide, y, zero);

        // No bin is amplified: a gain above 1 in magnitude is scaled back to 1.
        const auto h = V::magnitude (x, y);
        const auto over = V::less (one, h);
        const auto inv = V::div (one, h);
        x = V::select (over, V::mul (x, inv), x);
        y = V::select (over, V::mul (y, inv), y);

        // Non-finite operands, and quotients beyond the float range, take the scalar form with its
        // recovery rules; so do operands from 2^64 up, where the single-precision form's own
        // products overflow (the comparisons are false for NaN, caught as non-finite).
        const auto large = V::or_ (V::or_ (V::less (big, V::abs (a)), V::less (big, V::abs (b))),
                                   V::or_ (V::less (big, V::abs (c)), V::less (big, V::abs (d))));
        const auto operands = V::or_ (V::or_ (nonFinite<V> (a), nonFinite<V> (b)), V::or_ (nonFinite<V> (nr), nonFinite<V> (ni)));
        const auto results = V::or_ (V::or_ (nonFinite<V> (c), nonFinite<V> (d)), V::or_ (nonFinite<V> (x), nonFinite<V> (y)));
        const int special = V::bits (V::or_ (V::or_ (operands, results), large));
        if (special == 0)
        {
            V::storeComplex (gains + 2 * i, x, y);
            continue;
        }

        float xs[L], ys[L];
        V::store (xs, x);
        V::store (ys, y);
        for (size_t k = 0; k < L; ++k)
        {
            const size_t j = 2 * (i + k);
            if ((special >> k) & 1)
            {
                float g[2];
                scalar::wienerGain (s + j, noise + j, g);
                xs[k] = g[0];
                ys[k] = g[1];
            }
        }
        V::storeComplex (gains + 2 * i, V::load (xs), V::load (ys));
    }
    for (; i < n; ++i)
        scalar::wienerGain (s + 2 * i, noise + 2 * i, gains + 2 * i);
}
} // namespace QX_VECTOR_MATH_KERNELS
