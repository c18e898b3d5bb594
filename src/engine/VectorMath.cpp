/*
 * Implements VectorMath's whole-array functions by sending every call through a table of kernel
 * function pointers, one row per Kernels value. The scalar forms do one element with the C library
 * and std::complex. The Sse2 struct adapts SSE2 intrinsics and SLEEF's four-lane functions to the
 * templated kernels of VectorMathKernels.h, and the AVX2 kernels are only declared here. The row
 * in use is chosen on the first call from the CPU's features and kept in one atomic index, which
 * useKernels may overwrite.
 */
#include "VectorMath.h"

#include "Utils.h"

#include <sleef.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <emmintrin.h>

//==============================================================================
// Scalar forms.

namespace VectorMath::scalar
{
void magnitudeAndPhase (float re, float im, float& magnitude, float& phase)
{
    magnitude = Utils::magnitude (re, im);
    // atan2f takes the imaginary part first: (re, im) = (0, 1) gives pi/2, and (-1, +0) gives pi.
    phase = atan2f (im, re);
}

void polarForm (float rho, float theta, float* out)
{
    const std::complex<float> c = Utils::polarForm (rho, theta);
    out[0] = c.real();
    out[1] = c.imag();
}

float exponential (float x) { return std::exp (x); }

float logarithm (float x) { return std::log (x); }

// 1 is added in double so that small x survive. For x = 1e-9 the float sum 1 + x rounds to 1 and
// its log is 0; the double sum keeps x and the result is about 1e-9.
float logOfOnePlus (float x) { return (float) std::log ((double) x + 1.0); }

void complexProduct (const float* a, const float* b, float* out)
{
    const std::complex<float> p = std::complex<float> (a[0], a[1]) * std::complex<float> (b[0], b[1]);
    out[0] = p.real();
    out[1] = p.imag();
}

void squareConjugate (const float* value, float* out)
{
    const std::complex<float> c (value[0], value[1]);
    const std::complex<float> p = c * std::conj (c);
    out[0] = p.real();
    out[1] = p.imag();
}

// z / w with the C library's rules: both parts of w are scaled by the base-2 exponent of the
// larger one before dividing, and infinite, zero and NaN operands are recovered as for the
// standard complex division (C Annex G).
void complexQuotient (const float* z, const float* w, float* out)
{
    float a = z[0], b = z[1];
    float c = w[0], d = w[1];
    int ilogbw = 0;
    const float larger = std::fmax (std::fabs (c), std::fabs (d));

    // For a normal larger part with a biased exponent below 254, logb is the unbiased exponent
    // e (-126 .. 126) and 2^-e is a normal float: scalbn (v, -e) is then the correctly rounded
    // v x 2^-e, which is what the one multiplication by that power gives (an exact product, or
    // the same rounding or flush where it leaves the normal range; NaN, infinities and zeros
    // pass alike). Every other case takes the library calls.
    uint32_t largerBits;
    // larger is never negative, being the fmax of absolute values, so its bits shifted right by 23
    // are just the biased exponent, 0 .. 255.
    std::memcpy (&largerBits, &larger, sizeof (largerBits));
    const int biasedExponent = (int) (largerBits >> 23);
    const bool powerScale = biasedExponent > 0 && biasedExponent < 254;

    float logbw;
    float scale = 1.0f;
    if (powerScale)
    {
        ilogbw = biasedExponent - 127;
        logbw = (float) ilogbw;
        // 2^-e is built from its bits, with biased exponent 127 - e and a zero mantissa. For
        // larger = 6.0 the biased exponent is 129, so e = 2, scale = 0.25, and c and d come down
        // to at most 1.5.
        const uint32_t scaleBits = (uint32_t) (127 - ilogbw) << 23;
        std::memcpy (&scale, &scaleBits, sizeof (scale));
        c = c * scale;
        d = d * scale;
    }
    else
    {
        logbw = std::logb (larger);
        if (std::isfinite (logbw))
        {
            ilogbw = (int) logbw;
            // Subnormals (logb below -126) are raised and the top binade (logb 127) is lowered.
            // Zeros, infinities and NaN give a non-finite logb and stay unscaled, with ilogbw 0.
            c = std::scalbn (c, -ilogbw);
            d = std::scalbn (d, -ilogbw);
        }
    }

    const float denom = c * c + d * d;
    // Scaling w by 2^-e scales the quotient by 2^e, so the quotient computed from the scaled parts
    // is multiplied back by the same 2^-e.
    float x = powerScale ? ((a * c + b * d) / denom) * scale : std::scalbn ((a * c + b * d) / denom, -ilogbw);
    float y = powerScale ? ((b * c - a * d) / denom) * scale : std::scalbn ((b * c - a * d) / denom, -ilogbw);

    if (std::isnan (x) && std::isnan (y))
    {
        const float inf = std::numeric_limits<float>::infinity();

        // Division by zero with a numerator that is not all NaN gives infinities signed by c,
        // times the numerator's parts.
        if (denom == 0.0f && (! std::isnan (a) || ! std::isnan (b)))
        {
            x = std::copysign (inf, c) * a;
            y = std::copysign (inf, c) * b;
        }
        else if ((std::isinf (a) || std::isinf (b)) && std::isfinite (c) && std::isfinite (d))
        {
            // For an infinite numerator over a finite denominator, infinite parts become +-1 and
            // finite ones +-0. For z = (inf, inf), w = (1, 0), both parts came out NaN; the boxed
            // (1, 1) gives x = y = inf.
            a = std::copysign (std::isinf (a) ? 1.0f : 0.0f, a);
            b = std::copysign (std::isinf (b) ? 1.0f : 0.0f, b);
            x = inf * (a * c + b * d);
            y = inf * (b * c - a * d);
        }
        else if (std::isinf (logbw) && logbw > 0.0f && std::isfinite (a) && std::isfinite (b))
        {
            // For a finite numerator over an infinite w (logb is +inf, so c and d are unscaled),
            // w's parts are boxed the same way, and the result is a zero signed by the product.
            c = std::copysign (std::isinf (c) ? 1.0f : 0.0f, c);
            d = std::copysign (std::isinf (d) ? 1.0f : 0.0f, d);
            x = 0.0f * (a * c + b * d);
            y = 0.0f * (b * c - a * d);
        }
    }

    out[0] = x;
    out[1] = y;
}

void wienerGain (const float* s, const float* n, float* out)
{
    const float d[2] = { s[0] + n[0], s[1] + n[1] };
    float g[2] = { 0.0f, 0.0f };

    // The test is made in double, so the threshold is exactly 1e-15 and not its float rounding.
    // The vector kernels reach the same test through gainFloor.
    if ((double) std::fabs (d[0]) > 1e-15 || (double) std::fabs (d[1]) > 1e-15)
        complexQuotient (s, d, g);

    const float h = Utils::magnitude (g[0], g[1]);
    // Only gains above unit magnitude are normalised. s = (2, 0), n = (-1, 0) gives d = (1, 0), g
    // = (2, 0) and h = 2, so g becomes (1, 0).
    if (h > 1.0f)
    {
        const float inv = 1.0f / h;
        g[0] *= inv;
        g[1] *= inv;
    }

    out[0] = g[0];
    out[1] = g[1];
}
} // namespace VectorMath::scalar

//==============================================================================
// SSE2 lanes: every x86-64 CPU has them.

namespace
{
// The primitives the templated kernels are instantiated with: four float lanes, unaligned loads
// and stores, and comparisons that give all-ones or all-zero lane masks for and_, or_, select and
// bits.
struct Sse2
{
    using F = __m128;
    static constexpr size_t lanes = 4;

    static F load (const float* p) { return _mm_loadu_ps (p); }
    static void store (float* p, F v) { _mm_storeu_ps (p, v); }
    static F set1 (float v) { return _mm_set1_ps (v); }
    static F add (F a, F b) { return _mm_add_ps (a, b); }
    static F sub (F a, F b) { return _mm_sub_ps (a, b); }
    static F mul (F a, F b) { return _mm_mul_ps (a, b); }
    static F div (F a, F b) { return _mm_div_ps (a, b); }
    static F neg (F a) { return _mm_xor_ps (a, _mm_set1_ps (-0.0f)); }
    static F abs (F a) { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a); }
    static F and_ (F a, F b) { return _mm_and_ps (a, b); }
    static F or_ (F a, F b) { return _mm_or_ps (a, b); }
    static F unordered (F a, F b) { return _mm_cmpunord_ps (a, b); }
    static F less (F a, F b) { return _mm_cmplt_ps (a, b); }
    static F lessEqual (F a, F b) { return _mm_cmple_ps (a, b); }
    // A bitwise blend: lanes where m is all ones take a, and the others take b. m must come from a
    // comparison.
    static F select (F m, F a, F b) { return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b)); }
    static int bits (F m) { return _mm_movemask_ps (m); }

    static void loadComplex (const float* p, F& re, F& im)
    {
        // Eight interleaved floats (four complex values) are split into real parts from the even
        // positions and imaginary parts from the odd ones; storeComplex interleaves them again.
        const F a = load (p), b = load (p + 4);
        re = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
        im = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
    }

    static void storeComplex (float* p, F re, F im)
    {
        store (p, _mm_unpacklo_ps (re, im));
        store (p + 4, _mm_unpackhi_ps (re, im));
    }

    static __m128d low (F v) { return _mm_cvtps_pd (v); }
    static __m128d high (F v) { return _mm_cvtps_pd (_mm_movehl_ps (v, v)); }
    static F join (__m128d lo, __m128d hi) { return _mm_movelh_ps (_mm_cvtpd_ps (lo), _mm_cvtpd_ps (hi)); }

    // hypotf's own form in the GNU C library: the float rounding of the square root of the double
    // sum of the double squares.
    static F magnitude (F x, F y)
    {
        const __m128d xl = low (x), xh = high (x), yl = low (y), yh = high (y);
        return join (_mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (xl, xl), _mm_mul_pd (yl, yl))),
                     _mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (xh, xh), _mm_mul_pd (yh, yh))));
    }

    static void quotientHalf (__m128d a, __m128d b, __m128d c, __m128d d, __m128d& x, __m128d& y)
    {
        // In double, the squares of finite float parts neither overflow nor underflow: 3.4e38
        // squared is about 1.2e77, and 1.4e-45 squared is about 2e-90.
        const __m128d denom = _mm_add_pd (_mm_mul_pd (c, c), _mm_mul_pd (d, d));
        x = _mm_div_pd (_mm_add_pd (_mm_mul_pd (a, c), _mm_mul_pd (b, d)), denom);
        y = _mm_div_pd (_mm_sub_pd (_mm_mul_pd (b, c), _mm_mul_pd (a, d)), denom);
    }

    static void quotientInDouble (F a, F b, F c, F d, F& x, F& y)
    {
        __m128d xl, yl, xh, yh;
        quotientHalf (low (a), low (b), low (c), low (d), xl, yl);
        quotientHalf (high (a), high (b), high (c), high (d), xh, yh);
        x = join (xl, xh);
        y = join (yl, yh);
    }

    static F logOnePlusInDouble (F x)
    {
        const __m128d one = _mm_set1_pd (1.0);
        return join (Sleef_logd2_u10sse2 (_mm_add_pd (low (x), one)), Sleef_logd2_u10sse2 (_mm_add_pd (high (x), one)));
    }

    static F atan2 (F y, F x) { return Sleef_atan2f4_u10sse2 (y, x); }
    static F atan2Coarse (F y, F x) { return Sleef_atan2f4_u35sse2 (y, x); }
    static F exp (F x) { return Sleef_expf4_u10sse2 (x); }
    static F log (F x) { return Sleef_logf4_u10sse2 (x); }
    static F logCoarse (F x) { return Sleef_logf4_u35sse2 (x); }
    static void sincos (F x, F& s, F& c)
    {
        const Sleef___m128_2 r = Sleef_sincosf4_u10sse2 (x);
        s = r.x;
        c = r.y;
    }
};
} // namespace

// The macro names the namespace the kernel header defines its templates in. The table below
// instantiates them with Sse2, through the alias sse2.
#define QX_VECTOR_MATH_KERNELS qx_vector_math_sse2
#include "VectorMathKernels.h"
#undef QX_VECTOR_MATH_KERNELS

//==============================================================================
// The AVX2 kernels (compiled for AVX2 and FMA in a file of their own).

namespace VectorMath::avx2
{
// Each signature must match the KernelTable slot it fills; wienerGains takes the float floor as
// its last argument.
void magnitudesAndPhases (const float* c, float* magnitudes, float* phases, size_t n);
void polarForms (const float* rho, const float* theta, float* out, size_t n);
void exponentials (const float* in, float* out, size_t n);
void logarithms (const float* in, float* out, size_t n);
void magnitudesAndCoarsePhases (const float* c, float* magnitudes, float* phases, size_t n);
void coarseLogarithms (const float* in, float* out, size_t n);
void logsOfOnePlus (const float* in, float* out, size_t n);
void squareConjugates (float* values, size_t n);
void complexProducts (const float* a, const float* b, float* out, size_t n);
void wienerGains (const float* s, const float* noise, float* gains, size_t n, float floorBelow);
} // namespace VectorMath::avx2

namespace
{
// The largest float below 1e-15: for a float v, (double) v > 1e-15 exactly when v is above it.
float floatBelowGainFloor()
{
    // 1e-15 has no exact float form, so the cast rounds to a neighbour; a neighbour at or above
    // 1e-15 is stepped down by one float.
    float f = (float) 1e-15;
    if ((double) f >= 1e-15)
        f = std::nextafter (f, 0.0f);
    return f;
}

// Computed once at static initialisation and passed as floorBelow to every wienerGains kernel. The
// scalar kernel ignores it, because wienerGain tests in double.
const float gainFloor = floatBelowGainFloor();

//------------------------------------------------------------------------------
// The scalar kernels.
void scalarMagnitudesAndPhases (const float* c, float* magnitudes, float* phases, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        VectorMath::scalar::magnitudeAndPhase (c[2 * i], c[2 * i + 1], magnitudes[i], phases[i]);
}

void scalarPolarForms (const float* rho, const float* theta, float* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        VectorMath::scalar::polarForm (rho[i], theta[i], out + 2 * i);
}

void scalarExponentials (const float* in, float* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = VectorMath::scalar::exponential (in[i]);
}

void scalarLogarithms (const float* in, float* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = VectorMath::scalar::logarithm (in[i]);
}

void scalarLogsOfOnePlus (const float* in, float* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = VectorMath::scalar::logOfOnePlus (in[i]);
}

void scalarSquareConjugates (float* values, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        VectorMath::scalar::squareConjugate (values + 2 * i, values + 2 * i);
}

void scalarComplexProducts (const float* a, const float* b, float* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        VectorMath::scalar::complexProduct (a + 2 * i, b + 2 * i, out + 2 * i);
}

void scalarWienerGains (const float* s, const float* noise, float* gains, size_t n, float)
{
    for (size_t i = 0; i < n; ++i)
        VectorMath::scalar::wienerGain (s + 2 * i, noise + 2 * i, gains + 2 * i);
}

//------------------------------------------------------------------------------
struct KernelTable
{
    void (*magnitudesAndPhases) (const float*, float*, float*, size_t);
    void (*polarForms) (const float*, const float*, float*, size_t);
    void (*exponentials) (const float*, float*, size_t);
    void (*logarithms) (const float*, float*, size_t);
    void (*logsOfOnePlus) (const float*, float*, size_t);
    void (*squareConjugates) (float*, size_t);
    void (*complexProducts) (const float*, const float*, float*, size_t);
    void (*wienerGains) (const float*, const float*, float*, size_t, float);
    void (*magnitudesAndCoarsePhases) (const float*, float*, float*, size_t);
    void (*coarseLogarithms) (const float*, float*, size_t);
};

namespace sse2 = qx_vector_math_sse2;

// Rows are indexed by the Kernels value (scalar 0, sse2 1, avx2 2), so their order must follow the
// enum. The scalar row fills the coarse slots with its full-precision loops; the SSE2 row takes
// its coarse kernels from the templates with true.
const KernelTable kernelTables[] = {
    { scalarMagnitudesAndPhases, scalarPolarForms, scalarExponentials, scalarLogarithms, scalarLogsOfOnePlus,
      scalarSquareConjugates, scalarComplexProducts, scalarWienerGains, scalarMagnitudesAndPhases, scalarLogarithms },
    { sse2::magnitudesAndPhases<Sse2>, sse2::polarForms<Sse2>, sse2::exponentials<Sse2>, sse2::logarithms<Sse2>,
      sse2::logsOfOnePlus<Sse2>, sse2::squareConjugates<Sse2>, sse2::complexProducts<Sse2>, sse2::wienerGains<Sse2>,
      sse2::magnitudesAndPhases<Sse2, true>, sse2::logarithms<Sse2, true> },
    { VectorMath::avx2::magnitudesAndPhases, VectorMath::avx2::polarForms, VectorMath::avx2::exponentials,
      VectorMath::avx2::logarithms, VectorMath::avx2::logsOfOnePlus, VectorMath::avx2::squareConjugates,
      VectorMath::avx2::complexProducts, VectorMath::avx2::wienerGains, VectorMath::avx2::magnitudesAndCoarsePhases,
      VectorMath::avx2::coarseLogarithms },
};

bool cpuHasAvx2()
{
    // The compiler's CPU check also asks the operating system whether it saves the AVX state.
    __builtin_cpu_init();
    // Both features are required because the AVX2 kernels are compiled for AVX2 and FMA together;
    // a CPU with AVX2 but no FMA gets SSE2.
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

VectorMath::Kernels bestKernels()
{
    return cpuHasAvx2() ? VectorMath::Kernels::avx2 : VectorMath::Kernels::sse2;
}

// Holds -1 until the first call to kernels(), and afterwards the index of the row in use.
std::atomic<int> selected { -1 };

const KernelTable& kernels()
{
    // Relaxed order suffices: the value is a plain index into a constant table, and threads racing
    // on the first call compute and store the same best choice.
    int k = selected.load (std::memory_order_relaxed);
    if (k < 0)
    {
        k = (int) bestKernels();
        selected.store (k, std::memory_order_relaxed);
    }
    return kernelTables[k];
}

// std::complex<float> is laid out as two floats, real then imaginary, so n complex values are read
// as 2n interleaved floats.
const float* floats (const std::complex<float>* c) { return reinterpret_cast<const float*> (c); }
float* floats (std::complex<float>* c) { return reinterpret_cast<float*> (c); }
} // namespace

namespace VectorMath
{
Kernels activeKernels()
{
    kernels();
    return (Kernels) selected.load (std::memory_order_relaxed);
}

bool avx2InUse()
{
    return activeKernels() == Kernels::avx2;
}

bool supports (Kernels k)
{
    return k != Kernels::avx2 || cpuHasAvx2();
}

bool useKernels (Kernels k)
{
    if (! supports (k))
        return false;
    // Applies to every later call in the process, including the loops of QX_DISPATCHED_LOOP, which
    // ask avx2InUse.
    selected.store ((int) k, std::memory_order_relaxed);
    return true;
}

const char* name (Kernels k)
{
    switch (k)
    {
        case Kernels::scalar: return "scalar";
        case Kernels::sse2: return "sse2";
        case Kernels::avx2: return "avx2";
    }
    return "?";
}

void magnitudesAndPhases (const std::complex<float>* values, float* magnitudes, float* phases, size_t n)
{
    kernels().magnitudesAndPhases (floats (values), magnitudes, phases, n);
}

void polarForms (const float* rho, const float* theta, std::complex<float>* out, size_t n)
{
    kernels().polarForms (rho, theta, floats (out), n);
}

void exponentials (const float* in, float* out, size_t n) { kernels().exponentials (in, out, n); }

void logarithms (const float* in, float* out, size_t n) { kernels().logarithms (in, out, n); }

void magnitudesAndCoarsePhases (const std::complex<float>* values, float* magnitudes, float* phases, size_t n)
{
    kernels().magnitudesAndCoarsePhases (floats (values), magnitudes, phases, n);
}

void coarseLogarithms (const float* in, float* out, size_t n) { kernels().coarseLogarithms (in, out, n); }

void logsOfOnePlus (const float* in, float* out, size_t n) { kernels().logsOfOnePlus (in, out, n); }

void squareConjugates (std::complex<float>* values, size_t n) { kernels().squareConjugates (floats (values), n); }

void complexProducts (const std::complex<float>* a, const std::complex<float>* b, std::complex<float>* out, size_t n)
{
    kernels().complexProducts (floats (a), floats (b), floats (out), n);
}

void wienerGains (const std::complex<float>* s, const std::complex<float>* n, std::complex<float>* gains, size_t count)
{
    // gainFloor lets a kernel compare |Re d| and |Im d| in float and get the same answer as
    // wienerGain's double test against 1e-15.
    kernels().wienerGains (floats (s), floats (n), floats (gains), count, gainFloor);
}
} // namespace VectorMath
