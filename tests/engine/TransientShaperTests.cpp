#include <gtest/gtest.h>

#include "OverlapAdd.h"
#include "TransientLib.h"
#include "TransientShaperProcessor.h"
#include "VectorMath.h"

#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace
{
using Spectrum = std::vector<std::complex<float>>;

constexpr float pi = 3.14159265358979f;

// Half spectrum of a frame of n samples, all bins zero.
Spectrum silentSpectrum (int n) { return Spectrum ((size_t) (n / 2 + 1)); }

Spectrum randomSpectrum (int n, unsigned seed, float scale)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, scale);
    Spectrum s ((size_t) (n / 2 + 1));
    for (auto& c : s)
        c = { dist (rng), dist (rng) };
    s[0] = { s[0].real(), 0.0f };
    s.back() = { s.back().real(), 0.0f };
    return s;
}

// A bin whose magnitude becomes `scaled` after the processor's n/4 scaling, at phase `phase`.
std::complex<float> binAt (int n, float scaled, float phase)
{
    return std::polar (scaled * 4.0f / (float) n, phase);
}

float sum (const std::vector<float>& v) { return std::accumulate (v.begin(), v.end(), 0.0f); }

// A processor that keeps its histograms unsmoothed (factor 1 - precision = 0), so each
// element's contribution can be read at its position.
struct RawShaper : TransientShaperProcessor
{
    RawShaper() : TransientShaperProcessor (44100.0f)
    {
        precision = 1.0f;
        setBoost (1.0f);
    }
};
} // namespace

TEST (TransientShaper, ConstructionAndSetters)
{
    TransientShaperProcessor p (48000.0f);
    EXPECT_EQ (p.sampleRate, 48000.0f);
    EXPECT_EQ (p.boost, 0.0f);
    EXPECT_EQ (p.precision, 0.0f);
    EXPECT_EQ (p.phaseWeight, 0.5f);
    EXPECT_TRUE (p.transientness.empty());
    EXPECT_TRUE (p.prevPhases.empty());
    ASSERT_NE (p.transientLib, nullptr);
    EXPECT_NE (p.transientLib->smoother, nullptr);

    p.setBoost (0.75f);
    p.setPhaseWeight (0.2f);
    EXPECT_EQ (p.boost, 0.75f);
    EXPECT_EQ (p.phaseWeight, 0.2f);

    // Deleting through the frame-processor interface releases everything it owns.
    std::unique_ptr<OverlapAddProcessor> owned = std::make_unique<TransientShaperProcessor> (44100.0f);
    owned.reset();
}

TEST (TransientShaper, BoostOffDoesNothingAtAll)
{
    for (float boost : { 0.0f, 1e-16f, -1e-16f })
    {
        SCOPED_TRACE (boost);
        TransientShaperProcessor p (44100.0f);
        p.transientness = { 1, 2, 3, 4 };
        p.prevPhases = { 0.5f, 0.25f };
        p.setBoost (boost);

        auto spectrum = randomSpectrum (4, 1, 1.0f);
        const auto spectrumBefore = spectrum;
        p.processFFT (&spectrum);
        EXPECT_EQ (spectrum, spectrumBefore);
        EXPECT_EQ (p.transientness, (std::vector<float> { 1, 2, 3, 4 }));
        EXPECT_EQ (p.prevPhases, (std::vector<float> { 0.5f, 0.25f }));
        EXPECT_TRUE (p.transientLib->magnHistogram.empty());

        std::vector<float> frame { 0.1f, -0.2f, 0.3f, -0.4f };
        p.processSamples (&frame);
        EXPECT_EQ (frame, (std::vector<float> { 0.1f, -0.2f, 0.3f, -0.4f }));
    }
}

TEST (TransientShaper, ReadsButNeverChangesTheSpectrum)
{
    TransientShaperProcessor p (44100.0f);
    p.setBoost (1.0f);
    auto spectrum = randomSpectrum (2048, 2, 0.3f);
    spectrum[1024] = { 0.7f, 0.0f };
    const auto before = spectrum;
    p.processFFT (&spectrum);
    EXPECT_EQ (spectrum, before);
    EXPECT_EQ (p.transientness.size(), 2048u);
    EXPECT_EQ (p.prevPhases.size(), 2048u);

    // The full spectrum is the half spectrum below Nyquist and its mirrored conjugate above;
    // the Nyquist element is held at zero.
    ASSERT_EQ (p.fullSpectrum.size(), 2048u);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (p.fullSpectrum[(size_t) i], spectrum[(size_t) i]) << i;
    EXPECT_EQ (p.fullSpectrum[1024], std::complex<float> (0.0f, 0.0f));
    for (int i = 1; i < 1024; ++i)
        ASSERT_EQ (p.fullSpectrum[(size_t) (1024 + i)], std::conj (spectrum[(size_t) (1024 - i)])) << i;
}

TEST (TransientShaper, SilentFrameLeavesEveryGainAtOne)
{
    TransientShaperProcessor p (44100.0f);
    p.setBoost (1.0f);

    for (int frameNo = 0; frameNo < 2; ++frameNo) // with and without previous phases
    {
        auto spectrum = silentSpectrum (2048);
        p.processFFT (&spectrum);
        ASSERT_EQ (p.transientness, std::vector<float> (2048, 0.0f));
        EXPECT_EQ (sum (p.transientLib->magnHistogram), 0.0f);
        EXPECT_EQ (sum (p.transientLib->phaseHistogram), 0.0f);

        std::vector<float> zeros (2048, 0.0f);
        p.processSamples (&zeros);
        EXPECT_EQ (zeros, std::vector<float> (2048, 0.0f));

        std::mt19937 rng (5);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> frame (2048);
        for (auto& x : frame)
            x = dist (rng);
        const auto before = frame;
        p.processSamples (&frame);
        EXPECT_EQ (frame, before);
    }
}

TEST (TransientShaper, LevelWeightsAtTheirTimePositions)
{
    // One bin of the half spectrum at a quarter-turn phase between silent neighbours: its
    // element k steps by +pi/2 from the silent element before it (position n/4), its mirror n - k
    // steps by -pi/2, unwrapped to 3pi/2 (position 3n/4). The histograms run backwards in time
    // before they are turned round, so the entries land at n - 1 - position.
    const int n = 64, k = 5;
    const float scale = (float) n / 2048.0f;

    struct Case
    {
        float db, weight;
    };
    for (const Case c : { Case { 0.0f, 1.5f }, Case { -32.0f, 0.75f }, Case { 6.0f, 1.640625f },
                          Case { -64.0f, 0.0f }, Case { -80.0f, 0.0f } })
    {
        SCOPED_TRACE (c.db);
        RawShaper p;
        auto spectrum = silentSpectrum (n);
        spectrum[k] = binAt (n, std::pow (10.0f, c.db / 20.0f), pi / 2);
        p.processFFT (&spectrum);

        const auto& lib = *p.transientLib;
        EXPECT_EQ (lib.binPositions[k], n / 4);
        EXPECT_EQ (lib.binPositions[n - k], 3 * n / 4);
        EXPECT_NEAR (lib.magnHistogram[n - 1 - n / 4], c.weight * scale, 1e-4f);
        EXPECT_NEAR (lib.magnHistogram[n - 1 - 3 * n / 4], c.weight * scale, 1e-4f);
        EXPECT_NEAR (sum (lib.magnHistogram), 2 * c.weight * scale, 1e-4f);
        EXPECT_EQ (sum (lib.phaseHistogram), 0.0f); // no previous frame: no phase evidence
    }
}

TEST (TransientShaper, PhaseWeightsFromThePhaseChangeSincePreviousFrame)
{
    // A quarter turn adds about 0.25, half a turn about 0.5, whichever way the phase moved;
    // each of the two mirrored elements carries the same change.
    const int n = 64, k = 9;
    const float scale = (float) n / 2048.0f;

    struct Case
    {
        float from, to, weight;
    };
    const Case cases[] = {
        { 0.0f, pi / 2, 0.25f },   { 0.0f, -pi / 2, 0.25f },   { 0.0f, pi * 0.999f, 0.4995f },
        { pi / 2, -pi / 2, 0.5f }, { -2.5f, 2.5f, 0.2042f },   { 1.0f, 1.0f, 0.0f },
        { 3.0f, -3.0f, 0.045f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to);
        RawShaper p;
        auto spectrum = silentSpectrum (n);
        spectrum[k] = binAt (n, 1.0f, c.from);
        p.processFFT (&spectrum);
        spectrum[k] = binAt (n, 1.0f, c.to);
        p.processFFT (&spectrum);

        const auto& lib = *p.transientLib;
        EXPECT_NEAR (sum (lib.phaseHistogram), 2 * c.weight * scale, 2e-4f);
        EXPECT_NEAR (sum (lib.magnHistogram), 2 * 1.5f * scale, 1e-4f);
    }
}

TEST (TransientShaper, TransientnessCombinesLevelAndPhaseEvidence)
{
    const int n = 2048;
    TransientShaperProcessor p (44100.0f);
    p.setBoost (0.6f);

    // First frame: no previous phases, so the transientness is 1.25 x the level histogram.
    auto spectrum = randomSpectrum (n, 21, 0.05f);
    p.processFFT (&spectrum);
    const auto& lib = *p.transientLib;
    EXPECT_GT (sum (lib.magnHistogram), 0.0f);
    EXPECT_EQ (sum (lib.phaseHistogram), 0.0f);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (p.transientness[(size_t) i], 1.25f * lib.magnHistogram[(size_t) i], 1e-5f) << i;

    // Second frame: level evidence always counts, phase evidence only above it.
    for (float weight : { 0.5f, 0.0f, 1.0f, 0.8f })
    {
        SCOPED_TRACE (weight);
        p.setPhaseWeight (weight);
        auto next = randomSpectrum (n, 22 + (unsigned) (weight * 10), 0.05f);
        p.processFFT (&next);
        EXPECT_GT (sum (lib.phaseHistogram), 0.0f);
        for (int i = 0; i < n; ++i)
        {
            const float m = lib.magnHistogram[(size_t) i], ph = lib.phaseHistogram[(size_t) i];
            const float expected = 5.0f * (m * 0.5f * (1.0f - weight) + std::max (0.0f, ph - m) * weight);
            ASSERT_NEAR (p.transientness[(size_t) i], expected, 1e-5f) << i;
            ASSERT_GE (p.transientness[(size_t) i], 0.0f);
        }
    }
}

TEST (TransientShaper, PhaseEvidenceWaitsForPreviousFrameOfTheSameSize)
{
    TransientShaperProcessor p (44100.0f);
    p.setBoost (1.0f);
    auto a = randomSpectrum (1024, 1, 0.05f);
    p.processFFT (&a);
    auto b = randomSpectrum (2048, 2, 0.05f);
    p.processFFT (&b); // the previous phases have the old length
    EXPECT_EQ (sum (p.transientLib->phaseHistogram), 0.0f);
    EXPECT_EQ (p.prevPhases.size(), 2048u);
    auto c = randomSpectrum (2048, 3, 0.05f);
    p.processFFT (&c);
    EXPECT_GT (sum (p.transientLib->phaseHistogram), 0.0f);

    // Frames at boost 0 are not examined: the next examined frame compares with the last one
    // examined before.
    const auto phasesOfC = p.prevPhases;
    p.setBoost (0.0f);
    auto d = randomSpectrum (2048, 4, 0.05f);
    p.processFFT (&d);
    EXPECT_EQ (p.prevPhases, phasesOfC);
}

TEST (TransientShaper, GainIsCappedByTheBoost)
{
    // Factor 10^(min (cap, t) x boost x 50 / 20); cap = 0.999 x 10^(-6 / (20 x boost)).
    struct Case
    {
        float boost, transientness, factor;
    };
    const Case cases[] = {
        { 1.0f, 0.0f, 1.0f },         { 1.0f, 0.1f, 1.7783f }, // 5 dB
        { 1.0f, 0.50069f, 17.85f },   { 1.0f, 3.0f, 17.85f },   { 1.0f, 1e30f, 17.85f },
        { 0.5f, 10.0f, 2.0591f },     // 6.27 dB
        { 0.25f, 10.0f, 1.0950f },    { 0.25f, 0.01f, 1.01448f },
        { 0.1f, 10.0f, 1.00058f },    // 0.005 dB
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "boost " << c.boost << " t " << c.transientness);
        TransientShaperProcessor p (44100.0f);
        p.setBoost (c.boost);
        p.transientness.assign (8, c.transientness);
        std::vector<float> frame { 1, -1, 2, 0, 0.5f, -3, 1, 1 };
        const auto before = frame;
        p.processSamples (&frame);
        for (size_t i = 0; i < frame.size(); ++i)
            EXPECT_NEAR (frame[i], before[i] * c.factor, std::abs (before[i]) * c.factor * 2e-4f) << i;
    }

    // The cap itself and the gain in decibels at boost 1.
    TransientShaperProcessor p (44100.0f);
    p.setBoost (1.0f);
    p.transientness = { 100.0f };
    std::vector<float> one { 1.0f };
    p.processSamples (&one);
    EXPECT_NEAR (p.cappedTransientness[0], 0.50069f, 1e-5f);
    EXPECT_NEAR (p.gainDb[0], 25.03f, 0.01f);
    EXPECT_NEAR (20.0f * std::log10 (one[0]), 25.03f, 0.01f);
}

TEST (TransientShaper, FrameOfAnotherLengthIsLeftAlone)
{
    TransientShaperProcessor p (44100.0f);
    p.setBoost (1.0f);
    std::vector<float> frame (16, 1.0f);
    p.processSamples (&frame); // nothing examined yet
    EXPECT_EQ (frame, std::vector<float> (16, 1.0f));
    p.transientness.assign (8, 1.0f);
    p.processSamples (&frame);
    EXPECT_EQ (frame, std::vector<float> (16, 1.0f));
}

static void checkNonFiniteAndWholeTurnPhases()
{
    const int n = 64;

    // Bins k - 1 and k sit at -pi and +pi: a phase step of a whole turn, position n. The mirror
    // repeats it at n - k + 1. Such elements count in neither histogram.
    {
        RawShaper p;
        auto spectrum = silentSpectrum (n);
        spectrum[6] = { -4.0f / n, -0.0f };
        spectrum[7] = { -4.0f / n, 0.0f };
        p.processFFT (&spectrum);
        const auto& lib = *p.transientLib;
        EXPECT_EQ (lib.binPositions[7], -1);
        EXPECT_EQ (lib.binPositions[n - 6], -1);
        // Elements 6 and n - 7 still count (steps of -pi from silence: position n/2).
        EXPECT_NEAR (sum (lib.magnHistogram), 2 * 1.5f * n / 2048.0f, 1e-4f);
        for (int pos : lib.binPositions)
            EXPECT_TRUE (pos >= -1 && pos < n);
    }

    // NaN and infinite bins, with and without previous phases, in two frame sizes.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int size : { 64, 2048 })
    {
        SCOPED_TRACE (size);
        TransientShaperProcessor p (44100.0f);
        p.setBoost (1.0f);
        for (int frameNo = 0; frameNo < 3; ++frameNo)
        {
            auto spectrum = randomSpectrum (size, 30 + (unsigned) frameNo, 0.05f);
            spectrum[3] = { nan, 0.0f };
            spectrum[4] = { inf, nan };
            spectrum[5] = { 0.0f, -inf };
            spectrum[8] = { inf, inf };
            if (frameNo == 2)
                for (auto& c : spectrum)
                    c = { nan, nan };
            p.processFFT (&spectrum);
            ASSERT_EQ (p.transientness.size(), (size_t) size);
            for (int pos : p.transientLib->binPositions)
                ASSERT_TRUE (pos >= -1 && pos < size);

            std::vector<float> frame ((size_t) size, 0.25f);
            p.processSamples (&frame);
            for (float x : frame)
                EXPECT_FALSE (std::isnan (x)); // at worst the largest gain
        }
    }
}


// The phase steps and phase changes of non-finite and whole-turn phases, with every kernel set
// the CPU has (the element-wise loops and the phases differ between them).
TEST (TransientShaper, NonFiniteAndWholeTurnPhasesStayInsideTheHistograms)
{
    const VectorMath::Kernels previous = VectorMath::activeKernels();
    for (auto kernels : { VectorMath::Kernels::scalar, VectorMath::Kernels::sse2, VectorMath::Kernels::avx2 })
    {
        if (! VectorMath::useKernels (kernels))
            continue;
        SCOPED_TRACE (VectorMath::name (kernels));
        checkNonFiniteAndWholeTurnPhases();
    }
    VectorMath::useKernels (previous);
}

namespace
{
// A quiet noise floor (about -100 dB, so that its scaled bins stay below the -64 dB gate) with
// one click, through an overlap-add chain holding one shaper.
std::vector<float> runClick (float boost, int clickAt, int length)
{
    std::mt19937 rng (99);
    std::normal_distribution<float> dist (0.0f, 1e-5f);
    std::vector<float> input ((size_t) length);
    for (auto& x : input)
        x = dist (rng);
    input[(size_t) clickAt] += 1.0f;

    TransientShaperProcessor shaper (44100.0f);
    OverlapAdd ola (4);
    ola.setFftSize (2048);
    ola.addProcessor (&shaper);

    std::vector<float> output ((size_t) length);
    for (int pos = 0; pos < length; pos += 512)
    {
        shaper.setPhaseWeight (0.5f);
        shaper.setBoost (boost);
        ola.feed (input.data() + pos, 512);
        ola.getOutput (output.data() + pos, 512);
    }
    return output;
}

double energy (const std::vector<float>& x, int from, int to)
{
    double e = 0;
    for (int i = from; i < to; ++i)
        e += (double) x[(size_t) i] * x[(size_t) i];
    return e;
}
} // namespace

TEST (TransientShaper, ClickIsBoostedAndQuietSignalFarFromItIsNot)
{
    const int length = 512 * 40, clickAt = 512 * 20 + 100;
    const auto plain = runClick (0.0f, clickAt, length);
    const auto boosted = runClick (1.0f, clickAt, length);
    const int out = clickAt + 2048; // the chain delays by the FFT size

    // Boost 0 is the plain overlap-add: the click comes out delayed and scaled by about 0.99.
    EXPECT_NEAR (plain[(size_t) out], 0.99f, 0.01f);

    // Around the click: raised to about the largest gain of boost 1 (25 dB).
    const double nearGainDb = 10.0 * std::log10 (energy (boosted, out - 8, out + 8) / energy (plain, out - 8, out + 8));
    EXPECT_GT (nearGainDb, 20.0);
    EXPECT_LT (nearGainDb, 25.1);

    // Far from the click, before and after it: the noise floor passes (nearly) unchanged.
    for (int from : { out - 9000, out - 6000, out + 4000 })
    {
        SCOPED_TRACE (from);
        const double farGainDb = 10.0 * std::log10 (energy (boosted, from, from + 1024) / energy (plain, from, from + 1024));
        EXPECT_LT (std::abs (farGainDb), 1.0);
    }
}
