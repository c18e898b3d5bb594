// The processor's threads running at the same time, as a host and the editor drive them: the
// audio callback on a render thread (under the processor's callback lock, as the plug-in client
// calls it), the editor's 33 ms hand-off copy on the message thread, host automation from another
// thread, and saving and restoring the state on a host thread; optionally a re-preparation under
// the callback lock (what the plug-in client does when offline rendering is switched). Built with
// ThreadSanitizer, the run must report no data race; in any build the output stays finite and
// every hand-off copy is whole.

#include "ProcessorTestSupport.h"
#include "PluginClientSupport.h"
#include "WatchdogSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

using namespace qxtest;

namespace
{
// How long the threads run together: long enough for dozens of editor ticks and state round
// trips even under ThreadSanitizer, short enough for every test run.
constexpr int runMilliseconds = 1500;

// The editor's side of the hand-off: every 33 ms on the message thread the editor's copy is
// taken (under displayMutex, into storage reserved up front) while the flag is up.
class HandOffReader : public juce::Timer
{
public:
    explicit HandOffReader (QXDenoiserAudioProcessor& p) : processor (p)
    {
        copy.reserve ((size_t) QXDenoiserAudioProcessor::largestDisplayBins);
        startTimer (33);
    }
    ~HandOffReader() override { stopTimer(); }

    void timerCallback() override
    {
        ++ticks;
        if (! processor.takeDisplayData (copy))
            return;
        ++takes;
        const auto& signal = copy.signal;
        const auto& noise = copy.noise;
        const auto& profile = copy.profile;

        const size_t bins = profile.size();
        if (bins != 1025 && bins != 2049)
            ++badSizes;
        for (const auto* v : { &signal, &noise, &profile })
            for (float x : *v)
                if (! std::isfinite (x))
                    ++nonFinite;
    }

    QXDenoiserAudioProcessor& processor;
    QXDenoiserAudioProcessor::DisplaySpectra copy;
    int ticks = 0, takes = 0, badSizes = 0, nonFinite = 0;
};

juce::MemoryBlock otherInstanceState()
{
    QXDenoiserAudioProcessor other;
    setChannels (other, 1);
    other.prepareToPlay (48000.0, 512);
    setParameter (other, "threshold", 70.0f);
    learnNoise (other, 30, 512, 21);
    return saveState (other);
}

struct RunCounts
{
    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFiniteOutputs { 0 };
    std::atomic<int> saves { 0 };
    std::atomic<int> restores { 0 };
    std::atomic<int> automations { 0 };
    std::atomic<int> preparations { 0 };
};

struct ReaderStats
{
    int ticks = 0, takes = 0, badSizes = 0, nonFinite = 0;
};

void runTogether (bool withRepreparation, RunCounts& counts, ReaderStats& readerStats, juce::MemoryBlock& lastState)
{
    QXDenoiserAudioProcessor p;
    setChannels (p, 2);
    p.prepareToPlay (44100.0, 512);
    learnNoise (p, 20, 512, 1);

    const auto foreign = otherInstanceState();
    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        juce::Random random (2);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        int n = 0;
        while (! stop.load())
        {
            const int numSamples = 64 + random.nextInt (900);
            buffer.setSize (2, numSamples, false, false, true);
            fillNoise (buffer, random, 0.3f);
            {
                const juce::ScopedLock lock (p.getCallbackLock());
                if (++n % 17 == 0)
                    p.processBlockBypassed (buffer, midi);
                else
                    p.processBlock (buffer, midi);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        ++counts.nonFiniteOutputs;
            ++counts.blocks;
        }
    });

    std::thread automation ([&]
    {
        juce::Random random (3);
        while (! stop.load())
        {
            setParameter (p, "ratio", 100.0f * random.nextFloat());
            setParameter (p, "threshold", 100.0f * random.nextFloat());
            setParameter (p, "transientBoost", 100.0f * random.nextFloat());
            setParameter (p, "residualNoise", 100.0f * random.nextFloat());
            const int k = random.nextInt (40);
            if (k == 0)
                setParameter (p, "learnModeParamID", random.nextBool() ? 1.0f : 0.0f);
            if (k == 1)
                setParameter (p, "noiseOnlyParamID", random.nextBool() ? 1.0f : 0.0f);
            if (k == 2)
                setParameter (p, "softDenoiseParamID", random.nextBool() ? 1.0f : 0.0f);
            if (k == 3)
                setParameter (p, "quality", (float) random.nextInt (4));
            ++counts.automations;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    std::thread host ([&]
    {
        juce::Random random (4);
        juce::MemoryBlock junk (64);
        while (! stop.load())
        {
            auto state = saveState (p);
            ++counts.saves;
            switch (random.nextInt (4))
            {
                case 0: restoreState (p, foreign); break;
                case 1:
                    random.fillBitsRandomly (junk.getData(), junk.getSize());
                    restoreState (p, junk);
                    break;
                default: restoreState (p, state); break;
            }
            ++counts.restores;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    std::thread offlineSwitch ([&]
    {
        if (! withRepreparation)
            return;
        const double rates[] = { 44100.0, 48000.0, 96000.0 };
        int i = 0;
        while (! stop.load())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
            const juce::ScopedLock lock (p.getCallbackLock());
            p.prepareToPlay (rates[i++ % 3], 512);
            ++counts.preparations;
        }
    });

    // The message thread: the editor's timer and the parameter tree's own flush timer run here
    // until the run time is over.
    HandOffReader reader (p);
    juce::Timer::callAfterDelay (runMilliseconds, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();

    stop = true;
    audio.join();
    automation.join();
    host.join();
    offlineSwitch.join();

    reader.stopTimer();
    readerStats = { reader.ticks, reader.takes, reader.badSizes, reader.nonFinite };
    lastState = saveState (p);
}

void expectWholeRun (bool withRepreparation)
{
    juce::ScopedJuceInitialiser_GUI init;
    RunCounts counts;
    ReaderStats reader;
    juce::MemoryBlock lastState;
    runTogether (withRepreparation, counts, reader, lastState);

    EXPECT_EQ (counts.nonFiniteOutputs.load(), 0);
    EXPECT_GT (counts.blocks.load(), 20);
    EXPECT_GT (counts.saves.load(), 5);
    EXPECT_GT (counts.restores.load(), 5);
    EXPECT_GT (counts.automations.load(), 5);
    if (withRepreparation)
    {
        EXPECT_GT (counts.preparations.load(), 3);
    }

    EXPECT_GT (reader.ticks, 5);
    EXPECT_GT (reader.takes, 0);
    EXPECT_EQ (reader.badSizes, 0);
    EXPECT_EQ (reader.nonFinite, 0);

    EXPECT_TRUE (juce::ValueTree::readFromData (lastState.getData(), lastState.getSize()).isValid());
}
} // namespace

// Each test runs the message loop once and ends it; a fresh message manager is made for each.
TEST (ConcurrencyTest, AudioEditorAutomationAndStateThreadsTogether)
{
    expectWholeRun (false);
}

TEST (ConcurrencyTest, WithRepreparationUnderTheCallbackLock)
{
    expectWholeRun (true);
}

// A host thread saves and restores while another prepares again and again, at alternating rates
// and channel counts, now and then under the callback lock (as a plug-in client does when offline
// rendering is switched), and runs a few blocks after each preparation. Every saved profile must
// be one the processor held: each curve whole, bit for bit one of those restored, channel 0 always
// one of the restored states' first curves (it is kept through every change of layout), channel 1
// the stereo state's second curve or none. Each loads back into a prepared instance as that
// profile. Built with ThreadSanitizer, the run must report no data race, and no thread may wait
// for ever.
TEST (ConcurrencyTest, SavesAndRestoresWhilePreparationsChangeRateAndChannels)
{
    // Both threads take the callback lock and engineMutex: taken in another order somewhere, they
    // would wait for each other for good; the watchdog then ends the run with a message.
    const Watchdog watchdog ("saves and restores while preparations change rate and channels", 180000);
    juce::ScopedJuceInitialiser_GUI init;

    auto ramp = [] (size_t n, float scale) {
        std::vector<float> curve (n);
        for (size_t i = 0; i < n; ++i)
            curve[i] = scale * (float) (i + 1);
        return curve;
    };
    const auto a = ramp (1025, 1.0f), b = ramp (1025, 2.0f), m = ramp (2049, 3.0f), c = ramp (600, 4.0f);
    auto stateHolding = [] (const std::vector<std::vector<float>>& curves) {
        QXDenoiserAudioProcessor source;
        setChannels (source, (int) curves.size());
        source.prepareToPlay (44100.0, 512);
        for (size_t ch = 0; ch < curves.size(); ++ch)
            source.denoiserProcessors[ch]->setNativeNoiseCurve (curves[ch]);
        return saveState (source);
    };
    const juce::MemoryBlock states[] = { stateHolding ({ a, b }), stateHolding ({ m }), stateHolding ({ c, {} }) };

    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    restoreState (p, states[0]);

    std::atomic<bool> stop { false };
    std::atomic<int> preparations { 0 };
    std::thread preparer ([&]
    {
        struct Layout
        {
            int channels;
            double rate;
        };
        const Layout layouts[] = { { 1, 96000.0 }, { 2, 48000.0 }, { 1, 44100.0 }, { 2, 96000.0 }, { 2, 44100.0 } };
        juce::Random random (7);
        juce::MidiBuffer midi;
        for (int round = 0; ! stop.load(); ++round)
        {
            const auto& layout = layouts[round % 5];
            setChannels (p, layout.channels);
            if (round % 3 == 2)
            {
                const juce::ScopedLock lock (p.getCallbackLock());
                p.prepareToPlay (layout.rate, 512);
            }
            else
            {
                p.prepareToPlay (layout.rate, 512);
            }
            ++preparations;

            juce::AudioBuffer<float> buffer (layout.channels, 256);
            for (int block = 0; block < 3; ++block)
            {
                fillNoise (buffer, random, 0.1f);
                const juce::ScopedLock lock (p.getCallbackLock());
                p.processBlock (buffer, midi);
            }
        }
    });

    // Rounds for a fixed time (slower builds run fewer), and at least a few dozen.
    std::vector<juce::MemoryBlock> saved;
    juce::Random random (8);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (2 * runMilliseconds);
    while (std::chrono::steady_clock::now() < end || saved.size() < 40)
    {
        saved.push_back (saveState (p));
        const int k = random.nextInt (4);
        restoreState (p, k < 3 ? states[k] : saved[(size_t) random.nextInt ((int) saved.size())]);
    }
    stop = true;
    preparer.join();
    EXPECT_GT (preparations.load(), 10);
    EXPECT_GE (saved.size(), 40u);

    auto isOneOf = [] (const std::vector<float>& curve, std::initializer_list<const std::vector<float>*> candidates) {
        for (const auto* candidate : candidates)
            if (sameBits (curve, *candidate))
                return true;
        return false;
    };
    const std::vector<float> none;
    QXDenoiserAudioProcessor unprepared; // a restore leaves it the whole list of saved curves
    QXDenoiserAudioProcessor monoReader, stereoReader;
    setChannels (monoReader, 1);
    monoReader.prepareToPlay (48000.0, 512);
    stereoReader.prepareToPlay (48000.0, 512);

    int bad = 0;
    for (size_t i = 0; i < saved.size() && bad < 5; ++i)
    {
        restoreState (unprepared, saved[i]);
        const auto curves = unprepared.pendingNoiseCurves;
        const bool held = unprepared.pendingNoiseCurvesValid && (curves.size() == 1 || curves.size() == 2)
                          && isOneOf (curves[0], { &a, &m, &c }) && (curves.size() == 1 || isOneOf (curves[1], { &b, &none }));
        if (! held)
        {
            ++bad;
            ADD_FAILURE() << "save " << i << ": " << curves.size() << " curves, not a profile the processor held";
            continue;
        }

        auto& reader = curves.size() == 1 ? monoReader : stereoReader;
        restoreState (reader, saved[i]);
        for (size_t ch = 0; ch < curves.size(); ++ch)
            if (! sameBits (reader.denoiserProcessors[ch]->nativeNoiseCurve, curves[ch]))
            {
                ++bad;
                ADD_FAILURE() << "save " << i << " channel " << ch << " did not load back as saved";
            }
    }
}

// The editor holds displayMutex (here another thread holds it on the editor's behalf) while the
// audio callback runs: the callback does not wait for it and hands nothing over; the first block
// after the mutex is released hands the newest spectra over. Should the callback wait, the holder
// lets go after its guard and the test fails instead of hanging.
TEST (ConcurrencyTest, CallbackNeverWaitsForTheDisplayMutexAndTheNextBlockHandsOver)
{
    juce::ScopedJuceInitialiser_GUI init;
    QXDenoiserAudioProcessor p;
    setChannels (p, 2);
    p.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (6);
    for (int b = 0; b < 8; ++b)
    {
        fillNoise (buffer, random, 0.2f);
        p.processBlock (buffer, midi);
    }
    QXDenoiserAudioProcessor::DisplaySpectra editorCopy;
    editorCopy.reserve (1025);
    ASSERT_TRUE (p.takeDisplayData (editorCopy));

    std::atomic<bool> held { false }, callbackReturned { false };
    bool releasedBeforeTheCallbackReturned = false;
    std::thread editor ([&]
    {
        const std::lock_guard<std::mutex> lock (p.displayMutex);
        held = true;
        for (int i = 0; i < 10000 && ! callbackReturned.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        releasedBeforeTheCallbackReturned = ! callbackReturned.load();
    });
    while (! held.load())
        std::this_thread::yield();

    fillNoise (buffer, random, 0.2f);
    p.processBlock (buffer, midi); // a block of one hop: one new frame
    callbackReturned = true;
    editor.join();
    EXPECT_FALSE (releasedBeforeTheCallbackReturned);

    auto* d = p.denoiserProcessors.front();
    EXPECT_TRUE (d->newDataForDisplay);
    {
        const std::lock_guard<std::mutex> lock (p.displayMutex);
        EXPECT_FALSE (p.displayDataReady);
    }

    fillNoise (buffer, random, 0.2f);
    p.processBlock (buffer, midi);
    EXPECT_FALSE (d->newDataForDisplay);
    {
        const std::lock_guard<std::mutex> lock (p.displayMutex);
        ASSERT_TRUE (p.displayDataReady);
        EXPECT_EQ (p.displaySignal, d->lastInputMagns);
        EXPECT_EQ (p.displayNoise, d->lastNoiseMagns);
        EXPECT_EQ (p.displayNoiseProfile, d->noiseProfile);
    }

    // The editor's copy: taken once, and given room when it has too little.
    QXDenoiserAudioProcessor::DisplaySpectra small;
    small.reserve (16);
    ASSERT_TRUE (p.takeDisplayData (small));
    EXPECT_EQ (small.signal, d->lastInputMagns);
    EXPECT_EQ (small.profile, d->noiseProfile);
    EXPECT_FALSE (p.takeDisplayData (small));
}

// A host thread switches soft denoise while blocks run. The latency recorded by each block must
// be the one of the setting that block ran with (channel 0's denoiser holds it), never the
// parameter's value read again later in the block: nothing would correct such a record until the
// next change, and the host would compensate the wrong latency.
TEST (ConcurrencyTest, RecordedLatencyIsTheOneOfTheSettingsTheBlockRanWith)
{
    QXDenoiserAudioProcessor p;
    setChannels (p, 1);
    p.prepareToPlay (44100.0, 64);

    std::atomic<bool> stop { false };
    std::thread host ([&] {
        float value = 0.0f;
        while (! stop.load())
        {
            value = 1.0f - value;
            setParameter (p, "softDenoiseParamID", value);
        }
    });

    juce::AudioBuffer<float> buffer (1, 16);
    juce::MidiBuffer midi;
    int mismatches = 0;
    for (int b = 0; b < 40000; ++b)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        p.reportLatencyChange(); // as the message thread does it
        // 44.1 kHz, "1 - Fast": 2048 + 3 hops of 512 with soft denoise, 2048 + 2 hops without.
        if (p.getLatencySamples() != (p.denoiserProcessors.front()->softDenoise ? 3584 : 3072))
            ++mismatches;
    }
    stop = true;
    host.join();
    EXPECT_EQ (mismatches, 0);
}

// Two threads set one parameter to two values at the same moment, thousands of times (a VST3
// editor's drag on the message thread while the host echoes values on its audio thread). JUCE
// stores a value before it calls the listeners, so the listeners of the two changes may run in
// the other order. Once both have returned, the value the engine runs with and the value a save
// writes are the parameter's own, every time.
TEST (ConcurrencyTest, TwoThreadsSettingOneParameterLeaveTheParametersOwnValueInForce)
{
    juce::ScopedJuceInitialiser_GUI init;
    QXDenoiserAudioProcessor p;
    setChannels (p, 1);
    p.prepareToPlay (44100.0, 64);
    auto* threshold = p.parameters.getParameter ("threshold");

    constexpr int trials = 4000;
    std::atomic<int> round { 0 }, ready { 0 }, done { 0 };
    auto setter = [&] (float plain) {
        for (int r = 1; r <= trials; ++r)
        {
            while (round.load() < r)
                std::this_thread::yield();
            ++ready;
            while (ready.load() < 2 * r)
            {
            }
            threshold->setValueNotifyingHost (threshold->convertTo0to1 (plain + (float) (r % 7)));
            ++done;
        }
    };
    std::thread a (setter, 10.0f), b (setter, 90.0f);

    juce::AudioBuffer<float> buffer (1, 16);
    juce::MidiBuffer midi;
    int engineDiffers = 0, saveDiffers = 0;
    for (int r = 1; r <= trials; ++r)
    {
        round = r;
        while (done.load() < 2 * r)
            std::this_thread::yield();

        const float own = threshold->convertFrom0to1 (threshold->getValue());
        buffer.clear();
        p.processBlock (buffer, midi);
        if (p.denoiserProcessors.front()->threshold != (float) ((double) own * 0.01))
            ++engineDiffers;

        const auto saved = saveState (p);
        const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
        if ((float) tree.getChildWithProperty ("id", "threshold").getProperty ("value") != own)
            ++saveDiffers;
    }
    a.join();
    b.join();
    EXPECT_EQ (engineDiffers, 0) << "trials of " << trials << " in which the engine ran with another value than the parameter's";
    EXPECT_EQ (saveDiffers, 0) << "trials of " << trials << " in which a save wrote another value than the parameter's";
}

// A listener of the parameter tree that takes 60 ms, called on the host thread that sets the
// value, while the message thread runs the processor's timer: the tree marks itself for a flush
// only after its listeners have returned, however late that is. Once the message loop has run,
// the tree holds the value set, whatever the order of the listeners (a listener of the parameter
// itself, called before the processor's own, is slow the same way).
TEST (ConcurrencyTest, SlowListenerOnAHostThreadLeavesTheTreeHoldingTheValueSet)
{
    struct SlowTreeListener : public juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override { slow(); }
        static void slow()
        {
            if (! juce::MessageManager::existsAndIsCurrentThread())
                std::this_thread::sleep_for (std::chrono::milliseconds (60));
        }
    };
    struct SlowParameterListener : public juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { SlowTreeListener::slow(); }
        void parameterGestureChanged (int, bool) override {}
    };

    const struct
    {
        const char* name;
        bool treeListener; // else a listener of the parameter
    } rows[] = {
        { "a listener of the parameter tree", true },
        { "a listener of the parameter, added after the processor's", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        qxtest::FreshGuiRuntime runtime;
        QXDenoiserAudioProcessor p;
        SlowTreeListener treeListener;
        SlowParameterListener parameterListener;
        auto* threshold = p.parameters.getParameter ("threshold");
        if (row.treeListener)
            p.parameters.addParameterListener ("threshold", &treeListener);
        else
            threshold->addListener (&parameterListener);

        std::atomic<bool> finished { false };
        std::thread host ([&] {
            setParameter (p, "threshold", 70.0f);
            finished = true;
        });
        qxtest::dispatchUntil ([&] { return finished.load(); });
        host.join();
        qxtest::dispatchUntil ([] { return false; }, 1000);

        EXPECT_EQ ((float) p.parameters.state.getChildWithProperty ("id", "threshold").getProperty ("value"), 70.0f)
            << "the parameter holds " << threshold->convertFrom0to1 (threshold->getValue());

        if (row.treeListener)
            p.parameters.removeParameterListener ("threshold", &treeListener);
        else
            threshold->removeListener (&parameterListener);
    }
}
