// A host that re-enters the processor from inside the processor's notification of a latency, on
// the message thread, while a host thread prepares the processor (with the callback lock held,
// as a client switching to offline rendering prepares, or without it): the notification saves,
// restores, or waits for that preparation to return (as a VST3 host's restartComponent handler
// may wait for its engine thread). Every row finishes, within a watchdog that ends the process
// otherwise; the state saved holds the profile whole; the host is told the latency in force.

#include "ProcessorTestSupport.h"
#include "PluginClientSupport.h"
#include "WatchdogSupport.h"
#include "state/SavedState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qxtest;

namespace
{
// A state to restore: "3" (and soft denoise where asked) with a profile of its own, learnt from
// noise of the given seed; `curves` receives that profile.
juce::MemoryBlock makeStateToRestore (int seed, bool softDenoise, std::vector<std::vector<float>>& curves)
{
    QXDenoiserAudioProcessor source;
    setChannels (source, 2);
    source.prepareToPlay (44100.0, 512);
    learnNoise (source, 10, 512, seed);
    setParameter (source, "quality", 2.0f);
    if (softDenoise)
        setParameter (source, "softDenoiseParamID", 1.0f);
    curves = nativeCurves (source);
    return saveState (source);
}

// A processor made as the VST3 client makes it, stereo, prepared at 44.1 kHz, with a profile
// learnt (the caller deletes it).
QXDenoiserAudioProcessor* makeLearntProcessor()
{
    auto* p = [] {
        const ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
        return new QXDenoiserAudioProcessor();
    }();
    setChannels (*p, 2);
    p->prepareToPlay (44100.0, 512);
    learnNoise (*p, 10);
    return p;
}

// Whatever came in between, the host ends up told the latency in force.
void expectHostToldTheLatencyInForce (QXDenoiserAudioProcessor& p)
{
    runSilentBlock (p);
    dispatchUntil ([&] { return p.getLatencySamples() == p.computeLatency(); }, 2000);
    EXPECT_EQ (p.getLatencySamples(), p.computeLatency());
}

// The state saved from inside the notification holds the profile learnt, whole (the preparation
// kept it).
void expectSavedProfile (const juce::MemoryBlock& saved, const std::vector<std::vector<float>>& learnt)
{
    const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    const auto curves = SavedState::readNoiseProfileProperty (tree.getProperty ("noiseProfile"));
    ASSERT_EQ (curves.size(), learnt.size());
    for (size_t c = 0; c < curves.size(); ++c)
        EXPECT_TRUE (sameBits (curves[c], learnt[c])) << "channel " << c;
}

// The state restored from inside the notification is in force: its curves and its quality.
void expectRestored (QXDenoiserAudioProcessor& p, const std::vector<std::vector<float>>& restoredCurves)
{
    const auto curves = nativeCurves (p);
    ASSERT_EQ (curves.size(), restoredCurves.size());
    for (size_t c = 0; c < curves.size(); ++c)
        EXPECT_TRUE (sameBits (curves[c], restoredCurves[c])) << "channel " << c;
    EXPECT_EQ (rawValue (p, "quality"), 2.0f);
}

enum class Reentry
{
    save,
    restore,
    waitForThePreparation
};

// The host's listener: at the first notification of a latency on the message thread it lets
// the host thread prepare, waits until that thread is about to (holding the callback lock if its
// row says so), then re-enters the processor.
struct ReenteringHost : public juce::AudioProcessorListener
{
    ReenteringHost (QXDenoiserAudioProcessor& p, Reentry r, const juce::MemoryBlock& toRestore)
        : processor (p), reentry (r), stateToRestore (toRestore)
    {
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.latencyChanged || acted || ! juce::MessageManager::existsAndIsCurrentThread())
            return;
        acted = true;
        startPreparation = true;
        waitFor (preparationStarting);

        switch (reentry)
        {
            case Reentry::save: processor.getStateInformation (saved); break;
            case Reentry::restore: restoreState (processor, stateToRestore); break;
            case Reentry::waitForThePreparation: preparationSeenToReturn = waitFor (preparationReturned); break;
        }
        reentered = true;
    }

    QXDenoiserAudioProcessor& processor;
    const Reentry reentry;
    const juce::MemoryBlock& stateToRestore;
    bool acted = false; // message thread only
    juce::MemoryBlock saved;
    std::atomic<bool> startPreparation { false }, preparationStarting { false }, preparationReturned { false },
        reentered { false }, preparationSeenToReturn { false };
};
} // namespace

TEST (Reentry, HostReentersFromTheLatencyNotificationWhileAnotherThreadPrepares)
{
    const struct
    {
        const char* name;
        bool preparationHoldsCallbackLock;
        Reentry reentry;
    } rows[] = {
        { "save, preparation under the callback lock", true, Reentry::save },
        { "save, preparation without it", false, Reentry::save },
        { "restore, preparation under the callback lock", true, Reentry::restore },
        { "restore, preparation without it", false, Reentry::restore },
        { "wait for the preparation, under the callback lock", true, Reentry::waitForThePreparation },
        { "wait for the preparation, without it", false, Reentry::waitForThePreparation },
    };

    // What the restoring rows restore: "3", soft denoise, and a profile of its own.
    std::vector<std::vector<float>> restoredCurves;
    const auto stateToRestore = makeStateToRestore (77, true, restoredCurves);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const Watchdog watchdog (row.name);
        FreshGuiRuntime runtime;

        auto* p = makeLearntProcessor();
        const auto learnt = nativeCurves (*p);

        ReenteringHost host (*p, row.reentry, stateToRestore);
        p->addListener (&host);
        // A new latency recorded by the callback: the message thread's next tick tells it.
        setParameter (*p, "quality", 3.0f);
        runSilentBlock (*p);

        std::thread engine ([&] {
            waitFor (host.startPreparation);
            if (row.preparationHoldsCallbackLock)
            {
                const juce::ScopedLock offlineSwitch (p->getCallbackLock());
                host.preparationStarting = true;
                p->prepareToPlay (44100.0, 512);
            }
            else
            {
                host.preparationStarting = true;
                p->prepareToPlay (44100.0, 512);
            }
            host.preparationReturned = true;
        });

        dispatchUntil ([&] { return host.reentered.load() && host.preparationReturned.load(); });
        engine.join();
        ASSERT_TRUE (host.reentered.load()) << "the message thread's tick never told the latency";

        switch (row.reentry)
        {
            case Reentry::save: expectSavedProfile (host.saved, learnt); break;
            case Reentry::restore: expectRestored (*p, restoredCurves); break;
            case Reentry::waitForThePreparation:
                EXPECT_TRUE (host.preparationSeenToReturn.load());
                break;
        }

        expectHostToldTheLatencyInForce (*p);

        p->removeListener (&host);
        delete p;
    }
}

// A listener that re-enters the processor from inside the latency notification of a preparation,
// on the preparing thread itself (a host thread, while the message thread runs the timers): it
// saves, restores, or prepares again there. Nothing of the processor's may be held across that
// notification; every row finishes within the watchdog, with what the re-entry asked for done.
TEST (Reentry, ListenerReentersFromAPreparationsLatencyOnThePreparingThread)
{
    enum class Act
    {
        save,
        restore,
        prepareAgain
    };
    const struct
    {
        const char* name;
        Act act;
    } rows[] = {
        { "save from the preparation's notification", Act::save },
        { "restore from it", Act::restore },
        { "prepare again from it", Act::prepareAgain },
    };

    std::vector<std::vector<float>> restoredCurves;
    const auto stateToRestore = makeStateToRestore (78, false, restoredCurves);

    struct SameThreadListener : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (! details.latencyChanged || acted || std::this_thread::get_id() != preparingThread)
                return;
            acted = true;
            switch (act)
            {
                case Act::save: processor->getStateInformation (saved); break;
                case Act::restore: restoreState (*processor, *toRestore); break;
                case Act::prepareAgain: processor->prepareToPlay (48000.0, 256); break;
            }
            reentered = true;
        }

        QXDenoiserAudioProcessor* processor = nullptr;
        Act act = Act::save;
        const juce::MemoryBlock* toRestore = nullptr;
        std::thread::id preparingThread;
        bool acted = false; // preparing thread only
        juce::MemoryBlock saved;
        std::atomic<bool> reentered { false };
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const Watchdog watchdog (row.name);
        FreshGuiRuntime runtime;

        auto* p = makeLearntProcessor();
        const auto learnt = nativeCurves (*p);

        SameThreadListener listener;
        listener.processor = p;
        listener.act = row.act;
        listener.toRestore = &stateToRestore;
        p->addListener (&listener);

        std::atomic<bool> finished { false };
        std::thread host ([&] {
            listener.preparingThread = std::this_thread::get_id();
            p->prepareToPlay (96000.0, 512); // a new latency: the host is told it
            finished = true;
        });
        dispatchUntil ([&] { return finished.load(); });
        host.join();
        ASSERT_TRUE (listener.reentered.load()) << "the preparation told no new latency";

        switch (row.act)
        {
            case Act::save: expectSavedProfile (listener.saved, learnt); break;
            case Act::restore: expectRestored (*p, restoredCurves); break;
            case Act::prepareAgain:
                EXPECT_EQ ((double) p->currentSampleRate, 48000.0);
                break;
        }

        expectHostToldTheLatencyInForce (*p);

        p->removeListener (&listener);
        delete p;
    }
}

namespace
{
// Runs the message loop on this thread for a time, as a modal dialog or an engine restart that
// pumps events does: JUCE's timer thread posts its message again meanwhile (after 300 ms), so
// the processor's timer is called again from in here.
void pumpMessagesFor (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    while (std::chrono::steady_clock::now() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Pumps the message loop for a second inside the first notification of its kind that reaches it
// on the message thread (the timer's report of a latency, or a property of the parameter tree
// written by the timer's flush), after giving the timer new work (a value changed), and notes
// whether any notification it hears on the message thread came while it was inside one: the
// timer's callback running inside itself.
struct PumpingListener : public juce::AudioProcessorListener, public juce::ValueTree::Listener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            notified (false);
    }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { notified (true); }

    void notified (bool fromTheFlush)
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return;
        if (depth > 0)
            ranInsideItself = true;
        if (pumped || fromTheFlush != pumpInTheFlush)
            return;
        pumped = true;
        ++depth;
        setParameter (*processor, "ratio", 40.0f); // work for a callback made from the loop below
        pumpMessagesFor (1000);
        --depth;
        returned = true;
    }

    QXDenoiserAudioProcessor* processor = nullptr;
    bool pumpInTheFlush = false;
    int depth = 0; // message thread only
    bool pumped = false, ranInsideItself = false;
    std::atomic<bool> returned { false };
};
} // namespace

// A host (or a tree listener) that runs a nested message loop inside a notification made by the
// processor's timer: the message thread goes on, the timer's callback never runs inside itself,
// and once the loop returns the timer does the work left (the tree holds every value set, the
// host is told the latency in force).
TEST (Reentry, NestedMessageLoopInsideTheTimersNotifications)
{
    const struct
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        bool pumpInTheFlush; // else in the host's latency notification
    } rows[] = {
        { "host pumps inside the latency notification (VST3 build)", juce::AudioProcessor::wrapperType_VST3, false },
        { "tree listener pumps inside the flush (VST3 build)", juce::AudioProcessor::wrapperType_VST3, true },
        { "tree listener pumps inside the flush (LV2 build)", juce::AudioProcessor::wrapperType_LV2, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const Watchdog watchdog (row.name);
        FreshGuiRuntime runtime;
        auto* p = [&] {
            const ScopedWrapperType wrapper (row.wrapper);
            return new QXDenoiserAudioProcessor();
        }();
        setChannels (*p, 2);
        p->prepareToPlay (44100.0, 512);

        PumpingListener listener;
        listener.processor = p;
        listener.pumpInTheFlush = row.pumpInTheFlush;
        p->addListener (&listener);
        p->parameters.state.addListener (&listener);

        // Work for the timer: a latency recorded by the callback, a value changed.
        setParameter (*p, "quality", 3.0f);
        setParameter (*p, "threshold", 70.0f);
        runSilentBlock (*p);

        dispatchUntil ([&] { return listener.returned.load(); });
        ASSERT_TRUE (listener.returned.load()) << "the timer made no notification to pump in";
        EXPECT_FALSE (listener.ranInsideItself) << "the timer's callback ran inside itself";

        dispatchUntil ([&] {
            return (float) p->parameters.state.getChildWithProperty ("id", "ratio").getProperty ("value") == 40.0f;
        }, 3000);
        EXPECT_EQ ((float) p->parameters.state.getChildWithProperty ("id", "ratio").getProperty ("value"), 40.0f);
        EXPECT_EQ ((float) p->parameters.state.getChildWithProperty ("id", "threshold").getProperty ("value"), 70.0f);
        if (! p->reportsLatencyFromCallback())
        {
            EXPECT_EQ (p->getLatencySamples(), p->computeLatency());
        }

        p->parameters.state.removeListener (&listener);
        p->removeListener (&listener);
        delete p;
    }
}
