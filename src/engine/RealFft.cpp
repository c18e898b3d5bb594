#include "RealFft.h"

#include <fftw3.h>

#include <cstring>

namespace
{
bool isPowerOfTwo (int n) { return n >= 2 && (n & (n - 1)) == 0; }
} // namespace

std::mutex& RealFft::plannerLock()
{
    static std::mutex lock;
    return lock;
}

RealFft::~RealFft() { release(); }

void RealFft::prepare (int n)
{
    if (n == size && isPrepared())
        return;

    release();
    if (! isPowerOfTwo (n))
        return;

    const int bins = n / 2 + 1;
    realBuffer = fftwf_alloc_real ((size_t) n);
    complexBuffer = reinterpret_cast<float*> (fftwf_alloc_complex ((size_t) bins));
    if (realBuffer == nullptr || complexBuffer == nullptr)
    {
        release();
        return;
    }
    std::memset (realBuffer, 0, sizeof (float) * (size_t) n);
    std::memset (complexBuffer, 0, sizeof (float) * 2 * (size_t) bins);

    // FFTW_ESTIMATE picks the algorithm from the size and the machine's SIMD support without
    // running trial transforms: planning is quick (a host may prepare many instances), leaves
    // the buffers alone, and gives the same plan, and so the same output bits, on every run.
    // Measured plans could differ from run to run with the timings.
    {
        const std::lock_guard<std::mutex> lock (plannerLock());
        auto* spectrum = reinterpret_cast<fftwf_complex*> (complexBuffer);
        forwardPlan = fftwf_plan_dft_r2c_1d (n, realBuffer, spectrum, FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d (n, spectrum, realBuffer, FFTW_ESTIMATE);
    }

    size = n;
    if (! isPrepared())
        release();
}

void RealFft::release()
{
    if (forwardPlan != nullptr || inversePlan != nullptr)
    {
        const std::lock_guard<std::mutex> lock (plannerLock());
        if (forwardPlan != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
        if (inversePlan != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    }
    forwardPlan = nullptr;
    inversePlan = nullptr;

    fftwf_free (realBuffer);
    fftwf_free (complexBuffer);
    realBuffer = nullptr;
    complexBuffer = nullptr;
    size = 0;
}

void RealFft::forward (const float* samples, std::complex<float>* spectrum)
{
    if (! isPrepared())
        return;

    std::memcpy (realBuffer, samples, sizeof (float) * (size_t) size);
    fftwf_execute (static_cast<fftwf_plan> (forwardPlan));
    std::memcpy (static_cast<void*> (spectrum), complexBuffer, sizeof (float) * 2 * (size_t) (size / 2 + 1));
}

void RealFft::inverse (const std::complex<float>* spectrum, float* samples)
{
    if (! isPrepared())
        return;

    // The plan destroys its input: it runs on this copy, never on the caller's bins.
    std::memcpy (complexBuffer, static_cast<const void*> (spectrum), sizeof (float) * 2 * (size_t) (size / 2 + 1));
    fftwf_execute (static_cast<fftwf_plan> (inversePlan));

    const float scale = 1.0f / (float) size;
    for (int i = 0; i < size; ++i)
        samples[i] = realBuffer[i] * scale;
}
