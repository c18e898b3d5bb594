#include "CMASmoother.h"

#include "VectorMath.h"

#include <algorithm>
#include <cstddef>

#include <immintrin.h>

namespace
{
// sums[i] = start + x[0] + ... + x[i] for i below count. Each block of a vector's width is summed within
// the vector (a few shifted additions), and the sum of the blocks before it is added on: the only
// chain of dependent additions is one per block, not one per value. The sums round differently
// from those of a running sum, by a few rounding steps of the largest sum.
// Each block's values summed in place: within both halves of the vector, then the lower half's
// total added to the upper half.
__attribute__ ((target ("avx2"), always_inline)) inline __m256 blockSumsAvx2 (__m256 v)
{
    v = _mm256_add_ps (v, _mm256_castsi256_ps (_mm256_slli_si256 (_mm256_castps_si256 (v), 4)));
    v = _mm256_add_ps (v, _mm256_castsi256_ps (_mm256_slli_si256 (_mm256_castps_si256 (v), 8)));
    const __m256 halfTotals = _mm256_permute_ps (v, _MM_SHUFFLE (3, 3, 3, 3));
    return _mm256_add_ps (v, _mm256_permute2f128_ps (halfTotals, halfTotals, 0x08));
}

// The last value of the vector in every lane.
__attribute__ ((target ("avx2"), always_inline)) inline __m256 lastOfAvx2 (__m256 v)
{
    const __m256 halfTotals = _mm256_permute_ps (v, _MM_SHUFFLE (3, 3, 3, 3));
    return _mm256_permute2f128_ps (halfTotals, halfTotals, 0x11);
}

__attribute__ ((target ("avx2"), noinline)) float prefixSumsOnAvx2 (const float* x, float* sums, int count, float start)
{
    __m256 carry = _mm256_set1_ps (start);
    int i = 0;
    for (; i + 16 <= count; i += 16)
    {
        const __m256 a = blockSumsAvx2 (_mm256_loadu_ps (x + i));
        const __m256 b = _mm256_add_ps (blockSumsAvx2 (_mm256_loadu_ps (x + i + 8)), lastOfAvx2 (a));
        _mm256_storeu_ps (sums + i, _mm256_add_ps (carry, a));
        _mm256_storeu_ps (sums + i + 8, _mm256_add_ps (carry, b));
        carry = _mm256_add_ps (carry, lastOfAvx2 (b));
    }
    float sum = _mm256_cvtss_f32 (carry);
    for (; i < count; ++i)
    {
        sum = sum + x[i];
        sums[i] = sum;
    }
    return sum;
}

__attribute__ ((noinline)) float prefixSumsOnBaseline (const float* x, float* sums, int count, float start)
{
    auto blockSums = [] (__m128 v)
    {
        v = _mm_add_ps (v, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 4)));
        return _mm_add_ps (v, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 8)));
    };
    auto lastOf = [] (__m128 v) { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 3, 3)); };

    __m128 carry = _mm_set1_ps (start);
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m128 a = blockSums (_mm_loadu_ps (x + i));
        const __m128 b = _mm_add_ps (blockSums (_mm_loadu_ps (x + i + 4)), lastOf (a));
        _mm_storeu_ps (sums + i, _mm_add_ps (carry, a));
        _mm_storeu_ps (sums + i + 4, _mm_add_ps (carry, b));
        carry = _mm_add_ps (carry, lastOf (b));
    }
    float sum = _mm_cvtss_f32 (carry);
    for (; i < count; ++i)
    {
        sum = sum + x[i];
        sums[i] = sum;
    }
    return sum;
}

// Returns the last sum (start when count is 0).
float prefixSums (const float* x, float* sums, int count, float start)
{
    if (count <= 0)
        return start;
    if (VectorMath::avx2InUse())
        return prefixSumsOnAvx2 (x, sums, count, start);
    return prefixSumsOnBaseline (x, sums, count, start);
}

// out[j] = src[-j] for j below count.
QX_LOOP_BODY void reversedLoop (const float* src, float* out, int count)
{
    for (int j = 0; j < count; ++j)
        out[j] = src[-j];
}
QX_DISPATCHED_LOOP (reversed, reversedLoop)

// dst[j] = (sums[j + span] - sums[j]) x r for j below n, raised to 0 where below it if asked.
QX_LOOP_BODY void windowAveragesLoop (const float* sums, float* dst, int n, int span, float r, bool clearNegatives)
{
    if (clearNegatives)
    {
        for (int j = 0; j < n; ++j)
        {
            const float average = (sums[j + span] - sums[j]) * r;
            dst[j] = average < 0.0f ? 0.0f : average;
        }
        return;
    }
    for (int j = 0; j < n; ++j)
        dst[j] = (sums[j + span] - sums[j]) * r;
}
QX_DISPATCHED_LOOP (windowAverages, windowAveragesLoop)
} // namespace

bool CMASmoother::processOne (const float* src, float* dst, int n, int width, bool clearNegatives)
{
    // The front mirror reads src[width], so the width must stay below n.
    if (n < width || n == width || width < 1)
        return false;

    // The padded signal P: w zeros, the w samples after the first one mirrored, the n samples,
    // the last w samples mirrored. The running sum A[i] = A[i - 1] + (P[i + 2h] - P[i]) x r
    // (h = w / 2, A[-1] = 0) is r times the sum of P[i + 1] .. P[i + 2h], since the first w
    // values of P are zeros; and dst[j] = A[j + h + w]. With S[k] = P[w] + ... + P[w + k], that
    // is (S[j + 3h] - S[j + h]) x r. A non-finite value makes the sums infinite or NaN from where
    // it enters, and their difference NaN from where it leaves the window: where the running
    // sum becomes so too.
    //
    // S is summed over the three parts of P from P[w] on: the front mirror and the part of the
    // back mirror needed (copied turned round into paddedBuffer), and src itself between them.
    // The whole input is read before dst is written, so dst may be src itself.
    const int w = width;
    const int h = w / 2;
    const float r = (float) (1.0 / (double) w);
    const int sumCount = n + 3 * h;
    const int front = std::min (w, sumCount);
    const int middle = std::min (n, sumCount - front);
    const int back = sumCount - front - middle;

    paddedBuffer.resize ((std::size_t) (front + back));
    float* p = paddedBuffer.data();
    reversed (src + w, p, front);
    reversed (src + n - 1, p + front, back);

    averageBuffer.resize ((std::size_t) sumCount);
    float* sums = averageBuffer.data();
    float sum = prefixSums (p, sums, front, 0.0f);
    sum = prefixSums (src, sums + front, middle, sum);
    prefixSums (p + front, sums + front + middle, back, sum);

    windowAverages (sums + h, dst, n, 2 * h, r, clearNegatives);
    return true;
}

bool CMASmoother::processTwo (CMASmoother& other, const float* srcA, float* dstA, const float* srcB, float* dstB, int n, int width,
                              bool clearNegatives)
{
    // Both inputs have the same count and width: both are accepted or neither.
    if (n < width || n == width || width < 1)
        return false;
    return processOne (srcA, dstA, n, width, clearNegatives) && other.processOne (srcB, dstB, n, width, clearNegatives);
}
