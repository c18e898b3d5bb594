#include "HostChecks.h"

#include "AllocationCounter.h"
#include "PluginHost.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <vector>

namespace juce
{
// One step of the platform's message loop, the one MessageManager's dispatch loop runs (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qxhost
{
namespace
{
// The plug-in's parameters, without the format's own bypass and program parameters.
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin, const juce::String& what)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    auto* bypass = plugin.getBypassParameter();
    for (auto* p : parametersInDeclaredOrder (plugin, what))
    {
        const auto name = p->getName (1024);
        if (p != bypass && ! name.equalsIgnoreCase ("Bypass") && ! name.equalsIgnoreCase ("Program"))
            result.add (p);
    }
    return result;
}

// Seeded noise floor with two tones, the same for every run.
class Signal
{
public:
    void fill (juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++t)
        {
            const double seconds = (double) t / sampleRate;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                const double noise = (double) (state >> 11) / (double) (1ull << 53) * 2.0 - 1.0;
                buffer.setSample (c, i, (float) (0.05 * noise + 0.2 * std::sin (6.283185307179586 * (440.0 + 110.0 * c) * seconds)));
            }
        }
    }

private:
    uint64_t state = 0x2545F4914F6CDD1Dull;
    int64_t t = 0;
};

// The values the host's parameters were told of by the plug-in, by parameter index.
struct ToldValues : public juce::AudioProcessorParameter::Listener
{
    std::map<int, float> values;
    void parameterValueChanged (int index, float value) override { values[index] = value; }
    void parameterGestureChanged (int, bool) override {}
};

// Runs blocks of silence every 10 ms, dispatching the host's messages in between, until every
// parameter of `params` was told a value or two seconds have passed; returns the blocks run.
int runUntilTold (juce::AudioPluginInstance& plugin, const juce::Array<juce::AudioProcessorParameter*>& params,
                  const ToldValues& told)
{
    juce::AudioBuffer<float> buffer (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    auto allTold = [&]
    {
        for (auto* p : params)
            if (told.values.count (p->getParameterIndex()) == 0)
                return false;
        return true;
    };

    int blocks = 0;
    for (; blocks < 200 && ! allTold(); ++blocks)
    {
        juce::Thread::sleep (10);
        while (juce::dispatchNextMessageOnSystemQueue (true))
            ;
        buffer.clear();
        midi.clear();
        plugin.processBlock (buffer, midi);
    }
    return blocks;
}

// Compares what was told with what is expected, by parameter; prints each difference.
int toldMismatches (const char* when, const juce::Array<juce::AudioProcessorParameter*>& params,
                    const ToldValues& told, const std::vector<float>& expected)
{
    int mismatches = 0;
    for (int i = 0; i < params.size(); ++i)
    {
        auto* p = params[i];
        const auto it = told.values.find (p->getParameterIndex());
        char line[256];
        if (it == told.values.end())
            std::snprintf (line, sizeof line, "%s: %s was never told\n", when, p->getName (1024).toRawUTF8());
        else if (std::abs (it->second - expected[(size_t) i]) > 1.0e-4f)
            std::snprintf (line, sizeof line, "%s: %s was told %.6f, not %.6f\n", when, p->getName (1024).toRawUTF8(),
                           (double) it->second, (double) expected[(size_t) i]);
        else
            continue;
        ++mismatches;
        std::cout << line;
    }
    return mismatches;
}
} // namespace

int countAllocations (juce::AudioPluginInstance& plugin, const juce::String& /*what*/, int blocks, int largestBlock,
                      bool showStacks)
{
    // The plug-in's binary is the object the loader mapped that defines the format's entry point,
    // by its resolved path: whatever its bundle's folder is called, however it was reached.
    const bool isVst3 = plugin.getPluginDescription().pluginFormatName == "VST3";
    const std::string binaryMark = qxalloc::loadedBinaryDefining (isVst3 ? "GetPluginFactory" : "lv2_descriptor");
    if (binaryMark.empty())
    {
        std::cerr << "qx_host: the plug-in's binary is not among the loaded objects\n";
        return 1;
    }
    std::cout << "plug-in binary: " << binaryMark << "\n";
    const std::string ownMark = "QXDenoiserAudioProcessor::";
    const double rate = plugin.getSampleRate();
    const int blockSize = plugin.getBlockSize();

    auto find = [&] (const char* id) { return findParameter (plugin, id); };
    for (const char* id : { "learnModeParamID", "residualNoise", "transientBoost", "softDenoiseParamID", "quality" })
        if (find (id) == nullptr)
        {
            std::cerr << "qx_host: the plug-in has no parameter " << id << "\n";
            return 1;
        }
    auto* bypass = plugin.getBypassParameter();

    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> storage (channels, std::max (blockSize, largestBlock));
    juce::MidiBuffer midi;
    Signal signal;

    // Blocks of the schedule's lengths, each a view of the storage (made before counting starts).
    BlockSchedule schedule (blockSize);
    auto run = [&] (int count, bool counted)
    {
        for (int b = 0; b < count; ++b)
        {
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), channels, schedule.next());
            signal.fill (block, rate);
            midi.clear();
            if (counted)
                qxalloc::begin();
            plugin.processBlock (block, midi);
            if (counted)
                qxalloc::end();
        }
    };

    // Counting starts with the first block after a preparation: what the plug-in and its
    // framework client set up then must already be there.
    auto prepare = [&] (int announcedBlock, BlockSchedule lengths)
    {
        plugin.releaseResources();
        plugin.setRateAndBufferSizeDetails (rate, announcedBlock);
        plugin.prepareToPlay (rate, announcedBlock);
        schedule = lengths;
    };

    // The latency the plug-in runs with at this rate: its FFT size (the power of two nearest to
    // rate / 23) and two hops, or three with soft denoise; the hop is the FFT size over 4, 8, 16
    // or 32 for the four "quality" settings.
    int qualityIndex = 0;
    bool softOn = false;
    auto expectedLatency = [&]
    {
        const int x = (int) (rate / 23.0);
        const int lower = (int) std::pow (2.0, std::floor (std::log2 ((double) x)));
        const int fftSize = (x - lower) < (2 * lower - x) ? lower : 2 * lower;
        const int hop = fftSize / (4 << qualityIndex);
        return fftSize + (softOn ? 3 : 2) * hop;
    };

    // A latency change is recorded by the callback and reported from the plug-in's message
    // thread. A VST3 plug-in's messages are run by the host's event loop (the run loop the host
    // gives it), an LV2 plug-in's latency port is read after each run: the host's messages are
    // dispatched and uncounted blocks run until the host has the latency (a guard of a few
    // seconds, not a timing).
    auto awaitLatency = [&] (int expected)
    {
        for (int i = 0; i < 1000 && plugin.getLatencySamples() != expected; ++i)
        {
            while (juce::dispatchNextMessageOnSystemQueue (true))
                ;
            juce::Thread::sleep (2);
            run (1, false);
        }
        return plugin.getLatencySamples();
    };

    int failedPhases = 0;
    auto phase = [&] (const juce::String& name, std::function<void()> change, int count)
    {
        if (change)
            change();
        qxalloc::reset();
        run (count, true);
        const int latency = awaitLatency (expectedLatency());
        const auto c = qxalloc::counts();
        const auto owners = qxalloc::countsByOwner (binaryMark, ownMark);
        char line[640];
        std::snprintf (line, sizeof line,
                       "phase %-26s %6ld allocation(s) (%ld bytes), %6ld release(s) in %d blocks; against the plug-in %ld "
                       "(its own code %ld, its binary otherwise %ld, unattributed %ld), the host %ld; latency %d (expected %d)\n",
                       (name + ":").toRawUTF8(), c.allocations, c.bytes, c.releases, count, owners.againstPlugin(),
                       owners.plugin, owners.pluginBinary, owners.unattributed, owners.host, latency, expectedLatency());
        std::cout << line;
        if (owners.againstPlugin() > 0 || latency != expectedLatency())
            ++failedPhases;
        if ((showStacks || owners.againstPlugin() > 0) && c.allocations + c.releases > 0)
            std::cout << qxalloc::describe (binaryMark, ownMark, showStacks ? 12 : 4);
    };

    auto set = [&] (const char* id, const juce::String& value)
    {
        auto* p = find (id);
        float normalised = 0.0f;
        juce::String accepted;
        if (valueForText (*p, value, normalised, accepted))
            p->setValueNotifyingHost (normalised);
        else
            std::cerr << "qx_host: " << id << " does not take " << value << "\n";
    };

    prepare (blockSize, BlockSchedule (blockSize));
    phase ("first blocks", {}, blocks);
    phase ("learning on", [&] { set ("learnModeParamID", "1"); }, blocks);
    phase ("learning off", [&] { set ("learnModeParamID", "0"); }, blocks);
    phase ("residual noise first use", [&] { set ("residualNoise", "50"); }, blocks);
    phase ("transient boost first use", [&] { set ("transientBoost", "50"); }, blocks);
    phase ("soft denoise on", [&] { set ("softDenoiseParamID", "1"); softOn = true; }, blocks);
    phase ("soft denoise off", [&] { set ("softDenoiseParamID", "0"); softOn = false; }, blocks);
    if (bypass != nullptr)
    {
        phase ("bypass in", [&] { bypass->setValueNotifyingHost (1.0f); }, blocks);
        phase ("bypass out", [&] { bypass->setValueNotifyingHost (0.0f); }, blocks);
    }
    else
    {
        std::cout << "phase bypass: the format gives the plug-in no bypass parameter\n";
    }

    // Every ordered pair of the four settings once: 0 1 2 3 0 2 1 3 2 0 3 1 0.
    const int order[] = { 1, 2, 3, 0, 2, 1, 3, 2, 0, 3, 1, 0 };
    int from = 0;
    for (int to : order)
    {
        // Set by its normalised value (step k of 3), not by item text: the phases are about the
        // callback, not about how a format names the items.
        const auto name = "quality " + juce::String (from + 1) + " to " + juce::String (to + 1);
        auto* quality = find ("quality");
        phase (name, [&] { quality->setValueNotifyingHost ((float) to / 3.0f); qualityIndex = to; }, blocks);
        from = to;
    }

    // Prepared again for the largest block the host announces: blocks of that length (fewer of
    // them, they are long), then lengths that grow and shrink from call to call below it.
    const juce::String largest (largestBlock);
    phase ("largest block " + largest, [&] { prepare (largestBlock, BlockSchedule (largestBlock)); },
           std::max (4, blocks / 10));
    phase ("lengths 1.." + largest, [&] { schedule = BlockSchedule (largestBlock, 1, largestBlock); }, blocks);

    std::cout << (failedPhases == 0 ? juce::String ("no allocation against the plug-in in any phase, every latency reported\n")
                                    : juce::String (failedPhases) + " phase(s) with allocations against the plug-in or a latency not reported\n");
    return failedPhases;
}

int checkStateReadBack (juce::AudioPluginInstance& plugin, const juce::String& what, int seeds)
{
    const auto params = ownParameters (plugin, what);
    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, plugin.getBlockSize());
    juce::MidiBuffer midi;
    Signal signal;
    auto runBlock = [&]
    {
        signal.fill (buffer, plugin.getSampleRate());
        midi.clear();
        plugin.processBlock (buffer, midi);
    };

    enum class Kind { continuous, switchParameter, choice };
    auto kindOf = [] (juce::AudioProcessorParameter* p)
    {
        const int steps = p->getNumSteps();
        if (p->isBoolean() || steps == 2)
            return Kind::switchParameter;
        if (steps >= 3 && steps <= 64)
            return Kind::choice;
        return Kind::continuous;
    };

    // What the plug-in keeps of a written value, normalised: a switch is on from one half up,
    // a choice takes its nearest step, a percentage its nearest hundredth of a percent.
    auto heldFor = [&] (juce::AudioProcessorParameter* p, float written) -> double
    {
        switch (kindOf (p))
        {
            case Kind::switchParameter: return written >= 0.5f ? 1.0 : 0.0;
            case Kind::choice:
            {
                const int last = p->getNumSteps() - 1;
                return std::floor ((double) written * last + 0.5) / last;
            }
            case Kind::continuous: return (double) written;
        }
        return (double) written;
    };

    int mismatches = 0, strayBefore = 0;
    for (int seed = 1; seed <= seeds; ++seed)
    {
        juce::Random random (seed);
        std::vector<double> held;
        for (auto* p : params)
        {
            const float written = random.nextFloat();
            p->setValueNotifyingHost (written);
            held.push_back (heldFor (p, written));
        }
        runBlock();
        juce::MemoryBlock state;
        plugin.getStateInformation (state);

        for (auto* p : params)
            p->setValueNotifyingHost (random.nextFloat());
        runBlock();
        for (int i = 0; i < params.size(); ++i)
            if (kindOf (params[i]) != Kind::continuous && heldFor (params[i], params[i]->getValue()) == held[(size_t) i]
                && (double) params[i]->getValue() != held[(size_t) i])
                ++strayBefore;

        plugin.setStateInformation (state.getData(), (int) state.getSize());
        runBlock();
        runBlock();

        for (int i = 0; i < params.size(); ++i)
        {
            auto* p = params[i];
            const double value = p->getValue();
            const double expected = held[(size_t) i];
            const auto kind = kindOf (p);
            const bool right = kind == Kind::continuous ? std::abs (value - expected) <= 1.0e-4 + 1.0e-6
                             : kind == Kind::switchParameter ? value == expected
                                                             : std::abs (value - expected) <= 1.0e-6;
            if (! right)
            {
                ++mismatches;
                char line[256];
                std::snprintf (line, sizeof line, "seed %d: %s reads %.6f after the restore, the state holds %.6f\n", seed,
                               p->getName (1024).toRawUTF8(), value, expected);
                std::cout << line;
            }
        }
    }

    std::cout << seeds << " seeds, " << params.size() << " parameters: " << mismatches << " mismatch(es); "
              << strayBefore << " switch or choice value(s) were between the steps before a restore\n";
    return mismatches;
}

int checkValueAnnouncements (const std::function<std::unique_ptr<juce::AudioPluginInstance>()>& load,
                             const juce::String& what)
{
    // A new instance: the defaults.
    auto made = load();
    if (made == nullptr)
        return 1;
    const auto params = ownParameters (*made, what);
    ToldValues toldMade;
    std::vector<float> defaults;
    for (auto* p : params)
    {
        p->addListener (&toldMade);
        defaults.push_back (p->getDefaultValue());
    }
    const int madeBlocks = runUntilTold (*made, params, toldMade);
    int mismatches = toldMismatches ("made", params, toldMade, defaults);
    std::cout << "made: " << params.size() << " parameters, " << toldMade.values.size() << " told in " << madeBlocks
              << " block(s)\n";

    // Values away from the defaults (a switch or choice its other end), saved from that instance.
    for (auto* p : params)
    {
        p->removeListener (&toldMade);
        const bool low = p->getDefaultValue() < 0.5f;
        if (p->isBoolean() || p->isDiscrete())
            p->setValueNotifyingHost (low ? 1.0f : 0.0f);
        else
            p->setValueNotifyingHost (low ? 0.9f : 0.1f);
    }
    juce::AudioBuffer<float> buffer (std::max (made->getTotalNumInputChannels(), made->getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    buffer.clear();
    made->processBlock (buffer, midi);
    juce::MemoryBlock state;
    made->getStateInformation (state);
    std::vector<float> saved;
    for (auto* p : params)
        saved.push_back (p->getValue());

    // Another new instance given that state.
    auto restored = load();
    if (restored == nullptr)
        return mismatches + 1;
    const auto restoredParams = ownParameters (*restored, what);
    ToldValues toldRestored;
    for (auto* p : restoredParams)
        p->addListener (&toldRestored);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    const int restoredBlocks = runUntilTold (*restored, restoredParams, toldRestored);
    mismatches += toldMismatches ("restored", restoredParams, toldRestored, saved);
    std::cout << "restored: " << restoredParams.size() << " parameters, " << toldRestored.values.size() << " told in "
              << restoredBlocks << " block(s)\n";
    for (auto* p : restoredParams)
        p->removeListener (&toldRestored);

    std::cout << mismatches << " mismatch(es)\n";
    return mismatches;
}
} // namespace qxhost
