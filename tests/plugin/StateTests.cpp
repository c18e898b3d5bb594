/*
 * Tests how QXDenoiserAudioProcessor saves and restores its state. The state is a PARAMETERS value
 * tree with a version property, a noiseProfile text that encodes the per-channel noise curves, and
 * one PARAM child per parameter. Helpers build states that hold chosen curves (rampCurve,
 * stateHolding), decode the saved profile back (decodeCurves, profileOf), and compare curves bit
 * for bit. The cases cover round trips, wrong versions, missing or malformed profiles, changes of
 * channel count and rate, and restores that come before prepareToPlay and are applied by it
 * through pendingNoiseCurves. They also cover foreign, truncated or random bytes, which must leave
 * the processor unchanged or keep its profiles at full length.
 */
#include "ProcessorTestSupport.h"
#include "state/SavedState.h"

#include <gtest/gtest.h>

#include "StateTestSupport.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

using namespace qxtest;

namespace
{
// Keeps the JUCE GUI runtime initialised for the lifetime of each test, since the processor is
// built inside it.
class StateTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI init;
};

// Parses bytes in the framework's binary value-tree format. The tests use it to inspect saved
// states and to build edited copies of them.
juce::ValueTree treeOf (const juce::MemoryBlock& block)
{
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

using state_test::blockOfBytes;
using state_test::bytesOf;

// Decodes a noiseProfile text into its block, then unpacks the curves from that block. The flag
// that decodeBlockFromText sets is ignored here.
std::vector<std::vector<float>> decodeCurves (const juce::String& text)
{
    bool hadBlock = false;
    return SavedState::unpackNoiseCurves (SavedState::decodeBlockFromText (text, hadBlock));
}

// Builds a curve of n values: scale, 2*scale, ..., n*scale. For example, rampCurve(3, 2.0f) is {2,
// 4, 6}. Because the values start at scale rather than 0, curves built with different scales
// differ in their first value.
std::vector<float> rampCurve (size_t n, float scale)
{
    std::vector<float> curve (n);
    for (size_t i = 0; i < n; ++i)
        curve[i] = scale * (float) (i + 1);
    return curve;
}

// Parameters set away from their defaults.
void setSomeParameters (QXDenoiserAudioProcessor& p)
{
    // learnModeParamID is left alone, so comparisons through allRaw see it at its default.
    setParameter (p, "ratio", 61.25f);
    setParameter (p, "threshold", 12.5f);
    setParameter (p, "transientBoost", 33.0f);
    setParameter (p, "residualNoise", 7.0f);
    setParameter (p, "noiseOnlyParamID", 1.0f);
    setParameter (p, "softDenoiseParamID", 1.0f);
    setParameter (p, "quality", 2.0f);
}

// Returns the raw values of all eight parameters in a fixed order, so two processors can be
// compared with one EXPECT_EQ.
std::vector<float> allRaw (QXDenoiserAudioProcessor& p)
{
    std::vector<float> v;
    for (const char* id : { "ratio", "threshold", "transientBoost", "residualNoise", "learnModeParamID",
                            "noiseOnlyParamID", "softDenoiseParamID", "quality" })
        v.push_back (rawValue (p, id));
    return v;
}
} // namespace

// getStateInformation appends to the block rather than replacing it. An unprepared processor
// writes version 700, a profile that holds no curves, and eight PARAM children at their defaults,
// such as ratio 100 and threshold 50.
TEST_F (StateTest, UnpreparedProcessorSavesVersionAndEmptyCurveList)
{
    QXDenoiserAudioProcessor p;
    juce::MemoryBlock dest;
    const char prefix[] = "abc";
    dest.append (prefix, 3);
    p.getStateInformation (dest);

    ASSERT_GT (dest.getSize(), 3u);
    EXPECT_EQ (std::memcmp (dest.getData(), prefix, 3), 0); // appended after what was there
    // Skips the three prefix bytes and parses only the tree that was appended after them.
    const auto tree = juce::ValueTree::readFromData (static_cast<const char*> (dest.getData()) + 3, dest.getSize() - 3);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "PARAMETERS");
    EXPECT_TRUE (tree.getProperty ("version").isInt());
    EXPECT_EQ ((int) tree.getProperty ("version"), 700);
    EXPECT_EQ (tree.getProperty ("noiseProfile").toString(), "4.......");
    // The count and the order of the properties are pinned, because either one changes the saved
    // bytes.
    ASSERT_EQ (tree.getNumProperties(), 2);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "version");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "noiseProfile");
    ASSERT_EQ (tree.getNumChildren(), 8);
    for (int i = 0; i < tree.getNumChildren(); ++i)
        EXPECT_EQ (tree.getChild (i).getType().toString(), "PARAM");
    const auto ratio = tree.getChildWithProperty ("id", "ratio");
    ASSERT_TRUE (ratio.isValid());
    EXPECT_EQ ((double) ratio.getProperty ("value"), 100.0);
    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "threshold").getProperty ("value"), 50.0);
}

// After learning in stereo at 44.1 kHz, the profile text has a fixed prefix and a fixed encoded
// length. Both curves decode back bit for bit to what each channel holds.
TEST_F (StateTest, LearntStereoStateHasTheExpectedSizes)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    learnNoise (p, 10);

    const auto tree = treeOf (saveState (p));
    const auto text = tree.getProperty ("noiseProfile").toString();
    ASSERT_TRUE (text.startsWith ("8212."));
    EXPECT_EQ (text.length() - 5, 10950);

    const auto curves = decodeCurves (text);
    ASSERT_EQ (curves.size(), 2u);
    EXPECT_TRUE (sameBits (curves[0], p.denoiserProcessors[0]->nativeNoiseCurve));
    EXPECT_TRUE (sameBits (curves[1], p.denoiserProcessors[1]->nativeNoiseCurve));
}

// After saving, the parameters and curves are disturbed: channel 0 gets a 7-value curve and
// channel 1 gets none. The restore must therefore overwrite all of them. The restored curves must
// reach both nativeNoiseCurve and noiseProfile, and must set newDataForDisplay.
TEST_F (StateTest, RoundTripRestoresParametersAndCurvesBitForBit)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    learnNoise (p, 10);
    setSomeParameters (p);

    const auto savedParameters = allRaw (p);
    const auto savedCurves = nativeCurves (p);
    const auto state = saveState (p);

    // Saved right after the changes: the values in the state are the new ones.
    const auto tree = treeOf (state);
    // The saved value is compared with the processor's raw value, so the parameter change has
    // already reached the tree when it is saved.
    EXPECT_EQ ((double) tree.getChildWithProperty ("id", "ratio").getProperty ("value"), (double) rawValue (p, "ratio"));

    setParameter (p, "ratio", 5.0f);
    setParameter (p, "quality", 0.0f);
    setParameter (p, "noiseOnlyParamID", 0.0f);
    p.denoiserProcessors[0]->setNativeNoiseCurve (rampCurve (7, 1.0f));
    p.denoiserProcessors[1]->setNativeNoiseCurve ({});

    restoreState (p, state);
    EXPECT_EQ (allRaw (p), savedParameters);
    const auto restored = nativeCurves (p);
    ASSERT_EQ (restored.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (sameBits (restored[c], savedCurves[c]));
        EXPECT_TRUE (sameBits (p.denoiserProcessors[c]->noiseProfile, savedCurves[c]));
    }
    EXPECT_TRUE (p.denoiserProcessors[0]->newDataForDisplay);

    // Saving again gives the same bytes.
    EXPECT_EQ (saveState (p), state);

    // A fresh instance restored from it saves the same bytes too.
    QXDenoiserAudioProcessor fresh;
    // A fresh instance is prepared before its restore, so the curves are applied directly rather
    // than left pending.
    fresh.prepareToPlay (44100.0, 512);
    restoreState (fresh, state);
    EXPECT_EQ (saveState (fresh), state);
}

// Any version other than an accepted 700 makes the restore ignore the whole state: neither the
// parameters nor the curves change. Variant 0 removes the property, and variants 1 to 9 each set
// one entry of wrongVersions.
TEST_F (StateTest, WrongOrMissingVersionChangesNothing)
{
    QXDenoiserAudioProcessor source;
    source.prepareToPlay (44100.0, 512);
    setSomeParameters (source);
    source.denoiserProcessors[0]->setNativeNoiseCurve (rampCurve (1025, 0.5f));
    auto tree = treeOf (saveState (source));

    // Numbers stored as doubles that no int holds (the conversion would not be defined) count as
    // wrong versions too.
    // Nor are an integer that a cut to 32 bits makes 700, and text that only starts with it.
    const juce::var wrongVersions[] = { 699, "seven hundred", 701.0, std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(), 1e300, -1e300,
                                        ((juce::int64) 1 << 32) + 700, "700 and then some" };
    // One more iteration than there are wrong versions, for the removal case.
    for (int variant = 0; variant < 1 + (int) std::size (wrongVersions); ++variant)
    {
        auto copy = tree.createCopy();
        if (variant == 0)
            copy.removeProperty ("version", nullptr);
        else
            copy.setProperty ("version", wrongVersions[variant - 1], nullptr);

        QXDenoiserAudioProcessor p;
        p.prepareToPlay (44100.0, 512);
        // A 3-value curve on channel 0 and none on channel 1 record what the processor held before
        // the restore, so any change by it shows.
        p.denoiserProcessors[0]->setNativeNoiseCurve (rampCurve (3, 2.0f));
        const auto before = allRaw (p);
        restoreState (p, bytesOf (copy));
        EXPECT_EQ (allRaw (p), before) << variant;
        EXPECT_EQ (p.denoiserProcessors[0]->nativeNoiseCurve, rampCurve (3, 2.0f)) << variant;
        EXPECT_TRUE (p.denoiserProcessors[1]->nativeNoiseCurve.empty()) << variant;
    }

    // "700" as text, and 700 as a double, are read as the number.
    for (const juce::var& version : { juce::var ("700"), juce::var (700.0) })
    {
        // The instance is never prepared. quality reading 2, the value from setSomeParameters,
        // shows that the parameters were applied.
        auto otherForm = tree.createCopy();
        otherForm.setProperty ("version", version, nullptr);
        QXDenoiserAudioProcessor p;
        restoreState (p, bytesOf (otherForm));
        EXPECT_EQ (rawValue (p, "quality"), 2.0f) << version.toString();
    }
}

// Without noiseProfile, only the parameters change: the learnt curves stay as they were, and
// nothing is left pending.
TEST_F (StateTest, WithoutNoiseProfileOnlyParametersAreRestored)
{
    QXDenoiserAudioProcessor source;
    setSomeParameters (source);
    auto tree = treeOf (saveState (source));
    tree.removeProperty ("noiseProfile", nullptr);

    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    learnNoise (p, 6);
    const auto learnt = nativeCurves (p);
    restoreState (p, bytesOf (tree));
    EXPECT_EQ (allRaw (p), allRaw (source));
    EXPECT_EQ (nativeCurves (p), learnt);
    EXPECT_FALSE (p.pendingNoiseCurvesValid);

    // A profile without a ".": parameters restored, nothing read; before preparation an empty
    // pending list is flagged.
    // A profile that is not text (numbers no text form is defined for among them) reads the same.
    for (const juce::var& profile : { juce::var ("garbage"), juce::var (std::numeric_limits<double>::quiet_NaN()),
                                     juce::var (-std::numeric_limits<double>::infinity()), juce::var (1e300), juce::var (12) })
    {
        tree.setProperty ("noiseProfile", profile, nullptr);
        QXDenoiserAudioProcessor unprepared;
        restoreState (unprepared, bytesOf (tree));
        EXPECT_EQ (allRaw (unprepared), allRaw (source));
        // On an unprepared instance, even an unusable profile sets a valid, empty pending list.
        EXPECT_TRUE (unprepared.pendingNoiseCurvesValid);
        EXPECT_TRUE (unprepared.pendingNoiseCurves.empty());
    }
}

// A mono instance takes the first curve of a stereo state. A stereo instance restored from a mono
// state replaces channel 0 and keeps its own curve on channel 1.
TEST_F (StateTest, StereoIntoMonoAndMonoIntoStereo)
{
    QXDenoiserAudioProcessor stereo;
    stereo.prepareToPlay (44100.0, 512);
    stereo.denoiserProcessors[0]->setNativeNoiseCurve (rampCurve (1025, 1.0f));
    stereo.denoiserProcessors[1]->setNativeNoiseCurve (rampCurve (1025, 2.0f));
    const auto stereoState = saveState (stereo);

    QXDenoiserAudioProcessor mono;
    setChannels (mono, 1);
    mono.prepareToPlay (44100.0, 512);
    restoreState (mono, stereoState);
    ASSERT_EQ (mono.denoiserProcessors.size(), 1u);
    EXPECT_EQ (mono.denoiserProcessors[0]->nativeNoiseCurve, rampCurve (1025, 1.0f));

    mono.denoiserProcessors[0]->setNativeNoiseCurve (rampCurve (1025, 3.0f));
    const auto monoState = saveState (mono);
    restoreState (stereo, monoState);
    EXPECT_EQ (stereo.denoiserProcessors[0]->nativeNoiseCurve, rampCurve (1025, 3.0f));
    EXPECT_EQ (stereo.denoiserProcessors[1]->nativeNoiseCurve, rampCurve (1025, 2.0f));
}

// Before prepareToPlay there are no channel processors, so the restored curves wait in
// pendingNoiseCurves. Preparation applies them and clears the flag but keeps the list. The
// 600-value curve stays as it is in nativeNoiseCurve, while noiseProfile pads it with zeros to
// 1025 bins. The source was prepared at 48 kHz and the target at 44.1 kHz, and the curves do not
// change because of that.
TEST_F (StateTest, RestoreBeforePreparationWaitsForIt)
{
    QXDenoiserAudioProcessor source;
    source.prepareToPlay (48000.0, 512);
    source.denoiserProcessors[0]->setNativeNoiseCurve (rampCurve (1025, 1.0f));
    source.denoiserProcessors[1]->setNativeNoiseCurve (rampCurve (600, 2.0f));
    const auto state = saveState (source);

    QXDenoiserAudioProcessor p;
    restoreState (p, state);
    ASSERT_TRUE (p.pendingNoiseCurvesValid);
    ASSERT_EQ (p.pendingNoiseCurves.size(), 2u);
    EXPECT_TRUE (p.denoiserProcessors.empty());

    p.prepareToPlay (44100.0, 512);
    EXPECT_FALSE (p.pendingNoiseCurvesValid);
    EXPECT_EQ (p.pendingNoiseCurves.size(), 2u); // kept after use
    EXPECT_EQ (p.denoiserProcessors[0]->nativeNoiseCurve, rampCurve (1025, 1.0f));
    EXPECT_EQ (p.denoiserProcessors[0]->noiseProfile, rampCurve (1025, 1.0f));
    EXPECT_EQ (p.denoiserProcessors[1]->nativeNoiseCurve, rampCurve (600, 2.0f));
    auto padded = rampCurve (600, 2.0f);
    padded.resize (1025, 0.0f);
    EXPECT_EQ (p.denoiserProcessors[1]->noiseProfile, padded);

    // A second preparation with the same channel count does not apply them again.
    p.denoiserProcessors[0]->setNativeNoiseCurve (rampCurve (5, 9.0f));
    // Preparing again with the same channel count keeps the 5-value curve set in between, so the
    // pending curves are applied only once.
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.denoiserProcessors[0]->nativeNoiseCurve, rampCurve (5, 9.0f));
}

namespace
{
// The curves a state's "noiseProfile" holds.
std::vector<std::vector<float>> profileOf (const juce::MemoryBlock& state)
{
    // Decodes the curves held in a saved state's noiseProfile property.
    return decodeCurves (treeOf (state).getProperty ("noiseProfile").toString());
}

// Equal only when the curve counts match and every pair of curves matches bit for bit.
bool sameProfile (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (! sameBits (a[i], b[i]))
            return false;
    return true;
}

// Builds failure text such as "2 curves: 1025 600", which gives the length of each curve.
std::string describeProfile (const std::vector<std::vector<float>>& profile)
{
    std::string text = std::to_string (profile.size()) + " curves:";
    for (const auto& curve : profile)
        text += " " + std::to_string (curve.size());
    return text;
}

// A state saved by an instance prepared with these channels and rate whose channels hold the
// given curves.
juce::MemoryBlock stateHolding (const std::vector<std::vector<float>>& curves, double rate)
{
    QXDenoiserAudioProcessor source;
    // The channel count follows the number of curves, so curves[c] lands on channel c.
    setChannels (source, (int) curves.size());
    source.prepareToPlay (rate, 512);
    for (size_t c = 0; c < curves.size(); ++c)
        source.denoiserProcessors[c]->setNativeNoiseCurve (curves[c]);
    return saveState (source);
}

// The state loads back into a fresh instance prepared with as many channels as it has curves as
// exactly the profile it holds.
void expectLoadsBackAs (const juce::MemoryBlock& state, const std::vector<std::vector<float>>& profile, const std::string& what)
{
    // An empty profile gives no channel count to prepare a reader with, so it is skipped.
    if (profile.empty())
        return;
    QXDenoiserAudioProcessor reader;
    setChannels (reader, (int) profile.size());
    // The reader uses 48 kHz whatever rate the state was saved at. The curves must still load back
    // unchanged.
    reader.prepareToPlay (48000.0, 512);
    restoreState (reader, state);
    EXPECT_TRUE (sameProfile (nativeCurves (reader), profile)) << what << ": loaded back as " << describeProfile (nativeCurves (reader));
}
} // namespace

// What a save holds is the profile the plug-in holds at that moment, whether the curves have
// reached the engine yet or still wait for a preparation, through changes of rate and channels.
TEST_F (StateTest, SavedProfileIsTheOneTheProcessorHolds)
{
    // a and b are 1025 values long, m is 2049 and own is 600, so lengths and scales tell the
    // curves apart in failure output.
    const auto a = rampCurve (1025, 1.0f), b = rampCurve (1025, 2.0f), m = rampCurve (2049, 3.0f), own = rampCurve (600, 4.0f);
    const auto stereo = stateHolding ({ a, b }, 44100.0);
    const auto mono = stateHolding ({ m }, 96000.0);
    using Steps = std::function<void (QXDenoiserAudioProcessor&)>;

    // what labels the case, steps act on a fresh processor, and expected is the profile its next
    // save must hold.
    struct Case
    {
        const char* what;
        Steps steps;
        std::vector<std::vector<float>> expected;
    };
    // An expected entry of {} means that channel is saved with an empty curve.
    const std::vector<Case> cases = {
        { "stereo state into an unprepared instance", [&] (auto& p) { restoreState (p, stereo); }, { a, b } },
        { "mono state into an unprepared instance", [&] (auto& p) { restoreState (p, mono); }, { m } },
        { "restored, saved and restored again, unprepared",
          [&] (auto& p) { restoreState (p, stereo); restoreState (p, saveState (p)); }, { a, b } },
        { "unprepared, saved twice", [&] (auto& p) { restoreState (p, stereo); saveState (p); }, { a, b } },
        { "into an unprepared instance, then prepared",
          [&] (auto& p) { restoreState (p, stereo); p.prepareToPlay (44100.0, 512); }, { a, b } },
        { "into an unprepared instance, then prepared at 96 kHz",
          [&] (auto& p) { restoreState (p, stereo); p.prepareToPlay (96000.0, 512); }, { a, b } },
        { "restored, prepared, prepared again at another rate",
          [&] (auto& p) { p.prepareToPlay (44100.0, 512); restoreState (p, stereo); p.prepareToPlay (88200.0, 512); }, { a, b } },
        { "2 channels into 1, unprepared, then prepared",
          [&] (auto& p) { setChannels (p, 1); restoreState (p, stereo); p.prepareToPlay (44100.0, 512); }, { a } },
        { "2 channels into 1, unprepared, prepared in mono and then in stereo",
          [&] (auto& p) {
              // Mono preparation applies only a. Switching back to stereo adds a channel with no
              // curve rather than bringing b back.
              setChannels (p, 1);
              restoreState (p, stereo);
              p.prepareToPlay (44100.0, 512);
              setChannels (p, 2);
              p.prepareToPlay (44100.0, 512);
          },
          { a, {} } },
        { "1 channel into 2, unprepared, then prepared",
          [&] (auto& p) { restoreState (p, mono); p.prepareToPlay (48000.0, 512); }, { m, {} } },
        { "2 channels into a prepared 1",
          [&] (auto& p) { setChannels (p, 1); p.prepareToPlay (44100.0, 512); restoreState (p, stereo); }, { a } },
        { "1 channel into a prepared 2 whose second channel has a curve",
          [&] (auto& p) {
              // Channel 1 gets its own curve first. The mono restore replaces only channel 0, so
              // own is saved next to m.
              p.prepareToPlay (44100.0, 512);
              p.denoiserProcessors[1]->setNativeNoiseCurve (own);
              restoreState (p, mono);
          },
          { m, own } },
    };

    // Each case runs on a fresh processor. Its save is checked three ways: the decoded profile, a
    // second save with identical bytes, and a reload into a new reader.
    for (const auto& c : cases)
    {
        QXDenoiserAudioProcessor p;
        c.steps (p);
        const auto saved = saveState (p);
        const auto profile = profileOf (saved);
        EXPECT_TRUE (sameProfile (profile, c.expected)) << c.what << ": saved " << describeProfile (profile);
        // Saving does not change what is held: a second save gives the same bytes.
        EXPECT_EQ (saveState (p), saved) << c.what;
        expectLoadsBackAs (saved, c.expected, c.what);
    }
}

// A preparation with another channel count or rate keeps the curve of every channel that remains,
// bit for bit; a channel that is new starts without one (as a restore leaves a channel it has no
// curve for); back in the first layout, the kept curves are still there.
TEST_F (StateTest, RepreparationKeepsTheCurvesOfTheChannelsThatRemain)
{
    struct Layout
    {
        int channels;
        double rate;
    };
    struct Case
    {
        const char* what;
        Layout from, to;
    };
    const Case cases[] = {
        { "stereo to mono", { 2, 44100.0 }, { 1, 44100.0 } },
        { "mono to stereo", { 1, 48000.0 }, { 2, 48000.0 } },
        { "stereo at a new rate", { 2, 44100.0 }, { 2, 96000.0 } },
        { "mono at a new rate", { 1, 96000.0 }, { 1, 48000.0 } },
        { "stereo to mono at a new rate", { 2, 48000.0 }, { 1, 96000.0 } },
        { "mono to stereo at a new rate", { 1, 88200.0 }, { 2, 44100.0 } },
    };

    // Learns noise in the first layout, then prepares in the second layout and back again. At each
    // step it checks the held curves, the zero-padded noiseProfile, the saved profile and a
    // reload.
    for (const auto& c : cases)
    {
        QXDenoiserAudioProcessor p;
        setChannels (p, c.from.channels);
        p.prepareToPlay (c.from.rate, 512);
        learnNoise (p, 10);
        const auto learnt = nativeCurves (p);
        ASSERT_EQ ((int) learnt.size(), c.from.channels) << c.what;

        // The curves the processor should hold in a layout: the learnt ones of the channels that
        // remained all along, none for a channel that was missing at some point.
        auto expectedIn = [&] (int channels, int fewest) {
            std::vector<std::vector<float>> expected;
            for (int ch = 0; ch < channels; ++ch)
                expected.push_back (ch < fewest ? learnt[(size_t) ch] : std::vector<float>());
            return expected;
        };
        // Only channels below the smaller channel count existed in both layouts. For example,
        // stereo to mono gives fewest = 1, so channel 1 is expected empty on the way back to
        // stereo.
        const int fewest = std::min (c.from.channels, c.to.channels);

        for (const auto& [layout, what] : { std::pair { c.to, "there" }, std::pair { c.from, "and back" } })
        {
            setChannels (p, layout.channels);
            p.prepareToPlay (layout.rate, 512);
            const auto expected = expectedIn (layout.channels, fewest);
            // The noiseProfile length for this rate is half the FFT size plus one. For example, an
            // FFT size of 2048 gives 1025.
            const auto bins = (size_t) (QXDenoiserAudioProcessor::fftSizeForSampleRate (layout.rate) / 2 + 1);

            ASSERT_EQ ((int) p.denoiserProcessors.size(), layout.channels) << c.what << " " << what;
            EXPECT_TRUE (sameProfile (nativeCurves (p), expected)) << c.what << " " << what << ": holds " << describeProfile (nativeCurves (p));
            for (size_t ch = 0; ch < expected.size(); ++ch)
            {
                // noiseProfile is the held curve cut or zero-padded to bins, so an empty curve
                // becomes all zeros.
                auto fitted = expected[ch];
                fitted.resize (bins, 0.0f);
                EXPECT_TRUE (sameBits (p.denoiserProcessors[ch]->noiseProfile, fitted)) << c.what << " " << what << " channel " << ch;
            }

            const auto saved = saveState (p);
            EXPECT_TRUE (sameProfile (profileOf (saved), expected)) << c.what << " " << what << ": saved " << describeProfile (profileOf (saved));
            expectLoadsBackAs (saved, expected, std::string (c.what) + " " + what);
        }
    }
}

// A 1025-value curve learnt at 48 kHz keeps its length as nativeNoiseCurve when restored at 96
// kHz. noiseProfile holds the same values followed by zeros, up to 2049 bins.
TEST_F (StateTest, CurveFrom48kRestoredAt96kKeepsItsLength)
{
    QXDenoiserAudioProcessor source;
    setChannels (source, 1);
    source.prepareToPlay (48000.0, 512);
    learnNoise (source, 8);
    const auto learnt = source.denoiserProcessors[0]->nativeNoiseCurve;
    ASSERT_EQ (learnt.size(), 1025u);

    QXDenoiserAudioProcessor p;
    setChannels (p, 1);
    p.prepareToPlay (96000.0, 512);
    restoreState (p, saveState (source));
    EXPECT_TRUE (sameBits (p.denoiserProcessors[0]->nativeNoiseCurve, learnt));
    ASSERT_EQ (p.denoiserProcessors[0]->noiseProfile.size(), 2049u);
    auto expected = learnt;
    expected.resize (2049, 0.0f);
    EXPECT_TRUE (sameBits (p.denoiserProcessors[0]->noiseProfile, expected));
    EXPECT_EQ (p.getLatencySamples(), 6144);
}

// A profile block whose curve length is negative restores as an empty curve. That curve replaces
// the one held before and leaves a noiseProfile of 1025 zeros.
TEST_F (StateTest, NegativeCurveLengthGivesAnEmptyCurve)
{
    QXDenoiserAudioProcessor source;
    auto tree = treeOf (saveState (source));
    tree.setProperty ("noiseProfile",
                      SavedState::encodeBlockAsText (blockOfBytes ({ 1, 0, 0, 0, 0xfb, 0xff, 0xff, 0xff })),
                      nullptr);

    QXDenoiserAudioProcessor p;
    setChannels (p, 1);
    p.prepareToPlay (44100.0, 512);
    p.denoiserProcessors[0]->setNativeNoiseCurve (rampCurve (1025, 1.0f));
    restoreState (p, bytesOf (tree));
    EXPECT_TRUE (p.denoiserProcessors[0]->nativeNoiseCurve.empty());
    EXPECT_EQ (p.denoiserProcessors[0]->noiseProfile, std::vector<float> (1025, 0.0f));
}

// Foreign trees, a tree without a version, and truncations of a good state all leave the
// parameters and curves untouched.
TEST_F (StateTest, ForeignTreesAndBytesChangeNothing)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    setSomeParameters (p);
    p.denoiserProcessors[0]->setNativeNoiseCurve (rampCurve (4, 1.0f));
    const auto before = allRaw (p);
    const auto good = saveState (p);

    std::vector<juce::MemoryBlock> inputs;
    inputs.push_back (blockOfBytes ({ 0 }));
    inputs.push_back (blockOfBytes ({ 'X', 0 }));
    inputs.push_back (blockOfBytes ({ 'X', 0, 0, 0 })); // a valid tree without "version"
    // Truncations of a good state.
    for (size_t n : { (size_t) 1, (size_t) 10, good.getSize() / 2, good.getSize() - 1 })
        inputs.emplace_back (good.getData(), n);

    for (const auto& bytes : inputs)
    {
        restoreState (p, bytes);
        EXPECT_EQ (allRaw (p), before);
        EXPECT_EQ (p.denoiserProcessors[0]->nativeNoiseCurve, rampCurve (4, 1.0f));
    }

    // A null pointer, a zero size and a negative size are refused the same way.
    p.setStateInformation (nullptr, 10);
    p.setStateInformation (good.getData(), 0);
    p.setStateInformation (good.getData(), -3);
    EXPECT_EQ (allRaw (p), before);
}

// isReadableValueTree refuses counts and lengths that the remaining bytes could not hold, as well
// as malformed headers. Every refused input is also passed to setStateInformation.
TEST_F (StateTest, ValueTreeCheckRefusesCountsTheBytesCannotHold)
{
    using P = SavedState;

    QXDenoiserAudioProcessor p;
    const auto good = saveState (p);
    EXPECT_TRUE (P::isReadableValueTree (good.getData(), good.getSize()));

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const std::vector<Case> cases = {
        { "huge child count", blockOfBytes ({ 'T', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f }) },
        { "huge property count", blockOfBytes ({ 'T', 0, 4, 0xff, 0xff, 0xff, 0x7f, 0 }) },
        { "negative property count", blockOfBytes ({ 'T', 0, 0x81, 5, 0 }) },
        { "binary of 2 GB", blockOfBytes ({ 'T', 0, 1, 1, 'p', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8, 0 }) },
        { "array of 2 G elements", blockOfBytes ({ 'T', 0, 1, 1, 'p', 0, 1, 2, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 }) },
        { "text longer than the bytes", blockOfBytes ({ 'T', 0, 1, 1, 'p', 0, 1, 100, 5, 'a', 0, 0 }) },
        { "unterminated type", blockOfBytes ({ 'T', 'T', 'T' }) },
        { "size byte over 4", blockOfBytes ({ 'T', 0, 0x05, 1, 1, 1, 1, 1 }) },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (P::isReadableValueTree (c.bytes.getData(), c.bytes.getSize())) << c.what;
        p.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
    }

    // Deep nesting: each level one child.
    juce::MemoryBlock deep;
    // 100000 nested levels, each with one child. The check refuses this input, and after it is
    // offered to the processor, ratio is still at its default of 100.
    for (int i = 0; i < 100000; ++i)
    {
        const uint8_t level[] = { 'T', 0, 0, 1, 1 };
        deep.append (level, sizeof (level));
    }
    EXPECT_FALSE (P::isReadableValueTree (deep.getData(), deep.getSize()));
    p.setStateInformation (deep.getData(), (int) deep.getSize());
    EXPECT_EQ (rawValue (p, "ratio"), 100.0f);
}

// 2000 seeded trials alternate between two kinds of input. One is random bytes up to 2000 long.
// The other is the good state with one to eight bits flipped. Whatever is read, both channels must
// keep a 1025-bin noiseProfile.
TEST_F (StateTest, RandomAndMutatedBytesAreHandled)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    learnNoise (p, 6);
    const auto good = saveState (p);

    juce::Random random (1234);
    for (int trial = 0; trial < 2000; ++trial)
    {
        juce::MemoryBlock bytes;
        if (trial % 2 == 0)
        {
            bytes.setSize ((size_t) random.nextInt (2000));
            random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        }
        else
        {
            bytes = good;
            auto* b = static_cast<uint8_t*> (bytes.getData());
            // 1 + nextInt(8) gives 1 to 8 flips, and each flip toggles one random bit of one
            // random byte.
            for (int flips = 1 + random.nextInt (8); --flips >= 0;)
                b[random.nextInt ((int) bytes.getSize())] ^= (uint8_t) (1u << random.nextInt (8));
        }
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());
        ASSERT_EQ (p.denoiserProcessors.size(), 2u);
        for (const auto* d : p.denoiserProcessors)
            ASSERT_EQ (d->noiseProfile.size(), 1025u);
    }

    // Hostile noise-profile texts inside an otherwise good state.
    auto tree = treeOf (good);
    // Profile texts with overflowing or negative leading numbers, short or malformed blocks, and a
    // 100000-character string, placed inside an otherwise good state. None of them may change the
    // noiseProfile length.
    const std::vector<juce::String> texts = {
        "2147483647.", "-1.", "99999999999999999999.", "8212.", "8.////////////", "4.",
        "12.A....D........", "1000000000.zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", juce::String::repeatedString ("+", 100000),
    };
    for (const auto& text : texts)
    {
        auto copy = tree.createCopy();
        copy.setProperty ("noiseProfile", text, nullptr);
        restoreState (p, bytesOf (copy));
        for (const auto* d : p.denoiserProcessors)
            ASSERT_EQ (d->noiseProfile.size(), 1025u) << text;
    }
}
