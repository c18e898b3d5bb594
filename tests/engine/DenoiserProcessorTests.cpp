#include <gtest/gtest.h>

#include <string>

#include "DenoiserAllocationCounter.h"
#include "DenoiserTestSupport.h"

#include <algorithm>
#include <limits>

using namespace denoiser_test;

namespace
{
constexpr int fft = 64;
constexpr int bins = fft / 2 + 1;

float scaledProfileValue (float p, float threshold)
{
    const float g = std::exp ((float) ((double) threshold * 40.0 - 20.0) * 0.115129255f);
    return p * g;
}

float keptValue (float m, float sp)
{
    const float kept = (float) (((double) m + 1.0) / ((double) sp + 1.0) - 1.0);
    return kept < 0.0f ? 0.0f : kept;
}
} // namespace

TEST (DenoiserProcessor, ConstructionAndReconfiguration)
{
    DenoiserProcessor d (2048, 4);
    EXPECT_EQ (d.fftSize, 2048);
    EXPECT_EQ (d.overlap, 4);
    EXPECT_EQ (d.getNumBins(), 1025);
    EXPECT_TRUE (d.softDenoise);
    EXPECT_EQ (d.ratio, 1.0f);
    EXPECT_EQ (d.resNoiseThreshold, 0.0f);
    EXPECT_FALSE (d.noiseOnly);
    EXPECT_FALSE (d.learning);
    EXPECT_FALSE (d.newDataForDisplay);
    EXPECT_TRUE (d.noiseProfile.empty());
    EXPECT_TRUE (d.nativeNoiseCurve.empty());
    ASSERT_NE (d.wienerSoftMasking, nullptr);
    EXPECT_EQ (d.wienerSoftMasking->fftSize, 2048);
    EXPECT_EQ (d.wienerSoftMasking->overlap, 4);
    EXPECT_TRUE (d.wienerSoftMasking->enabled);

    for (auto* h : { &d.magnHistory, &d.noiseHistory, &d.phaseHistory })
    {
        ASSERT_EQ (h->size(), 5);
        for (int t = 0; t < 5; ++t)
            EXPECT_EQ (h->at (t), std::vector<float> (1025, 0.0f));
    }

    d.reconfigure (4096, 8);
    EXPECT_EQ (d.fftSize, 4096);
    EXPECT_EQ (d.overlap, 8);
    EXPECT_EQ (d.noiseProfile, std::vector<float> (2049, 0.0f));
    EXPECT_EQ (d.magnHistory.at (4).size(), 2049u);
    EXPECT_EQ (d.wienerSoftMasking->fftSize, 4096);
    EXPECT_EQ (d.wienerSoftMasking->overlap, 8);
    EXPECT_EQ (d.wienerSoftMasking->history.size(), 0);
}

TEST (DenoiserProcessor, SettersStoreTheirValues)
{
    DenoiserProcessor d (fft, 4);
    d.setThreshold (0.25f);
    d.setResNoiseThreshold (0.75f);
    d.setRatio (0.5f);
    d.setNoiseOnly (true);
    d.setSoftDenoise (false);
    EXPECT_EQ (d.threshold, 0.25f);
    EXPECT_EQ (d.resNoiseThreshold, 0.75f);
    EXPECT_EQ (d.ratio, 0.5f);
    EXPECT_TRUE (d.noiseOnly);
    EXPECT_FALSE (d.softDenoise);
    EXPECT_FALSE (d.wienerSoftMasking->enabled);
    d.setSoftDenoise (true);
    EXPECT_TRUE (d.wienerSoftMasking->enabled);
}

TEST (DenoiserProcessor, LearningMovesTheProfileOnePercentPerFrame)
{
    auto d = makeDenoiser (fft, 4);
    d->setNativeNoiseCurve (std::vector<float> (bins, 5.0f));

    // The rising edge empties the working profile; the stored curve stays until the first frame.
    d->setLearning (true);
    EXPECT_EQ (d->noiseProfile, std::vector<float> (bins, 0.0f));
    EXPECT_EQ (d->nativeNoiseCurve, std::vector<float> (bins, 5.0f));

    std::mt19937 rng (1);
    const Spectrum first = randomSpectrum (rng, bins);
    Spectrum x = first;
    d->processFFT (&x);

    std::vector<float> expected (bins);
    for (int i = 0; i < bins; ++i)
    {
        const float m = hypotf (first[(size_t) i].real(), first[(size_t) i].imag());
        expected[(size_t) i] = (float) (0.0 * 0.99 + (double) m * 0.010000000000000009);
    }
    EXPECT_TRUE (sameBits (d->noiseProfile, expected));
    EXPECT_EQ (d->nativeNoiseCurve, d->noiseProfile);

    // Learning outputs the frame from two hops earlier (ratio 1, noise only off): here one of
    // the zero frames the histories start with.
    EXPECT_LT (maxDifference (x, Spectrum (bins)), 1e-30);

    // A second frame, and a repeated "on" that does not restart.
    d->setLearning (true);
    const Spectrum second = randomSpectrum (rng, bins);
    x = second;
    d->processFFT (&x);
    for (int i = 0; i < bins; ++i)
    {
        const float m = hypotf (second[(size_t) i].real(), second[(size_t) i].imag());
        expected[(size_t) i] = (float) ((double) expected[(size_t) i] * 0.99 + (double) m * (1.0 - 0.99));
    }
    EXPECT_TRUE (sameBits (d->noiseProfile, expected));
    EXPECT_LT (maxDifference (x, Spectrum (bins)), 1e-30);

    // Frames while learning go through the histories with nothing removed: their own
    // magnitudes kept, zero noise, their own phases, and a line of the soft mask.
    EXPECT_EQ (d->magnHistory.at (4), d->lastInputMagns);
    for (int i = 0; i < bins; ++i)
        EXPECT_EQ (d->magnHistory.at (3)[(size_t) i], hypotf (first[(size_t) i].real(), first[(size_t) i].imag())) << i;
    EXPECT_EQ (d->noiseHistory.at (4), std::vector<float> (bins, 0.0f));
    EXPECT_EQ (d->noiseHistory.at (3), std::vector<float> (bins, 0.0f));
    EXPECT_EQ (d->wienerSoftMasking->history.size(), 8);

    // Switching learning off keeps the learnt curve.
    d->setLearning (false);
    EXPECT_TRUE (sameBits (d->noiseProfile, expected));
    EXPECT_TRUE (sameBits (d->nativeNoiseCurve, expected));
}

TEST (DenoiserProcessor, ThresholdRuleAgainstTheScaledProfile)
{
    // Per threshold, a frame of bins at chosen multiples of the scaled profile. The newest
    // history frames hold the rule's kept and removed parts.
    const float p = 0.5f;
    const float factors[] = { 0.0f, 0.3f, 1.0f, 1.0001f, 2.0f, 10.0f, 1000.0f };

    for (float threshold : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        SCOPED_TRACE (threshold);
        auto d = makeDenoiser (fft, 4, false, threshold);
        d->setNativeNoiseCurve (std::vector<float> (bins, p));

        const float sp = scaledProfileValue (p, threshold);
        std::vector<float> m (bins, 0.0f);
        for (int i = 0; i < bins; ++i)
            m[(size_t) i] = factors[i % 7] * sp;

        Spectrum x = realSpectrum (m);
        d->processFFT (&x);

        const auto& kept = d->magnHistory.at (4);
        const auto& removed = d->noiseHistory.at (4);
        for (int i = 0; i < bins; ++i)
        {
            const float k = keptValue (m[(size_t) i], sp);
            EXPECT_EQ (kept[(size_t) i], k) << i;
            EXPECT_EQ (removed[(size_t) i], std::max (0.0f, m[(size_t) i] - k)) << i;
            if (factors[i % 7] <= 1.0f)
            {
                // At or below the scaled profile: nothing kept, all of it is noise.
                EXPECT_EQ (kept[(size_t) i], 0.0f) << i;
                EXPECT_EQ (removed[(size_t) i], m[(size_t) i]) << i;
            }
        }
    }

    // The threshold spans -20 dB .. +20 dB.
    EXPECT_NEAR (scaledProfileValue (1.0f, 0.0f), 0.1f, 1e-6f);
    EXPECT_EQ (scaledProfileValue (1.0f, 0.5f), 1.0f);
    EXPECT_NEAR (scaledProfileValue (1.0f, 1.0f), 10.0f, 1e-5f);
}

TEST (DenoiserProcessor, ProfileOfTheWrongLengthDisablesTheRule)
{
    // Before the first reconfiguration the profile is empty: magnitudes pass, nothing is noise.
    DenoiserProcessor d (fft, 4);
    d.setSoftDenoise (false);
    std::mt19937 rng (4);
    const Spectrum in = randomSpectrum (rng, bins);
    Spectrum x = in;
    d.processFFT (&x);
    EXPECT_EQ (d.magnHistory.at (4), d.lastInputMagns);
    EXPECT_EQ (d.noiseHistory.at (4), std::vector<float> (bins, 0.0f));
}

TEST (DenoiserProcessor, OutputDelayOfEachPath)
{
    // With an all-zero profile nothing is removed: each path outputs its input frame, as many
    // frames late as its delay (2 hops residual path, 3 hops soft path, the same while learning).
    struct Case
    {
        const char* name;
        bool soft;
        float residual;
        bool learning;
        int delay;
    };
    const Case cases[] = {
        { "residual path, stage off", false, 0.0f, false, 2 },
        { "residual path, stage on", false, 1.0e-10f, false, 2 },
        { "soft path", true, 0.0f, false, 3 },
        { "soft path ignores the residual threshold", true, 0.9f, false, 3 },
        { "learning", false, 0.0f, true, 2 },
        { "learning, residual stage on", false, 0.9f, true, 2 },
        { "learning, soft", true, 0.0f, true, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto d = makeDenoiser (fft, 4, c.soft);
        d->setResNoiseThreshold (c.residual);
        if (c.learning)
        {
            d->setLearning (true);
            d->setRatio (1.0f);
        }

        std::mt19937 rng (5);
        std::vector<Spectrum> inputs;
        for (int f = 0; f < 12; ++f)
        {
            inputs.push_back (randomSpectrum (rng, bins));
            Spectrum x = inputs.back();
            d->processFFT (&x);

            int source = f - c.delay;
            if (c.soft && f < 4)
                source = 0; // the first frame fills the soft mask's history
            if (source < 0)
            {
                EXPECT_LT (maxDifference (x, Spectrum (bins)), 1e-30) << "frame " << f;
                continue;
            }
            EXPECT_LT (maxDifference (x, inputs[(size_t) source]), 2e-5) << "frame " << f;
            // Nothing is removed; the residual stage leaves the rounding of expf (ln (1 + A)) - 1,
            // of either sign.
            for (size_t i = 0; ! c.learning && i < d->lastNoiseMagns.size(); ++i)
                EXPECT_NEAR (d->lastNoiseMagns[i], 0.0f, c.residual > 0.0f && ! c.soft ? 1e-6f : 0.0f) << "frame " << f;
        }
    }
}

// Learning switched on and off amid denoising, with a profile in use before, or on from the first
// frame: every learning frame outputs, unchanged, the frame that would be output at that
// moment (two hops back, three with soft denoise, whose first frame fills the soft mask's history
// and is output four times; the zero frames the histories start with before that), the frames
// from before learning included (their kept part and removed noise together give the input
// back), plus (1 - ratio) of the working profile, or the profile alone with that frame's phases.
// Nothing is removed from the frames learnt, so with the residual stage off the two frames after
// learning pass them unchanged.
TEST (DenoiserProcessor, LearningFramesOutputTheDelayedFramesUnchanged)
{
    struct Case
    {
        const char* name;
        bool soft;
        float residual;
        float ratio;
        bool noiseOnly;
        int learnFrom, learnTo;
    };
    const Case cases[] = {
        { "residual path, stage off", false, 0.0f, 1.0f, false, 8, 16 },
        { "residual path, stage on", false, 0.5f, 1.0f, false, 8, 16 },
        { "residual path, ratio 0.4", false, 0.0f, 0.4f, false, 8, 16 },
        { "residual path, noise only", false, 0.5f, 1.0f, true, 8, 16 },
        { "residual path, noise only from the first frame", false, 0.0f, 0.3f, true, 0, 8 },
        { "soft", true, 0.0f, 1.0f, false, 8, 16 },
        { "soft, ratio 0.4", true, 0.0f, 0.4f, false, 8, 16 },
        { "soft, noise only", true, 0.0f, 0.4f, true, 8, 16 },
        { "soft, noise only from the first frame", true, 0.0f, 0.3f, true, 0, 8 },
    };
    constexpr int numFrames = 24;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto d = makeDenoiser (fft, 4, c.soft);
        d->setNativeNoiseCurve (std::vector<float> (bins, 0.3f));
        d->setResNoiseThreshold (c.residual);
        d->setRatio (c.ratio);
        d->setNoiseOnly (c.noiseOnly);
        const int delay = c.soft ? 3 : 2;

        std::mt19937 rng (21);
        std::vector<Spectrum> inputs;
        for (int f = 0; f < numFrames; ++f)
        {
            d->setLearning (f >= c.learnFrom && f < c.learnTo);
            inputs.push_back (randomSpectrum (rng, bins));
            Spectrum x = inputs.back();
            d->processFFT (&x);

            const bool passes = ! c.soft && c.residual == 0.0f && c.ratio == 1.0f && ! c.noiseOnly
                                && f >= c.learnTo && f < c.learnTo + delay;
            if ((f < c.learnFrom || f >= c.learnTo) && ! passes)
                continue;

            const int source = c.soft && f < 4 ? 0 : f - delay;
            const Spectrum sourceFrame = source < 0 ? Spectrum (bins) : inputs[(size_t) source];
            const bool learningFrame = f < c.learnTo;
            for (int i = 0; i < bins; ++i)
            {
                const float profile = learningFrame ? d->noiseProfile[(size_t) i] : 0.0f;
                const std::complex<float> in = sourceFrame[(size_t) i];
                const float magnitude = c.noiseOnly ? profile : hypotf (in.real(), in.imag()) + (1.0f - c.ratio) * profile;
                const std::complex<float> expected = std::polar (magnitude, std::arg (in));
                EXPECT_NEAR (std::abs (x[(size_t) i] - expected), 0.0f, 2e-5f) << "frame " << f << ", bin " << i;
            }
            if (learningFrame)
            {
                EXPECT_EQ (d->lastNoiseMagns, d->noiseProfile) << "frame " << f;
            }
        }
    }
}

TEST (DenoiserProcessor, RatioMixesBackTheRemovedNoise)
{
    const float p = 0.8f;
    std::mt19937 rng (6);
    std::vector<Spectrum> inputs;
    for (int f = 0; f < 8; ++f)
        inputs.push_back (randomSpectrum (rng, bins));

    for (float ratio : { 0.0f, 0.25f, 1.0f })
    {
        for (bool noiseOnly : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "ratio " << ratio << " noise only " << noiseOnly);
            auto d = makeDenoiser (fft, 4);
            d->setNativeNoiseCurve (std::vector<float> (bins, p));
            d->setRatio (ratio);
            d->setNoiseOnly (noiseOnly);

            for (int f = 0; f < 8; ++f)
            {
                Spectrum x = inputs[(size_t) f];
                d->processFFT (&x);
                if (f < 2)
                    continue;

                // The output frame is the one from two hops earlier.
                const auto& kept = d->magnHistory.at (2);
                const auto& removed = d->noiseHistory.at (2);
                EXPECT_EQ (d->lastNoiseMagns, removed);
                const std::vector<float> inMagns = magnitudesOf (inputs[(size_t) f - 2]);
                for (int i = 0; i < bins; ++i)
                {
                    const float expected = noiseOnly ? removed[(size_t) i]
                                                     : (float) ((1.0 - (double) ratio) * (double) removed[(size_t) i] + (double) kept[(size_t) i]);
                    EXPECT_NEAR (std::abs (x[(size_t) i]), expected, 1e-6f) << i;
                    if (ratio == 0.0f && ! noiseOnly) // the frame's magnitude before suppression
                    {
                        EXPECT_NEAR (std::abs (x[(size_t) i]), inMagns[(size_t) i], 1e-5f) << i;
                    }
                    const std::complex<float> withPhase = std::polar (expected, std::arg (inputs[(size_t) f - 2][(size_t) i]));
                    EXPECT_NEAR (std::abs (x[(size_t) i] - withPhase), 0.0f, 1e-5f) << i;
                }
            }
        }
    }
}

TEST (DenoiserProcessor, SoftPathNoiseIsTheCurrentFrames)
{
    // On the soft path the kept part is three hops late, while the removed noise is the current
    // frame's.
    auto d = makeDenoiser (fft, 4, true);
    d->setNativeNoiseCurve (std::vector<float> (bins, 0.6f));
    d->setNoiseOnly (true);
    std::mt19937 rng (7);
    for (int f = 0; f < 8; ++f)
    {
        Spectrum x = randomSpectrum (rng, bins);
        d->processFFT (&x);
        EXPECT_EQ (d->lastNoiseMagns, d->noiseHistory.at (4));
        for (int i = 0; i < bins; ++i)
            EXPECT_NEAR (std::abs (x[(size_t) i]), d->noiseHistory.at (4)[(size_t) i], 1e-6f);
    }
}

TEST (DenoiserProcessor, NativeNoiseCurveOfAnyLength)
{
    DenoiserProcessor d (2048, 4);
    d.reconfigure (2048, 4);

    std::vector<float> longCurve (2049);
    for (size_t i = 0; i < longCurve.size(); ++i)
        longCurve[i] = (float) i + 0.5f;
    d.setNativeNoiseCurve (longCurve);
    EXPECT_TRUE (d.newDataForDisplay);
    EXPECT_EQ (d.nativeNoiseCurve, longCurve);
    ASSERT_EQ (d.noiseProfile.size(), 1025u);
    EXPECT_TRUE (std::equal (d.noiseProfile.begin(), d.noiseProfile.end(), longCurve.begin()));

    const std::vector<float> shortCurve = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    d.newDataForDisplay = false;
    d.setNativeNoiseCurve (shortCurve);
    EXPECT_TRUE (d.newDataForDisplay);
    EXPECT_EQ (d.nativeNoiseCurve, shortCurve);
    ASSERT_EQ (d.noiseProfile.size(), 1025u);
    for (size_t i = 0; i < 1025; ++i)
        EXPECT_EQ (d.noiseProfile[i], i < 10 ? shortCurve[i] : 0.0f);

    // Given its own curve, and an empty one.
    d.setNativeNoiseCurve (d.nativeNoiseCurve);
    EXPECT_EQ (d.nativeNoiseCurve, shortCurve);
    d.setNativeNoiseCurve ({});
    EXPECT_TRUE (d.nativeNoiseCurve.empty());
    EXPECT_EQ (d.noiseProfile, std::vector<float> (1025, 0.0f));

    // A reconfiguration to another size fits the stored curve again.
    d.setNativeNoiseCurve (longCurve);
    d.reconfigure (4096, 4);
    ASSERT_EQ (d.noiseProfile.size(), 2049u);
    EXPECT_EQ (d.noiseProfile, longCurve);
    d.reconfigure (1024, 4);
    ASSERT_EQ (d.noiseProfile.size(), 513u);
    EXPECT_TRUE (std::equal (d.noiseProfile.begin(), d.noiseProfile.end(), longCurve.begin()));
}

TEST (DenoiserProcessor, QualityChangeResetsAndSoftToggleDoesNot)
{
    auto d = makeDenoiser (fft, 4, true);
    d->setNativeNoiseCurve (std::vector<float> (bins, 0.2f));
    std::mt19937 rng (8);
    for (int f = 0; f < 10; ++f)
    {
        Spectrum x = randomSpectrum (rng, bins);
        d->processFFT (&x);
    }

    const auto magnRing = d->magnHistory.ring;
    const int magnIndex = d->magnHistory.ringIndex;
    const auto noiseRing = d->noiseHistory.ring;
    const auto phaseRing = d->phaseHistory.ring;
    const auto wienerRing = d->wienerSoftMasking->history.ring;
    const int wienerIndex = d->wienerSoftMasking->history.ringIndex;

    // Toggling soft denoise off and on resets nothing.
    d->setSoftDenoise (false);
    d->setSoftDenoise (true);
    EXPECT_EQ (d->magnHistory.ring, magnRing);
    EXPECT_EQ (d->magnHistory.ringIndex, magnIndex);
    EXPECT_EQ (d->noiseHistory.ring, noiseRing);
    EXPECT_EQ (d->phaseHistory.ring, phaseRing);
    ASSERT_EQ (d->wienerSoftMasking->history.size(), 8);
    EXPECT_EQ (d->wienerSoftMasking->history.ringIndex, wienerIndex);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (d->wienerSoftMasking->history.ring[(size_t) k].mix, wienerRing[(size_t) k].mix);
    EXPECT_EQ (d->noiseProfile, std::vector<float> (bins, 0.2f));

    // Frames processed with soft denoise off still advance the soft mask's history.
    d->setSoftDenoise (false);
    Spectrum x = randomSpectrum (rng, bins);
    d->processFFT (&x);
    EXPECT_EQ (d->wienerSoftMasking->history.ringIndex, (wienerIndex + 1) % 8);

    // Learning switched on together with a quality change: the reconfiguration after the
    // settings reloads the profile from the stored curve.
    d->setLearning (true);
    EXPECT_EQ (d->noiseProfile, std::vector<float> (bins, 0.0f));
    d->reconfigure (fft, 8);
    EXPECT_EQ (d->overlap, 8);
    EXPECT_EQ (d->noiseProfile, std::vector<float> (bins, 0.2f));
    for (auto* h : { &d->magnHistory, &d->noiseHistory, &d->phaseHistory })
    {
        ASSERT_EQ (h->size(), 5);
        for (int t = 0; t < 5; ++t)
            EXPECT_EQ (h->at (t), std::vector<float> (bins, 0.0f));
    }
    EXPECT_EQ (d->wienerSoftMasking->history.size(), 0);
    EXPECT_EQ (d->wienerSoftMasking->overlap, 8);

    // After the refill the residual path outputs the two zero frames first.
    d->setLearning (false);
    d->setNativeNoiseCurve (std::vector<float> (bins, 0.0f));
    std::vector<Spectrum> inputs;
    for (int f = 0; f < 4; ++f)
    {
        inputs.push_back (randomSpectrum (rng, bins));
        Spectrum y = inputs.back();
        d->processFFT (&y);
        if (f < 2)
            EXPECT_LT (maxDifference (y, Spectrum (bins)), 1e-30);
        else
            EXPECT_LT (maxDifference (y, inputs[(size_t) f - 2]), 2e-5);
    }
}

TEST (DenoiserProcessor, DisplayData)
{
    auto d = makeDenoiser (fft, 4);
    d->setNativeNoiseCurve (std::vector<float> (bins, 0.4f));
    d->newDataForDisplay = false;
    std::mt19937 rng (9);
    const Spectrum in = randomSpectrum (rng, bins);
    Spectrum x = in;
    d->processFFT (&x);
    EXPECT_TRUE (d->newDataForDisplay);
    EXPECT_TRUE (sameBits (d->lastInputMagns, [&] {
        std::vector<float> m (bins);
        for (int i = 0; i < bins; ++i)
            m[(size_t) i] = hypotf (in[(size_t) i].real(), in[(size_t) i].imag());
        return m;
    }()));
    EXPECT_EQ (d->lastNoiseMagns, d->noiseHistory.at (2)); // the output frame's noise
    EXPECT_EQ (d->noiseProfile, std::vector<float> (bins, 0.4f));
}

TEST (DenoiserProcessor, SpectrumOfAnotherSizePassesUntouched)
{
    auto d = makeDenoiser (fft, 4);
    std::mt19937 rng (10);
    for (int n : { 0, 17, bins + 1 })
    {
        const Spectrum in = randomSpectrum (rng, n);
        Spectrum x = in;
        d->processFFT (&x);
        EXPECT_TRUE (sameBits (x, in));
    }
    EXPECT_EQ (d->magnHistory.at (4), std::vector<float> (bins, 0.0f));
}

TEST (DenoiserProcessor, SteadyStateFramesDoNotAllocate)
{
    struct Mode
    {
        const char* name;
        bool soft, learning, noiseOnly;
        float residual;
    };
    const Mode modes[] = {
        { "soft", true, false, false, 0.0f },
        { "residual off", false, false, false, 0.0f },
        { "residual on", false, false, false, 0.4f },
        { "noise only", false, false, true, 0.4f },
        { "learning", false, true, false, 0.4f },
        { "learning, soft", true, true, false, 0.4f },
        { "learning, noise only", true, true, true, 0.0f },
        { "soft again", true, false, false, 0.4f },
    };

    auto d = makeDenoiser (2048, 4, true);
    d->setNativeNoiseCurve (std::vector<float> (1025, 0.01f));
    std::mt19937 rng (11);
    std::vector<Spectrum> frames;
    for (int f = 0; f < 8; ++f)
        frames.push_back (randomSpectrum (rng, 1025, 0.05f));
    Spectrum x;
    x.reserve (1025);

    for (const auto& m : modes)
    {
        SCOPED_TRACE (m.name);
        d->setSoftDenoise (m.soft);
        d->setLearning (m.learning);
        d->setNoiseOnly (m.noiseOnly);
        d->setResNoiseThreshold (m.residual);

        for (int f = 0; f < 8; ++f) // warm-up: first use of each mode sizes its vectors
        {
            x = frames[(size_t) f];
            d->processFFT (&x);
        }

        long counted = 0;
        for (int f = 0; f < 24; ++f)
        {
            x = frames[(size_t) f % 8];
            const long before = denoiser_test::allocationCount();
            d->processFFT (&x);
            counted += denoiser_test::allocationCount() - before;
        }
        EXPECT_EQ (counted, 0);
    }
}

// A reconfiguration in the audio callback (a change of quality) and the first use of each
// feature after preparation allocate nothing: the histories are refilled in their own storage
// (the soft mask's lines too: emptying its history only sets the count to 0), and learning,
// the residual stage and the soft mask find their storage made at preparation.
TEST (DenoiserProcessor, ReconfigurationAndFirstUseAllocateNothing)
{
    const int n = 1025;
    std::mt19937 rng (12);
    std::vector<Spectrum> frames;
    for (int f = 0; f < 8; ++f)
        frames.push_back (randomSpectrum (rng, n, 0.05f));
    Spectrum x;
    x.reserve ((size_t) n);
    auto run = [&] (DenoiserProcessor& d, int count)
    {
        long counted = 0;
        for (int f = 0; f < count; ++f)
        {
            x = frames[(size_t) f % 8];
            const long before = denoiser_test::allocationCount();
            d.processFFT (&x);
            counted += denoiser_test::allocationCount() - before;
        }
        return counted;
    };

    // Prepared, never used: learning, then the residual stage, then the soft mask.
    auto d = makeDenoiser (2048, 4, false);
    long counted = 0;
    {
        const long before = denoiser_test::allocationCount();
        d->setLearning (true);
        counted += denoiser_test::allocationCount() - before;
    }
    counted += run (*d, 4);
    d->setLearning (false);
    d->setResNoiseThreshold (0.5f);
    counted += run (*d, 8);
    d->setSoftDenoise (true);
    counted += run (*d, 10);
    EXPECT_EQ (counted, 0) << "first use";

    std::vector<const void*> lines;
    for (const auto& line : d->wienerSoftMasking->history.ring)
        lines.push_back (line.mix.data());
    ASSERT_EQ (lines.size(), 8u);

    for (int overlap : { 8, 32, 16, 4 })
        for (bool soft : { true, false })
        {
            SCOPED_TRACE (std::to_string (overlap) + (soft ? ", soft" : ", residual"));
            d->setSoftDenoise (soft);
            const long before = denoiser_test::allocationCount();
            d->reconfigure (2048, overlap);
            const long inReconfigure = denoiser_test::allocationCount() - before;
            EXPECT_EQ (inReconfigure, 0);
            EXPECT_EQ (d->wienerSoftMasking->history.size(), 0);
            EXPECT_EQ (run (*d, 10), 0);
            ASSERT_EQ (d->wienerSoftMasking->history.size(), 8);
            for (size_t k = 0; k < lines.size(); ++k)
                EXPECT_EQ (d->wienerSoftMasking->history.ring[k].mix.data(), lines[k]) << "line " << k;
        }
}

TEST (DenoiserProcessor, NonFiniteFramesLeaveTheHistoriesAgain)
{
    // A frame with NaN and infinite bins passes through every path without harm; once it has
    // left the histories (5 frames residual path, 8 frames soft mask) the output is finite again.
    struct Mode
    {
        const char* name;
        bool soft;
        float residual;
        int framesToFlush;
    };
    const Mode modes[] = { { "residual off", false, 0.0f, 5 }, { "residual on", false, 0.5f, 5 }, { "soft", true, 0.0f, 8 } };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (const auto& m : modes)
    {
        SCOPED_TRACE (m.name);
        auto d = makeDenoiser (fft, 4, m.soft);
        d->setNativeNoiseCurve (std::vector<float> (bins, 0.1f));
        d->setResNoiseThreshold (m.residual);
        std::mt19937 rng (12);

        Spectrum bad = randomSpectrum (rng, bins);
        bad[3] = { nan, 0.0f };
        bad[4] = { inf, 0.0f };
        bad[5] = { -inf, inf };
        d->processFFT (&bad);

        bool finite = false;
        for (int f = 0; f < m.framesToFlush + 1; ++f)
        {
            Spectrum x = randomSpectrum (rng, bins);
            d->processFFT (&x);
            finite = std::all_of (x.begin(), x.end(), [] (std::complex<float> c) { return std::isfinite (c.real()) && std::isfinite (c.imag()); });
        }
        EXPECT_TRUE (finite);
    }
}

TEST (DenoiserProcessor, NoiseOnlyOutputOfTheResidualStageStaysFinite)
{
    // Where the profile is 0 (nothing learnt, or the upper bins of a curve learnt at a smaller
    // FFT size) the residual stage's removed noise is only the rounding of expf (ln (1 + A)) - 1,
    // which can be slightly negative. As an output magnitude that would make the polar form NaN
    // and spread over the whole frame; the output magnitude is raised to 0 instead.
    auto d = makeDenoiser (fft, 4);
    d->setNativeNoiseCurve (std::vector<float> (bins / 2, 0.05f)); // upper bins: profile 0
    d->setResNoiseThreshold (0.3f);
    d->setNoiseOnly (true);
    std::mt19937 rng (13);
    bool sawNegativeNoise = false;
    for (int f = 0; f < 40; ++f)
    {
        Spectrum x = randomSpectrum (rng, bins);
        d->processFFT (&x);
        for (int i = 0; i < bins; ++i)
        {
            const float n = d->lastNoiseMagns[(size_t) i];
            sawNegativeNoise = sawNegativeNoise || n < 0.0f;
            ASSERT_TRUE (std::isfinite (x[(size_t) i].real()) && std::isfinite (x[(size_t) i].imag())) << f << "/" << i;
            EXPECT_NEAR (std::abs (x[(size_t) i]), std::max (0.0f, n), 1e-6f);
        }
    }
    EXPECT_TRUE (sawNegativeNoise); // the case does occur
}
