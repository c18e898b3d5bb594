// The per-bin math against the rules for special values: tables of NaN, infinities, signed
// zeros, tiny and huge operands through every stage's array function, with every kernel set the
// CPU offers (the scalar forms, SSE2, AVX2). Special results must match the rule bit for bit (NaN
// only as NaN); finite results must lie within a few ulps of the C library's single-precision
// form, which the rules are written in.

#include "Utils.h"
#include "VectorMath.h"
#include "WienerSoftMasking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using Complex = std::complex<float>;
using VectorMath::Kernels;

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();
const float maxFloat = std::numeric_limits<float>::max();

uint32_t bitsOf (float v)
{
    uint32_t b;
    std::memcpy (&b, &v, sizeof (b));
    return b;
}

// Distance in ulps between two finite floats of the same sign (or zero).
int64_t ulpsApart (float a, float b)
{
    auto ordered = [] (float v) -> int64_t
    {
        const int64_t m = bitsOf (v) & 0x7fffffff;
        return std::signbit (v) ? -m : m;
    };
    return std::llabs (ordered (a) - ordered (b));
}

// A result obeys the reference: NaN where it is NaN, the same bits where it is infinite or
// zero, otherwise within maxUlps of it.
::testing::AssertionResult follows (float result, float reference, int maxUlps)
{
    if (std::isnan (reference))
        return std::isnan (result) ? ::testing::AssertionSuccess()
                                   : ::testing::AssertionFailure() << result << " is not NaN";
    if (std::isinf (reference) || reference == 0.0f || ! std::isfinite (result))
        return bitsOf (result) == bitsOf (reference)
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << result << " is not exactly " << reference;
    const int64_t d = ulpsApart (result, reference);
    return d <= maxUlps ? ::testing::AssertionSuccess()
                        : ::testing::AssertionFailure() << result << " is " << d << " ulps from " << reference;
}

::testing::AssertionResult sameValue (float result, float reference)
{
    return follows (result, reference, 0);
}

class SpecialValues : public ::testing::TestWithParam<Kernels>
{
protected:
    void SetUp() override
    {
        previous = VectorMath::activeKernels();
        if (! VectorMath::useKernels (GetParam()))
            GTEST_SKIP() << "this CPU has no " << VectorMath::name (GetParam());
    }

    void TearDown() override { VectorMath::useKernels (previous); }

    Kernels previous = Kernels::scalar;
};

// The values each table combines; several of each, so that every kind lands in every lane.
const float operands[] = { 0.0f, -0.0f, 1e-45f, -1e-40f, 1.17549435e-38f, 1e-20f, 0.75f, 1.0f, -3.0f,
                           1e19f, 1e30f, maxFloat, -maxFloat, inf, -inf, nan, -nan };

TEST_P (SpecialValues, MagnitudesAreHypotfAndPhasesAtan2f)
{
    std::vector<Complex> values;
    for (float re : operands)
        for (float im : operands)
            values.emplace_back (re, im);

    std::vector<float> magnitudes, phases;
    Utils::complexToMagnPhase (&magnitudes, &phases, values);
    ASSERT_EQ (magnitudes.size(), values.size());

    for (size_t i = 0; i < values.size(); ++i)
    {
        const float re = values[i].real(), im = values[i].imag();
        SCOPED_TRACE (std::to_string (re) + ", " + std::to_string (im));
        EXPECT_TRUE (sameValue (magnitudes[i], hypotf (re, im)));

        // Zeros, infinities and NaN give atan2f's exact values (0, pi/2, pi, with their signs);
        // other phases are within 1 ulp of the library's, itself within 1 ulp.
        const bool exact = re == 0.0f || im == 0.0f || ! std::isfinite (re) || ! std::isfinite (im);
        EXPECT_TRUE (follows (phases[i], atan2f (im, re), exact ? 0 : 2));
    }
}

TEST_P (SpecialValues, PolarFormsFollowTheirRules)
{
    const float rhos[] = { nan, -nan, -0.0f, -1.0f, -inf, 0.0f, 1e-45f, 1.0f, 3.5f, maxFloat, inf };
    const float thetas[] = { 0.0f, -0.0f, 1e-30f, 1.57079625f, 1.57079637f, -1.57079637f, 2.5f, 3.14159250f,
                             3.14159274f, -3.14159274f, 9000.0f, 1e30f, nan, inf, -inf };

    std::vector<float> rho, theta;
    for (float r : rhos)
        for (float t : thetas)
        {
            rho.push_back (r);
            theta.push_back (t);
        }

    std::vector<Complex> out (rho.size());
    VectorMath::polarForms (rho.data(), theta.data(), out.data(), rho.size());

    for (size_t i = 0; i < rho.size(); ++i)
    {
        const float r = rho[i], t = theta[i];
        SCOPED_TRACE (std::to_string (r) + " at " + std::to_string (t));

        // Each rule as it is stated: a NaN or negatively signed magnitude gives NaN parts; a NaN
        // or infinite phase gives NaN parts, but an infinite magnitude stays in the real part; a
        // part that is NaN from an infinite magnitude times a zero cosine or sine is 0.
        float x, y;
        if (std::isnan (r) || std::signbit (r))
            x = y = nan;
        else if (! std::isfinite (t))
        {
            x = std::isinf (r) ? r : nan;
            y = nan;
        }
        else
        {
            x = r * std::cos (t);
            y = r * std::sin (t);
            if (std::isnan (x))
                x = 0.0f;
            if (std::isnan (y))
                y = 0.0f;
        }

        EXPECT_TRUE (follows (out[i].real(), x, 2));
        EXPECT_TRUE (follows (out[i].imag(), y, 2));
        // The array form keeps the scalar polar form's rules exactly, zero signs included.
        const Complex s = Utils::polarForm (r, t);
        if (std::isnan (s.real()) || std::isinf (s.real()) || s.real() == 0.0f)
            EXPECT_TRUE (sameValue (out[i].real(), s.real()));
        if (std::isnan (s.imag()) || std::isinf (s.imag()) || s.imag() == 0.0f)
            EXPECT_TRUE (sameValue (out[i].imag(), s.imag()));
    }
}

TEST_P (SpecialValues, ZeroMagnitudesKeepTheSignsOfCosineAndSine)
{
    // Every 4099th float of -pi .. pi (every phase atan2f can return, sampled): a zero magnitude's
    // parts are zeros with the signs of the cosine and sine, as the scalar form gives them.
    std::vector<float> theta;
    for (uint32_t bits = 0; bits <= 0x40490fdbu; bits += 4099)
        for (uint32_t sign : { 0u, 0x80000000u })
        {
            float t;
            const uint32_t b = bits | sign;
            std::memcpy (&t, &b, sizeof (t));
            theta.push_back (t);
        }
    theta.push_back (3.14159274f);
    theta.push_back (-3.14159274f);

    std::vector<float> zeros (theta.size(), 0.0f), ones (theta.size(), 1.0f);
    std::vector<Complex> fromZero (theta.size()), fromOne (theta.size());
    VectorMath::polarForms (zeros.data(), theta.data(), fromZero.data(), theta.size());
    VectorMath::polarForms (ones.data(), theta.data(), fromOne.data(), theta.size());

    int failures = 0;
    for (size_t i = 0; i < theta.size() && failures < 5; ++i)
    {
        const Complex z = Utils::polarFormComputed (0.0f, theta[i]);
        const Complex c (std::cos (theta[i]), std::sin (theta[i]));
        const bool ok = bitsOf (fromZero[i].real()) == bitsOf (z.real()) && bitsOf (fromZero[i].imag()) == bitsOf (z.imag())
                     && follows (fromOne[i].real(), c.real(), 2) && follows (fromOne[i].imag(), c.imag(), 2);
        if (! ok)
        {
            ++failures;
            ADD_FAILURE() << "phase " << theta[i] << ": " << fromZero[i] << " / " << fromOne[i];
        }
    }
}

// The soft mask's quotient written out as the C library's rules give it (C Annex G): scaled by
// logb and scalbn, with its recovery from zero denominators, infinite numerators and infinite
// denominators. The gain adds the 1e-15 floor of the sum and the cap at 1.
Complex annexGQuotient (Complex z, Complex w)
{
    float a = z.real(), b = z.imag(), c = w.real(), d = w.imag();
    int ilogbw = 0;
    const float logbw = std::logb (std::fmax (std::fabs (c), std::fabs (d)));
    if (std::isfinite (logbw))
    {
        ilogbw = (int) logbw;
        c = std::scalbn (c, -ilogbw);
        d = std::scalbn (d, -ilogbw);
    }
    const float denom = c * c + d * d;
    float x = std::scalbn ((a * c + b * d) / denom, -ilogbw);
    float y = std::scalbn ((b * c - a * d) / denom, -ilogbw);
    if (std::isnan (x) && std::isnan (y))
    {
        if (denom == 0.0f && (! std::isnan (a) || ! std::isnan (b)))
        {
            x = std::copysign (inf, c) * a;
            y = std::copysign (inf, c) * b;
        }
        else if ((std::isinf (a) || std::isinf (b)) && std::isfinite (c) && std::isfinite (d))
        {
            a = std::copysign (std::isinf (a) ? 1.0f : 0.0f, a);
            b = std::copysign (std::isinf (b) ? 1.0f : 0.0f, b);
            x = inf * (a * c + b * d);
            y = inf * (b * c - a * d);
        }
        else if (std::isinf (logbw) && logbw > 0.0f && std::isfinite (a) && std::isfinite (b))
        {
            c = std::copysign (std::isinf (c) ? 1.0f : 0.0f, c);
            d = std::copysign (std::isinf (d) ? 1.0f : 0.0f, d);
            x = 0.0f * (a * c + b * d);
            y = 0.0f * (b * c - a * d);
        }
    }
    return { x, y };
}

Complex referenceGain (Complex s, Complex n)
{
    const Complex d (s.real() + n.real(), s.imag() + n.imag());
    Complex g;
    if ((double) std::fabs (d.real()) > 1e-15 || (double) std::fabs (d.imag()) > 1e-15)
        g = annexGQuotient (s, d);
    const float h = hypotf (g.real(), g.imag());
    if (h > 1.0f)
        g = Complex (g.real() * (1.0f / h), g.imag() * (1.0f / h));
    return g;
}

// The same gain with the quotient of finite operands taken exactly (in long double) and rounded
// once: scaled single-precision division loses parts to underflow that the exact value keeps.
Complex exactGain (Complex s, Complex n)
{
    const Complex d (s.real() + n.real(), s.imag() + n.imag());
    if (! ((double) std::fabs (d.real()) > 1e-15 || (double) std::fabs (d.imag()) > 1e-15))
        return {};
    const long double a = s.real(), b = s.imag(), c = d.real(), e = d.imag();
    const long double denom = c * c + e * e;
    const Complex g ((float) ((a * c + b * e) / denom), (float) ((b * c - a * e) / denom));
    const float h = hypotf (g.real(), g.imag());
    return h > 1.0f ? Complex (g.real() * (1.0f / h), g.imag() * (1.0f / h)) : g;
}

bool finite (Complex c) { return std::isfinite (c.real()) && std::isfinite (c.imag()); }

// Where operands, sum and quotient are finite the gain is a rounding of the exact one: within
// 4 ulps of it, or of the scaled single-precision form; a part below the normal range is a zero
// or a subnormal of either sign. Otherwise the rules of the quotient hold exactly.
::testing::AssertionResult followsGain (Complex result, Complex s, Complex n)
{
    const Complex rule = referenceGain (s, n);
    const Complex d (s.real() + n.real(), s.imag() + n.imag());
    if (! (finite (s) && finite (n) && finite (d) && finite (rule)))
    {
        const auto re = follows (result.real(), rule.real(), 4);
        return re ? follows (result.imag(), rule.imag(), 4) : re;
    }

    const Complex exact = exactGain (s, n);
    auto part = [] (float r, float e, float g) -> bool
    {
        const float tiny = std::numeric_limits<float>::min();
        if (std::fabs (e) < tiny || std::fabs (g) < tiny)
            return std::fabs (r) < tiny || follows (r, e, 4) || follows (r, g, 4);
        return follows (r, e, 4) || follows (r, g, 4);
    };
    if (part (result.real(), exact.real(), rule.real()) && part (result.imag(), exact.imag(), rule.imag()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result << " is neither " << exact << " nor " << rule;
}

TEST_P (SpecialValues, SoftMaskGainsRecoverAsTheComplexQuotientDoes)
{
    const float reals[] = { 0.0f, -0.0f, 1e-30f, 6e-16f, 1e-15f, 2e-15f, 0.25f, 1.0f, 3.0f, 1e30f, maxFloat, inf, -inf, nan };
    const float imags[] = { 0.0f, -0.0f, 0.5f, -2e-15f, 1e30f, inf, nan };

    std::vector<Complex> s, n;
    for (float sr : reals)
        for (float nr : reals)
            for (float im : imags)
            {
                // The powers are real and non-negative in operation; the imaginary parts and the
                // signs exercise the general rule.
                s.emplace_back (sr, im);
                n.emplace_back (nr, 0.0f);
                s.emplace_back (sr, 0.0f);
                n.emplace_back (-nr, im);
            }

    std::vector<Complex> gains (s.size());
    VectorMath::wienerGains (s.data(), n.data(), gains.data(), s.size());

    int failures = 0;
    for (size_t i = 0; i < s.size() && failures < 10; ++i)
    {
        const auto ok = followsGain (gains[i], s[i], n[i]);
        if (! ok)
        {
            ++failures;
            ADD_FAILURE() << "s " << s[i] << ", n " << n[i] << ": " << ok.message();
        }
    }

    // Plain cases: the share of signal power, 0 below the floor, never above 1.
    const Complex sp[] = { { 1.0f, 0.0f }, { 3.0f, 0.0f }, { 4e-16f, 0.0f }, { 0.0f, 0.0f }, { 2.0f, 0.0f }, { 1e30f, 0.0f } };
    const Complex np[] = { { 1.0f, 0.0f }, { 1.0f, 0.0f }, { 4e-16f, 0.0f }, { 5.0f, 0.0f }, { -1.5f, 0.0f }, { inf, 0.0f } };
    const Complex expected[] = { { 0.5f, 0.0f }, { 0.75f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 0.0f, 0.0f } };
    Complex plain[6];
    VectorMath::wienerGains (sp, np, plain, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (plain[i], expected[i]) << i;
}

TEST_P (SpecialValues, ProductsAndSquareConjugatesKeepTheLibraryRules)
{
    const float parts[] = { 0.0f, -0.0f, 1.0f, -2.5f, 1e20f, 3e30f, maxFloat, inf, -inf, nan };
    std::vector<Complex> a, b;
    for (float ar : parts)
        for (float ai : parts)
            for (float br : { 0.0f, -1.0f, 2.0f, inf, nan })
                for (float bi : { 0.0f, -0.0f, 0.5f, -inf })
                {
                    a.emplace_back (ar, ai);
                    b.emplace_back (br, bi);
                }

    std::vector<Complex> products (a.size());
    VectorMath::complexProducts (a.data(), b.data(), products.data(), a.size());
    std::vector<Complex> squares (a);
    Utils::computeSquareConjugate (&squares);

    // The very products the compiler's complex multiplication gives, recovery included.
    for (size_t i = 0; i < a.size(); ++i)
    {
        SCOPED_TRACE (i);
        const Complex p = a[i] * b[i];
        EXPECT_TRUE (sameValue (products[i].real(), p.real()));
        EXPECT_TRUE (sameValue (products[i].imag(), p.imag()));
        const Complex q = a[i] * std::conj (a[i]);
        EXPECT_TRUE (sameValue (squares[i].real(), q.real()));
        EXPECT_TRUE (sameValue (squares[i].imag(), q.imag()));
    }
}

TEST_P (SpecialValues, ExponentialsAndLogarithmsOverflowAndUnderflowAsTheLibrary)
{
    const float xs[] = { nan, inf, -inf, 0.0f, -0.0f, 1e-45f, -1e-45f, 1e-30f, -1.0f, -0.999999f, 0.5f, 1.0f,
                         88.7f, 88.72f, 88.7228394f, 88.73f, 89.0f, -87.3f, -103.9f, -104.0f, -200.0f,
                         1e30f, maxFloat, -maxFloat, 2.0f, 10.0f };
    const size_t n = sizeof (xs) / sizeof (xs[0]);
    std::vector<float> e (n), l (n), l1 (n);
    VectorMath::exponentials (xs, e.data(), n);
    VectorMath::logarithms (xs, l.data(), n);
    VectorMath::logsOfOnePlus (xs, l1.data(), n);

    for (size_t i = 0; i < n; ++i)
    {
        SCOPED_TRACE (xs[i]);
        // 88.7228394 is the largest float whose exponential is finite in float: within an ulp of
        // the overflow, the exponential may round either way.
        if (xs[i] != 88.7228394f)
            EXPECT_TRUE (follows (e[i], std::exp (xs[i]), 2));
        EXPECT_TRUE (follows (l[i], std::log (xs[i]), 2));
        EXPECT_TRUE (follows (l1[i], (float) std::log ((double) xs[i] + 1.0), 1));
    }

    // In place, over a length that leaves a tail.
    std::vector<float> inPlace (xs, xs + n);
    VectorMath::exponentials (inPlace.data(), inPlace.data(), n);
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ (bitsOf (inPlace[i]), bitsOf (e[i])) << i;
}

// The coarse phases and logarithms keep the same rules for special values exactly; finite
// results may lie a few ulps further from the library's (SLEEF's 3.5-ulp variants). Whole
// vectors and tails, for every length around the vector widths.
TEST_P (SpecialValues, CoarsePhasesAndLogarithmsKeepTheRules)
{
    std::vector<Complex> values;
    for (float re : operands)
        for (float im : operands)
            values.emplace_back (re, im);
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> u (-4.0f, 4.0f);
    for (int i = 0; i < 200; ++i)
        values.emplace_back (u (rng), u (rng));

    const float logOperands[] = { nan, -nan, inf, -inf, 0.0f, -0.0f, 1e-45f, -1e-45f, 1.17549435e-38f, 1e-30f,
                                  -1.0f, 0.5f, 0.999999f, 1.0f, 1.0000001f, 2.0f, 10.0f, 1e30f, maxFloat };
    std::vector<float> logInputs (std::begin (logOperands), std::end (logOperands));
    for (int i = 0; i < 200; ++i)
        logInputs.push_back (std::exp (u (rng) * 10.0f));

    for (size_t n = 0; n <= values.size(); n += (n < 41 ? 1 : 37))
    {
        SCOPED_TRACE (n);
        std::vector<float> magnitudes (n), phases (n);
        VectorMath::magnitudesAndCoarsePhases (values.data(), magnitudes.data(), phases.data(), n);
        for (size_t i = 0; i < n; ++i)
        {
            const float re = values[i].real(), im = values[i].imag();
            SCOPED_TRACE (std::to_string (re) + ", " + std::to_string (im));
            EXPECT_TRUE (sameValue (magnitudes[i], hypotf (re, im)));
            const bool exact = re == 0.0f || im == 0.0f || ! std::isfinite (re) || ! std::isfinite (im);
            EXPECT_TRUE (follows (phases[i], atan2f (im, re), exact ? 0 : 6));
        }

        const size_t logCount = std::min (n, logInputs.size());
        std::vector<float> logs (logInputs.begin(), logInputs.begin() + (std::ptrdiff_t) logCount);
        VectorMath::coarseLogarithms (logs.data(), logs.data(), logCount); // in place
        for (size_t i = 0; i < logCount; ++i)
        {
            SCOPED_TRACE (logInputs[i]);
            EXPECT_TRUE (follows (logs[i], std::log (logInputs[i]), 6));
        }
    }
}

TEST_P (SpecialValues, EveryLengthAgreesWithTheScalarForms)
{
    // Lengths around the vector widths: tails and whole vectors agree with the scalar forms.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-2.0f, 2.0f);
    for (size_t n = 0; n <= 41; ++n)
    {
        SCOPED_TRACE (n);
        std::vector<Complex> x (n), y (n);
        std::vector<float> rho (n), theta (n);
        for (size_t i = 0; i < n; ++i)
        {
            x[i] = Complex (u (rng), u (rng));
            y[i] = Complex (std::fabs (u (rng)), 0.0f);
            rho[i] = std::fabs (u (rng));
            theta[i] = u (rng) * 1.5f;
        }

        std::vector<float> m, p;
        Utils::complexToMagnPhase (&m, &p, x);
        std::vector<Complex> polar (n), gains (n);
        VectorMath::polarForms (rho.data(), theta.data(), polar.data(), n);
        VectorMath::wienerGains (y.data(), x.data(), gains.data(), n);

        for (size_t i = 0; i < n; ++i)
        {
            float ms, ps;
            VectorMath::scalar::magnitudeAndPhase (x[i].real(), x[i].imag(), ms, ps);
            EXPECT_EQ (bitsOf (m[i]), bitsOf (ms));
            EXPECT_TRUE (follows (p[i], ps, 2));
            const Complex ref = Utils::polarForm (rho[i], theta[i]);
            EXPECT_TRUE (follows (polar[i].real(), ref.real(), 2));
            EXPECT_TRUE (follows (polar[i].imag(), ref.imag(), 2));
            EXPECT_TRUE (followsGain (gains[i], y[i], x[i]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Kernels, SpecialValues, ::testing::Values (Kernels::scalar, Kernels::sse2, Kernels::avx2),
                          [] (const ::testing::TestParamInfo<Kernels>& info) { return std::string (VectorMath::name (info.param)); });

// The best kernels are chosen when nothing else was asked for, and kernels the CPU lacks cannot
// be chosen.
TEST (VectorMathDispatch, ChoosesTheBestKernelsTheCpuRuns)
{
    EXPECT_TRUE (VectorMath::supports (Kernels::scalar));
    EXPECT_TRUE (VectorMath::supports (Kernels::sse2));
    const Kernels active = VectorMath::activeKernels();
    EXPECT_EQ (active, VectorMath::supports (Kernels::avx2) ? Kernels::avx2 : Kernels::sse2);
    EXPECT_EQ (VectorMath::useKernels (Kernels::avx2), VectorMath::supports (Kernels::avx2));
    VectorMath::useKernels (active);
}
} // namespace
