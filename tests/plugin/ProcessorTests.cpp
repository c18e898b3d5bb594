/*
 * Tests of QXDenoiserAudioProcessor, each run under a JUCE GUI initialiser. They check the
 * parameter set, the fixed answers, the accepted bus layouts, the FFT size and overlap derived
 * from rate and quality, and how prepareToPlay builds per-channel chains of overlap-add, denoiser,
 * transient shaper and bypass delay. Block-driven tests then check when quality, soft denoise and
 * learn mode reach the engines, how a latency recorded in the callback is reported later from the
 * message thread, and that bypass is the delayed input. The last tests check that restored states
 * and repeated preparations match what the host wrote and what a fresh instance renders, bit for
 * bit.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace qxtest;

namespace juce
{
// The platform message loop step that MessageManager's own dispatch loop uses (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Each fixture owns one initialiser, so JUCE's message manager exists for the whole test body and
// is shut down after it.
struct ScopedJuce
{
    juce::ScopedJuceInitialiser_GUI init;
};

class ProcessorTest : public ::testing::Test
{
protected:
    ScopedJuce juce;
};

struct ParameterRow
{
    const char* id;
    const char* name;
    float defaultValue;
};

// Expected parameters in getParameters() order: four percentages, three switches, then the quality
// choice, whose default index is 0.
const ParameterRow parameterTable[] = {
    { "ratio", "Ratio", 100.0f },
    { "threshold", "Threshold", 50.0f },
    { "transientBoost", "Transient Boost", 0.0f },
    { "residualNoise", "Residual Noise", 0.0f },
    { "learnModeParamID", "Learn Mode", 0.0f },
    { "noiseOnlyParamID", "Noise Only", 0.0f },
    { "softDenoiseParamID", "Soft Denoise", 0.0f },
    { "quality", "Quality", 0.0f },
};
} // namespace

TEST_F (ProcessorTest, ParametersInOrderWithDefaultsRangesAndVersionHint)
{
    QXDenoiserAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto& row = parameterTable[i];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr) << row.id;
        EXPECT_EQ (ranged->getParameterID(), juce::String (row.id));
        EXPECT_EQ (ranged->getName (100), juce::String (row.name));
        EXPECT_EQ (ranged->getVersionHint(), 700) << row.id;
        EXPECT_EQ (rawValue (p, row.id), row.defaultValue) << row.id;
        EXPECT_EQ (ranged->getLabel(), juce::String()) << row.id;

        // Indices 0 to 3 are percentages on 0..100 with a 0.01 step and a linear skew.
        if (i < 4)
        {
            auto* f = dynamic_cast<juce::AudioParameterFloat*> (ranged);
            ASSERT_NE (f, nullptr) << row.id;
            EXPECT_EQ (f->range.start, 0.0f);
            EXPECT_EQ (f->range.end, 100.0f);
            EXPECT_FLOAT_EQ (f->range.interval, 0.01f);
            EXPECT_EQ (f->range.skew, 1.0f);
        }
        else if (i < 7)
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr) << row.id;
        }
    }

    // Quality has four named steps, and its default is the first.
    auto* quality = dynamic_cast<juce::AudioParameterChoice*> (params[7]);
    ASSERT_NE (quality, nullptr);
    EXPECT_EQ (quality->choices, (juce::StringArray { "1 - Fast", "2", "3", "4 - Best" }));
    EXPECT_EQ (quality->getIndex(), 0);
    EXPECT_EQ (p.parameters.state.getType().toString(), "PARAMETERS");
}

TEST_F (ProcessorTest, FixedAnswersAndBuses)
{
    QXDenoiserAudioProcessor p;
    EXPECT_EQ (p.getName(), "QX_Denoiser");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    // There is a single program: a request for program 5 is ignored, every index reads an empty
    // name, and renaming changes nothing.
    p.setCurrentProgram (5);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    for (int index : { -1, 0, 3, 1000 })
        EXPECT_EQ (p.getProgramName (index), juce::String());
    p.changeProgramName (0, "x");
    EXPECT_EQ (p.getProgramName (0), juce::String());

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabled());

    // Before any preparation no engine sets exist, the rate is 0 and computeLatency gives 0.
    EXPECT_TRUE (p.overlapAdds.empty());
    EXPECT_TRUE (p.delays.empty());
    EXPECT_EQ (p.currentSampleRate, 0.0);
    EXPECT_EQ (p.computeLatency(), 0);
}

TEST_F (ProcessorTest, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    QXDenoiserAudioProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        std::vector<Set> ins, outs;
        bool accepted;
    };
    // Only matching mono or matching stereo pairs pass. A missing or disabled bus, a mono/stereo
    // mix, 5.1, quad, LCR and two discrete channels are all refused, so stereo is matched by set
    // and not by channel count.
    const std::vector<Case> cases = {
        { { Set::mono() }, { Set::mono() }, true },
        { { Set::stereo() }, { Set::stereo() }, true },
        { { Set::mono() }, { Set::stereo() }, false },
        { { Set::stereo() }, { Set::mono() }, false },
        { { Set::stereo() }, {}, false },
        { {}, { Set::stereo() }, false },
        { { Set::disabled() }, { Set::stereo() }, false },
        { { Set::create5point1() }, { Set::create5point1() }, false },
        { { Set::quadraphonic() }, { Set::quadraphonic() }, false },
        { { Set::createLCR() }, { Set::createLCR() }, false },
        { { Set::discreteChannels (2) }, { Set::discreteChannels (2) }, false },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (const auto& s : cases[i].ins)
            layout.inputBuses.add (s);
        for (const auto& s : cases[i].outs)
            layout.outputBuses.add (s);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), cases[i].accepted) << "case " << i;
    }
}

TEST_F (ProcessorTest, FftSizeIsNearestPowerOfTwoWithTiesUp)
{
    // The cases fit x = rate / 23 truncated, rounded to the nearest power of two: 8832 gives 384,
    // exactly midway between 256 and 512, which goes up; 8831 gives 383, which is nearer 256.
    const std::vector<std::pair<double, int>> cases = {
        { 11025.0, 512 }, { 8832.0, 512 } /* x = 384, a tie */, { 8831.0, 256 } /* x = 383 */,
        { 22050.0, 1024 }, { 32000.0, 1024 }, { 44100.0, 2048 }, { 48000.0, 2048 },
        { 88200.0, 4096 }, { 96000.0, 4096 }, { 176400.0, 8192 }, { 192000.0, 8192 },
    };
    for (const auto& [rate, size] : cases)
        EXPECT_EQ (QXDenoiserAudioProcessor::fftSizeForSampleRate (rate), size) << rate;

    QXDenoiserAudioProcessor p;
    // Quality indices 0 to 3 map to overlaps 4, 8, 16 and 32.
    const int expected[] = { 4, 8, 16, 32 };
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ (p.qualityToOverlap (q), expected[q]);
    // Any index outside 0..3 falls back to overlap 4.
    for (int q : { -1, 4, 100 })
        EXPECT_EQ (p.qualityToOverlap (q), 4);
}

TEST_F (ProcessorTest, ListenerCalledOncePerNewRateWithBins)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (22050.0, 512); // empty slot: nothing to call

    std::vector<std::pair<double, int>> calls;
    p.setSampleRateChangeListener ([&] (double rate, int bins) { calls.emplace_back (rate, bins); });
    // The listener fires only when the rate differs from the one last prepared. 44100 is new after
    // 22050, the same rate at block size 256 is not, and the repeated 48000 is not. Bins are
    // fftSize / 2 + 1, e.g. 2048 gives 1025.
    p.prepareToPlay (44100.0, 512);
    p.prepareToPlay (44100.0, 256);
    p.prepareToPlay (96000.0, 512);
    p.prepareToPlay (48000.0, 512);
    p.prepareToPlay (48000.0, 512);

    const std::vector<std::pair<double, int>> expected = { { 44100.0, 1025 }, { 96000.0, 2049 }, { 48000.0, 1025 } };
    EXPECT_EQ (calls, expected);

    // An empty function clears the slot; preparing still updates currentSampleRate.
    p.setSampleRateChangeListener ({});
    p.prepareToPlay (192000.0, 512);
    EXPECT_EQ (calls.size(), 3u);
    EXPECT_EQ (p.currentSampleRate, 192000.0);
}

TEST_F (ProcessorTest, PreparationBuildsOneChainPerChannel)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    ASSERT_EQ (p.overlapAdds.size(), 2u);
    ASSERT_EQ (p.denoiserProcessors.size(), 2u);
    ASSERT_EQ (p.transientShaperProcessors.size(), 2u);
    ASSERT_EQ (p.delays.size(), 2u);

    for (size_t c = 0; c < 2; ++c)
    {
        // Each channel's overlap-add runs its denoiser and then its transient shaper. At 44.1 kHz
        // and quality index 0 that is FFT 2048, overlap 4, 1025 bins and a bypass delay of 3072,
        // i.e. 2048 plus two hops of 512.
        const auto* o = p.overlapAdds[c];
        ASSERT_EQ (o->processors.size(), 2u);
        EXPECT_EQ (o->processors[0], p.denoiserProcessors[c]);
        EXPECT_EQ (o->processors[1], p.transientShaperProcessors[c]);
        EXPECT_EQ (o->fftSize, 2048);
        EXPECT_EQ (o->overlap, 4);
        EXPECT_EQ (p.denoiserProcessors[c]->fftSize, 2048);
        EXPECT_EQ (p.denoiserProcessors[c]->overlap, 4);
        EXPECT_EQ (p.denoiserProcessors[c]->noiseProfile.size(), 1025u);
        EXPECT_EQ (p.transientShaperProcessors[c]->sampleRate, 44100.0f);
        EXPECT_EQ (p.delays[c]->getDelay(), 3072.0f);
    }
}

TEST_F (ProcessorTest, SameChannelCountKeepsLearntProfileOtherCountRebuilds)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    learnNoise (p, 20);

    const auto learnt = nativeCurves (p);
    ASSERT_EQ (learnt.size(), 2u);
    ASSERT_EQ (learnt[0].size(), 1025u);
    // The pointer tells a kept denoiser from a rebuilt one.
    const auto* before = p.denoiserProcessors[0];

    // Releasing and preparing again with the same channel count keeps the same denoiser object, so
    // its learnt curve and its working profile survive bit for bit.
    p.releaseResources();
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (p.denoiserProcessors[0], before);
    EXPECT_TRUE (sameBits (nativeCurves (p)[0], learnt[0]));
    EXPECT_TRUE (sameBits (p.denoiserProcessors[0]->noiseProfile, learnt[0]));

    // Another channel count rebuilds the sets; the channel that remains keeps its curve.
    setChannels (p, 1);
    p.prepareToPlay (44100.0, 512);
    ASSERT_EQ (p.denoiserProcessors.size(), 1u);
    ASSERT_EQ (p.delays.size(), 1u);
    EXPECT_TRUE (sameBits (p.denoiserProcessors[0]->nativeNoiseCurve, learnt[0]));
    EXPECT_TRUE (sameBits (p.denoiserProcessors[0]->noiseProfile, learnt[0]));
}

TEST_F (ProcessorTest, LatencyTable)
{
    struct Row
    {
        double rates[2];
        int latency[4][2]; // quality index, soft off / on
    };
    // Each row pairs two rates that share an FFT size. The latency is fftSize plus 2 hops with
    // soft denoise off, or 3 hops with it on, where a hop is fftSize / overlap. At 44.1 kHz and
    // quality index 2: 2048 + 2 × 128 = 2304, or 2432 with soft on.
    const Row rows[] = {
        { { 22050.0, 32000.0 }, { { 1536, 1792 }, { 1280, 1408 }, { 1152, 1216 }, { 1088, 1120 } } },
        { { 44100.0, 48000.0 }, { { 3072, 3584 }, { 2560, 2816 }, { 2304, 2432 }, { 2176, 2240 } } },
        { { 88200.0, 96000.0 }, { { 6144, 7168 }, { 5120, 5632 }, { 4608, 4864 }, { 4352, 4480 } } },
        { { 176400.0, 192000.0 }, { { 12288, 14336 }, { 10240, 11264 }, { 9216, 9728 }, { 8704, 8960 } } },
    };

    for (const auto& row : rows)
        for (double rate : row.rates)
            for (int q = 0; q < 4; ++q)
                for (int soft = 0; soft < 2; ++soft)
                {
                    QXDenoiserAudioProcessor p;
                    setChannels (p, 1);
                    // Parameters set before preparation are read by prepareToPlay itself, so the
                    // reported latency, computeLatency and the bypass delay agree at once, with no
                    // block run.
                    setParameter (p, "quality", (float) q);
                    setParameter (p, "softDenoiseParamID", (float) soft);
                    p.prepareToPlay (rate, 512);
                    const int expected = row.latency[q][soft];
                    EXPECT_EQ (p.getLatencySamples(), expected) << rate << " q" << q << " soft" << soft;
                    EXPECT_EQ (p.computeLatency(), expected);
                    EXPECT_EQ (p.delays[0]->getDelay(), (float) expected);
                }
}

TEST_F (ProcessorTest, QualityChangeMidStreamRestartsAndReportsNewLatency)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    ASSERT_EQ (p.getLatencySamples(), 3072);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (3);
    fillNoise (buffer, random, 0.1f);
    p.processBlock (buffer, midi);
    p.reportLatencyChange(); // the message thread tells the host
    EXPECT_EQ (p.getLatencySamples(), 3072);

    // Quality index 3 gives overlap 32 on every chain, so 2048 + 2 × 64 = 2176, and each bypass
    // delay follows.
    setParameter (p, "quality", 3.0f);
    fillNoise (buffer, random, 0.1f);
    p.processBlock (buffer, midi);
    p.reportLatencyChange(); // the message thread tells the host
    EXPECT_EQ (p.getLatencySamples(), 2176);
    EXPECT_EQ (p.lastQualityIndex, 3);
    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ (p.overlapAdds[c]->overlap, 32);
        EXPECT_EQ (p.denoiserProcessors[c]->overlap, 32);
        EXPECT_EQ (p.delays[c]->getDelay(), 2176.0f);
    }

    // Soft denoise changes only the report: fftSize + 3 hops of the current overlap.
    setParameter (p, "softDenoiseParamID", 1.0f);
    p.processBlock (buffer, midi);
    p.reportLatencyChange(); // the message thread tells the host
    EXPECT_EQ (p.getLatencySamples(), 2240);
    EXPECT_TRUE (p.lastSoftDenoise);
    EXPECT_EQ (p.overlapAdds[0]->overlap, 32);

    // Back to overlap 4 with soft still on: 2048 + 3 × 512 = 3584.
    setParameter (p, "quality", 0.0f);
    p.processBlock (buffer, midi);
    p.reportLatencyChange(); // the message thread tells the host
    EXPECT_EQ (p.getLatencySamples(), 3584);
    EXPECT_EQ (p.delays[1]->getDelay(), 3584.0f);
}

// The order of the settings in the audio callback: the engine is given Learn Mode before it is
// reconfigured for a new quality, so learning switched on in the same block as a change of
// quality starts from the stored curve (the reconfiguration fits the working profile to it
// again), while learning switched on alone starts from an empty profile. With silence in, every
// learnt frame takes the profile 1 % of the way towards zero: the curve after the blocks is the
// stored one times 0.99 per learnt frame, or all zeros had learning started empty.
TEST_F (ProcessorTest, LearningSwitchedOnWithAQualityChangeStartsFromTheStoredCurve)
{
    for (const bool withQualityChange : { true, false })
    {
        SCOPED_TRACE (withQualityChange ? "with a change of quality" : "alone");
        QXDenoiserAudioProcessor p;
        p.prepareToPlay (44100.0, 512);
        learnNoise (p, 20);
        const auto stored = nativeCurves (p);
        ASSERT_EQ (stored.size(), 2u);

        // Silence first, until the frames in flight hold nothing else (learning off).
        juce::AudioBuffer<float> silence (2, 512);
        juce::MidiBuffer midi;
        const auto runSilence = [&] (int blocks) {
            for (int b = 0; b < blocks; ++b)
            {
                silence.clear();
                p.processBlock (silence, midi);
            }
        };
        runSilence (8);
        ASSERT_EQ (nativeCurves (p), stored);

        if (withQualityChange)
            setParameter (p, "quality", 3.0f);
        // Quality and learning are both set before the next block, so both reach the engine in the
        // same callback, which is where their order matters.
        setParameter (p, "learnModeParamID", 1.0f);
        runSilence (8);
        // Overlap 32 shows the change of quality was applied during these blocks.
        ASSERT_EQ (p.denoiserProcessors[0]->overlap, withQualityChange ? 32 : 4);

        for (size_t c = 0; c < 2; ++c)
        {
            SCOPED_TRACE (c);
            const auto& curve = p.denoiserProcessors[c]->nativeNoiseCurve;
            ASSERT_EQ (curve.size(), stored[c].size());
            // While learning, the working profile and the stored curve are the same bits.
            EXPECT_TRUE (sameBits (p.denoiserProcessors[c]->noiseProfile, curve));

            if (! withQualityChange)
            {
                EXPECT_EQ (curve, std::vector<float> (curve.size(), 0.0f));
                continue;
            }

            // One factor for every bin, a whole number of learnt frames' 0.99.
            const size_t peak = (size_t) (std::max_element (stored[c].begin(), stored[c].end()) - stored[c].begin());
            ASSERT_GT (stored[c][peak], 0.0f);
            const double factor = (double) curve[peak] / (double) stored[c][peak];
            ASSERT_GT (factor, 0.0) << "learning started from an empty profile, not from the stored curve";
            // frames = log(factor) / log(0.99). For example, a factor of 0.99^10 ≈ 0.904 gives 10;
            // a result that is not a whole number means the scaling was not a run of 1 % steps.
            const double frames = std::log (factor) / std::log (0.99);
            EXPECT_GE (frames, 8.0) << "factor " << factor;
            EXPECT_NEAR (frames, std::round (frames), 0.01) << "factor " << factor;
            for (size_t k = 0; k < curve.size(); ++k)
                ASSERT_NEAR ((double) curve[k], factor * (double) stored[c][k], 1e-5 * (double) stored[c][k]) << "bin " << k;
        }
    }
}

TEST_F (ProcessorTest, SoftDenoiseChangeDoesNotRestartTheEngine)
{
    QXDenoiserAudioProcessor p;
    setChannels (p, 1);
    p.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (1, 512);
    juce::MidiBuffer midi;
    juce::Random random (9);
    // Eight blocks of noise leave both the queue and the input buffer of the overlap-add holding
    // data to compare against.
    for (int b = 0; b < 8; ++b)
    {
        fillNoise (buffer, random, 0.1f);
        p.processBlock (buffer, midi);
    }
    const auto queued = p.overlapAdds[0]->getNumQueued();
    const auto buffered = p.overlapAdds[0]->inputBuffer.getNumAvailable();

    setParameter (p, "softDenoiseParamID", 1.0f);
    fillNoise (buffer, random, 0.1f);
    p.processBlock (buffer, midi);
    p.reportLatencyChange(); // the message thread tells the host
    // Soft denoise at overlap 4: 2048 + 3 × 512 = 3584.
    EXPECT_EQ (p.getLatencySamples(), 3584);
    // A restart would have dropped the buffered input: the stream simply went on by one block.
    EXPECT_EQ (p.overlapAdds[0]->getNumQueued(), queued);
    EXPECT_EQ (p.overlapAdds[0]->inputBuffer.getNumAvailable(), buffered);
}

TEST_F (ProcessorTest, BypassIsInputDelayedByLatency)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    const int latency = p.getLatencySamples();
    ASSERT_EQ (latency, 3072);

    const int total = 512 * 16;
    std::vector<float> input ((size_t) total);
    // A ramp from 1e-4 makes every sample distinct, so a shift by any other amount fails. The
    // second channel is the negation, which catches crossed channels.
    for (int i = 0; i < total; ++i)
        input[(size_t) i] = (float) (i + 1) * 1.0e-4f;

    std::vector<float> output[2];
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < total / 512; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, input[(size_t) (b * 512 + i)] * (c == 0 ? 1.0f : -1.0f));
        p.processBlockBypassed (buffer, midi);
        for (int c = 0; c < 2; ++c)
            output[c].insert (output[c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 512);
    }

    for (int i = 0; i < total; ++i)
    {
        // The first 3072 outputs come from the empty line and are zero.
        const float expected = i < latency ? 0.0f : input[(size_t) (i - latency)];
        ASSERT_EQ (output[0][(size_t) i], expected) << i;
        ASSERT_EQ (output[1][(size_t) i], -expected) << i;
    }
}

TEST_F (ProcessorTest, RunningEffectKeepsBypassLineCurrentAndFollowsReportedLatency)
{
    // While the effect runs, every input also passes through the bypass line; a latency change
    // reported from the callback moves the line exactly as Delay::setDelay would.
    QXDenoiserAudioProcessor p;
    setChannels (p, 1);
    p.prepareToPlay (44100.0, 512);

    // An independent Delay, given the same 3072 and the same input, holds the expected state of
    // the processor's line.
    Delay reference (2048.0f);
    reference.setDelay (3072.0f);

    juce::AudioBuffer<float> buffer (1, 512);
    juce::MidiBuffer midi;
    std::vector<float> copy (512);
    int counter = 0;
    auto nextBlock = [&]
    {
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, (float) (++counter));
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + 512, copy.begin());
    };

    // Ten processed blocks fill the processor's line while the reference is fed the same copies.
    for (int b = 0; b < 10; ++b)
    {
        nextBlock();
        reference.processSamples (&copy);
        p.processBlock (buffer, midi);
    }

    // Shrink (3072 -> 2176) and then grow (2176 -> 3584).
    for (auto change : { std::pair<const char*, float> { "quality", 3.0f }, { "softDenoiseParamID", 1.0f }, { "quality", 0.0f } })
    {
        setParameter (p, change.first, change.second);
        nextBlock();
        p.processBlock (buffer, midi);
        p.reportLatencyChange(); // the message thread tells the host
        // The reference takes the new delay before this block's samples, as the processor's line
        // must have been moved in the callback before they went in.
        reference.setDelay ((float) p.getLatencySamples());
        reference.processSamples (&copy);

        // Equal contents and equal indices show the move matched Delay::setDelay exactly.
        EXPECT_EQ (p.delays[0]->line, reference.line);
        EXPECT_EQ (p.delays[0]->readIndex, reference.readIndex);
        EXPECT_EQ (p.delays[0]->writeIndex, reference.writeIndex);
        EXPECT_EQ (p.delays[0]->getDelay(), reference.getDelay());
    }

    // Bypass now continues from the same line.
    for (int b = 0; b < 12; ++b)
    {
        nextBlock();
        reference.processSamples (&copy);
        p.processBlockBypassed (buffer, midi);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (0, i), copy[(size_t) i]) << b << " " << i;
    }
    // At a latency of 3584, the last output is the counter's value 3584 samples back; the counter
    // numbers the input samples from 1.
    EXPECT_EQ (buffer.getSample (0, 511), (float) (counter - 3584));
}

TEST_F (ProcessorTest, ExtraOutputChannelsAreSilent)
{
    // A processor that also accepts mono in, stereo out, to reach the clearing of the outputs
    // beyond the inputs.
    struct Widened : QXDenoiserAudioProcessor
    {
        // Accepting every layout lets mono in, stereo out be set, and one engine set is then built
        // from the single input.
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    };

    Widened p;
    ASSERT_TRUE (p.setBusesLayout (layoutOf (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    p.prepareToPlay (44100.0, 512);
    ASSERT_EQ (p.overlapAdds.size(), 1u);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (5);
    for (int b = 0; b < 12; ++b)
    {
        fillNoise (buffer, random, 0.5f);
        p.processBlock (buffer, midi);
        // The output with no matching input is zeroed in every processed block.
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (1, i), 0.0f);
    }
    // Channel 0 still carries the processed signal.
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f);

    fillNoise (buffer, random, 0.5f);
    p.processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 512), 0.0f);
}

TEST_F (ProcessorTest, MoreChannelsThanEngineSetsNeverIndexPastThem)
{
    QXDenoiserAudioProcessor p;
    setChannels (p, 1);
    p.prepareToPlay (44100.0, 512);

    // The host changes the layout to stereo but does not prepare again.
    setChannels (p, 2);
    ASSERT_EQ (p.getTotalNumInputChannels(), 2);
    // The preparation built one set, so the second channel has no chain; both callbacks below must
    // leave it silent.
    ASSERT_EQ (p.overlapAdds.size(), 1u);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (6);
    for (int b = 0; b < 10; ++b)
    {
        fillNoise (buffer, random, 0.5f);
        p.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (1, 0, 512), 0.0f);
    }
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f);

    fillNoise (buffer, random, 0.5f);
    p.processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 512), 0.0f);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f);

    // A buffer with fewer channels than the layout is handled as well.
    juce::AudioBuffer<float> narrow (1, 256);
    fillNoise (narrow, random, 0.5f);
    // With one channel where the layout has two, both callbacks pass if they return without
    // crashing.
    p.processBlock (narrow, midi);
    p.processBlockBypassed (narrow, midi);
}

TEST_F (ProcessorTest, CallbacksBeforePreparationDoNotCrash)
{
    QXDenoiserAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);
    fillNoise (buffer, random, 0.5f);
    // A parameter change before preparation must not reach chains that do not exist yet.
    setParameter (p, "quality", 2.0f);
    p.processBlock (buffer, midi);
    // With no engine sets, both callbacks output silence and the latency stays 0.
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    fillNoise (buffer, random, 0.5f);
    p.processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);

    // No spectra were handed to the display.
    const std::lock_guard<std::mutex> lock (p.displayMutex);
    EXPECT_FALSE (p.displayDataReady);
}

TEST_F (ProcessorTest, SpectraHandOffAfterFramesAndNotWhileBypassed)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (8);

    fillNoise (buffer, random, 0.1f);
    p.processBlock (buffer, midi); // 512 samples: no frame yet
    {
        const std::lock_guard<std::mutex> lock (p.displayMutex);
        EXPECT_FALSE (p.displayDataReady);
    }

    // Seven blocks give 3584 samples, more than one 2048-point frame.
    for (int b = 0; b < 6; ++b)
    {
        fillNoise (buffer, random, 0.1f);
        p.processBlock (buffer, midi);
    }
    {
        const std::lock_guard<std::mutex> lock (p.displayMutex);
        EXPECT_TRUE (p.displayDataReady);
        EXPECT_EQ (p.displaySignal.size(), 1025u);
        EXPECT_EQ (p.displayNoise.size(), 1025u);
        EXPECT_EQ (p.displayNoiseProfile.size(), 1025u);
        // The displayed signal is channel 0's last input magnitudes, and the handoff clears that
        // denoiser's new-data flag.
        EXPECT_TRUE (sameBits (p.displaySignal, p.denoiserProcessors[0]->lastInputMagns));
        EXPECT_FALSE (p.denoiserProcessors[0]->newDataForDisplay);
        // The test clears the ready flag as a reader would, so the bypassed blocks after it must
        // not set it again.
        p.displayDataReady = false;
    }

    for (int b = 0; b < 6; ++b)
    {
        fillNoise (buffer, random, 0.1f);
        p.processBlockBypassed (buffer, midi);
    }
    const std::lock_guard<std::mutex> lock (p.displayMutex);
    EXPECT_FALSE (p.displayDataReady);
}

TEST_F (ProcessorTest, ParametersReachEveryEngineSet)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    setParameter (p, "ratio", 37.5f);
    setParameter (p, "threshold", 12.34f);
    setParameter (p, "transientBoost", 80.0f);
    setParameter (p, "residualNoise", 3.0f);
    setParameter (p, "noiseOnlyParamID", 1.0f);
    setParameter (p, "softDenoiseParamID", 1.0f);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    buffer.clear();
    // A single 64-sample block of silence carries every setting to both sets.
    p.processBlock (buffer, midi);

    for (size_t c = 0; c < 2; ++c)
    {
        const auto* d = p.denoiserProcessors[c];
        // Percentages are scaled by 0.01 in double and then narrowed: 37.5 becomes 0.375.
        // Threshold is compared through its stored value, because 12.34 passes through the 0.01
        // grid first.
        EXPECT_EQ (d->ratio, (float) (37.5 * 0.01));
        EXPECT_EQ (d->threshold, (float) ((double) rawValue (p, "threshold") * 0.01));
        EXPECT_EQ (d->resNoiseThreshold, (float) (3.0 * 0.01));
        EXPECT_TRUE (d->noiseOnly);
        EXPECT_TRUE (d->softDenoise);
        EXPECT_TRUE (d->wienerSoftMasking->enabled);
        EXPECT_FALSE (d->learning);
        const auto* t = p.transientShaperProcessors[c];
        EXPECT_EQ (t->boost, (float) (80.0 * 0.01));
        // phaseWeight is 0.5 with the settings made here.
        EXPECT_EQ (t->phaseWeight, 0.5f);
    }

    setParameter (p, "learnModeParamID", 1.0f);
    p.processBlock (buffer, midi);
    EXPECT_TRUE (p.denoiserProcessors[1]->learning);
    // Switching learning on empties the working profile to 1025 zeros in the next block.
    EXPECT_EQ (p.denoiserProcessors[1]->noiseProfile, std::vector<float> (1025, 0.0f));
}

TEST_F (ProcessorTest, ParameterChangeAfterPreparationIsSeenByTheNextBlock)
{
    // The last block ran at quality index 1 without soft denoising; the host then prepares at
    // quality index 2 with soft denoising, and sets both back before the next block. That block
    // must run the engine at the quality the parameter holds and report the matching latency.
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (11);

    setParameter (p, "quality", 1.0f);
    fillNoise (buffer, random, 0.1f);
    p.processBlock (buffer, midi);
    p.reportLatencyChange();
    ASSERT_EQ (p.getLatencySamples(), 2560);

    setParameter (p, "quality", 2.0f);
    setParameter (p, "softDenoiseParamID", 1.0f);
    p.prepareToPlay (44100.0, 512);
    // 2048 + 3 × 128 = 2432: the preparation reads quality index 2 and soft on directly.
    ASSERT_EQ (p.getLatencySamples(), 2048 + 3 * 128);
    // The preparation also records these as the last applied settings, so the next block compares
    // against them.
    EXPECT_EQ (p.lastQualityIndex, 2);
    EXPECT_TRUE (p.lastSoftDenoise);

    setParameter (p, "quality", 1.0f);
    setParameter (p, "softDenoiseParamID", 0.0f);
    // The block sees both reverted, so it reconfigures to overlap 8 and reports 2048 + 2 × 256 =
    // 2560.
    p.processBlock (buffer, midi);
    p.reportLatencyChange();
    EXPECT_EQ (p.overlapAdds[0]->overlap, 8);
    EXPECT_EQ (p.denoiserProcessors[1]->overlap, 8);
    EXPECT_EQ (p.getLatencySamples(), 2560);
    EXPECT_EQ (p.delays[0]->getDelay(), 2560.0f);

    // A block right after a preparation with unchanged parameters restarts nothing.
    p.prepareToPlay (44100.0, 512);
    for (int b = 0; b < 6; ++b)
        p.processBlock (buffer, midi);
    // Once the stream is running, the queue count stays the same from block to block, so an
    // unchanged count shows nothing restarted.
    const auto queued = p.overlapAdds[0]->getNumQueued();
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.overlapAdds[0]->getNumQueued(), queued);
}

TEST_F (ProcessorTest, NonFiniteInputEntersTheEngineAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (bool learning : { true, false })
    {
        QXDenoiserAudioProcessor p;
        p.prepareToPlay (44100.0, 512);
        // The processing pass first learns a curve and turns soft denoise on, so the non-finite
        // samples meet a denoiser with a learnt profile.
        if (! learning)
            learnNoise (p, 20);
        setParameter (p, "learnModeParamID", learning ? 1.0f : 0.0f);
        setParameter (p, "softDenoiseParamID", learning ? 0.0f : 1.0f);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (12);
        int lastNonFinite = -1;
        const int blocks = 40;
        for (int b = 0; b < blocks; ++b)
        {
            fillNoise (buffer, random, 0.1f);
            // In block 10 only: NaN and +inf on channel 0, and -inf on channel 1.
            if (b == 10)
            {
                buffer.setSample (0, 100, nan);
                buffer.setSample (0, 101, inf);
                buffer.setSample (1, 200, -inf);
            }
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        lastNonFinite = b * 512 + i;
        }

        // No non-finite sample appears in any output, and every working profile stays finite.
        EXPECT_EQ (lastNonFinite, -1) << "learning " << learning;
        for (const auto* d : p.denoiserProcessors)
            for (float v : d->noiseProfile)
                ASSERT_TRUE (std::isfinite (v));
        // The last block is not silent, so the output did not fall to silence after the bad
        // samples.
        EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f);
    }

    // Only non-finite samples are replaced: the bypass line, which sees the same samples as the
    // engine, holds the largest finite values unchanged and silence for the non-finite ones.
    QXDenoiserAudioProcessor p;
    setChannels (p, 1);
    p.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> x (1, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 512; ++i)
        x.setSample (0, i, 0.25f);
    // The largest finite values, a NaN and the smallest denormal; only the NaN may be replaced.
    x.setSample (0, 7, std::numeric_limits<float>::max());
    x.setSample (0, 8, -std::numeric_limits<float>::max());
    x.setSample (0, 9, nan);
    x.setSample (0, 10, std::numeric_limits<float>::denorm_min());
    p.processBlock (x, midi);
    const auto& line = p.delays[0]->line;
    EXPECT_EQ (std::count (line.begin(), line.end(), std::numeric_limits<float>::max()), 1);
    EXPECT_EQ (std::count (line.begin(), line.end(), -std::numeric_limits<float>::max()), 1);
    EXPECT_EQ (std::count (line.begin(), line.end(), std::numeric_limits<float>::denorm_min()), 1);
    // The four special samples leave 508 of 512 at 0.25.
    EXPECT_EQ (std::count (line.begin(), line.end(), 0.25f), 508);
    EXPECT_TRUE (std::none_of (line.begin(), line.end(), [] (float v) { return std::isnan (v); }));
}

namespace
{
// The host's side of the processor: every notification it gets, with the thread it came on and
// the latency it then reads.
class HostNotifications : public juce::AudioProcessorListener
{
public:
    struct Call
    {
        std::thread::id thread;
        int latency = 0;
        bool latencyChanged = false;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Keeps the thread and the latency as read at the moment of notification, so a test can
        // tell which thread reported and what the host then saw.
        calls.push_back ({ std::this_thread::get_id(), processor->getLatencySamples(), details.latencyChanged });
    }

    std::vector<Call> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // The list is swapped out under the lock, so each call returns only the notifications
        // since the previous one.
        return std::exchange (calls, {});
    }

private:
    std::mutex mutex;
    std::vector<Call> calls;
};

// Runs one block on a thread of its own, as a host's render thread would.
void processOnRenderThread (QXDenoiserAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    // The join before returning means the block has finished and its effects are visible, while
    // the test's own thread remains the one that dispatches messages.
    std::thread render ([&]
    {
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    });
    render.join();
}

// Dispatches messages until the condition holds, at most a few seconds (a guard, not a timing).
bool dispatchUntil (const std::function<bool()>& condition)
{
    // At most 5000 rounds, with a 1 ms sleep whenever the queue is empty. The condition's final
    // value is returned, so a timeout shows up as false.
    for (int round = 0; round < 5000 && ! condition(); ++round)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return condition();
}
} // namespace

TEST_F (ProcessorTest, LatencyChangedInTheCallbackReachesTheHostFromTheMessageThreadOnly)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    ASSERT_EQ (p.getLatencySamples(), 3072);
    HostNotifications host;
    p.addListener (&host);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (8);
    struct Step
    {
        const char* id;
        float value;
        int latency;
    };
    for (const auto& step : { Step { "quality", 3.0f, 2176 }, Step { "softDenoiseParamID", 1.0f, 2240 }, Step { "quality", 0.0f, 3584 } })
    {
        SCOPED_TRACE (std::string (step.id) + " -> " + std::to_string (step.latency));
        const int before = p.getLatencySamples();
        setParameter (p, step.id, step.value);
        fillNoise (buffer, random, 0.1f);
        processOnRenderThread (p, buffer);

        // The callback told the host nothing; the bypass lines already follow the new latency.
        EXPECT_TRUE (host.take().empty());
        // The host still reads the previous latency until the message thread reports the new one.
        EXPECT_EQ (p.getLatencySamples(), before);
        for (const auto* line : p.delays)
            EXPECT_EQ (line->getDelay(), (float) step.latency);

        // The message thread's timer reports it.
        EXPECT_TRUE (dispatchUntil ([&] { return p.getLatencySamples() == step.latency; }));
        const auto calls = host.take();
        ASSERT_FALSE (calls.empty());
        // Every notification arrived on the test's thread, the one dispatching messages.
        for (const auto& call : calls)
            EXPECT_EQ (call.thread, std::this_thread::get_id());
        EXPECT_TRUE (std::any_of (calls.begin(), calls.end(),
                                  [&] (const auto& c) { return c.latencyChanged && c.latency == step.latency; }));

        // Once told, the host is not told again.
        p.reportLatencyChange();
        EXPECT_TRUE (host.take().empty());
    }
    p.removeListener (&host);
}

TEST_F (ProcessorTest, PreparationReportsAtOnceAndALatencyRecordedBeforeItIsNotReportedAfterIt)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    HostNotifications host;
    p.addListener (&host);

    // The callback records 2176 ("4 - Best"); before the message thread reports it, the host
    // sets "1 - Fast" again and prepares: the preparation's 3072 is reported on its own thread,
    // and the recorded 2176 is not reported after it.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (2);
    fillNoise (buffer, random, 0.1f);
    setParameter (p, "quality", 3.0f);
    processOnRenderThread (p, buffer);
    // The render thread recorded 2176, but the host still reads 3072.
    EXPECT_EQ (p.getLatencySamples(), 3072);

    setParameter (p, "quality", 0.0f);
    // The preparation runs on another thread and reports its latency synchronously from it.
    std::thread hostThread ([&] { p.prepareToPlay (44100.0, 512); });
    const auto preparingThread = hostThread.get_id();
    hostThread.join();
    auto calls = host.take();
    ASSERT_FALSE (calls.empty());
    // The last notification is the preparation's own, from the preparing thread.
    EXPECT_EQ (calls.back().thread, preparingThread);
    EXPECT_EQ (p.getLatencySamples(), 3072);

    // A later tick finds nothing pending: the 2176 recorded before the preparation is not
    // reported.
    p.reportLatencyChange();
    EXPECT_TRUE (host.take().empty());
    EXPECT_EQ (p.getLatencySamples(), 3072);
    p.removeListener (&host);
}

TEST_F (ProcessorTest, RestoredStateIsWhatTheHostReadsForEveryParameter)
{
    // A host may write any normalised value, also between the steps of a switch or of "quality".
    // After a restore every parameter must read exactly what the state holds: a switch 0 or 1,
    // "quality" its step, a percentage its value on the 0.01 grid.
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto& params = p.getParameters();
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // What the state holds for a normalised value the host wrote.
    auto heldFor = [] (juce::AudioProcessorParameter* parameter, float written)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        return ranged->convertTo0to1 (ranged->convertFrom0to1 (written));
    };

    int strayCases = 0;
    // Each of 24 seeds writes random normalised values, runs a block, saves, scrambles every
    // parameter, runs a block, then restores.
    for (int seed = 1; seed <= 24; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        juce::Random random (seed);
        std::vector<float> held;
        for (auto* parameter : params)
        {
            const float written = random.nextFloat();
            parameter->setValueNotifyingHost (written);
            held.push_back (heldFor (parameter, written));
        }
        fillNoise (buffer, random, 0.1f);
        p.processBlock (buffer, midi);
        const auto state = saveState (p);

        for (auto* parameter : params)
            parameter->setValueNotifyingHost (random.nextFloat());
        for (int i = 4; i < 7; ++i)
            strayCases += held[(size_t) i] == heldFor (params[i], params[i]->getValue()) && params[i]->getValue() != held[(size_t) i];
        p.processBlock (buffer, midi);

        restoreState (p, state);
        for (int i = 0; i < params.size(); ++i)
        {
            const float value = params[i]->getValue();
            // Percentages must be within 1e-4 of the held value; switches and quality must match
            // exactly.
            if (i < 4)
                EXPECT_NEAR (value, held[(size_t) i], 1.0e-4f) << params[i]->getName (100);
            else
                EXPECT_EQ (value, held[(size_t) i]) << params[i]->getName (100);
        }
        // Quality must read 0, 1 or a whole multiple of 1/3.
        EXPECT_TRUE (params[7]->getValue() == 0.0f || params[7]->getValue() == 1.0f
                     || std::abs (params[7]->getValue() * 3.0f - std::round (params[7]->getValue() * 3.0f)) < 1.0e-6f);
    }
    // The seeds include cases the parameter tree alone leaves stray: a switch given an
    // in-between value that means the same as the restored one.
    EXPECT_GT (strayCases, 0);
}

// A second preparation of a running instance (offline rendering switched, a new sample rate, a
// reset) starts the stream from silence: what it renders then, processed or bypassed, is bit for
// bit what a fresh instance with the same settings and noise curves renders, also with blocks
// that leave finished samples queued between blocks.
TEST_F (ProcessorTest, PreparingAgainRendersAsAFreshInstance)
{
    struct Case
    {
        double firstRate, secondRate;
        int blockSize;
        float quality, soft;
    };
    // Five cases cover quality indices 0 to 3, both soft settings, an unchanged rate, a rise and a
    // fall of rate, and block sizes of 512, 441 and 100.
    const Case cases[] = {
        { 44100.0, 44100.0, 512, 0.0f, 0.0f },
        { 44100.0, 44100.0, 441, 0.0f, 1.0f },
        { 48000.0, 48000.0, 100, 3.0f, 0.0f },
        { 48000.0, 96000.0, 441, 1.0f, 1.0f },
        { 96000.0, 44100.0, 512, 2.0f, 0.0f },
    };

    auto configure = [] (QXDenoiserAudioProcessor& p, const Case& c)
    {
        setChannels (p, 2);
        setParameter (p, "quality", c.quality);
        setParameter (p, "softDenoiseParamID", c.soft);
        // Residual noise and transient boost are set away from zero, so their settings also take
        // part in the comparison.
        setParameter (p, "residualNoise", 50.0f);
        setParameter (p, "transientBoost", 50.0f);
    };

    // Noise and a tone; bypassed blocks first (the bypass line's old contents would show), then
    // processed ones, then bypassed ones again.
    auto render = [] (QXDenoiserAudioProcessor& p, int blockSize, int64_t seed)
    {
        juce::Random random (seed);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, blockSize);
        std::vector<float> out;
        // 70 blocks: 10 bypassed, 50 processed and 10 bypassed, with both channels appended after
        // each block.
        for (int b = 0; b < 70; ++b)
        {
            fillNoise (buffer, random, 0.05f);
            for (int i = 0; i < blockSize; ++i)
                buffer.addSample (0, i, 0.3f * std::sin (0.07f * (float) (b * blockSize + i)));
            if (b >= 10 && b < 60)
                p.processBlock (buffer, midi);
            else
                p.processBlockBypassed (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
        }
        return out;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.firstRate) + " then " + std::to_string (c.secondRate) + ", blocks of " + std::to_string (c.blockSize));
        QXDenoiserAudioProcessor used;
        configure (used, c);
        used.prepareToPlay (c.firstRate, c.blockSize);
        learnNoise (used, 30, c.blockSize);
        // This render leaves samples in the delay lines and engines, which the second preparation
        // must clear.
        render (used, c.blockSize, 5);

        used.prepareToPlay (c.secondRate, c.blockSize);
        const auto again = render (used, c.blockSize, 6);

        QXDenoiserAudioProcessor fresh;
        configure (fresh, c);
        fresh.prepareToPlay (c.secondRate, c.blockSize);
        ASSERT_EQ (fresh.denoiserProcessors.size(), used.denoiserProcessors.size());
        // The fresh instance is given the used one's learnt curves, since those are the state a
        // new preparation keeps.
        for (size_t ch = 0; ch < fresh.denoiserProcessors.size(); ++ch)
            fresh.denoiserProcessors[ch]->setNativeNoiseCurve (used.denoiserProcessors[ch]->nativeNoiseCurve);
        // Both must report the same latency at the second rate before their outputs are compared.
        EXPECT_EQ (fresh.getLatencySamples(), used.getLatencySamples());
        // Both renders use seed 6, so any difference comes from state left over from before the
        // preparation.
        EXPECT_TRUE (sameBits (again, render (fresh, c.blockSize, 6)));
    }
}
