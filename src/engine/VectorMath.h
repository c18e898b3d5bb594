#pragma once

#include <complex>
#include <cstddef>

// Per-bin math over whole arrays, with SIMD kernels chosen once at run time from what the CPU
// offers: AVX2 with FMA where present, SSE2 (every x86-64 CPU) otherwise. The transcendental
// functions come from SLEEF, in its variants accurate to 1 ulp. Every lane that holds a value
// whose rule a vector kernel does not give exactly (NaN, infinities, negative zeros, operands out
// of the kernel's range) is computed by the scalar form instead, so the rules for special values
// hold bit for bit; finite results differ from the C library's by at most a rounding step or two.
//
// Arrays may be of any length (the tail below a whole vector takes the scalar form); input and
// output arrays may be the same only where a function says so. Nothing here allocates, locks
// or does I/O: the functions are safe on the audio thread.
// An element-wise loop compiled twice from one body: for AVX2 (where the compiler vectorises it
// eight floats wide) and for the baseline, called as the kernels in use say. The body is an
// always-inlined function (QX_LOOP_BODY) in the file's anonymous namespace; the loop is called
// under the given name. Both copies compute the same operations in the same order, so they give
// the same bits. (A plain run-time branch: the compiler's function multi-versioning resolves
// through the dynamic loader, before sanitizer run-times are ready.)
#define QX_LOOP_BODY __attribute__ ((always_inline)) inline
#define QX_DISPATCHED_LOOP(name, body)                                                            \
    template <typename... Arguments>                                                             \
    __attribute__ ((target ("avx2"), noinline)) auto name##OnAvx2 (Arguments... arguments)       \
    {                                                                                            \
        return body (arguments...);                                                              \
    }                                                                                            \
    template <typename... Arguments>                                                             \
    __attribute__ ((noinline)) auto name##OnBaseline (Arguments... arguments)                    \
    {                                                                                            \
        return body (arguments...);                                                              \
    }                                                                                            \
    template <typename... Arguments>                                                             \
    auto name (Arguments... arguments)                                                           \
    {                                                                                            \
        if (VectorMath::avx2InUse())                                                             \
            return name##OnAvx2 (arguments...);                                                  \
        return name##OnBaseline (arguments...);                                                  \
    }

namespace VectorMath
{
enum class Kernels
{
    scalar, // the scalar forms only (the reference the vector kernels are checked against)
    sse2,
    avx2
};

// The kernels in use; the best the CPU supports unless useKernels chose others.
Kernels activeKernels();

// Whether the CPU can run the given kernels.
bool supports (Kernels kernels);

// Whether the AVX2 kernels are in use (the element-wise loops of QX_DISPATCHED_LOOP follow it).
bool avx2InUse();

// Selects the kernels for the whole process (tests and benchmarks compare them); kernels the
// CPU lacks are not selected, and the call returns false. Not for use while audio runs.
bool useKernels (Kernels kernels);

const char* name (Kernels kernels);

// magnitudes[i] = hypotf (re, im), with hypotf's bits; phases[i] = atan2f (im, re) within 1 ulp,
// with its bits for zeros, infinities and NaN.
void magnitudesAndPhases (const std::complex<float>* values, float* magnitudes, float* phases, size_t n);

// out[i] = rho[i] (cos theta[i] + i sin theta[i]) by the polar-form rules of Utils::polarForm.
void polarForms (const float* rho, const float* theta, std::complex<float>* out, size_t n);

// out[i] = expf (in[i]) and logf (in[i]); in and out may be the same array.
void exponentials (const float* in, float* out, size_t n);
void logarithms (const float* in, float* out, size_t n);

// magnitudesAndPhases and logarithms with SLEEF's variants accurate to 3.5 ulp (about half the
// cost) on the vector lanes, and the same rules for special values. For values that reach the
// audio only through quantities that are insensitive to an error of a few ulp (the transient
// shaper's time positions and weights, which are smoothed over hundreds of entries).
void magnitudesAndCoarsePhases (const std::complex<float>* values, float* magnitudes, float* phases, size_t n);
void coarseLogarithms (const float* in, float* out, size_t n);

// out[i] = (float) log ((double) in[i] + 1.0); in and out may be the same array.
void logsOfOnePlus (const float* in, float* out, size_t n);

// values[i] = values[i] x conj (values[i]) with the standard library's rules for infinite and
// NaN parts, in place.
void squareConjugates (std::complex<float>* values, size_t n);

// out[i] = a[i] x b[i], single-precision complex products with the standard library's rules for
// infinite and NaN parts; out may be a or b.
void complexProducts (const std::complex<float>* a, const std::complex<float>* b, std::complex<float>* out, size_t n);

// The soft mask's gain of every bin: d = s + n (single precision); where |Re d| or |Im d| is
// above 1e-15, g = s / d, the single-precision complex quotient with the standard library's
// recovery from infinities, zeros and NaN, else 0; then g is scaled by 1 / |g| where |g| > 1.
// Finite operands are divided in double precision, where no scaling by powers of two is needed.
void wienerGains (const std::complex<float>* s, const std::complex<float>* n, std::complex<float>* gains, size_t count);

// The scalar forms, one element each: what the vector kernels use for special lanes and the tails,
// and what the scalar kernels run. Complex values are pairs of floats (real, imaginary); an
// output may be the input.
namespace scalar
{
void magnitudeAndPhase (float re, float im, float& magnitude, float& phase);
void polarForm (float rho, float theta, float* out);
float exponential (float x);
float logarithm (float x);
float logOfOnePlus (float x);
void squareConjugate (const float* value, float* out);
void complexProduct (const float* a, const float* b, float* out);
// The soft mask's quotient rule and gain of one bin, as wienerGains describes them.
void complexQuotient (const float* z, const float* w, float* out);
void wienerGain (const float* s, const float* n, float* out);
} // namespace scalar
} // namespace VectorMath
