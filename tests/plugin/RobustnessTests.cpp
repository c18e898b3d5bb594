// Calls in an order no well-behaved host uses: blocks before any preparation, a preparation for
// no channels, blocks with more or fewer channels than engine sets, and a state restore between
// any two calls. None of them may crash, and what comes out must stay finite.

#include "ProcessorTestSupport.h"
#include "state/SavedState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace qxtest;

namespace
{
class RobustnessTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI init;
};

// A processor that accepts any layout, so that it can be prepared for no channels at all (the
// plug-in itself refuses such layouts; a host that skips the check would reach this state).
class AnyLayoutProcessor : public QXDenoiserAudioProcessor
{
public:
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

float peakOf (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumSamples() > 0 ? buffer.getMagnitude (0, buffer.getNumSamples()) : 0.0f;
}

// A state of another instance: stereo, learnt at 96 kHz (2049-value curves), other parameters.
juce::MemoryBlock foreignState()
{
    QXDenoiserAudioProcessor other;
    setChannels (other, 2);
    other.prepareToPlay (96000.0, 512);
    setParameter (other, "quality", 3.0f);
    setParameter (other, "softDenoiseParamID", 1.0f);
    learnNoise (other, 40, 1024, 3);
    return saveState (other);
}

bool treeIsValid (const juce::MemoryBlock& state)
{
    return juce::ValueTree::readFromData (state.getData(), state.getSize()).isValid();
}

struct Call
{
    const char* name;
    std::function<void (AnyLayoutProcessor&, juce::Random&)> run;
};

void processNoise (AnyLayoutProcessor& p, juce::Random& random, int bufferChannels, int numSamples, bool bypassed)
{
    juce::AudioBuffer<float> buffer (bufferChannels, numSamples);
    juce::MidiBuffer midi;
    fillNoise (buffer, random, 0.5f);
    if (bypassed)
        p.processBlockBypassed (buffer, midi);
    else
        p.processBlock (buffer, midi);
    EXPECT_TRUE (allFinite (buffer));
    EXPECT_LE (peakOf (buffer), 100.0f);
}

std::vector<Call> callTable (const juce::MemoryBlock& foreign)
{
    return {
        { "prepare mono 44.1k", [] (AnyLayoutProcessor& p, juce::Random&) { setChannels (p, 1); p.prepareToPlay (44100.0, 512); } },
        { "prepare stereo 22.05k", [] (AnyLayoutProcessor& p, juce::Random&) { setChannels (p, 2); p.prepareToPlay (22050.0, 512); } },
        { "prepare no channels", [] (AnyLayoutProcessor& p, juce::Random&) { p.setPlayConfigDetails (0, 0, 48000.0, 512); p.prepareToPlay (48000.0, 512); } },
        { "layout stereo without preparing", [] (AnyLayoutProcessor& p, juce::Random&) { setChannels (p, 2); } },
        { "block", [] (AnyLayoutProcessor& p, juce::Random& r) { processNoise (p, r, 2, 3000, false); } },
        { "block of 8 channels", [] (AnyLayoutProcessor& p, juce::Random& r) { processNoise (p, r, 8, 700, false); } },
        { "block of 1 channel", [] (AnyLayoutProcessor& p, juce::Random& r) { processNoise (p, r, 1, 513, false); } },
        { "empty block", [] (AnyLayoutProcessor& p, juce::Random& r) { processNoise (p, r, 2, 0, false); } },
        { "bypassed block", [] (AnyLayoutProcessor& p, juce::Random& r) { processNoise (p, r, 2, 1500, true); } },
        { "bypassed block of 8 channels", [] (AnyLayoutProcessor& p, juce::Random& r) { processNoise (p, r, 8, 64, true); } },
        { "learning blocks", [] (AnyLayoutProcessor& p, juce::Random& r)
          {
              setParameter (p, "learnModeParamID", 1.0f);
              processNoise (p, r, 2, 4100, false);
              setParameter (p, "learnModeParamID", 0.0f);
          } },
        { "quality and soft switch", [] (AnyLayoutProcessor& p, juce::Random& r)
          {
              setParameter (p, "quality", (float) r.nextInt (4));
              setParameter (p, "softDenoiseParamID", r.nextBool() ? 1.0f : 0.0f);
          } },
        { "save", [] (AnyLayoutProcessor& p, juce::Random&)
          {
              const auto state = saveState (p);
              EXPECT_TRUE (treeIsValid (state));
          } },
        { "save and restore own", [] (AnyLayoutProcessor& p, juce::Random&) { restoreState (p, saveState (p)); } },
        { "restore foreign", [foreign] (AnyLayoutProcessor& p, juce::Random&) { restoreState (p, foreign); } },
        { "restore garbage", [] (AnyLayoutProcessor& p, juce::Random& r)
          {
              juce::MemoryBlock junk (97);
              r.fillBitsRandomly (junk.getData(), junk.getSize());
              restoreState (p, junk);
          } },
        { "release", [] (AnyLayoutProcessor& p, juce::Random&) { p.releaseResources(); } },
    };
}

} // namespace

TEST_F (RobustnessTest, BlocksBeforeAnyPreparationAreSilentAndReportNoLatency)
{
    for (int bufferChannels : { 1, 2, 8 })
    {
        for (int numSamples : { 0, 1, 511, 8192 })
        {
            QXDenoiserAudioProcessor p;
            juce::MidiBuffer midi;
            juce::Random random (numSamples + 1);
            juce::AudioBuffer<float> buffer (bufferChannels, numSamples);

            // A restore before the block as well, so that pending curves exist but no engine.
            if (numSamples == 511)
                restoreState (p, saveState (p));

            fillNoise (buffer, random, 0.5f);
            p.processBlock (buffer, midi);
            const int checkedChannels = std::min (bufferChannels, 2);
            for (int c = 0; c < checkedChannels; ++c)
                EXPECT_EQ (numSamples > 0 ? buffer.getMagnitude (c, 0, numSamples) : 0.0f, 0.0f)
                    << bufferChannels << " channels, " << numSamples << " samples";

            fillNoise (buffer, random, 0.5f);
            p.processBlockBypassed (buffer, midi);
            for (int c = 0; c < checkedChannels; ++c)
                EXPECT_EQ (numSamples > 0 ? buffer.getMagnitude (c, 0, numSamples) : 0.0f, 0.0f);

            EXPECT_EQ (p.getLatencySamples(), 0);
            EXPECT_TRUE (p.denoiserProcessors.empty());
        }
    }
}

TEST_F (RobustnessTest, PreparationForNoChannelsLeavesAnEmptyEngineAndRecovers)
{
    AnyLayoutProcessor p;
    juce::MidiBuffer midi;
    juce::Random random (2);

    // Pending curves from a stereo state; a preparation for no channels drops them.
    restoreState (p, foreignState());
    p.setPlayConfigDetails (0, 0, 44100.0, 512);
    ASSERT_EQ (p.getTotalNumInputChannels(), 0);
    p.prepareToPlay (44100.0, 512);

    EXPECT_TRUE (p.overlapAdds.empty());
    EXPECT_TRUE (p.denoiserProcessors.empty());
    EXPECT_TRUE (p.transientShaperProcessors.empty());
    EXPECT_TRUE (p.delays.empty());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_FALSE (p.pendingNoiseCurvesValid);

    juce::AudioBuffer<float> buffer (2, 1024);
    fillNoise (buffer, random, 0.5f);
    p.processBlock (buffer, midi);
    p.processBlockBypassed (buffer, midi);
    EXPECT_TRUE (allFinite (buffer));
    {
        const std::lock_guard<std::mutex> lock (p.displayMutex);
        EXPECT_FALSE (p.displayDataReady);
    }

    // The state of an empty engine holds no curve.
    const auto tree = juce::ValueTree::readFromData (saveState (p).getData(), saveState (p).getSize());
    EXPECT_EQ (tree.getProperty ("noiseProfile").toString(), "4.......");

    // Preparing with channels again builds the engine and runs normally.
    setChannels (p, 2);
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.denoiserProcessors.size(), 2u);
    // The foreign state brought quality "4 - Best" and soft denoising: 2048 + 3 hops of 64.
    EXPECT_EQ (p.getLatencySamples(), 2048 + 3 * 64);
    for (int b = 0; b < 10; ++b)
    {
        fillNoise (buffer, random, 0.5f);
        p.processBlock (buffer, midi);
        EXPECT_TRUE (allFinite (buffer));
    }
    EXPECT_GT (peakOf (buffer), 0.0f);
}

TEST_F (RobustnessTest, BlocksWithMoreOrFewerChannelsThanEngineSets)
{
    QXDenoiserAudioProcessor p;
    juce::MidiBuffer midi;
    juce::Random random (3);
    setChannels (p, 1);
    p.prepareToPlay (44100.0, 512);

    struct Case
    {
        int layoutChannels;
        int bufferChannels;
        int numSamples;
    };
    // The layout changes without a new preparation; the buffers are narrower, as wide as or
    // wider than the layout.
    const Case cases[] = { { 1, 8, 600 }, { 2, 2, 1025 }, { 2, 8, 4097 }, { 2, 1, 3 }, { 1, 1, 2048 }, { 2, 2, 0 } };

    for (const auto& c : cases)
    {
        setChannels (p, c.layoutChannels);
        ASSERT_EQ (p.overlapAdds.size(), 1u);
        for (bool bypassed : { false, true })
        {
            juce::AudioBuffer<float> buffer (c.bufferChannels, c.numSamples);
            fillNoise (buffer, random, 0.5f);
            if (bypassed)
                p.processBlockBypassed (buffer, midi);
            else
                p.processBlock (buffer, midi);
            EXPECT_TRUE (allFinite (buffer)) << c.layoutChannels << "/" << c.bufferChannels;

            // A channel of the layout without an engine set is silent.
            if (c.layoutChannels == 2 && c.bufferChannels >= 2 && c.numSamples > 0)
            {
                EXPECT_EQ (buffer.getMagnitude (1, 0, c.numSamples), 0.0f);
            }
        }
    }
}

TEST_F (RobustnessTest, StateRestoreBetweenAnyTwoCalls)
{
    const auto foreign = foreignState();
    const auto calls = callTable (foreign);

    // Every ordered pair of calls, on a fresh processor each time, with a restore of a foreign
    // state before, between and after them, and a save at the end.
    for (size_t a = 0; a < calls.size(); ++a)
    {
        for (size_t b = 0; b < calls.size(); ++b)
        {
            SCOPED_TRACE (std::string (calls[a].name) + " / " + calls[b].name);
            AnyLayoutProcessor p;
            juce::Random random ((int64_t) (a * 131 + b));

            restoreState (p, foreign);
            calls[a].run (p, random);
            restoreState (p, foreign);
            calls[b].run (p, random);
            restoreState (p, foreign);
            processNoise (p, random, 2, 2500, false);

            EXPECT_TRUE (treeIsValid (saveState (p)));
            EXPECT_EQ (p.overlapAdds.size(), p.denoiserProcessors.size());
            EXPECT_EQ (p.overlapAdds.size(), p.transientShaperProcessors.size());
            EXPECT_EQ (p.overlapAdds.size(), p.delays.size());
        }
    }
}

TEST_F (RobustnessTest, SeededRandomCallSequences)
{
    const auto foreign = foreignState();
    const auto calls = callTable (foreign);

    for (int seed = 0; seed < 40; ++seed)
    {
        AnyLayoutProcessor p;
        juce::Random random (seed);
        std::string trail;
        for (int step = 0; step < 25; ++step)
        {
            const auto& call = calls[(size_t) random.nextInt ((int) calls.size())];
            trail += std::string (call.name) + "; ";
            SCOPED_TRACE (trail);
            call.run (p, random);
        }
    }
}

TEST_F (RobustnessTest, ParameterChangeBetweenPreparationAndBlockIsHonoured)
{
    // The last block ran at quality index 1 without soft denoising; the host then sets quality 2
    // and soft denoising, prepares, and sets both back before the next block. That block must
    // run the engine at the quality the parameter holds and report the matching latency.
    QXDenoiserAudioProcessor p;
    juce::MidiBuffer midi;
    juce::Random random (4);
    juce::AudioBuffer<float> buffer (2, 512);
    setChannels (p, 2);
    p.prepareToPlay (44100.0, 512);

    setParameter (p, "quality", 1.0f);
    fillNoise (buffer, random, 0.5f);
    p.processBlock (buffer, midi);
    p.reportLatencyChange(); // the message thread tells the host
    ASSERT_EQ (p.getLatencySamples(), 2048 + 2 * 256);

    setParameter (p, "quality", 2.0f);
    setParameter (p, "softDenoiseParamID", 1.0f);
    p.prepareToPlay (44100.0, 512);
    ASSERT_EQ (p.getLatencySamples(), 2048 + 3 * 128);

    setParameter (p, "quality", 1.0f);
    setParameter (p, "softDenoiseParamID", 0.0f);
    fillNoise (buffer, random, 0.5f);
    p.processBlock (buffer, midi);
    p.reportLatencyChange();

    EXPECT_EQ (p.denoiserProcessors[0]->overlap, 8);
    EXPECT_EQ (p.getLatencySamples(), 2048 + 2 * 256);
}

TEST_F (RobustnessTest, NoiseProfileTextThatIsNotValidUtf8IsReadWithinTheText)
{
    // A host's state bytes may hold any bytes in the "noiseProfile" text, and the framework's
    // stream reader keeps them as they are. A malformed lead byte announces continuation bytes
    // that are not there: the decoder must neither read past the text nor lose its place in it
    // (the characters of the format are all ASCII, so such a byte only takes no position), and
    // a state carrying such a text is not one the framework wrote: it is ignored whole.
    struct Case
    {
        const char* name;
        const char* text;   // '#' marks where the malformed byte goes
        uint8_t byte;
    };
    // Each text holds one curve with the value 1.0 ("12.A....D........3O").
    const Case cases[] = {
        { "malformed byte at the end", "12.A....D........3O#", 0xff },
        { "malformed byte before the full stop", "12#.A....D........3O", 0xff },
        { "malformed byte among the characters", "12.A....D#........3O", 0xf8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string raw (c.text);
        raw[raw.find ('#')] = (char) c.byte;

        // The decoder alone, on the raw bytes.
        bool hadBlock = false;
        const auto block = SavedState::decodeBlockFromText (
            juce::String::fromUTF8 (raw.data(), (int) raw.size()), hadBlock);
        EXPECT_TRUE (hadBlock);
        EXPECT_EQ (SavedState::unpackNoiseCurves (block), (std::vector<std::vector<float>> { { 1.0f } }));

        // Through a state: written with the marker, which is then replaced in the bytes
        // themselves (the framework's writer would re-encode a malformed string).
        QXDenoiserAudioProcessor p;
        setChannels (p, 1);
        p.prepareToPlay (44100.0, 512);
        p.denoiserProcessors[0]->setNativeNoiseCurve (std::vector<float> { 2.0f });

        const auto saved = saveState (p);
        auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
        tree.setProperty ("noiseProfile", juce::String (c.text), nullptr);
        juce::MemoryBlock state;
        {
            juce::MemoryOutputStream out (state, false);
            tree.writeToStream (out);
        }
        const std::string text (c.text);
        auto* bytes = static_cast<char*> (state.getData());
        const auto* found = std::search (bytes, bytes + state.getSize(), text.begin(), text.end());
        ASSERT_NE (found, bytes + state.getSize());
        bytes[(found - bytes) + (std::ptrdiff_t) text.find ('#')] = (char) c.byte;

        restoreState (p, state);
        ASSERT_EQ (p.denoiserProcessors.size(), 1u);
        EXPECT_EQ (p.denoiserProcessors[0]->nativeNoiseCurve, std::vector<float> { 2.0f });
    }
}

TEST_F (RobustnessTest, StateWithMalformedUtf8NamesLeavesLaterSavesReadable)
{
    // A foreign state whose tree carries a property (or a child type) with a name that is not
    // well-formed UTF-8. Whatever the restore makes of it, the instance's next saved state must
    // read back as a whole and carry its noise curves.
    struct Case
    {
        const char* name;
        const char* marker;  // '#' marks where the malformed byte goes
        bool asChildType;
    };
    const Case cases[] = {
        { "property name", "extra#name", false },
        { "child type", "CHILD#TYPE", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QXDenoiserAudioProcessor p;
        setChannels (p, 1);
        p.prepareToPlay (44100.0, 512);
        learnNoise (p, 30);
        const auto curveBefore = p.denoiserProcessors[0]->nativeNoiseCurve;
        ASSERT_FALSE (curveBefore.empty());

        const auto saved = saveState (p);
        auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
        tree.removeProperty ("noiseProfile", nullptr);
        if (c.asChildType)
            tree.appendChild (juce::ValueTree (juce::Identifier (c.marker)), nullptr);
        else
            tree.setProperty (juce::Identifier (c.marker), 1, nullptr);

        juce::MemoryBlock state;
        {
            juce::MemoryOutputStream out (state, false);
            tree.writeToStream (out);
        }
        const std::string marker (c.marker);
        auto* bytes = static_cast<char*> (state.getData());
        const auto* found = std::search (bytes, bytes + state.getSize(), marker.begin(), marker.end());
        ASSERT_NE (found, bytes + state.getSize());
        bytes[(found - bytes) + (std::ptrdiff_t) marker.find ('#')] = (char) 0xe0; // announces 2 more bytes and reads as the code point 0

        restoreState (p, state);

        const auto again = saveState (p);
        const auto readBack = juce::ValueTree::readFromData (again.getData(), again.getSize());
        ASSERT_TRUE (readBack.isValid());
        EXPECT_EQ ((int) readBack.getProperty ("version"), 700);
        bool hadBlock = false;
        const auto curves = SavedState::unpackNoiseCurves (
            SavedState::decodeBlockFromText (readBack.getProperty ("noiseProfile").toString(), hadBlock));
        EXPECT_TRUE (hadBlock);
        ASSERT_EQ (curves.size(), 1u);
        EXPECT_TRUE (sameBits (curves[0], curveBefore));
    }
}
