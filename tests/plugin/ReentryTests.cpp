// A host that re-enters the processor from inside the processor's notification of a latency, on
// the message thread, while a host thread prepares the processor (with the callback lock held,
// as a client switching to offline rendering prepares, or without it): the notification saves,
// restores, or waits for that preparation to return (as a VST3 host's restartComponent handler
// may wait for its engine thread). Every row finishes, within a watchdog that ends the process
// otherwise; the state saved holds the profile whole; the host is told the latency in force.

#include "ProcessorTestSupport.h"
#include "PluginClientSupport.h"
#include "state/SavedState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace qxtest;

namespace
{
enum class Reentry
{
    save,
    restore,
    waitForThePreparation
};

// Waits until the flag is raised, at most for a guard time; false when it was not.
bool waitFor (const std::atomic<bool>& flag, int guardMilliseconds = 20000)
{
    for (int i = 0; i < guardMilliseconds && ! flag.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return flag.load();
}

// Ends the process when the row has not finished in time: a deadlock cannot be left otherwise.
struct Watchdog
{
    explicit Watchdog (std::string rowName)
        : name (std::move (rowName)), thread ([this]
          {
              if (! waitFor (finished, 30000))
              {
                  std::fprintf (stderr, "re-entry row \"%s\" did not finish: deadlock\n", name.c_str());
                  std::_Exit (1);
              }
          })
    {
    }
    ~Watchdog()
    {
        finished = true;
        thread.join();
    }

    std::string name;
    std::atomic<bool> finished { false };
    std::thread thread;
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
    const juce::MemoryBlock stateToRestore = [&] {
        QXDenoiserAudioProcessor source;
        setChannels (source, 2);
        source.prepareToPlay (44100.0, 512);
        learnNoise (source, 10, 512, 77);
        setParameter (source, "quality", 2.0f);
        setParameter (source, "softDenoiseParamID", 1.0f);
        restoredCurves = nativeCurves (source);
        return saveState (source);
    }();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const Watchdog watchdog (row.name);
        FreshGuiRuntime runtime;

        auto* p = [&] {
            const ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
            return new QXDenoiserAudioProcessor();
        }();
        setChannels (*p, 2);
        p->prepareToPlay (44100.0, 512);
        learnNoise (*p, 10);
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
            case Reentry::save:
            {
                // The saved profile is the one learnt, whole (the preparation kept it).
                const auto tree = juce::ValueTree::readFromData (host.saved.getData(), host.saved.getSize());
                const auto curves = SavedState::readNoiseProfileProperty (tree.getProperty ("noiseProfile"));
                ASSERT_EQ (curves.size(), learnt.size());
                for (size_t c = 0; c < curves.size(); ++c)
                    EXPECT_TRUE (sameBits (curves[c], learnt[c])) << "channel " << c;
                break;
            }
            case Reentry::restore:
            {
                const auto curves = nativeCurves (*p);
                ASSERT_EQ (curves.size(), restoredCurves.size());
                for (size_t c = 0; c < curves.size(); ++c)
                    EXPECT_TRUE (sameBits (curves[c], restoredCurves[c])) << "channel " << c;
                EXPECT_EQ (rawValue (*p, "quality"), 2.0f);
                break;
            }
            case Reentry::waitForThePreparation:
                EXPECT_TRUE (host.preparationSeenToReturn.load());
                break;
        }

        // Whatever came in between, the host ends up told the latency in force.
        runSilentBlock (*p);
        dispatchUntil ([&] { return p->getLatencySamples() == p->computeLatency(); }, 2000);
        EXPECT_EQ (p->getLatencySamples(), p->computeLatency());

        p->removeListener (&host);
        delete p;
    }
}
