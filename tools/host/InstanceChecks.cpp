/*
 * Runs two checks on whole plug-in instances loaded through the host's formats.
 * instanceLoopCommand makes, runs and frees many instances in turn, changing "quality" in every
 * block. latencyPortCheckCommand walks one LV2 instance through setting changes and restored
 * states, comparing the latency read after each block with the one expected for that block. Both
 * load through loadPrepared (stereo, 44.1 kHz, blocks of 512) and feed seeded quiet noise through
 * runBlock, stopping at the first output sample that is not finite. Parameters are looked up with
 * PluginHost's findParameter rules.
 */
#include "InstanceChecks.h"

#include "PluginHost.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <thread>

namespace juce
{
// One step of the platform's message loop, the one MessageManager's dispatch loop runs (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qxhost
{
namespace
{
// The rate and block size every instance here is loaded, prepared and run with; the latencies
// latency-port-check expects are counted at this rate.
constexpr double checkRate = 44100.0;
constexpr int checkBlock = 512;

// Loads the plug-in and prepares it in stereo; null (with the reason printed) when it fails.
std::unique_ptr<juce::AudioPluginInstance> loadPrepared (juce::AudioPluginFormatManager& formats, const juce::String& what)
{
    juce::String error;
    // loadPlugin fills error with the reason whenever it returns null, so only that text is
    // printed.
    auto plugin = loadPlugin (formats, what, checkRate, checkBlock, error);
    if (plugin == nullptr)
    {
        std::cerr << "qx_host: " << error << "\n";
        return nullptr;
    }
    if (! setChannelLayout (*plugin, 2))
    {
        std::cerr << "qx_host: the plug-in refuses 2 channels in and out\n";
        return nullptr;
    }
    // The processor's stored rate and block size and its preparation get the same values.
    plugin->setRateAndBufferSizeDetails (checkRate, checkBlock);
    plugin->prepareToPlay (checkRate, checkBlock);
    return plugin;
}

// Runs one block of quiet noise; false when an output sample is not finite.
bool runBlock (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    // An empty MIDI buffer: these checks feed audio only.
    juce::MidiBuffer midi;
    // Fills every channel with 0.05 × a uniform value in [-1, 1), so samples lie in [-0.05, 0.05);
    // the generator is the caller's, so a seeded one gives the same input on every run.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.05f * (2.0f * random.nextFloat() - 1.0f));
    plugin.processBlock (buffer, midi);
    // Scans the buffer in place after processing and stops at the first NaN or infinity.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// The normalised values of the settings used here: "quality" 1 - Fast, 2, 3 and 4 - Best are
// its steps 0 to 3 of 3; a switch is 0 or 1.
constexpr float fast = 0.0f, second = 1.0f / 3.0f, third = 2.0f / 3.0f, bestQuality = 1.0f, on = 1.0f, off = 0.0f;

// Sets a parameter, found by findParameter's key rules, as a host would; false, with the key
// printed, when the plug-in has none by that key.
bool setValue (juce::AudioPluginInstance& plugin, const char* id, float normalised)
{
    auto* parameter = findParameter (plugin, id);
    if (parameter == nullptr)
    {
        std::cerr << "qx_host: the plug-in has no parameter " << id << "\n";
        return false;
    }
    parameter->setValueNotifyingHost (normalised);
    return true;
}
} // namespace

// Returns 2 on a usage error, 1 when a load, a missing "quality" parameter or a non-finite sample
// ends the loop, and 0 once every round has finished.
int instanceLoopCommand (const juce::StringArray& positional)
{
    if (positional.size() < 2 || positional.size() > 3)
    {
        std::cerr << "usage: qx_host instance-loop PLUGIN [ROUNDS]\n";
        return 2;
    }
    const auto& what = positional[1];
    // A ROUNDS text that does not parse gives 0 from getIntValue, and the check below refuses it.
    const int rounds = positional.size() > 2 ? positional[2].getIntValue() : 300;
    if (rounds < 1)
    {
        std::cerr << "qx_host: ROUNDS must be at least 1\n";
        return 2;
    }

    juce::AudioPluginFormatManager formats;
    addFormats (formats, what);
    // A fixed seed gives the same lifetimes and the same noise on every run.
    juce::Random random (26);
    juce::int64 blocks = 0;
    for (int round = 0; round < rounds; ++round)
    {
        // Each round loads a fresh instance, so creation, processing and destruction all repeat
        // rounds times.
        auto plugin = loadPrepared (formats, what);
        if (plugin == nullptr)
        {
            std::cerr << "qx_host: round " << round + 1 << ": the plug-in did not load\n";
            return 1;
        }
        auto* quality = findParameter (*plugin, "quality");
        if (quality == nullptr)
        {
            std::cerr << "qx_host: the plug-in has no parameter quality\n";
            return 1;
        }

        // processBlock works in place, so the buffer needs as many channels as the larger of the
        // plug-in's input and output counts.
        juce::AudioBuffer<float> buffer (std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()),
                                         checkBlock);
        // nextInt (12001) gives 0 to 12000, so each instance lives 15000 to 27000 µs, that is 15
        // to 27 ms.
        const auto lifetime = std::chrono::microseconds (15000 + random.nextInt (12001));
        const auto end = std::chrono::steady_clock::now() + lifetime;
        for (int k = 1; std::chrono::steady_clock::now() < end; ++k)
        {
            // k % 4 cycles 1, 2, 3, 0, giving 1/3, 2/3, 1 and 0, so quality moves to another step
            // in every block, starting at step 1.
            quality->setValueNotifyingHost ((float) (k % 4) / 3.0f);
            if (! runBlock (*plugin, buffer, random))
            {
                std::cerr << "qx_host: round " << round + 1 << ": an output sample is not finite\n";
                return 1;
            }
            ++blocks;
            // A VST3 plug-in's messages run on this host's event loop.
            while (juce::dispatchNextMessageOnSystemQueue (true))
                ;
            // The 1 ms pause gives the plug-in's timers time to fire between blocks, about one
            // block a millisecond.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        // The instance is freed at the end of its lifetime, while its timers may still be pending,
        // before the next round loads another.
        plugin.reset();
    }

    std::cout << rounds << " rounds, " << blocks << " blocks with quality changes: every instance made, run and freed\n";
    return 0;
}

// Returns 2 on a usage error or for a plug-in that is not LV2, 1 when a state cannot be made, a
// change fails, a sample is not finite or any latency differs, and 0 when all latencies match.
int latencyPortCheckCommand (const juce::StringArray& positional)
{
    if (positional.size() != 2)
    {
        std::cerr << "usage: qx_host latency-port-check PLUGIN\n";
        return 2;
    }
    const auto& what = positional[1];

    juce::AudioPluginFormatManager formats;
    addFormats (formats, what);

    // The states to restore, saved by another instance with other settings than the one
    // restored into holds at that moment.
    auto stateWith = [&] (std::initializer_list<std::pair<const char*, float>> settings, juce::MemoryBlock& state)
    {
        // Each state comes from its own prepared instance, which is set, run for one block and
        // saved; false when loading, setting or saving fails, or when the saved state is empty.
        auto source = loadPrepared (formats, what);
        if (source == nullptr)
            return false;
        for (const auto& [id, value] : settings)
            if (! setValue (*source, id, value))
                return false;
        juce::AudioBuffer<float> buffer (2, checkBlock);
        juce::Random random (1);
        runBlock (*source, buffer, random);
        source->getStateInformation (state);
        return state.getSize() > 0;
    };
    // The three states are quality 2 with soft denoise on, quality 3, and quality 4 - Best.
    juce::MemoryBlock secondWithSoft, thirdState, best;
    if (! stateWith ({ { "quality", second }, { "softDenoiseParamID", on } }, secondWithSoft)
        || ! stateWith ({ { "quality", third } }, thirdState) || ! stateWith ({ { "quality", bestQuality } }, best))
        return 1;

    auto plugin = loadPrepared (formats, what);
    if (plugin == nullptr)
        return 1;
    // The format is known only from the loaded instance's description, so a non-LV2 plug-in is
    // refused only after it has been loaded.
    if (plugin->getPluginDescription().pluginFormatName != "LV2")
    {
        std::cerr << "qx_host: latency-port-check is a check of an LV2 plug-in's latency port\n";
        return 2;
    }

    // setStateInformation reports nothing, so a restore always counts as done; only the latency
    // after the following block shows whether it took effect.
    auto restore = [&] (const juce::MemoryBlock& state)
    {
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        return true;
    };

    // What changes before the block | the latency at 44.1 kHz after it
    const struct
    {
        // Printed at the start of the step's line.
        const char* name;
        // Applied just before the step's block; false ends the check with status 1.
        std::function<bool()> change;
        // The getLatencySamples value expected right after the step's block, at 44.1 kHz.
        int latency;
    } steps[] = {
        { "first block", [] { return true; }, 3072 },
        { "quality \"4 - Best\"", [&] { return setValue (*plugin, "quality", bestQuality); }, 2176 },
        { "soft denoise on", [&] { return setValue (*plugin, "softDenoiseParamID", on); }, 2240 },
        { "quality \"1 - Fast\"", [&] { return setValue (*plugin, "quality", fast); }, 3584 },
        { "soft denoise off", [&] { return setValue (*plugin, "softDenoiseParamID", off); }, 3072 },
        { "restored: quality \"2\", soft denoise", [&] { return restore (secondWithSoft); }, 2816 },
        { "restored: quality \"3\"", [&] { return restore (thirdState); }, 2304 },
        { "restored: quality \"4 - Best\"", [&] { return restore (best); }, 2176 },
        { "prepared again (a new instance given the state)",
          [&] { plugin->releaseResources(); plugin->prepareToPlay (checkRate, checkBlock); return true; }, 2176 },
        { "restored: quality \"3\" after the new instance", [&] { return restore (thirdState); }, 2304 },
    };

    juce::AudioBuffer<float> buffer (std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()),
                                     checkBlock);
    // The seed only fixes the input noise; the output is checked only for finite values.
    juce::Random random (2);
    int mismatches = 0;
    // Steps run in table order on one instance, so each starts from whatever the earlier steps
    // left. A failed change returns at once, while a wrong latency is counted and the walk goes
    // on.
    for (const auto& step : steps)
    {
        if (! step.change())
            return 1;
        if (! runBlock (*plugin, buffer, random))
        {
            std::cerr << "qx_host: " << step.name << ": an output sample is not finite\n";
            return 1;
        }
        // Read right after the block, with no messages dispatched and no wait, so this is the
        // latency the port showed after that run.
        const int latency = plugin->getLatencySamples();
        char line[256];
        // %-50s pads the name to 50 columns so the numbers line up; ": WRONG" is added only on a
        // mismatch.
        std::snprintf (line, sizeof line, "%-50s latency %d after its block (expected %d)%s\n", step.name, latency,
                       step.latency, latency == step.latency ? "" : ": WRONG");
        std::cout << line;
        if (latency != step.latency)
            ++mismatches;
    }
    std::cout << mismatches << " step(s) with a latency other than the block's\n";
    return mismatches == 0 ? 0 : 1;
}
} // namespace qxhost
