// The transform behind juce::dsp::FFT must be FFTW, not JUCE's own fallback: the plan calls are
// routed through counting wrappers (see the linker options of this suite).
#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>

namespace
{
std::atomic<int> r2cPlans { 0 };
std::atomic<int> c2rPlans { 0 };
} // namespace

extern "C"
{
void* __real_fftwf_plan_dft_r2c_1d (int, void*, void*, int);
void* __real_fftwf_plan_dft_c2r_1d (int, void*, void*, int);

void* __wrap_fftwf_plan_dft_r2c_1d (int n, void* in, void* out, int flags)
{
    ++r2cPlans;
    return __real_fftwf_plan_dft_r2c_1d (n, in, out, flags);
}

void* __wrap_fftwf_plan_dft_c2r_1d (int n, void* in, void* out, int flags)
{
    ++c2rPlans;
    return __real_fftwf_plan_dft_c2r_1d (n, in, out, flags);
}
}

TEST (FftEngine, JuceFftIsPlannedAndRunByFftw)
{
    const int r2cBefore = r2cPlans.load();
    const int c2rBefore = c2rPlans.load();

    juce::dsp::FFT fft (11);

    EXPECT_EQ (fft.getSize(), 2048);
    EXPECT_GT (r2cPlans.load(), r2cBefore) << "juce::dsp::FFT did not plan a real transform with FFTW";
    EXPECT_GT (c2rPlans.load(), c2rBefore);

    // And the planned transform is the unscaled DFT with sign -1, inverse scaled by 1 / N.
    const int n = 2048;
    std::vector<float> buffer ((size_t) (2 * n), 0.0f);
    for (int i = 0; i < n; ++i)
        buffer[(size_t) i] = (float) std::sin (2.0 * M_PI * 5.0 * i / n) + 0.25f;

    const auto input = std::vector<float> (buffer.begin(), buffer.begin() + n);
    fft.performRealOnlyForwardTransform (buffer.data(), true);

    EXPECT_NEAR (buffer[0], 0.25 * n, 1e-2);          // DC
    EXPECT_NEAR (buffer[2 * 5 + 1], -0.5 * n, 1e-2);  // sin -> -i N / 2 at bin 5
    EXPECT_NEAR (buffer[2 * 5], 0.0, 1e-2);

    fft.performRealOnlyInverseTransform (buffer.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (buffer[(size_t) i], input[(size_t) i], 1e-5);
}
