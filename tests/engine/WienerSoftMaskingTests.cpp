#include <gtest/gtest.h>

#include "WienerSoftMasking.h"

#include <cmath>
#include <random>

namespace
{
using Spectrum = std::vector<std::complex<float>>;

// A spectrum of n bins whose every bin identifies the frame: frame f, bin i = (f + 1, i + 1).
Spectrum taggedFrame (int f, int n)
{
    Spectrum s ((size_t) n);
    for (int i = 0; i < n; ++i)
        s[(size_t) i] = { (float) (f + 1), (float) (i + 1) };
    return s;
}

Spectrum randomFrame (std::mt19937& rng, int n)
{
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    Spectrum s ((size_t) n);
    for (auto& c : s)
        c = { d (rng), d (rng) };
    return s;
}

float power (std::complex<float> c) { return c.real() * c.real() + c.imag() * c.imag(); }
} // namespace

TEST (WienerSoftMasking, ConstructionAndLatency)
{
    WienerSoftMasking w (2048, 4);
    EXPECT_EQ (w.fftSize, 2048);
    EXPECT_EQ (w.overlap, 4);
    EXPECT_EQ (w.historySize, 8);
    EXPECT_TRUE (w.enabled);
    EXPECT_EQ (w.history.size(), 0);
    EXPECT_FALSE (w.history.fixedSize);
    EXPECT_TRUE (w.historyWindow.empty());
    EXPECT_EQ (w.getLatencySamples(), 3 * 512);

    WienerSoftMasking w8 (4096, 8);
    EXPECT_EQ (w8.getLatencySamples(), 3 * 512);
}

TEST (WienerSoftMasking, HistoryLineCopiesAndResizes)
{
    WienerSoftMasking::HistoryLine a;
    EXPECT_EQ (a.size, 0);
    EXPECT_TRUE (a.mix.empty());

    a.resize (3);
    EXPECT_EQ (a.size, 3);
    EXPECT_EQ (a.mix.size(), 3u);
    EXPECT_EQ (a.signalPower.size(), 3u);
    EXPECT_EQ (a.noisePower.size(), 3u);
    EXPECT_EQ (a.mix[2], std::complex<float> (0.0f, 0.0f));

    a.mix[1] = { 1.0f, 2.0f };
    a.signalPower[2] = { 3.0f, 0.0f };
    a.noisePower[0] = { 4.0f, 0.0f };

    WienerSoftMasking::HistoryLine b (a);
    EXPECT_EQ (b.size, 3);
    EXPECT_EQ (b.mix, a.mix);
    EXPECT_EQ (b.signalPower, a.signalPower);
    EXPECT_EQ (b.noisePower, a.noisePower);

    WienerSoftMasking::HistoryLine c;
    c.resize (7);
    const auto* storage = c.mix.data();
    c = a;
    EXPECT_EQ (c.size, 3);
    EXPECT_EQ (c.mix, a.mix);
    EXPECT_EQ (c.mix.data(), storage); // assignment reuses the line's storage

    a.resize (2);
    EXPECT_EQ (a.mix.size(), 2u);
    EXPECT_EQ (a.mix[1], std::complex<float> (1.0f, 2.0f));
}

TEST (WienerSoftMasking, HannWeightsOfEightLines)
{
    WienerSoftMasking w (2048, 4);
    Spectrum out;
    w.processFrame (taggedFrame (0, 4), std::vector<float> (4, 0.5f), &out);

    const float expected[] = { 0.0f, 0.188255f, 0.611260f, 0.950484f, 0.950484f, 0.611260f, 0.188255f, 0.0f };
    ASSERT_EQ (w.historyWindow.size(), 8u);
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_NEAR (w.historyWindow[(size_t) i], expected[i], 1e-6f) << i;
        sum += w.historyWindow[(size_t) i];
    }
    EXPECT_NEAR (sum, 3.5f, 1e-6f);
    EXPECT_EQ (w.historyWindow[0], 0.0f);
    EXPECT_EQ (w.historyWindow[7], w.historyWindow[0]);
    EXPECT_EQ (w.historyWindow[3], w.historyWindow[4]);
}

TEST (WienerSoftMasking, FirstFrameFillsHistoryAndOutputsItsOwnWienerGain)
{
    const int n = 33;
    std::mt19937 rng (7);
    const Spectrum y = randomFrame (rng, n);
    std::vector<float> mask ((size_t) n);
    std::uniform_real_distribution<float> d (0.0f, 1.0f);
    for (auto& m : mask)
        m = d (rng);
    mask[3] = 0.0f;
    mask[4] = 1.0f;

    WienerSoftMasking w (64, 4);
    Spectrum out;
    w.processFrame (y, mask, &out);

    ASSERT_EQ (w.history.size(), 8);
    EXPECT_TRUE (w.history.fixedSize);
    EXPECT_EQ (w.history.ringIndex, 0);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (w.history.at (k).mix, y);

    ASSERT_EQ (out.size(), (size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const std::complex<float> s = y[(size_t) i] * mask[(size_t) i];
        const std::complex<float> nz = y[(size_t) i] - s;
        const double g = (double) power (s) / ((double) power (s) + (double) power (nz));
        EXPECT_NEAR (out[(size_t) i].real(), g * y[(size_t) i].real(), 1e-5) << i;
        EXPECT_NEAR (out[(size_t) i].imag(), g * y[(size_t) i].imag(), 1e-5) << i;
        // The powers are real, so the gain is real and within [0, 1].
        EXPECT_EQ (w.gain[(size_t) i].imag(), 0.0f);
        EXPECT_GE (w.gain[(size_t) i].real(), 0.0f);
        EXPECT_LE (w.gain[(size_t) i].real(), 1.0f);
    }
    EXPECT_EQ (out[3], std::complex<float> (0.0f, 0.0f));
    EXPECT_EQ (out[4], y[4]);
}

TEST (WienerSoftMasking, FullMaskOutputsTheCentreLineThreeFramesLate)
{
    // Mask 1 everywhere: the gain is exactly 1 wherever the averaged signal power is above
    // 1e-15, and the output is the mixture pushed three frames before the current one. The
    // first frame's copies are the centre line for the first four frames.
    const int n = 9;
    WienerSoftMasking w (16, 4);
    const std::vector<float> ones ((size_t) n, 1.0f);

    for (int f = 0; f < 20; ++f)
    {
        Spectrum out;
        w.processFrame (taggedFrame (f, n), ones, &out);
        const int expectedFrame = f < 4 ? 0 : f - 3;
        EXPECT_EQ (out, taggedFrame (expectedFrame, n)) << "frame " << f;
        for (const auto& g : w.gain)
            EXPECT_EQ (g, std::complex<float> (1.0f, 0.0f));
    }
}

TEST (WienerSoftMasking, ZeroMaskAndSilentBinsGiveSilence)
{
    const int n = 5;
    WienerSoftMasking w (8, 2);
    std::mt19937 rng (3);
    for (int f = 0; f < 10; ++f)
    {
        Spectrum out;
        w.processFrame (randomFrame (rng, n), std::vector<float> ((size_t) n, 0.0f), &out);
        for (const auto& c : out)
            EXPECT_EQ (power (c), 0.0f);
    }

    // A bin that is zero in every line gets gain 0 (not NaN) even with a mask of 1.
    WienerSoftMasking silent (8, 2);
    Spectrum y ((size_t) n, std::complex<float> (0.5f, -0.25f));
    y[2] = 0.0f;
    for (int f = 0; f < 10; ++f)
    {
        Spectrum out;
        silent.processFrame (y, std::vector<float> ((size_t) n, 1.0f), &out);
        EXPECT_EQ (silent.gain[2], std::complex<float> (0.0f, 0.0f));
        EXPECT_EQ (out[2], std::complex<float> (0.0f, 0.0f));
        EXPECT_EQ (out[1], y[1]);
    }
}

TEST (WienerSoftMasking, DisabledPushesZeroPowersAndLeavesOutputAlone)
{
    const int n = 4;
    WienerSoftMasking w (8, 2);
    w.enabled = false;
    Spectrum out = { { 9.0f, 9.0f } };
    w.processFrame (taggedFrame (0, n), std::vector<float> ((size_t) n, 1.0f), &out);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0], std::complex<float> (9.0f, 9.0f));
    ASSERT_EQ (w.history.size(), 8);
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (w.history.at (k).mix, taggedFrame (0, n));
        for (const auto& p : w.history.at (k).signalPower)
            EXPECT_EQ (p, std::complex<float> (0.0f, 0.0f));
    }

    for (int f = 1; f < 4; ++f)
        w.processFrame (taggedFrame (f, n), std::vector<float> ((size_t) n, 1.0f), &out);
    EXPECT_EQ (out[0], std::complex<float> (9.0f, 9.0f));

    // Switched back on, nothing is reset: the lines pushed while off take part with zero powers,
    // and the centre line is still the frame pushed three frames before the current one.
    w.enabled = true;
    w.processFrame (taggedFrame (4, n), std::vector<float> ((size_t) n, 1.0f), &out);
    EXPECT_EQ (w.history.at (7).mix, taggedFrame (4, n));
    // Only the newest line has non-zero powers, and it carries weight 0: every gain is 0.
    for (const auto& g : w.gain)
        EXPECT_EQ (g, std::complex<float> (0.0f, 0.0f));
    EXPECT_EQ (out, Spectrum ((size_t) n));

    w.processFrame (taggedFrame (5, n), std::vector<float> ((size_t) n, 1.0f), &out);
    EXPECT_EQ (out, taggedFrame (2, n)); // weight of line 6 is 0.188255: gain exactly 1
}

TEST (WienerSoftMasking, NewestAndOldestLinesCarryNoWeight)
{
    const int n = 3;
    WienerSoftMasking w (4, 1);
    Spectrum out;
    const std::vector<float> half ((size_t) n, 0.5f);
    for (int f = 0; f < 8; ++f)
        w.processFrame (taggedFrame (f, n), half, &out);

    // Poison the oldest line; push a newest frame with an extreme mask. Neither changes the gain.
    const std::vector<std::complex<float>> before = w.gain;
    for (auto& p : w.history.at (1).signalPower) // becomes the oldest after the next push
        p = { 1.0e6f, 0.0f };
    w.processFrame (taggedFrame (8, n), std::vector<float> ((size_t) n, 1.0f), &out);

    WienerSoftMasking reference (4, 1);
    Spectrum refOut;
    for (int f = 0; f < 8; ++f)
        reference.processFrame (taggedFrame (f, n), half, &refOut);
    reference.processFrame (taggedFrame (8, n), std::vector<float> ((size_t) n, 0.0f), &refOut);

    EXPECT_EQ (w.gain, reference.gain);
    EXPECT_EQ (out, refOut);
    (void) before;
}

TEST (WienerSoftMasking, GainIsCappedAtOne)
{
    // Powers as complex numbers whose quotient exceeds 1 in magnitude (not reachable from real
    // masks, set here directly) are scaled back onto the unit circle.
    const int n = 2;
    WienerSoftMasking w (4, 1);
    Spectrum out;
    w.processFrame (taggedFrame (0, n), std::vector<float> ((size_t) n, 1.0f), &out);
    for (int k = 0; k < 8; ++k)
    {
        auto& line = w.history.at (k);
        line.signalPower = { { 2.0f, 0.0f }, { 0.0f, 3.0f } };
        line.noisePower = { { -1.0f, 0.0f }, { 4.0f, 0.0f } };
    }
    w.processFrame (taggedFrame (1, n), std::vector<float> ((size_t) n, 1.0f), &out);

    // Bin 0: 2 / 1 = 2, capped to 1. Bin 1: 3i / (4 + 3i) = (9 + 12i) / 25, magnitude 0.6.
    EXPECT_NEAR (w.gain[0].real(), 1.0f, 1e-6f);
    EXPECT_NEAR (w.gain[0].imag(), 0.0f, 1e-6f);
    EXPECT_NEAR (w.gain[1].real(), 0.36f, 1e-6f);
    EXPECT_NEAR (w.gain[1].imag(), 0.48f, 1e-6f);
    EXPECT_NEAR (std::abs (out[0]), std::abs (taggedFrame (0, n)[0]), 1e-5f);
}

TEST (WienerSoftMasking, EmptiedHistoryRefillsFromTheNextFrame)
{
    const int n = 3;
    WienerSoftMasking w (4, 1);
    Spectrum out;
    for (int f = 0; f < 6; ++f)
        w.processFrame (taggedFrame (f, n), std::vector<float> ((size_t) n, 1.0f), &out);

    w.history.resize (0);
    EXPECT_EQ (w.history.size(), 0);

    for (int f = 10; f < 16; ++f)
    {
        w.processFrame (taggedFrame (f, n), std::vector<float> ((size_t) n, 1.0f), &out);
        EXPECT_EQ (out, taggedFrame (f < 14 ? 10 : f - 3, n)) << f;
    }
}

TEST (WienerSoftMasking, SteadyStateReusesStorage)
{
    const int n = 65;
    WienerSoftMasking w (128, 4);
    std::mt19937 rng (11);
    Spectrum out;
    const std::vector<float> mask ((size_t) n, 0.7f);
    for (int f = 0; f < 10; ++f)
        w.processFrame (randomFrame (rng, n), mask, &out);

    std::vector<const void*> storage;
    for (int k = 0; k < 8; ++k)
        storage.push_back (w.history.ring[(size_t) k].mix.data());
    const void* gainStorage = w.gain.data();
    const void* outStorage = out.data();

    for (int f = 0; f < 20; ++f)
        w.processFrame (randomFrame (rng, n), mask, &out);

    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (w.history.ring[(size_t) k].mix.data(), storage[(size_t) k]);
    EXPECT_EQ (w.gain.data(), gainStorage);
    EXPECT_EQ (out.data(), outStorage);
}
