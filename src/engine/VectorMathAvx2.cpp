// The AVX2 kernels of VectorMath. This file alone is compiled for AVX2 and FMA (and without
// contracting products and sums into fused operations, so that the kernels round as written);
// VectorMath calls into it only after the CPU check.
#include "VectorMath.h"

#include <sleef.h>

#include <immintrin.h>

namespace
{
// The lane type that the templates of VectorMathKernels.h are instantiated with below; every
// member is static, and F holds eight floats.
struct Avx2
{
    using F = __m256;
    // The kernels step through the arrays by this count and read bit k of bits() as element k, so
    // it must equal the eight floats of an __m256.
    static constexpr size_t lanes = 8;

    // Unaligned loads and stores, so callers' arrays need no 32-byte alignment.
    static F load (const float* p) { return _mm256_loadu_ps (p); }
    static void store (float* p, F v) { _mm256_storeu_ps (p, v); }
    static F set1 (float v) { return _mm256_set1_ps (v); }
    static F add (F a, F b) { return _mm256_add_ps (a, b); }
    static F sub (F a, F b) { return _mm256_sub_ps (a, b); }
    static F mul (F a, F b) { return _mm256_mul_ps (a, b); }
    static F div (F a, F b) { return _mm256_div_ps (a, b); }
    // neg flips only the sign bit (xor with -0.0f) and abs clears it, so NaN payloads pass through
    // and neg of +0 gives -0.
    static F neg (F a) { return _mm256_xor_ps (a, _mm256_set1_ps (-0.0f)); }
    static F abs (F a) { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a); }
    static F and_ (F a, F b) { return _mm256_and_ps (a, b); }
    static F or_ (F a, F b) { return _mm256_or_ps (a, b); }
    // unordered is true where either operand is NaN; the ordered less and lessEqual are false for
    // NaN, which is why the kernels also test nonFinite.
    static F unordered (F a, F b) { return _mm256_cmp_ps (a, b, _CMP_UNORD_Q); }
    static F less (F a, F b) { return _mm256_cmp_ps (a, b, _CMP_LT_OQ); }
    static F lessEqual (F a, F b) { return _mm256_cmp_ps (a, b, _CMP_LE_OQ); }
    // blendv takes its second source where the mask's sign bit is set, hence the order (b, a, m):
    // lanes set in m yield a.
    static F select (F m, F a, F b) { return _mm256_blendv_ps (b, a, m); }
    // Bit k is lane k's sign bit, so polarForms can pass a plain value here to flag negative
    // magnitudes, -0 included.
    static int bits (F m) { return _mm256_movemask_ps (m); }

    // Eight interleaved pairs into eight real and eight imaginary parts, in element order.
    static void loadComplex (const float* p, F& re, F& im)
    {
        const F a = load (p), b = load (p + 8);
        // The shuffle works within 128-bit halves; the 64-bit permute 3,1,2,0 then reorders the
        // pairs (r0 r1)(r4 r5)(r2 r3)(r6 r7) to r0 through r7.
        const F r = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)); // r0 r1 r4 r5 | r2 r3 r6 r7
        const F i = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
        re = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (r), _MM_SHUFFLE (3, 1, 2, 0)));
        im = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (i), _MM_SHUFFLE (3, 1, 2, 0)));
    }

    static void storeComplex (float* p, F re, F im)
    {
        const F lo = _mm256_unpacklo_ps (re, im); // r0 i0 r1 i1 | r4 i4 r5 i5
        const F hi = _mm256_unpackhi_ps (re, im); // r2 i2 r3 i3 | r6 i6 r7 i7
        // 0x20 joins the low halves of lo and hi (elements 0 to 3), 0x31 the high halves (elements
        // 4 to 7).
        store (p, _mm256_permute2f128_ps (lo, hi, 0x20));
        store (p + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }

    // low and high widen lanes 0 to 3 and 4 to 7 to double; join rounds each back to float once,
    // and _mm256_set_m128 takes the high half first.
    static __m256d low (F v) { return _mm256_cvtps_pd (_mm256_castps256_ps128 (v)); }
    static __m256d high (F v) { return _mm256_cvtps_pd (_mm256_extractf128_ps (v, 1)); }
    static F join (__m256d lo, __m256d hi) { return _mm256_set_m128 (_mm256_cvtpd_ps (hi), _mm256_cvtpd_ps (lo)); }

    // hypotf's own form in the GNU C library: the float rounding of the square root of the double
    // sum of the double squares.
    static F magnitude (F x, F y)
    {
        const __m256d xl = low (x), xh = high (x), yl = low (y), yh = high (y);
        return join (_mm256_sqrt_pd (_mm256_add_pd (_mm256_mul_pd (xl, xl), _mm256_mul_pd (yl, yl))),
                     _mm256_sqrt_pd (_mm256_add_pd (_mm256_mul_pd (xh, xh), _mm256_mul_pd (yh, yh))));
    }

    // (a + bi) / (c + di) = ((ac + bd) + (bc - ad)i) / (c² + d²) on four doubles; a zero
    // denominator gives infinities or NaN, which wienerGains replaces through its divide mask.
    static void quotientHalf (__m256d a, __m256d b, __m256d c, __m256d d, __m256d& x, __m256d& y)
    {
        const __m256d denom = _mm256_add_pd (_mm256_mul_pd (c, c), _mm256_mul_pd (d, d));
        x = _mm256_div_pd (_mm256_add_pd (_mm256_mul_pd (a, c), _mm256_mul_pd (b, d)), denom);
        y = _mm256_div_pd (_mm256_sub_pd (_mm256_mul_pd (b, c), _mm256_mul_pd (a, d)), denom);
    }

    static void quotientInDouble (F a, F b, F c, F d, F& x, F& y)
    {
        __m256d xl, yl, xh, yh;
        quotientHalf (low (a), low (b), low (c), low (d), xl, yl);
        quotientHalf (high (a), high (b), high (c), high (d), xh, yh);
        x = join (xl, xh);
        y = join (yl, yh);
    }

    // Forming x + 1 in double keeps small x: 1 + 1e-10 rounds to 1 in float but not in double, so
    // the logarithm stays near 1e-10.
    static F logOnePlusInDouble (F x)
    {
        const __m256d one = _mm256_set1_pd (1.0);
        return join (Sleef_logd4_u10avx2 (_mm256_add_pd (low (x), one)), Sleef_logd4_u10avx2 (_mm256_add_pd (high (x), one)));
    }

    // The u10 functions are SLEEF's 1.0-ULP forms, the u35 ones its coarser 3.5-ULP forms, chosen
    // by the kernels' coarse flag.
    static F atan2 (F y, F x) { return Sleef_atan2f8_u10avx2 (y, x); }
    static F atan2Coarse (F y, F x) { return Sleef_atan2f8_u35avx2 (y, x); }
    static F exp (F x) { return Sleef_expf8_u10avx2 (x); }
    static F log (F x) { return Sleef_logf8_u10avx2 (x); }
    static F logCoarse (F x) { return Sleef_logf8_u35avx2 (x); }
    static void sincos (F x, F& s, F& c)
    {
        // SLEEF returns both results in one pair: x holds the sine, y the cosine.
        const Sleef___m256_2 r = Sleef_sincosf8_u10avx2 (x);
        s = r.x;
        c = r.y;
    }
};
} // namespace

// The macro names the namespace VectorMathKernels.h opens, so these instantiations stay apart from
// the SSE2 ones; the undef keeps it from reaching later code.
#define QX_VECTOR_MATH_KERNELS qx_vector_math_avx2
#include "VectorMathKernels.h"
#undef QX_VECTOR_MATH_KERNELS

namespace VectorMath::avx2
{
namespace k = qx_vector_math_avx2;

// Each entry forwards to its kernel with Avx2 lanes; complex arrays hold n interleaved pairs, that
// is 2n floats.
void magnitudesAndPhases (const float* c, float* magnitudes, float* phases, size_t n) { k::magnitudesAndPhases<Avx2> (c, magnitudes, phases, n); }
void polarForms (const float* rho, const float* theta, float* out, size_t n) { k::polarForms<Avx2> (rho, theta, out, n); }
void exponentials (const float* in, float* out, size_t n) { k::exponentials<Avx2> (in, out, n); }
void logarithms (const float* in, float* out, size_t n) { k::logarithms<Avx2> (in, out, n); }
// true selects the coarse u35 atan2 and log forms.
void magnitudesAndCoarsePhases (const float* c, float* magnitudes, float* phases, size_t n) { k::magnitudesAndPhases<Avx2, true> (c, magnitudes, phases, n); }
void coarseLogarithms (const float* in, float* out, size_t n) { k::logarithms<Avx2, true> (in, out, n); }
void logsOfOnePlus (const float* in, float* out, size_t n) { k::logsOfOnePlus<Avx2> (in, out, n); }
void squareConjugates (float* values, size_t n) { k::squareConjugates<Avx2> (values, n); }
void complexProducts (const float* a, const float* b, float* out, size_t n) { k::complexProducts<Avx2> (a, b, out, n); }
// floorBelow is the threshold above which |Re d| or |Im d| lets a bin divide; otherwise its gain
// is zero.
void wienerGains (const float* s, const float* noise, float* gains, size_t n, float floorBelow) { k::wienerGains<Avx2> (s, noise, gains, n, floorBelow); }
} // namespace VectorMath::avx2
