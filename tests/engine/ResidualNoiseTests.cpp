#include <gtest/gtest.h>

#include "DenoiserTestSupport.h"

#include <limits>

using namespace denoiser_test;

namespace
{
constexpr int fft = 64;
constexpr int bins = fft / 2 + 1;

// The residual stage written out step by step over the denoiser's three histories, as they
// stand after a frame: fills the cleaned centre frame's magnitudes and its total removed noise.
void literalResidualStage (const DenoiserProcessor& d, float r, std::vector<float>& magnsOut, std::vector<float>& noiseOut)
{
    const int n = (int) d.magnHistory.at (0).size();
    std::vector<float> L ((size_t) (5 * n)), D ((size_t) (5 * n)), kept ((size_t) (5 * n), 0.0f), K (25, 0.0f);

    for (int t = 0; t < 5; ++t)
        for (int i = 0; i < n; ++i)
            L[(size_t) (t * n + i)] = (float) std::log ((double) d.magnHistory.at (t)[(size_t) i] + 1.0);

    for (int t = 0; t < 5; ++t)
        for (int j = 0; j < 5; ++j)
        {
            const float dist = sqrtf ((float) ((t - 2) * (t - 2) + (j - 2) * (j - 2)));
            K[(size_t) (t * 5 + j)] = cosf ((float) ((double) dist * 1.5707963267948966 / 3.0));
        }

    for (size_t k = 0; k < D.size(); ++k)
    {
        const float v = fabsf (L[k]);
        D[k] = v > 1e-15f ? (float) (8.685889638065037 * (double) logf (v)) : -119.0f;
    }

    const float T = (float) ((double) r * 200.0 - 200.0);
    for (int i = 0; i < n; ++i)
    {
        const int c = 2 * n + i;
        kept[(size_t) c] = L[(size_t) c];
        if (L[(size_t) c] == 0.0f)
            continue;
        float total = 0.0f, weightSum = 0.0f;
        for (int j = 0; j < 5; ++j)
        {
            const int b = i - 2 + j;
            if (b < 0 || b > n - 1)
                continue;
            weightSum += K[(size_t) j] + K[(size_t) (5 + j)] + K[(size_t) (10 + j)] + K[(size_t) (15 + j)] + K[(size_t) (20 + j)];
            total += K[(size_t) j] * D[(size_t) b] + K[(size_t) (5 + j)] * D[(size_t) (n + b)] + K[(size_t) (10 + j)] * D[(size_t) (2 * n + b)]
                   + K[(size_t) (15 + j)] * D[(size_t) (3 * n + b)] + K[(size_t) (20 + j)] * D[(size_t) (4 * n + b)];
        }
        const float mean = weightSum > 0.0f ? total / weightSum : total / 1.0f;
        if (T > mean)
            kept[(size_t) c] = 0.0f;
    }

    const auto& a2 = d.magnHistory.at (2);
    magnsOut = a2;
    for (int i = 0; i < n; ++i)
        magnsOut[(size_t) i] = std::max (0.0f, expf (kept[(size_t) (2 * n + i)]) - 1.0f);
    noiseOut = d.noiseHistory.at (2);
    for (size_t i = 0; i < noiseOut.size(); ++i)
        noiseOut[i] = (a2[i] - magnsOut[i]) + noiseOut[i];
}

// The stage's logarithms and exponentials come from vector kernels accurate to about 1 ulp, the
// literal form's from the C library: every value must lie within a few rounding steps of the
// literal one, measured on the scale of 1 + |value| + |centre magnitude| (the magnitudes come
// back as expf (L) - 1, whose rounding is that of 1 + A, and the removed noise subtracts them
// from A), and non-finite values must be the same.
::testing::AssertionResult roundingApart (const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& centre)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
    {
        const bool same = std::isnan (a[i]) ? std::isnan (b[i])
                        : ! std::isfinite (a[i]) || ! std::isfinite (b[i])
                            ? a[i] == b[i]
                            : std::fabs (a[i] - b[i]) <= 8.0f * std::numeric_limits<float>::epsilon()
                                  * (1.0f + std::fabs (b[i]) + (i < centre.size() ? std::fabs (centre[i]) : 0.0f));
        if (! same)
            return ::testing::AssertionFailure() << "bin " << i << ": " << a[i] << " against " << b[i];
    }
    return ::testing::AssertionSuccess();
}

// Pushes the given magnitude frames (phase 0) through a residual-path denoiser with an all-zero
// profile; returns the denoiser after the last one.
std::unique_ptr<DenoiserProcessor> runFrames (const std::vector<std::vector<float>>& frames, float r, bool cache = true)
{
    auto d = makeDenoiser (fft, 4);
    d->residualRowCache = cache;
    d->setResNoiseThreshold (r);
    for (const auto& f : frames)
    {
        Spectrum x = realSpectrum (f);
        d->processFFT (&x);
    }
    return d;
}

float columnSum (const std::vector<float>& k, int j)
{
    return k[(size_t) j] + k[(size_t) (5 + j)] + k[(size_t) (10 + j)] + k[(size_t) (15 + j)] + k[(size_t) (20 + j)];
}
} // namespace

TEST (ResidualNoise, KernelValuesAndColumnSums)
{
    auto d = runFrames ({ std::vector<float> (bins, 1.0f) }, 0.5f);
    ASSERT_EQ (d->resKernel.size(), 25u);

    const double table[5][5] = {
        { 0.089715, 0.389413, 0.5, 0.389413, 0.089715 },
        { 0.389413, 0.738145, 0.866025, 0.738145, 0.389413 },
        { 0.5, 0.866025, 1.0, 0.866025, 0.5 },
        { 0.389413, 0.738145, 0.866025, 0.738145, 0.389413 },
        { 0.089715, 0.389413, 0.5, 0.389413, 0.089715 },
    };
    for (int t = 0; t < 5; ++t)
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR (d->resKernel[(size_t) (t * 5 + j)], table[t][j], 1e-6) << t << "," << j;
    EXPECT_EQ (d->resKernel[12], 1.0f);

    const double sums[] = { 1.4583, 3.1211, 3.7321, 3.1211, 1.4583 };
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR (columnSum (d->resKernel, j), sums[j], 1e-4) << j;

    // Weight sums of a full neighbourhood and of the cut ones at the spectrum's ends.
    const float full = columnSum (d->resKernel, 0) + columnSum (d->resKernel, 1) + columnSum (d->resKernel, 2)
                     + columnSum (d->resKernel, 3) + columnSum (d->resKernel, 4);
    const float edge = columnSum (d->resKernel, 2) + columnSum (d->resKernel, 3) + columnSum (d->resKernel, 4);
    const float nextToEdge = columnSum (d->resKernel, 1) + edge;
    EXPECT_NEAR (full, 12.8908, 1e-4);
    EXPECT_NEAR (edge, 8.3114, 1e-4);
    EXPECT_NEAR (nextToEdge, 11.4326, 1e-4);

    // Computed once and reused.
    const float* storage = d->resKernel.data();
    Spectrum x = realSpectrum (std::vector<float> (bins, 1.0f));
    d->processFFT (&x);
    EXPECT_EQ (d->resKernel.data(), storage);
}

TEST (ResidualNoise, LoneBinWeighsOnlyTheColumnsInsideTheSpectrum)
{
    // One bin with ln(1 + A) = 1 (0 dB) in the centre frame, zeros (-119 dB) everywhere else:
    // the weighted mean is -119 (W - 1) / W, W being the weight sum of the columns that lie
    // inside the spectrum. A threshold level just above the mean silences the bin, one just
    // below keeps it.
    struct Case
    {
        int bin;
        double weightSum;
    };
    const Case cases[] = { { 0, 8.3114 }, { 1, 11.4326 }, { 2, 12.8908 }, { bins / 2, 12.8908 }, { bins - 2, 11.4326 }, { bins - 1, 8.3114 } };
    const float a = (float) (std::exp (1.0) - 1.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bin);
        std::vector<float> lone (bins, 0.0f);
        lone[(size_t) c.bin] = a;
        const std::vector<float> zero (bins, 0.0f);
        const double mean = -119.0 * (c.weightSum - 1.0) / c.weightSum;

        for (double offset : { -0.05, 0.05 })
        {
            const float r = (float) ((mean + offset + 200.0) / 200.0);
            auto d = runFrames ({ lone, zero, zero }, r);
            const bool silenced = offset > 0.0;

            EXPECT_NEAR (d->magnHistory.at (2)[(size_t) c.bin], a, 1e-6f);
            if (silenced)
            {
                EXPECT_EQ (d->magns[(size_t) c.bin], 0.0f);
                EXPECT_NEAR (d->lastNoiseMagns[(size_t) c.bin], a, 1e-6f);
            }
            else
            {
                EXPECT_NEAR (d->magns[(size_t) c.bin], a, 1e-6f);
                EXPECT_NEAR (d->lastNoiseMagns[(size_t) c.bin], 0.0f, 1e-6f);
            }

            // Every other bin is a zero centre value: it stays 0 and adds no noise.
            for (int i = 0; i < bins; ++i)
                if (i != c.bin)
                {
                    EXPECT_EQ (d->magns[(size_t) i], 0.0f);
                    EXPECT_EQ (d->lastNoiseMagns[(size_t) i], 0.0f);
                }
        }
    }
}

TEST (ResidualNoise, FullThresholdSilencesNeighbourhoodsBelowLogMagnitudeOne)
{
    // r = 1: level 0 dB, i.e. ln (1 + A) = 1. Uniform histories: A = 2 keeps every bin, A = 1.5
    // silences every bin. A weak bin among strong neighbours keeps its value.
    {
        auto d = runFrames (std::vector<std::vector<float>> (5, std::vector<float> (bins, 2.0f)), 1.0f);
        for (int i = 0; i < bins; ++i)
            EXPECT_NEAR (d->magns[(size_t) i], 2.0f, 1e-6f);
    }
    {
        auto d = runFrames (std::vector<std::vector<float>> (5, std::vector<float> (bins, 1.5f)), 1.0f);
        for (int i = 0; i < bins; ++i)
        {
            EXPECT_EQ (d->magns[(size_t) i], 0.0f);
            EXPECT_NEAR (d->lastNoiseMagns[(size_t) i], 1.5f, 1e-6f);
        }
    }
    {
        std::vector<std::vector<float>> frames (5, std::vector<float> (bins, 3.0f));
        frames[2][10] = 0.5f;
        auto d = runFrames (frames, 1.0f);
        EXPECT_NEAR (d->magns[10], 0.5f, 1e-6f);
    }
}

TEST (ResidualNoise, LowestThresholdKeepsBinsOfOneMicroAndMore)
{
    // r just above 1e-15 (level about -200 dB): nothing at 1e-6 or more is lost, and each bin
    // comes back as expf (ln (1 + A)) - 1. Log-magnitudes far below 1e-10 do get silenced.
    std::mt19937 rng (21);
    std::uniform_real_distribution<float> u (-6.0f, 2.0f);
    std::vector<std::vector<float>> frames (6, std::vector<float> (bins));
    for (auto& f : frames)
        for (auto& v : f)
            v = std::pow (10.0f, u (rng));

    auto d = runFrames (frames, 2.0e-15f);
    const auto& a2 = d->magnHistory.at (2);
    for (int i = 0; i < bins; ++i)
    {
        const float expected = std::max (0.0f, expf ((float) std::log ((double) a2[(size_t) i] + 1.0)) - 1.0f);
        EXPECT_EQ (d->magns[(size_t) i], expected) << i;
        EXPECT_GT (d->magns[(size_t) i], 0.0f) << i;
    }

    auto tiny = runFrames (std::vector<std::vector<float>> (5, std::vector<float> (bins, 1.0e-12f)), 2.0e-15f);
    for (int i = 0; i < bins; ++i)
        EXPECT_EQ (tiny->magns[(size_t) i], 0.0f);
}

TEST (ResidualNoise, MatchesTheStageWrittenOutStepByStep)
{
    // Random frames with a learnt-looking profile, every bin either kept as expf (L) - 1 or
    // silenced; the output's removed noise is B_2 + (A_2 - output) per bin.
    std::mt19937 rng (22);
    for (float r : { 1.0e-15f, 0.3f, 0.45f, 0.5f, 0.6f, 1.0f })
    {
        SCOPED_TRACE (r);
        auto d = makeDenoiser (fft, 4, false, 0.6f);
        d->setNativeNoiseCurve (std::vector<float> (bins, 0.02f));
        d->setResNoiseThreshold (r);
        for (int f = 0; f < 12; ++f)
        {
            Spectrum x = randomSpectrum (rng, bins, f % 3 == 0 ? 0.01f : 0.05f);
            d->processFFT (&x);

            std::vector<float> refMagns, refNoise;
            literalResidualStage (*d, r, refMagns, refNoise);
            EXPECT_TRUE (roundingApart (d->magns, refMagns, d->magnHistory.at (2))) << "frame " << f;
            EXPECT_TRUE (roundingApart (d->lastNoiseMagns, refNoise, d->magnHistory.at (2))) << "frame " << f;
            EXPECT_EQ (d->phases, d->phaseHistory.at (2));
        }
    }
}

TEST (ResidualNoise, RowCacheGivesTheSameBitsAsRecomputingEveryRow)
{
    // Two denoisers on one stream of frames and settings: one keeps each history frame's rows
    // from frame to frame, the other recomputes all five rows every frame. The settings change
    // at random (residual stage on and off, soft denoise, learning, quality), so that cached
    // rows go stale, are reused across frames that skip the stage and are dropped on refills.
    const int fftSize = 256;
    const int n = fftSize / 2 + 1;
    auto cached = makeDenoiser (fftSize, 4);
    auto plain = makeDenoiser (fftSize, 4);
    cached->residualRowCache = true;
    plain->residualRowCache = false;

    std::mt19937 rng (23);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    const float scales[] = { 0.0f, 1.0e-17f, 1.0e-12f, 1.0e-7f, 1.0e-3f, 0.1f, 1.0f, 100.0f };
    const float residualValues[] = { 0.0f, 1.0e-16f, 1.0e-15f, 2.0e-15f, 0.2f, 0.45f, 0.7f, 1.0f };

    int stageFrames = 0;
    int literalChecks = 0;
    float r = 0.45f;
    bool soft = false, learning = false;
    int overlap = 4;

    for (int f = 0; f < 1500; ++f)
    {
        if (u (rng) < 0.08f)
            r = residualValues[(size_t) (u (rng) * 7.999f)];
        if (u (rng) < 0.03f)
            soft = ! soft;
        if (u (rng) < 0.02f)
            learning = ! learning;
        const bool requality = u (rng) < 0.01f;
        if (requality)
            overlap = overlap == 4 ? 8 : 4;
        const float threshold = u (rng);
        const bool noiseOnly = u (rng) < 0.1f;

        for (auto* d : { cached.get(), plain.get() })
        {
            d->setThreshold (threshold);
            d->setResNoiseThreshold (r);
            d->setLearning (learning);
            d->setSoftDenoise (soft);
            d->setRatio (0.7f);
            d->setNoiseOnly (noiseOnly);
            if (requality)
                d->reconfigure (fftSize, overlap);
        }

        // Frames at one of several scales, some bins zero, some frames silent.
        const float scale = scales[(size_t) (u (rng) * 7.999f)];
        Spectrum x = randomSpectrum (rng, n, scale);
        for (auto& c : x)
            if (u (rng) < 0.1f)
                c = 0.0f;
        Spectrum y = x;

        cached->processFFT (&x);
        plain->processFFT (&y);

        ASSERT_TRUE (sameBits (x, y)) << "frame " << f;
        ASSERT_TRUE (sameBits (cached->lastNoiseMagns, plain->lastNoiseMagns)) << "frame " << f;
        ASSERT_TRUE (sameBits (cached->noiseProfile, plain->noiseProfile)) << "frame " << f;

        const bool stageRan = ! learning && ! soft && (double) r >= 1e-15;
        if (stageRan)
        {
            ++stageFrames;
            ASSERT_TRUE (sameBits (cached->magns, plain->magns)) << "frame " << f;
            ASSERT_TRUE (sameBits (cached->resKeptLogMagns, plain->resKeptLogMagns)) << "frame " << f;

            if (f % 7 == 0)
            {
                std::vector<float> refMagns, refNoise;
                literalResidualStage (*cached, r, refMagns, refNoise);
                ASSERT_TRUE (roundingApart (cached->magns, refMagns, cached->magnHistory.at (2))) << "frame " << f;
                ASSERT_TRUE (roundingApart (cached->noise, refNoise, cached->magnHistory.at (2))) << "frame " << f;
                ++literalChecks;
            }
        }
    }

    EXPECT_GT (stageFrames, 300);
    EXPECT_GT (literalChecks, 30);
}
