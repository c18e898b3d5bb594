// What the plug-in clients learn from the processor, in the order JUCE 7.0.5's clients call it.
// The LV2 client makes the plug-in, then starts listening to it (its parameter storage), then
// prepares it from its own constructor; it sends a value to the host only for a parameter whose
// change it was told of while listening, and it writes getLatencySamples() to its latency port
// after every run.

#include "ProcessorTestSupport.h"
#include "PluginClientSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace qxtest;

namespace
{
// The values the client was told, by parameter index, and how many notifications came.
struct ToldValues : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        values[index] = value;
        ++notifications;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::map<int, float> values;
    int notifications = 0;
};

juce::MemoryBlock stateWith (const std::map<std::string, float>& plainValues)
{
    QXDenoiserAudioProcessor source;
    for (const auto& [id, value] : plainValues)
        setParameter (source, id.c_str(), value);
    return saveState (source);
}
} // namespace

// The client listens before it prepares: in the LV2 build the preparation itself tells it every
// default, on the preparing thread; blocks and the message thread's ticks tell nothing more. The
// VST3 build's preparation tells no value.
TEST (Lv2Announcement, EveryDefaultReachesAClientThatStartsListeningBeforeItPrepares)
{
    for (auto wrapper : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 })
    {
        const bool lv2 = wrapper == juce::AudioProcessor::wrapperType_LV2;
        SCOPED_TRACE (lv2 ? "LV2 build" : "VST3 build");
        const ScopedWrapperType type (wrapper);
        QXDenoiserAudioProcessor p;

        ToldValues told;
        p.addListener (&told);
        p.setRateAndBufferSizeDetails (44100.0, 512);
        p.prepareToPlay (44100.0, 512);

        const auto& parameters = p.getParameters();
        if (lv2)
        {
            ASSERT_EQ (told.values.size(), (size_t) parameters.size());
            for (auto* parameter : parameters)
                EXPECT_EQ (told.values[parameter->getParameterIndex()], parameter->getDefaultValue())
                    << parameter->getName (64);
        }
        else
        {
            EXPECT_TRUE (told.values.empty());
        }

        const int notifications = told.notifications;
        runSilentBlock (p);
        p.reportLatencyChange(); // the message thread's tick
        runSilentBlock (p);
        EXPECT_EQ (told.notifications, notifications) << "values were told again";
        p.removeListener (&told);
    }
}

// A state restored after the preparation: every restored value is told (by the restore), and
// nothing follows that would tell them again.
TEST (Lv2Announcement, ARestoreTellsTheRestoredValuesAndNoAnnouncementFollows)
{
    const auto state = stateWith ({ { "ratio", 40.0f }, { "quality", 2.0f }, { "softDenoiseParamID", 1.0f } });
    const ScopedWrapperType lv2 (juce::AudioProcessor::wrapperType_LV2);
    QXDenoiserAudioProcessor p;
    ToldValues told;
    p.addListener (&told);
    p.setRateAndBufferSizeDetails (44100.0, 512);
    p.prepareToPlay (44100.0, 512);
    restoreState (p, state);

    const auto& parameters = p.getParameters();
    ASSERT_EQ (told.values.size(), (size_t) parameters.size());
    for (auto* parameter : parameters)
        EXPECT_EQ (told.values[parameter->getParameterIndex()], parameter->getValue()) << parameter->getName (64);
    EXPECT_EQ (rawValue (p, "ratio"), 40.0f);
    EXPECT_EQ (rawValue (p, "quality"), 2.0f);

    const int notifications = told.notifications;
    runSilentBlock (p);
    p.reportLatencyChange(); // the message thread's tick
    EXPECT_EQ (told.notifications, notifications);
    p.removeListener (&told);
}

// Blocks back to back, nothing else in between: in the LV2 build the latency the client reads
// after a block is the one that block ran with, from the block that applies a change of
// "quality", of soft denoise or of a restored state. The VST3 build only records it there; its
// message thread reports it.
TEST (Lv2Latency, TheLatencyAfterEachBlockIsTheOneItRanWith)
{
    const auto best = stateWith ({ { "quality", 3.0f } });
    const auto secondWithSoft = stateWith ({ { "quality", 1.0f }, { "softDenoiseParamID", 1.0f } });
    const auto thirdWithoutSoft = stateWith ({ { "quality", 2.0f } });

    // What changes before the block | the latency at 44.1 kHz after it
    const struct
    {
        const char* name;
        std::function<void (QXDenoiserAudioProcessor&)> change;
        int latency;
    } steps[] = {
        { "nothing", [] (QXDenoiserAudioProcessor&) {}, 3072 },
        { "quality \"4 - Best\"", [] (QXDenoiserAudioProcessor& p) { setParameter (p, "quality", 3.0f); }, 2176 },
        { "soft denoise on", [] (QXDenoiserAudioProcessor& p) { setParameter (p, "softDenoiseParamID", 1.0f); }, 2240 },
        { "quality \"1 - Fast\"", [] (QXDenoiserAudioProcessor& p) { setParameter (p, "quality", 0.0f); }, 3584 },
        { "soft denoise off", [] (QXDenoiserAudioProcessor& p) { setParameter (p, "softDenoiseParamID", 0.0f); }, 3072 },
        { "a state with \"2\" and soft denoise", [&] (QXDenoiserAudioProcessor& p) { restoreState (p, secondWithSoft); }, 2816 },
        { "a state with \"3\"", [&] (QXDenoiserAudioProcessor& p) { restoreState (p, thirdWithoutSoft); }, 2304 },
        { "a state with \"4 - Best\"", [&] (QXDenoiserAudioProcessor& p) { restoreState (p, best); }, 2176 },
    };

    for (auto wrapper : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 })
    {
        const bool lv2 = wrapper == juce::AudioProcessor::wrapperType_LV2;
        SCOPED_TRACE (lv2 ? "LV2 build" : "VST3 build");
        const ScopedWrapperType type (wrapper);
        QXDenoiserAudioProcessor p;
        setChannels (p, 2);
        p.prepareToPlay (44100.0, 512);
        EXPECT_EQ (p.reportsLatencyFromCallback(), lv2);

        int reported = p.getLatencySamples();
        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.name);
            step.change (p);
            runSilentBlock (p);
            EXPECT_EQ (p.getLatencySamples(), lv2 ? step.latency : reported);
            p.reportLatencyChange(); // the message thread's tick
            EXPECT_EQ (p.getLatencySamples(), step.latency);
            reported = p.getLatencySamples();
        }

        // A new instance given the state of the last (as JUCE's LV2 hosting prepares): prepared
        // at the defaults' latency, then the first block runs with the restored settings.
        QXDenoiserAudioProcessor next;
        setChannels (next, 2);
        next.prepareToPlay (44100.0, 512);
        EXPECT_EQ (next.getLatencySamples(), 3072);
        restoreState (next, saveState (p));
        runSilentBlock (next);
        EXPECT_EQ (next.getLatencySamples(), lv2 ? 2176 : 3072);
    }
}
