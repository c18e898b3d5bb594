// Long seeded runs of the processor through everything a host may do between two blocks: blocks
// of random length (empty, one sample, odd lengths, up to 8192), automation of all eight
// parameters, bypass, re-preparation at random rates with one or two channels, and saving and
// restoring the state. Every output must be finite, free of denormals and bounded, and the
// reported latency must always be the one the current rate, quality and soft switch call for.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace qxtest;

namespace
{
class StressTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI init;
};

// FFT size from the rate, worked out independently of the processor: the power of two nearest
// to rate / 23 (truncated), a tie taking the larger.
int expectedFftSize (double sampleRate)
{
    const int x = (int) (sampleRate / 23.0);
    int lower = 1;
    while (lower * 2 <= x)
        lower *= 2;
    const int upper = lower == x ? lower : lower * 2;
    return (x - lower) < (upper - x) ? lower : upper;
}

int expectedLatency (double sampleRate, int qualityIndex, bool softOn)
{
    static const int overlaps[] = { 4, 8, 16, 32 };
    const int fftSize = expectedFftSize (sampleRate);
    const int hop = fftSize / overlaps[qualityIndex];
    return fftSize + (softOn ? 3 : 2) * hop;
}

// The largest magnitude the output may reach for input within [-1, 1]: the transient stage
// raises a frame by at most about +25 dB (a factor of about 18), and the overlap-added frames of
// a full-scale input sum to about the input again, so 100 leaves a wide margin while still
// catching any runaway.
constexpr float outputBound = 100.0f;

struct SignalCheck
{
    int nonFinite = 0;
    int denormal = 0;
    float peak = 0.0f;
};

void checkSignal (const juce::AudioBuffer<float>& buffer, int numChannels, SignalCheck& check)
{
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = buffer.getReadPointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const int kind = std::fpclassify (x[i]);
            if (kind == FP_NAN || kind == FP_INFINITE)
                ++check.nonFinite;
            else if (kind == FP_SUBNORMAL)
                ++check.denormal;
            else
                check.peak = std::max (check.peak, std::abs (x[i]));
        }
    }
}

// The random host: every decision is drawn from one seeded generator.
class RandomHost
{
public:
    explicit RandomHost (uint32_t seed) : rng (seed) {}

    int blockLength()
    {
        const int kind = pick (10);
        if (kind == 0)
            return 0;
        if (kind == 1)
            return 1;
        if (kind <= 4)
            return 2 * pick (128) + 1;        // odd, up to 255
        if (kind <= 8)
            return 1 + pick (2048);
        return 1 + pick (8192);               // up to 8192
    }

    double sampleRate()
    {
        static const double common[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
        if (pick (2) == 0)
            return common[pick (8)];
        return 22050.0 + uniform() * (192000.0 - 22050.0);
    }

    int pick (int n) { return (int) (rng() % (uint32_t) n); }
    bool chance (double p) { return uniform() < p; }
    double uniform() { return std::uniform_real_distribution<double> (0.0, 1.0) (rng); }

    // Input within [-1, 1]: noise of a random level, a sine, silence or full-scale square.
    void fillInput (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    {
        const int kind = pick (8);
        const float level = (float) std::pow (10.0, -3.0 * uniform());
        const double w = 0.001 + 0.3 * uniform();
        for (int c = 0; c < numChannels; ++c)
        {
            float* x = buffer.getWritePointer (c);
            for (int i = 0; i < numSamples; ++i)
            {
                float v = 0.0f;
                switch (kind)
                {
                    case 0: v = 0.0f; break;
                    case 1: v = (float) std::sin (w * (phase + i)); break;
                    case 2: v = ((phase + i) / 37) % 2 == 0 ? 1.0f : -1.0f; break;
                    default: v = level * (float) (2.0 * uniform() - 1.0); break;
                }
                x[i] = v;
            }
        }
        phase += numSamples;
    }

private:
    std::mt19937 rng;
    int64_t phase = 0;
};

void setChannelsRandomly (QXDenoiserAudioProcessor& p, RandomHost& host, int channels, double rate)
{
    if (host.pick (2) == 0)
        setChannels (p, channels);
    else
        p.setPlayConfigDetails (channels, channels, rate, 512);
}

struct RunSummary
{
    int blocks = 0;
    int bypassedBlocks = 0;
    int preparations = 0;
    int restores = 0;
    int latencyMismatches = 0;
    std::string firstMismatches;
    int64_t samples = 0;
    SignalCheck output;
};

// One long run. The order within an iteration is: automation, save and restore, re-preparation,
// then the block, so that a preparation sees the parameter values the next block will see.
RunSummary runStress (uint32_t seed, int numIterations)
{
    RandomHost host (seed);
    QXDenoiserAudioProcessor p;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 8192);
    RunSummary summary;

    double rate = host.sampleRate();
    int channels = 1 + host.pick (2);
    setChannelsRandomly (p, host, channels, rate);
    p.prepareToPlay (rate, 512);
    ++summary.preparations;

    std::vector<juce::MemoryBlock> savedStates;
    bool bypassed = false;

    auto expected = [&]()
    {
        return expectedLatency (rate, (int) rawValue (p, "quality"), rawValue (p, "softDenoiseParamID") != 0.0f);
    };
    int expectedNow = expected();

    auto checkLatency = [&] (const char* where)
    {
        if (p.getLatencySamples() != expectedNow)
        {
            if (summary.latencyMismatches++ < 3)
            {
                summary.firstMismatches += "latency " + std::to_string (p.getLatencySamples()) + " after " + where
                                           + ", expected " + std::to_string (expectedNow) + " (rate " + std::to_string (rate)
                                           + ", quality " + std::to_string (rawValue (p, "quality")) + ", soft "
                                           + std::to_string (rawValue (p, "softDenoiseParamID")) + ", engine overlap "
                                           + std::to_string (p.denoiserProcessors.empty() ? 0 : p.denoiserProcessors[0]->overlap)
                                           + ")\n";
            }
        }
    };
    checkLatency ("preparation");

    for (int it = 0; it < numIterations; ++it)
    {
        // Automation: the four percentages every block; the switches and the quality now and then
        // (a quality change restarts the engine, so it must not happen on every block).
        for (const char* id : { "ratio", "threshold", "transientBoost", "residualNoise" })
            setParameter (p, id, (float) (100.0 * host.uniform()));
        if (host.chance (0.1))
            setParameter (p, "learnModeParamID", host.chance (0.3) ? 1.0f : 0.0f);
        if (host.chance (0.1))
            setParameter (p, "noiseOnlyParamID", host.chance (0.3) ? 1.0f : 0.0f);
        if (host.chance (0.1))
            setParameter (p, "softDenoiseParamID", host.chance (0.5) ? 1.0f : 0.0f);
        if (host.chance (0.04))
            setParameter (p, "quality", (float) host.pick (4));
        if (host.chance (0.05))
            bypassed = ! bypassed;

        // Saving and restoring between blocks: the own state just saved, or one saved earlier
        // (possibly at another rate or channel count).
        if (host.chance (0.03))
        {
            savedStates.push_back (saveState (p));
            const auto& state = host.chance (0.5) ? savedStates.back() : savedStates[(size_t) host.pick ((int) savedStates.size())];
            restoreState (p, state);
            ++summary.restores;
            checkLatency ("restore");
            if (savedStates.size() > 16)
                savedStates.erase (savedStates.begin());
        }

        if (host.chance (0.01))
        {
            rate = host.sampleRate();
            channels = 1 + host.pick (2);
            setChannelsRandomly (p, host, channels, rate);
            p.prepareToPlay (rate, 512);
            ++summary.preparations;
            expectedNow = expected();
            checkLatency ("preparation");
        }

        const int numSamples = host.blockLength();
        buffer.setSize (2, numSamples, false, false, true);
        host.fillInput (buffer, channels, numSamples);

        if (bypassed)
        {
            p.processBlockBypassed (buffer, midi);
            ++summary.bypassedBlocks;
            checkLatency ("bypassed block");
        }
        else
        {
            p.processBlock (buffer, midi);
            p.reportLatencyChange(); // the message thread tells the host
            expectedNow = expected();
            checkLatency ("block");
        }

        checkSignal (buffer, channels, summary.output);
        ++summary.blocks;
        summary.samples += numSamples;
    }

    // A last round trip after all of it restores every curve bit for bit.
    const auto finalState = saveState (p);
    const auto curvesBefore = nativeCurves (p);
    restoreState (p, finalState);
    const auto curvesAfter = nativeCurves (p);
    EXPECT_EQ (curvesBefore.size(), curvesAfter.size());
    for (size_t i = 0; i < curvesBefore.size() && i < curvesAfter.size(); ++i)
        EXPECT_TRUE (sameBits (curvesBefore[i], curvesAfter[i])) << "channel " << i;

    return summary;
}
} // namespace

// A few seeds of a couple of thousand iterations each; every session meets everything: empty
// and odd blocks, re-preparations (also while bypassed), bypass and restores.
const uint32_t sessionSeeds[] = { 11u, 2027u, 90210u };
constexpr int sessionIterations = 2000;

TEST_F (StressTest, RandomHostSessionsStayFiniteAndBounded)
{
    for (uint32_t seed : sessionSeeds)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        const auto summary = runStress (seed, sessionIterations);

        EXPECT_EQ (summary.output.nonFinite, 0);
        EXPECT_EQ (summary.output.denormal, 0);
        EXPECT_LE (summary.output.peak, outputBound);

        EXPECT_GT (summary.preparations, 5);
        EXPECT_GT (summary.restores, 20);
        EXPECT_GT (summary.bypassedBlocks, 50);
        EXPECT_GT (summary.samples, 0);
    }
}

TEST_F (StressTest, RandomHostSessionsReportTheTableLatency)
{
    for (uint32_t seed : sessionSeeds)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        const auto summary = runStress (seed, sessionIterations);
        EXPECT_EQ (summary.latencyMismatches, 0) << summary.firstMismatches;
    }
}

TEST_F (StressTest, EveryRateQualityAndSoftSwitchReportsTheTableLatency)
{
    // The table's rates, every quality and both soft settings, switched in the middle of playback
    // with blocks of odd lengths, mono and stereo.
    QXDenoiserAudioProcessor p;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 777);
    juce::Random random (5);
    SignalCheck check;

    for (double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        for (int channels : { 1, 2 })
        {
            setChannels (p, channels);
            p.prepareToPlay (rate, 777);
            for (int quality = 0; quality < 4; ++quality)
            {
                for (bool soft : { false, true })
                {
                    setParameter (p, "quality", (float) quality);
                    setParameter (p, "softDenoiseParamID", soft ? 1.0f : 0.0f);
                    fillNoise (buffer, random, 0.5f);
                    p.processBlock (buffer, midi);
                    p.reportLatencyChange(); // the message thread tells the host
                    checkSignal (buffer, channels, check);
                    EXPECT_EQ (p.getLatencySamples(), expectedLatency (rate, quality, soft))
                        << "rate " << rate << ", channels " << channels << ", quality " << quality << ", soft " << soft;
                }
            }
        }
    }

    EXPECT_EQ (check.nonFinite, 0);
    EXPECT_EQ (check.denormal, 0);
    EXPECT_LE (check.peak, outputBound);
}
