// Processors destroyed on a host thread while the message thread runs their timer, and
// preparations on a host thread while the message thread opens and closes editors: JUCE's LV2
// client makes, prepares and frees the plug-in on the host's threads, while its own message
// thread runs the timers. Built with ThreadSanitizer and AddressSanitizer, the runs must report
// nothing; in any build the destructor must wait for a callback under way.

#include "EditorTestSupport.h"
#include "ProcessorTestSupport.h"
#include "PluginClientSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

using namespace qxtest;

namespace
{
// Holds the first notification that reaches it on the message thread (the timer's report of a
// latency, or its announcement of a value) until the processor's destructor has returned on
// the other thread, at most for a guard time; notes whether it had returned meanwhile.
struct HoldingListener : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { hold(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { hold(); }

    void hold()
    {
        if (held || ! juce::MessageManager::existsAndIsCurrentThread())
            return;
        held = true;
        entered = true;
        for (int i = 0; i < 1000 && ! destructorReturned.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        destructorReturnedWhileHeld = destructorReturned.load();
    }

    bool held = false; // message thread only
    std::atomic<bool> entered { false }, destructorReturned { false }, destructorReturnedWhileHeld { false };
};

// The same hold inside the flush of the parameter values into the parameter tree, which the
// processor's timer makes on the message thread when a value changed.
struct HoldingTreeListener : public juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { holder.hold(); }
    HoldingListener holder;
};

// Counts the notifications that reach it on the message thread: the timer's ticks with work.
struct TickCounter : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { count(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { count(); }
    void count()
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            ++ticks;
    }
    std::atomic<int> ticks { 0 };
};

// Leaves the processor with work for its timer: a latency the host has not been told (the
// callback only records it outside the LV2 build) and, in the LV2 build, the announcement of
// the values (raised by the preparation).
void giveTheTimerWork (QXDenoiserAudioProcessor& p, int qualityIndex)
{
    setChannels (p, 2);
    p.prepareToPlay (44100.0, 512);
    setParameter (p, "quality", (float) qualityIndex);
    runSilentBlock (p);
}
} // namespace

// The timer's callback is held open on the message thread, inside the host's notification of a
// latency or inside a tree listener's notice of the flush of a changed value, while another
// thread destroys the processor: the destructor returns only after the callback has, and
// nothing touches the processor after (under the address sanitizer: no invalid access).
TEST (Teardown, DestructorWaitsForTheTimerCallbackUnderWay)
{
    const struct
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        bool holdTheFlush; // else the latency report
    } cases[] = {
        { "latency report (VST3 build)", juce::AudioProcessor::wrapperType_VST3, false },
        { "parameter tree's flush (VST3 build)", juce::AudioProcessor::wrapperType_VST3, true },
        { "parameter tree's flush (LV2 build)", juce::AudioProcessor::wrapperType_LV2, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FreshGuiRuntime runtime;
        HoldingListener reportHolder;
        HoldingTreeListener flushHolder;
        auto& holder = c.holdTheFlush ? flushHolder.holder : reportHolder;
        auto* p = [&]
        {
            const ScopedWrapperType wrapper (c.wrapper);
            return new QXDenoiserAudioProcessor();
        }();
        if (c.holdTheFlush)
        {
            setChannels (*p, 2);
            p->prepareToPlay (44100.0, 512);
            p->parameters.state.addListener (&flushHolder);
            setParameter (*p, "threshold", 70.0f);
        }
        else
        {
            giveTheTimerWork (*p, 3);
            p->addListener (&reportHolder);
        }

        std::atomic<bool> finished { false };
        std::thread host ([&]
        {
            for (int i = 0; i < 10000 && ! holder.entered.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            delete p;
            holder.destructorReturned = true;
            finished = true;
        });

        dispatchUntil ([&] { return finished.load(); });
        host.join();
        EXPECT_TRUE (holder.entered.load()) << "the timer never ran with work to do";
        EXPECT_FALSE (holder.destructorReturnedWhileHeld.load()) << "the destructor returned while its timer's callback ran";
    }
}

// Many processors made, given work for their timer and destroyed on a host thread, each after a
// lifetime around the timer's period, while the message thread runs the timers; in the LV2 and
// the VST3 build.
TEST (Teardown, ProcessorsMadeAndDestroyedOffTheMessageThreadWhileTheirTimerFires)
{
    FreshGuiRuntime runtime;
    TickCounter counter;
    std::atomic<bool> finished { false };
    std::atomic<int> destroyed { 0 };
    std::atomic<int> statesChanged { 0 };

    std::thread host ([&]
    {
        juce::Random random (25);
        juce::MemoryBlock lastState;
        for (int round = 0; round < 160; ++round)
        {
            const bool lv2 = round % 2 == 0;
            auto* p = [&]
            {
                const ScopedWrapperType wrapper (lv2 ? juce::AudioProcessor::wrapperType_LV2
                                                     : juce::AudioProcessor::wrapperType_VST3);
                return new QXDenoiserAudioProcessor();
            }();
            p->addListener (&counter);
            // The host restores what the last instance saved, on its own thread: before any
            // preparation on some rounds, after it on the others; then saves again while the
            // timer has work (a preparation after the restore sets its own quality).
            const bool restoreFirst = round % 3 == 0;
            if (restoreFirst && lastState.getSize() > 0)
                restoreState (*p, lastState);
            giveTheTimerWork (*p, 1 + random.nextInt (3));
            if (! restoreFirst && lastState.getSize() > 0)
                restoreState (*p, lastState);
            const auto saved = saveState (*p);
            // Restored then saved with nothing in between: the same bytes.
            if (! restoreFirst && lastState.getSize() > 0 && saved != lastState)
                ++statesChanged;
            lastState = saved;
            std::this_thread::sleep_for (std::chrono::microseconds (15000 + random.nextInt (12000)));
            delete p;
            ++destroyed;
        }
        finished = true;
    });

    dispatchUntil ([&] { return finished.load(); }, 120000);
    host.join();
    EXPECT_EQ (destroyed.load(), 160);
    EXPECT_EQ (statesChanged.load(), 0) << "a state restored and saved again on the host's thread came back otherwise";
    EXPECT_GT (counter.ticks.load(), 0) << "no timer callback ran with work to do";
}

// The parameter tree's own flush timer (a 10 Hz juce::Timer it starts when it is made) would
// fire on the message thread whatever the destructor does; the processor stops it when it is
// made and flushes the tree from its own gated timer. It must stay stopped through everything a
// host does: values set, a preparation, a restore, a save, well past its first tick (100 ms),
// in the LV2 and the VST3 build. (Every other teardown test ends its processors before that tick.)
TEST (Teardown, TheParameterTreesOwnTimerNeverRunsAgain)
{
    const juce::MemoryBlock state = [] {
        QXDenoiserAudioProcessor source;
        setParameter (source, "ratio", 30.0f);
        return saveState (source);
    }();

    for (const auto wrapper : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        FreshGuiRuntime runtime;
        auto* p = [&]
        {
            const ScopedWrapperType type (wrapper);
            return new QXDenoiserAudioProcessor();
        }();
        auto& treeTimer = (juce::Timer&) p->parameters;
        int running = 0;
        const auto look = [&] (int milliseconds)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
            dispatchUntil ([&] {
                running += treeTimer.isTimerRunning() ? 1 : 0;
                return juce::Time::getMillisecondCounter() >= end;
            }, milliseconds + 1000);
        };

        look (250);
        setChannels (*p, 2);
        p->prepareToPlay (44100.0, 512);
        setParameter (*p, "threshold", 70.0f);
        look (250);
        restoreState (*p, state);
        saveState (*p);
        look (250);
        EXPECT_EQ (running, 0) << "the parameter tree's own timer ran";
        EXPECT_EQ ((float) p->parameters.state.getChildWithProperty ("id", "ratio").getProperty ("value"), 30.0f)
            << "the processor's timer did not flush the tree";
        delete p;
    }
}

// A host thread prepares the processor again and again at alternating rates, without the
// callback lock (as JUCE's VST3 and LV2 clients prepare), while the message thread opens and
// closes editors, which set and clear the sample-rate listener. Every editor ends up tuned to
// the rate of the last preparation once the posted updates have run.
TEST (SampleRateListener, PreparationsOnAHostThreadWhileEditorsOpenAndClose)
{
    FreshGuiRuntime runtime;
    QXDenoiserAudioProcessor p;
    setChannels (p, 2);
    p.prepareToPlay (44100.0, 512);

    std::atomic<bool> stop { false };
    std::atomic<int> preparations { 0 };
    std::thread host ([&]
    {
        const double rates[] = { 48000.0, 44100.0 };
        while (! stop.load())
            p.prepareToPlay (rates[preparations++ % 2], 512);
    });

    for (int round = 0; round < 40; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        gui_test::pumpPendingMessages (round % 4);
        editor.reset();
        gui_test::pumpPendingMessages (round % 3);
    }

    // The last editor stays open while the preparations stop.
    std::unique_ptr<juce::AudioProcessorEditor> last (p.createEditor());
    while (preparations.load() < 20)
        std::this_thread::yield();
    stop = true;
    host.join();
    gui_test::pumpPendingMessages (1000);

    const float rate = (float) (double) p.currentSampleRate;
    auto& display = EditorTestAccess::denoiserSpectrum (*static_cast<QXDenoiserAudioProcessorEditor*> (last.get()));
    EXPECT_EQ (display.signalSmooth->sampleRate, rate);
    EXPECT_EQ (display.noiseProfileSmooth->sampleRate, rate);
    EXPECT_EQ (display.signalCurve->xMax, 0.5f * rate);
    last.reset();
    gui_test::pumpPendingMessages();
    EXPECT_GT (preparations.load(), 20);
}

// In the LV2 build a preparation tells the values on its own thread, and the message thread tells
// the client nothing (its teardown on the host's thread reads and changes its listener list
// without a lock). Here a host thread prepares and restores two states in turn, each differing
// from the other in every parameter, while the message thread runs the processor's timer: right
// after each restore the values are the restored ones, never one read before the restore and
// written back after it.
TEST (Lv2Announcement, NeverWritesBackValuesReadBeforeARestore)
{
    FreshGuiRuntime runtime;
    const auto stateOf = [] (float ratio, float threshold, float boost, float residual, float noiseOnly, float soft, float quality)
    {
        QXDenoiserAudioProcessor source;
        setParameter (source, "ratio", ratio);
        setParameter (source, "threshold", threshold);
        setParameter (source, "transientBoost", boost);
        setParameter (source, "residualNoise", residual);
        setParameter (source, "noiseOnlyParamID", noiseOnly);
        setParameter (source, "softDenoiseParamID", soft);
        setParameter (source, "quality", quality);
        return saveState (source);
    };
    const juce::MemoryBlock states[] = { stateOf (20.0f, 30.0f, 10.0f, 5.0f, 0.0f, 0.0f, 1.0f),
                                         stateOf (80.0f, 70.0f, 60.0f, 50.0f, 1.0f, 1.0f, 2.0f) };
    const char* ids[] = { "ratio", "threshold", "transientBoost", "residualNoise", "noiseOnlyParamID", "softDenoiseParamID", "quality" };
    const float expected[2][7] = { { 20.0f, 30.0f, 10.0f, 5.0f, 0.0f, 0.0f, 1.0f }, { 80.0f, 70.0f, 60.0f, 50.0f, 1.0f, 1.0f, 2.0f } };

    auto* p = [&]
    {
        const ScopedWrapperType lv2 (juce::AudioProcessor::wrapperType_LV2);
        return new QXDenoiserAudioProcessor();
    }();
    setChannels (*p, 2);
    TickCounter told;
    p->addListener (&told);

    std::atomic<bool> finished { false };
    std::atomic<int> wrongAfterRestore { 0 };
    std::thread host ([&]
    {
        for (int round = 0; round < 400; ++round)
        {
            p->prepareToPlay (44100.0, 512);
            std::this_thread::sleep_for (std::chrono::microseconds (round % 7 * 50));
            const int k = round % 2;
            restoreState (*p, states[k]);
            for (int i = 0; i < 7; ++i)
                if (rawValue (*p, ids[i]) != expected[k][i])
                    ++wrongAfterRestore;
        }
        finished = true;
    });

    dispatchUntil ([&] { return finished.load(); }, 120000); // the message thread runs the timers
    host.join();

    EXPECT_EQ (wrongAfterRestore.load(), 0);
    EXPECT_EQ (told.ticks.load(), 0) << "the message thread told the client a value";
    p->removeListener (&told);
    delete p;
}

// JUCE's LV2 client's order, as a host that scans plug-ins drives it: the plug-in made, its
// parameter storage listening, the plug-in prepared (from the client's constructor), then, 10 to
// 30 ms later, the listener removed on the host's thread and the plug-in deleted; all while the
// message thread runs the processor's timers. Every preparation tells the listener every value;
// under the thread sanitizer nothing on the message thread meets the client's teardown.
TEST (Lv2ClientOrder, InstancesMadePreparedAndFreedWithinMillisecondsWhileTheTimersRun)
{
    struct Storage : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++told; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::atomic<int> told { 0 };
    };

    FreshGuiRuntime runtime;
    std::atomic<bool> finished { false };
    std::atomic<int> instances { 0 }, untold { 0 };
    std::thread host ([&]
    {
        juce::Random random (30);
        for (int round = 0; round < 120; ++round)
        {
            auto* p = [&]
            {
                const ScopedWrapperType lv2 (juce::AudioProcessor::wrapperType_LV2);
                return new QXDenoiserAudioProcessor();
            }();
            Storage storage;
            p->addListener (&storage);
            setChannels (*p, 2);
            p->setRateAndBufferSizeDetails (44100.0, 512);
            p->prepareToPlay (44100.0, 512);
            if (storage.told.load() < p->getParameters().size())
                ++untold;
            std::this_thread::sleep_for (std::chrono::milliseconds (10 + random.nextInt (21)));
            p->removeListener (&storage);
            delete p;
            ++instances;
        }
        finished = true;
    });

    dispatchUntil ([&] { return finished.load(); }, 120000);
    host.join();
    EXPECT_EQ (instances.load(), 120);
    EXPECT_EQ (untold.load(), 0) << "a preparation did not tell every value";
}

// A host that destroys the processor from inside the processor's own notification of it (a
// latency its preparation tells, the values a restore tells) is refused: the process ends with a
// message, before JUCE's listener loop would read the freed processor.
TEST (TeardownDeathTest, DestroyedFromInsideItsOwnNotificationEndsTheProcess)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    FreshGuiRuntime runtime; // the processors below start timers

    struct Deleter : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { deleteIt(); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { deleteIt(); }
        void deleteIt()
        {
            if (armed)
                delete std::exchange (processor, nullptr);
        }
        QXDenoiserAudioProcessor* processor = nullptr;
        bool armed = false;
    };

    const juce::MemoryBlock state = [] {
        QXDenoiserAudioProcessor source;
        setParameter (source, "ratio", 40.0f);
        return saveState (source);
    }();

    const struct
    {
        const char* name;
        std::function<void (QXDenoiserAudioProcessor&)> notify;
    } cases[] = {
        { "a preparation tells its latency", [] (QXDenoiserAudioProcessor& p) { p.prepareToPlay (44100.0, 512); } },
        { "a restore tells its values", [&] (QXDenoiserAudioProcessor& p) { restoreState (p, state); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_DEATH (
            {
                Deleter deleter;
                deleter.processor = new QXDenoiserAudioProcessor();
                setChannels (*deleter.processor, 2);
                deleter.processor->addListener (&deleter);
                deleter.armed = true;
                c.notify (*deleter.processor);
            },
            "destroyed from inside its own notification");
    }
}
