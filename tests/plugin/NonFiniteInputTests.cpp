// Non-finite input samples (NaN, +Inf, -Inf) enter each channel's engine as silence. After a
// burst of them the output is finite again within the FFT size plus 8 hops after the last
// non-finite sample, the other channel never sees them, and a noise profile learnt through such
// input, in the engine and in the saved state, holds only finite values.

#include "ProcessorTestSupport.h"
#include "state/SavedState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace qxtest;

namespace
{
class NonFiniteInputTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI init;
};

constexpr int blockSize = 480;

struct BurstCase
{
    const char* name;
    bool learning;
    bool softDenoise;
    bool noiseOnly;
    float transientBoost;
    float residualNoise;
    int quality;
    int burstLength;
};

const BurstCase burstCases[] = {
    { "residual path", false, false, false, 0.0f, 30.0f, 0, 200 },
    { "soft mask", false, true, false, 0.0f, 0.0f, 0, 200 },
    { "noise only, soft mask", false, true, true, 0.0f, 0.0f, 1, 37 },
    { "transient boost", false, false, false, 100.0f, 0.0f, 0, 200 },
    { "best quality, soft mask, boost", false, true, false, 60.0f, 10.0f, 3, 5 },
    { "single sample", false, false, false, 50.0f, 0.0f, 2, 1 },
    { "learning", true, false, false, 0.0f, 0.0f, 0, 3000 },
};

// Noise and a sine, so that the output is clearly not silent once the burst has passed.
void fillSignal (juce::AudioBuffer<float>& buffer, juce::Random& random, int64_t start)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.05f * (2.0f * random.nextFloat() - 1.0f)
                                        + 0.3f * (float) std::sin (0.0314 * (double) (start + i)));
}

float nonFiniteValue (int64_t n)
{
    switch (n % 3)
    {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        default: return -std::numeric_limits<float>::infinity();
    }
}

bool allFinite (const std::vector<float>& v)
{
    for (float x : v)
        if (! std::isfinite (x))
            return false;
    return true;
}

struct BurstResult
{
    int64_t lastNonFiniteInput = -1;
    int64_t lastNonFiniteOutput[2] = { -1, -1 };
    float tailPeak = 0.0f;  // channel 0's peak over the last blocks
    int fftSize = 0;
    int hop = 0;
};

// Stereo at 44.1 kHz; the burst goes into the given channels only, starting in the middle of a
// block and running over block boundaries when it is long.
BurstResult runBurst (QXDenoiserAudioProcessor& p, const BurstCase& bc, bool burstInChannel0)
{
    BurstResult result;
    juce::MidiBuffer midi;
    juce::Random random (77);
    juce::AudioBuffer<float> buffer (2, blockSize);

    setChannels (p, 2);
    p.prepareToPlay (44100.0, blockSize);
    if (! bc.learning)
        learnNoise (p, 60, blockSize, 9);

    setParameter (p, "softDenoiseParamID", bc.softDenoise ? 1.0f : 0.0f);
    setParameter (p, "noiseOnlyParamID", bc.noiseOnly ? 1.0f : 0.0f);
    setParameter (p, "transientBoost", bc.transientBoost);
    setParameter (p, "residualNoise", bc.residualNoise);
    setParameter (p, "quality", (float) bc.quality);
    setParameter (p, "learnModeParamID", bc.learning ? 1.0f : 0.0f);

    result.fftSize = p.denoiserProcessors[0]->fftSize;
    result.hop = result.fftSize / p.qualityToOverlap (bc.quality);

    const int64_t burstStart = 20 * blockSize + blockSize / 2 + 3;
    const int64_t burstEnd = burstStart + bc.burstLength;
    const int numBlocks = 20 + (int) ((bc.burstLength + 8 * result.fftSize) / blockSize) + 20;

    int64_t pos = 0;
    for (int b = 0; b < numBlocks; ++b, pos += blockSize)
    {
        fillSignal (buffer, random, pos);
        for (int i = 0; i < blockSize; ++i)
        {
            const int64_t n = pos + i;
            if (n >= burstStart && n < burstEnd)
            {
                buffer.setSample (1, i, nonFiniteValue (n));
                if (burstInChannel0)
                    buffer.setSample (0, i, nonFiniteValue (n + 1));
                result.lastNonFiniteInput = n;
            }
        }

        p.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    result.lastNonFiniteOutput[c] = pos + i;

        if (b >= numBlocks - 5)
            result.tailPeak = std::max (result.tailPeak, buffer.getMagnitude (0, 0, blockSize));
    }

    setParameter (p, "learnModeParamID", 0.0f);
    fillSignal (buffer, random, pos);
    p.processBlock (buffer, midi);
    return result;
}
} // namespace

TEST_F (NonFiniteInputTest, OutputIsFiniteAgainSoonAfterABurst)
{
    for (const auto& bc : burstCases)
    {
        SCOPED_TRACE (bc.name);
        QXDenoiserAudioProcessor p;
        const auto r = runBurst (p, bc, true);
        const int64_t limit = r.lastNonFiniteInput + r.fftSize + 8 * r.hop;
        for (int c = 0; c < 2; ++c)
            EXPECT_LE (r.lastNonFiniteOutput[c], limit)
                << "channel " << c << ": last non-finite output at " << r.lastNonFiniteOutput[c]
                << ", last non-finite input at " << r.lastNonFiniteInput;
        EXPECT_GT (r.tailPeak, 0.01f) << "the signal must come through again after the burst";
    }
}

TEST_F (NonFiniteInputTest, ABurstInOneChannelNeverReachesTheOther)
{
    for (const auto& bc : burstCases)
    {
        SCOPED_TRACE (bc.name);
        QXDenoiserAudioProcessor p;
        const auto r = runBurst (p, bc, false);
        EXPECT_EQ (r.lastNonFiniteOutput[0], -1);
        EXPECT_GT (r.tailPeak, 0.01f);
        EXPECT_TRUE (allFinite (p.denoiserProcessors[0]->nativeNoiseCurve));
        EXPECT_TRUE (allFinite (p.denoiserProcessors[0]->noiseProfile));
    }
}

TEST_F (NonFiniteInputTest, ProfileLearntThroughNonFiniteInputIsFinite)
{
    for (const auto& bc : burstCases)
    {
        if (! bc.learning)
            continue;

        QXDenoiserAudioProcessor p;
        runBurst (p, bc, true);

        ASSERT_EQ (p.denoiserProcessors.size(), 2u);
        for (size_t c = 0; c < 2; ++c)
        {
            const auto* d = p.denoiserProcessors[c];
            EXPECT_EQ (d->nativeNoiseCurve.size(), 1025u);
            EXPECT_TRUE (allFinite (d->nativeNoiseCurve)) << "channel " << c;
            EXPECT_TRUE (allFinite (d->noiseProfile)) << "channel " << c;
        }

        // The saved state holds the same finite curves.
        const auto state = saveState (p);
        const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
        bool hadBlock = false;
        const auto curves = SavedState::unpackNoiseCurves (
            SavedState::decodeBlockFromText (tree.getProperty ("noiseProfile").toString(), hadBlock));
        ASSERT_TRUE (hadBlock);
        ASSERT_EQ (curves.size(), 2u);
        for (size_t c = 0; c < 2; ++c)
        {
            EXPECT_EQ (curves[c].size(), 1025u);
            EXPECT_TRUE (allFinite (curves[c])) << "saved channel " << c;
        }

        // And the engine runs on with it.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (5);
        bool finite = true;
        for (int b = 0; b < 30; ++b)
        {
            fillSignal (buffer, random, 0);
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    finite = finite && std::isfinite (buffer.getSample (c, i));
        }
        EXPECT_TRUE (finite);
    }
}

TEST_F (NonFiniteInputTest, RestoredCurveValuesThatNoLearningGivesKeepTheOutputFinite)
{
    // A learnt profile is a smoothed magnitude: finite and never negative. A saved state (damaged,
    // or written by another program) may still carry NaN, an infinity or a negative value in a
    // curve; one such bin must not make the output non-finite for good. The value -1 hits the
    // suppression rule's pole at the default threshold (gain 1).
    struct Case
    {
        const char* name;
        float value;
    };
    const Case cases[] = {
        { "NaN", std::numeric_limits<float>::quiet_NaN() },
        { "infinity", std::numeric_limits<float>::infinity() },
        { "minus one", -1.0f },
    };

    for (const auto& c : cases)
    {
        for (bool soft : { false, true })
        {
            SCOPED_TRACE (std::string (c.name) + (soft ? ", soft mask" : ", residual path"));
            QXDenoiserAudioProcessor p;
            setChannels (p, 1);
            p.prepareToPlay (44100.0, blockSize);
            setParameter (p, "softDenoiseParamID", soft ? 1.0f : 0.0f);

            std::vector<float> curve (1025, 0.01f);
            curve[100] = c.value;
            const auto saved = saveState (p);
            auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
            tree.setProperty ("noiseProfile",
                              SavedState::encodeBlockAsText (SavedState::packNoiseCurves ({ curve })),
                              nullptr);
            juce::MemoryBlock state;
            {
                juce::MemoryOutputStream out (state, false);
                tree.writeToStream (out);
            }
            restoreState (p, state);

            juce::AudioBuffer<float> buffer (1, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (8);
            int nonFinite = 0;
            for (int b = 0; b < 60; ++b)
            {
                fillSignal (buffer, random, b * blockSize);
                p.processBlock (buffer, midi);
                for (int i = 0; i < blockSize; ++i)
                    nonFinite += std::isfinite (buffer.getSample (0, i)) ? 0 : 1;
            }
            EXPECT_EQ (nonFinite, 0);
        }
    }
}

// A parameter value that is not a finite number, from a saved state or from the host. A state's
// such value is taken as absent (the parameter gets its default); one handed by the host is not
// applied (the value before it stays in force). Either way the engine runs with finite settings
// and a save holds only finite values.
TEST_F (NonFiniteInputTest, NonFiniteParameterValuesNeverReachTheEngineOrASavedState)
{
    struct Setting
    {
        const char* id;
        float value; // differs from the default, so that the default and the value before differ
    };
    const Setting settings[] = {
        { "ratio", 80.0f },           { "threshold", 70.0f },           { "transientBoost", 30.0f },
        { "residualNoise", 20.0f },   { "learnModeParamID", 0.0f },     { "noiseOnlyParamID", 1.0f },
        { "softDenoiseParamID", 1.0f }, { "quality", 1.0f },
    };
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };

    auto makeProcessor = [&] (const juce::MemoryBlock* state) {
        auto p = std::make_unique<QXDenoiserAudioProcessor>();
        setChannels (*p, 1);
        p->prepareToPlay (44100.0, blockSize);
        if (state != nullptr)
            restoreState (*p, *state);
        else
            for (const auto& s : settings)
                setParameter (*p, s.id, s.value);
        return p;
    };
    auto render = [] (QXDenoiserAudioProcessor& p) {
        juce::AudioBuffer<float> buffer (1, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (3);
        std::vector<float> out;
        for (int b = 0; b < 24; ++b)
        {
            fillSignal (buffer, random, b * blockSize);
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
        return out;
    };
    auto savedValues = [] (QXDenoiserAudioProcessor& p) {
        const auto bytes = saveState (p);
        const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
        std::map<juce::String, juce::var> values;
        for (const auto& child : tree)
            values[child.getProperty ("id").toString()] = child.getProperty ("value");
        return values;
    };
    auto withValue = [] (const juce::MemoryBlock& state, const char* id, const juce::var* value) {
        auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
        auto child = tree.getChildWithProperty ("id", id);
        if (value != nullptr)
            child.setProperty ("value", *value, nullptr);
        else
            child.removeProperty ("value", nullptr);
        juce::MemoryBlock bytes;
        juce::MemoryOutputStream out (bytes, false);
        tree.writeToStream (out);
        return bytes;
    };

    // The state every case starts from: the settings above and a learnt profile.
    juce::MemoryBlock baseState;
    {
        auto p = makeProcessor (nullptr);
        learnNoise (*p, 12);
        baseState = saveState (*p);
    }

    for (const auto& s : settings)
    {
        for (const float bad : badValues)
        {
            SCOPED_TRACE (juce::String (s.id) + " = " + juce::String (bad));
            const juce::var badVar ((double) bad);

            // From a state: as if the value were absent.
            {
                const auto p = makeProcessor (nullptr);
                restoreState (*p, withValue (baseState, s.id, &badVar));
                const auto reference = makeProcessor (nullptr);
                restoreState (*reference, withValue (baseState, s.id, nullptr));

                auto* parameter = p->parameters.getParameter (s.id);
                EXPECT_EQ (rawValue (*p, s.id), parameter->convertFrom0to1 (parameter->getDefaultValue()));
                const auto out = render (*p);
                EXPECT_TRUE (allFinite (out));
                EXPECT_TRUE (sameBits (out, render (*reference)));
                for (const auto& [id, value] : savedValues (*p))
                    EXPECT_TRUE (std::isfinite ((float) value)) << id;
            }

            // From the host, as the plug-in clients hand a value: not applied.
            {
                const auto p = makeProcessor (&baseState);
                const auto reference = makeProcessor (&baseState);
                auto* parameter = p->parameters.getParameter (s.id);
                parameter->setValue (bad);
                parameter->sendValueChangedMessageToListeners (bad);

                const auto out = render (*p);
                EXPECT_TRUE (allFinite (out));
                EXPECT_TRUE (sameBits (out, render (*reference)));
                const auto values = savedValues (*p);
                for (const auto& [id, value] : values)
                    EXPECT_TRUE (std::isfinite ((float) value)) << id;
                EXPECT_EQ ((float) values.at (s.id), s.value);
            }
        }
    }
}
