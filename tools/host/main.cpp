// qx_host: offline command-line host for VST3 and LV2 plug-ins.
//
//   qx_host list    PLUGIN [--rate HZ] [--channels N] [--block N] [--set ID=VALUE]...
//   qx_host render  PLUGIN IN.wav OUT.wav [--set ID=VALUE]... [--at SECONDS:ID=VALUE]...
//                   [--block N | --block-schedule SEED:MIN-MAX] [--load-state FILE] [--save-state FILE] [--raw]
//   qx_host example OUT.wav [--rate HZ] [--channels N] [--seconds S] [--lead-in S]
//   qx_host impulse OUT.wav [--rate HZ] [--channels N] [--seconds S] [--at SECONDS]
//   qx_host peak    FILE.wav
//   qx_host measure EXAMPLE.wav RENDERED.wav [--from S] [--to S]
//   qx_host compare A.wav B.wav [--from S] [--to S]
//   qx_host alloc-count PLUGIN [--rate HZ] [--channels N] [--block N] [--blocks N] [--largest-block N] [--stacks]
//   qx_host state-check PLUGIN [--seeds N]
//   qx_host announce-check PLUGIN
//
// PLUGIN is a VST3 bundle (".vst3"), an LV2 bundle folder (".lv2") or an LV2 plug-in URI (looked
// up in LV2_PATH, or in the default LV2 folders).

#include "ExampleSignal.h"
#include "HostChecks.h"
#include "InstanceChecks.h"
#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

namespace juce
{
// One step of the platform's message loop, the one MessageManager's dispatch loop runs (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void printUsage (std::ostream& out = std::cerr)
{
    out <<
        "usage:\n"
        "  qx_host list    PLUGIN [--rate HZ] [--channels N] [--block N] [--set ID=VALUE]...\n"
        "  qx_host render  PLUGIN IN.wav OUT.wav [--set ID=VALUE]... [--at SECONDS:ID=VALUE]...\n"
        "                  [--block N | --block-schedule SEED:MIN-MAX] [--load-state FILE] [--save-state FILE] [--raw]\n"
        "  qx_host example OUT.wav [--rate HZ] [--channels N] [--seconds S] [--lead-in S]\n"
        "  qx_host impulse OUT.wav [--rate HZ] [--channels N] [--seconds S] [--at SECONDS]\n"
        "  qx_host peak    FILE.wav\n"
        "  qx_host measure EXAMPLE.wav RENDERED.wav [--from S] [--to S]\n"
        "  qx_host compare A.wav B.wav [--from S] [--to S]\n"
        "  qx_host alloc-count PLUGIN [--rate HZ] [--channels N] [--block N] [--blocks N] [--largest-block N] [--stacks]\n"
        "  qx_host state-check PLUGIN [--seeds N]\n"
        "  qx_host announce-check PLUGIN\n"
        "PLUGIN: a .vst3 bundle, a .lv2 bundle folder, or an LV2 URI (searched in LV2_PATH).\n"
        "VALUE: a plain value (\"80\"), a switch or choice text (\"on\", \"4 - Best\"), 0 or 1 for\n"
        "switches, or norm:X for a normalised value.\n"
        "list prints the parameters and the latency once the --set values apply.\n"
        "render: RENDERED.wav is compared sample for sample with EXAMPLE.wav, so render compensates\n"
        "the latency unless --raw is given: it removes the latency the plug-in reports once the\n"
        "loaded state and the --set values apply, before the first sample. An --at change that\n"
        "alters the latency during the render (\"quality\", \"softDenoiseParamID\") is not\n"
        "compensated: from there on the output is shifted by the difference. --block-schedule\n"
        "SEED:MIN-MAX passes blocks whose lengths vary from call to call, drawn from MIN to MAX\n"
        "(seeded, so a render repeats), in place of blocks of --block N samples (default 512); the\n"
        "plug-in is prepared for the largest block, MAX or N.\n"
        "impulse writes silence with one sample of 1.0 (at 0.5 s unless --at is given); peak prints\n"
        "the channel, the sample index and the value of the largest magnitude in a file.\n"
        "alloc-count counts the allocations and releases made around each processBlock call, phase\n"
        "by phase, from the first block after each preparation (default 48 kHz, 2 channels, blocks\n"
        "of 512, 100 blocks a phase), then prepared for --largest-block N (default 32768) with blocks\n"
        "of that length and with lengths varying from 1 to N. It fails when anything but the host\n"
        "allocated: the plug-in's code, its framework client, or code its call stack does not name.\n"
        "state-check restores saved states over random values and\n"
        "fails when a parameter then reads other than what the state holds. announce-check fails\n"
        "when a new instance does not tell the host its parameters' defaults by itself, or one\n"
        "given a saved state does not tell the state's values.\n"
        "--save-state writes the plug-in's state after a one-line header naming the format\n"
        "(VST3 or LV2) and the state's size; --load-state reads such a file back only into the\n"
        "same format, and fails when the plug-in does not take the state. A file without the\n"
        "header is given to the plug-in as it is.\n";
}

struct Arguments
{
    juce::StringArray positional;
    std::multimap<juce::String, juce::String> options;
    std::set<juce::String> flags;

    juce::String get (const juce::String& name, const juce::String& fallback = {}) const
    {
        const auto it = options.find (name);
        return it != options.end() ? it->second : fallback;
    }

    std::vector<juce::String> getAll (const juce::String& name) const
    {
        std::vector<juce::String> values;
        for (auto [it, end] = options.equal_range (name); it != end; ++it)
            values.push_back (it->second);
        return values;
    }
};

bool parseArguments (int argc, char** argv, Arguments& args)
{
    static const std::set<juce::String> withValue = { "--rate", "--channels", "--block", "--set", "--at",
                                                      "--load-state", "--save-state", "--seconds", "--lead-in",
                                                      "--from", "--to", "--blocks", "--seeds", "--block-schedule",
                                                      "--largest-block" };
    static const std::set<juce::String> flags = { "--raw", "--help", "--stacks" };

    for (int i = 1; i < argc; ++i)
    {
        const juce::String a = juce::CharPointer_UTF8 (argv[i]);
        if (withValue.count (a) != 0)
        {
            if (i + 1 >= argc)
            {
                std::cerr << "qx_host: " << a << " needs a value\n";
                return false;
            }
            args.options.emplace (a, juce::String (juce::CharPointer_UTF8 (argv[++i])));
        }
        else if (flags.count (a) != 0)
        {
            args.flags.insert (a);
        }
        else if (a.startsWith ("--"))
        {
            std::cerr << "qx_host: unknown option " << a << "\n";
            return false;
        }
        else
        {
            args.positional.add (a);
        }
    }
    return true;
}

juce::File fileArg (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The frames the data chunk of a RIFF WAV file declares, and the whole frames the file holds
// after the chunk's start; false for a file that is no RIFF WAV with a data chunk.
bool wavDataFrames (const juce::File& file, int frameBytes, juce::int64& declared, juce::int64& held)
{
    juce::FileInputStream in (file);
    char id[4] = {};
    if (frameBytes <= 0 || ! in.openedOk() || in.read (id, 4) != 4 || std::memcmp (id, "RIFF", 4) != 0)
        return false;
    in.readInt();
    if (in.read (id, 4) != 4 || std::memcmp (id, "WAVE", 4) != 0)
        return false;

    while (in.read (id, 4) == 4)
    {
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        if (std::memcmp (id, "data", 4) == 0)
        {
            declared = size / frameBytes;
            held = std::max ((juce::int64) 0, in.getTotalLength() - in.getPosition()) / frameBytes;
            return true;
        }
        if (! in.setPosition (in.getPosition() + size + (size & 1)))
            return false;
    }
    return false;
}

bool readWav (const juce::String& path, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (fileArg (path)));
    if (reader == nullptr)
    {
        std::cerr << "qx_host: cannot read " << path << "\n";
        return false;
    }

    // The reader takes the frame count the header declares and reads silence past the end of
    // the file, so a file cut short would pass for a whole one.
    juce::int64 declared = 0, held = 0;
    if (wavDataFrames (fileArg (path), (int) (reader->numChannels * reader->bitsPerSample / 8), declared, held)
        && held < declared)
    {
        if (held == 0)
            std::cerr << "qx_host: " << path << " holds no audio: its header declares " << declared
                      << " frames, but the file ends with the header\n";
        else
            std::cerr << "qx_host: " << path << " is cut short: its header declares " << declared
                      << " frames, the file holds " << held << "\n";
        return false;
    }

    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    sampleRate = reader->sampleRate;
    return true;
}

// 32-bit float WAV, so that renderings can be compared bit for bit.
bool writeWav (const juce::String& path, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto file = fileArg (path);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
    {
        std::cerr << "qx_host: cannot write " << path << "\n";
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
    {
        std::cerr << "qx_host: cannot write " << buffer.getNumChannels() << " channel(s) to " << path << "\n";
        return false;
    }
    stream.release(); // owned by the writer now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// A plug-in reports its latency when it is prepared, but the formats pass it on late: JUCE's VST3
// hosting reads it just before it activates the plug-in (which is when a JUCE plug-in prepares)
// and gets the change notice asynchronously, and its LV2 hosting reads the latency port after each
// run. So the plug-in is prepared twice, and an empty block is run after each preparation; neither
// feeds a sample into the plug-in. Parameter values set on a prepared plug-in reach it only with
// its next block (VST3 parameter changes travel with the audio), so an empty block runs before the
// preparations then: they see the new values and the latency they give.
void prepareAndSettleLatency (juce::AudioProcessor& p, double sampleRate, int blockSize, bool prepared)
{
    juce::AudioBuffer<float> empty (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 0);
    juce::MidiBuffer midi;
    if (prepared)
    {
        p.processBlock (empty, midi);
        midi.clear();
    }
    for (int pass = 0; pass < 2; ++pass)
    {
        if (prepared)
            p.releaseResources();
        p.prepareToPlay (sampleRate, blockSize);
        prepared = true;
        p.processBlock (empty, midi);
        midi.clear();
    }

    // A latency the plug-in finds only in its callback (JUCE's LV2 hosting builds a new instance
    // when it prepares and restores the state after the instance was prepared) is told to the
    // host from the plug-in's message thread: a VST3 plug-in's messages run on this host's event
    // loop, an LV2 plug-in's latency port is read after each run. So the host's messages are
    // dispatched and empty blocks run until the latency has stayed the same over twenty rounds
    // of 5 ms (a bounded wait).
    int last = p.getLatencySamples();
    for (int round = 0, unchanged = 0; round < 400 && unchanged < 20; ++round)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
            ;
        juce::Thread::sleep (5);
        p.processBlock (empty, midi);
        midi.clear();
        const int now = p.getLatencySamples();
        unchanged = now == last ? unchanged + 1 : 0;
        last = now;
    }
}

struct LoadedPlugin
{
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

bool loadAndPrepare (LoadedPlugin& loaded, const juce::String& what, double sampleRate, int channels, int blockSize)
{
    qxhost::addFormats (loaded.formats, what);
    juce::String error;
    loaded.instance = qxhost::loadPlugin (loaded.formats, what, sampleRate, blockSize, error);
    if (loaded.instance == nullptr)
    {
        std::cerr << "qx_host: " << error << "\n";
        return false;
    }
    if (! qxhost::setChannelLayout (*loaded.instance, channels))
    {
        // A plug-in with a fixed stereo layout (JUCE's LV2 client offers only its default layout)
        // runs a mono signal on its first channel; the second gets silence and is dropped.
        if (channels != 1 || ! qxhost::setChannelLayout (*loaded.instance, 2))
        {
            std::cerr << "qx_host: the plug-in refuses " << channels << " channel(s) in and out\n";
            return false;
        }
        std::cout << "note: the plug-in takes 2 channels; the mono signal runs on its first channel\n";
    }
    auto& p = *loaded.instance;
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    prepareAndSettleLatency (p, sampleRate, blockSize, false);
    return true;
}

bool parseSetting (juce::AudioProcessor& plugin, const juce::String& setting, qxhost::ParameterChange& change)
{
    const auto key = setting.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto value = setting.fromFirstOccurrenceOf ("=", false, false);
    if (! setting.containsChar ('=') || key.isEmpty())
    {
        std::cerr << "qx_host: expected ID=VALUE, got " << setting << "\n";
        return false;
    }
    change.parameter = qxhost::findParameter (plugin, key);
    if (change.parameter == nullptr)
    {
        std::cerr << "qx_host: no parameter " << key << "\n";
        return false;
    }
    change.normalisedValue = qxhost::normalisedValueFor (*change.parameter, value);
    return true;
}

// Applies every "--set ID=VALUE" in order; false at the first one that names no parameter.
bool applySettings (juce::AudioProcessor& p, const std::vector<juce::String>& settings)
{
    for (const auto& setting : settings)
    {
        qxhost::ParameterChange change;
        if (! parseSetting (p, setting, change))
            return false;
        change.parameter->setValueNotifyingHost (change.normalisedValue);
        std::cout << "set " << change.parameter->getName (1024) << " = " << change.parameter->getCurrentValueAsText() << "\n";
    }
    return true;
}

int listCommand (const Arguments& args)
{
    if (args.positional.size() != 2)
        return printUsage(), 2;

    const double rate = args.get ("--rate", "44100").getDoubleValue();
    const int channels = args.get ("--channels", "2").getIntValue();
    const int block = args.get ("--block", "512").getIntValue();

    LoadedPlugin loaded;
    if (! loadAndPrepare (loaded, args.positional[1], rate, channels, block))
        return 1;

    auto& p = *loaded.instance;
    const auto settings = args.getAll ("--set");
    if (! applySettings (p, settings))
        return 1;
    if (! settings.empty())
        prepareAndSettleLatency (p, rate, block, true);

    std::cout << "plugin: " << p.getName() << " (" << loaded.instance->getPluginDescription().pluginFormatName << ")\n";
    const auto params = qxhost::parametersInDeclaredOrder (*loaded.instance, args.positional[1]);
    std::cout << "parameters: " << params.size() << "\n";
    for (auto* param : params)
        std::cout << "  " << param->getParameterIndex() << "\t" << qxhost::parameterId (*param) << "\t\""
                  << param->getName (1024) << "\"\t" << param->getCurrentValueAsText() << "\n";
    std::cout << "latency: " << p.getLatencySamples() << " samples at " << rate << " Hz, "
              << p.getTotalNumInputChannels() << " channel(s)\n";
    p.releaseResources();
    return 0;
}

// --block-schedule SEED:MIN-MAX, in place of --block N: block lengths drawn anew for every call.
bool blockScheduleArgument (const Arguments& args, qxhost::BlockSchedule& schedule)
{
    const auto text = args.get ("--block-schedule");
    if (text.isEmpty())
        return true;
    if (args.options.count ("--block") != 0 || ! qxhost::BlockSchedule::parse (text, schedule))
    {
        std::cerr << "qx_host: --block-schedule takes SEED:MIN-MAX with 1 <= MIN <= MAX, in place of --block\n";
        return false;
    }
    return true;
}

// A state file of --save-state: one line naming the format that wrote the state and the state's
// size, then the state as the plug-in gave it.
const char* const stateHeaderStart = "qx_host state: ";

juce::MemoryBlock stateFileFor (const juce::String& formatName, const juce::MemoryBlock& state)
{
    juce::MemoryOutputStream out;
    out << stateHeaderStart << formatName << ", " << juce::String ((juce::int64) state.getSize()) << " bytes\n";
    out.write (state.getData(), state.getSize());
    return out.getMemoryBlock();
}

// The state in a state file for the plug-in of the format named; a file without the header is
// taken as it is. Prints why, and returns false, when the file is not one for that format.
bool stateFromFile (const juce::String& path, const juce::String& formatName, juce::MemoryBlock& state, bool& hasHeader)
{
    juce::MemoryBlock data;
    if (! fileArg (path).loadFileAsData (data) || data.isEmpty())
    {
        std::cerr << "qx_host: cannot read state " << path << "\n";
        return false;
    }

    const auto start = juce::String (stateHeaderStart);
    hasHeader = data.getSize() >= (size_t) start.length()
                && std::memcmp (data.getData(), start.toRawUTF8(), (size_t) start.length()) == 0;
    if (! hasHeader)
    {
        state = data;
        return true;
    }

    const auto* bytes = static_cast<const char*> (data.getData());
    const auto* end = static_cast<const char*> (std::memchr (bytes, '\n', std::min (data.getSize(), (size_t) 256)));
    const auto header = end != nullptr ? juce::String (juce::CharPointer_UTF8 (bytes), (size_t) (end - bytes)) : juce::String();
    const auto writer = header.substring (start.length()).upToFirstOccurrenceOf (",", false, false);
    const auto declaredText = header.fromFirstOccurrenceOf (", ", false, false).upToFirstOccurrenceOf (" bytes", false, false);
    if (end == nullptr || writer.isEmpty() || ! header.endsWith (" bytes") || ! declaredText.containsOnly ("0123456789")
        || declaredText.isEmpty())
    {
        std::cerr << "qx_host: " << path << " has a damaged state header\n";
        return false;
    }

    if (writer != formatName)
    {
        std::cerr << "qx_host: " << path << " holds a state written by the " << writer << " build; the " << formatName
                  << " build cannot read it (a state is read back by the format that wrote it)\n";
        return false;
    }

    const auto declared = (size_t) declaredText.getLargeIntValue();
    const auto held = data.getSize() - (size_t) (end + 1 - bytes);
    if (held != declared)
    {
        std::cerr << "qx_host: " << path << (held < declared ? " is cut short" : " has bytes after its state")
                  << ": its header declares " << declared << " bytes of state, the file holds " << held << "\n";
        return false;
    }

    state.replaceAll (end + 1, held);
    return true;
}

int renderCommand (const Arguments& args)
{
    if (args.positional.size() != 4)
        return printUsage(), 2;

    juce::AudioBuffer<float> input;
    double rate = 0.0;
    if (! readWav (args.positional[2], input, rate))
        return 1;

    qxhost::BlockSchedule schedule (std::max (1, args.get ("--block", "512").getIntValue()));
    if (! blockScheduleArgument (args, schedule))
        return 2;
    const int block = schedule.largest();
    LoadedPlugin loaded;
    if (! loadAndPrepare (loaded, args.positional[1], rate, input.getNumChannels(), block))
        return 1;
    auto& p = *loaded.instance;

    const auto loadPath = args.get ("--load-state");
    if (loadPath.isNotEmpty())
    {
        const auto formatName = loaded.instance->getPluginDescription().pluginFormatName;
        juce::MemoryBlock state;
        bool hasHeader = false;
        if (! stateFromFile (loadPath, formatName, state, hasHeader))
            return 1;
        p.setStateInformation (state.getData(), (int) state.getSize());

        // A plug-in ignores a state it cannot read; one it took, it gives back as it was given.
        juce::MemoryBlock readBack;
        p.getStateInformation (readBack);
        if (readBack != state)
        {
            std::cerr << "qx_host: the plug-in did not take the state in " << loadPath
                      << (hasHeader ? "" : " (a file without the header of --save-state, given as it is)") << "\n";
            return 1;
        }
        std::cout << "state loaded: " << state.getSize() << " bytes from " << loadPath << "\n";
    }

    const auto settings = args.getAll ("--set");
    if (! applySettings (p, settings))
        return 1;

    // The loaded state and the settings may change the latency ("quality", soft denoise): the
    // plug-in is prepared again with them, so the latency compensated below is the one in force
    // when the first sample arrives.
    if (loadPath.isNotEmpty() || ! settings.empty())
        prepareAndSettleLatency (p, rate, block, true);

    std::vector<qxhost::ParameterChange> changes;
    for (const auto& at : args.getAll ("--at"))
    {
        qxhost::ParameterChange change;
        const auto time = at.upToFirstOccurrenceOf (":", false, false);
        if (! at.containsChar (':') || ! parseSetting (p, at.fromFirstOccurrenceOf (":", false, false), change))
        {
            std::cerr << "qx_host: expected SECONDS:ID=VALUE, got " << at << "\n";
            return 1;
        }
        change.sample = (juce::int64) std::llround (time.getDoubleValue() * rate);
        changes.push_back (change);
        std::cout << "at " << time.getDoubleValue() << " s: " << change.parameter->getName (1024) << " = "
                  << change.parameter->getText (change.normalisedValue, 1024) << "\n";
    }

    int latency = 0;
    const int startLatency = p.getLatencySamples();
    const bool compensate = args.flags.count ("--raw") == 0;
    const auto output = qxhost::render (p, input, schedule, changes, compensate, latency);
    std::cout << "latency: " << startLatency << " samples" << (compensate ? " (compensated)" : " (not compensated)");
    if (p.getLatencySamples() != startLatency)
        std::cout << ", " << p.getLatencySamples() << " samples at the end (changed during the render, not compensated)";
    std::cout << "\n";

    if (! writeWav (args.positional[3], output, rate))
        return 1;
    std::cout << "rendered: " << output.getNumSamples() << " samples, " << output.getNumChannels()
              << " channel(s) at " << rate << " Hz to " << args.positional[3] << "\n";

    const auto savePath = args.get ("--save-state");
    if (savePath.isNotEmpty())
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        const auto file = stateFileFor (loaded.instance->getPluginDescription().pluginFormatName, state);
        if (! fileArg (savePath).replaceWithData (file.getData(), file.getSize()))
        {
            std::cerr << "qx_host: cannot write state " << savePath << "\n";
            return 1;
        }
        std::cout << "state saved: " << state.getSize() << " bytes to " << savePath << "\n";
    }

    p.releaseResources();
    return 0;
}

// The --channels value of a file to write: 1 to 64; 0 after printing why for anything else.
int channelsToWrite (const Arguments& args)
{
    const auto text = args.get ("--channels", "1").trim();
    const int channels = text.getIntValue();
    if (! text.containsOnly ("0123456789") || channels < 1 || channels > 64)
    {
        std::cerr << "qx_host: --channels takes 1 to 64 channels, not " << text << "\n";
        return 0;
    }
    return channels;
}

int exampleCommand (const Arguments& args)
{
    if (args.positional.size() != 2)
        return printUsage(), 2;

    qxhost::ExampleSettings s;
    s.sampleRate = args.get ("--rate", "44100").getDoubleValue();
    s.channels = channelsToWrite (args);
    if (s.channels == 0)
        return 1;
    s.seconds = args.get ("--seconds", "6").getDoubleValue();
    s.leadInSeconds = args.get ("--lead-in", "2").getDoubleValue();

    const auto buffer = qxhost::makeExample (s);
    if (! writeWav (args.positional[1], buffer, s.sampleRate))
        return 1;
    std::cout << "example: " << s.seconds << " s at " << s.sampleRate << " Hz, " << s.channels
              << " channel(s): noise only for the first " << s.leadInSeconds
              << " s, then three tones (440, 554.37, 659.26 Hz) over the same noise, written to "
              << args.positional[1] << "\n";
    return 0;
}

int impulseCommand (const Arguments& args)
{
    if (args.positional.size() != 2)
        return printUsage(), 2;

    const double rate = args.get ("--rate", "44100").getDoubleValue();
    const int channels = channelsToWrite (args);
    if (channels == 0)
        return 1;
    const int length = (int) std::llround (args.get ("--seconds", "2").getDoubleValue() * rate);
    const int at = (int) std::llround (args.get ("--at", "0.5").getDoubleValue() * rate);
    if (rate <= 0.0 || length <= 0 || at < 0 || at >= length)
    {
        std::cerr << "qx_host: the impulse must lie inside the file\n";
        return 2;
    }

    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();
    for (int c = 0; c < channels; ++c)
        buffer.setSample (c, at, 1.0f);
    if (! writeWav (args.positional[1], buffer, rate))
        return 1;
    std::cout << "impulse: sample " << at << " of " << length << ", " << channels << " channel(s) at " << rate
              << " Hz, written to " << args.positional[1] << "\n";
    return 0;
}

int peakCommand (const Arguments& args)
{
    if (args.positional.size() != 2)
        return printUsage(), 2;

    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    if (! readWav (args.positional[1], buffer, rate))
        return 1;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        int best = 0;
        for (int i = 1; i < buffer.getNumSamples(); ++i)
            if (std::abs (buffer.getSample (c, i)) > std::abs (buffer.getSample (c, best)))
                best = i;
        std::cout << "peak: channel " << c << " sample " << best << " value "
                  << (buffer.getNumSamples() > 0 ? buffer.getSample (c, best) : 0.0f) << "\n";
    }
    return 0;
}

bool readPair (const Arguments& args, juce::AudioBuffer<float>& a, juce::AudioBuffer<float>& b, double& rate)
{
    double rateB = 0.0;
    if (! readWav (args.positional[1], a, rate) || ! readWav (args.positional[2], b, rateB))
        return false;
    if (rate != rateB || a.getNumChannels() != b.getNumChannels())
    {
        std::cerr << "qx_host: the two files differ in rate or channel count\n";
        return false;
    }
    return true;
}

int measureCommand (const Arguments& args)
{
    if (args.positional.size() != 3)
        return printUsage(), 2;

    juce::AudioBuffer<float> example, rendered;
    double rate = 0.0;
    if (! readPair (args, example, rendered, rate))
        return 1;

    const double length = example.getNumSamples() / rate;
    const double from = args.get ("--from", "2.5").getDoubleValue();
    const double to = args.get ("--to", juce::String (length - 0.25)).getDoubleValue();
    const auto m = qxhost::measureNoiseReduction (example, rendered, rate, from, to, qxhost::exampleToneFrequencies());
    if (! m.valid)
    {
        std::cerr << "qx_host: the measured span is too short\n";
        return 1;
    }

    char line[256];
    std::snprintf (line, sizeof (line), "noise reduction: %.1f dB (tones changed by %+.1f dB), from %.2f s to %.2f s\n",
                   m.noiseReductionDb, m.toneChangeDb, m.fromSeconds, m.toSeconds);
    std::cout << line;
    return 0;
}

int compareCommand (const Arguments& args)
{
    if (args.positional.size() != 3)
        return printUsage(), 2;

    juce::AudioBuffer<float> a, b;
    double rate = 0.0;
    if (! readPair (args, a, b, rate))
        return 1;

    const int length = std::min (a.getNumSamples(), b.getNumSamples());
    const int from = juce::jlimit (0, length, (int) (args.get ("--from", "0").getDoubleValue() * rate));
    const int to = juce::jlimit (from, length, (int) (args.get ("--to", juce::String (length / rate)).getDoubleValue() * rate));

    juce::int64 differing = 0;
    double maxDifference = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
        {
            const float x = a.getSample (c, i), y = b.getSample (c, i);
            if (std::memcmp (&x, &y, sizeof (float)) != 0)
            {
                ++differing;
                maxDifference = std::max (maxDifference, (double) std::abs (x - y));
            }
        }

    const bool sameLength = a.getNumSamples() == b.getNumSamples();
    if (differing == 0 && sameLength)
    {
        std::cout << "identical: " << (to - from) << " samples per channel compared bit for bit\n";
        return 0;
    }
    std::cout << "different: " << differing << " samples differ (largest difference " << maxDifference << ")"
              << (sameLength ? "" : ", lengths differ") << "\n";
    return 1;
}
int allocCountCommand (const Arguments& args)
{
    if (args.positional.size() != 2)
        return printUsage(), 2;

    const double rate = args.get ("--rate", "48000").getDoubleValue();
    const int channels = args.get ("--channels", "2").getIntValue();
    const int block = std::max (1, args.get ("--block", "512").getIntValue());
    const int blocks = std::max (1, args.get ("--blocks", "100").getIntValue());
    const int largest = std::max (1, args.get ("--largest-block", "32768").getIntValue());

    LoadedPlugin loaded;
    if (! loadAndPrepare (loaded, args.positional[1], rate, channels, block))
        return 1;
    std::cout << "plugin: " << loaded.instance->getName() << " (" << loaded.instance->getPluginDescription().pluginFormatName
              << "), " << rate << " Hz, " << loaded.instance->getTotalNumInputChannels() << " channel(s), blocks of " << block << "\n";
    const int failed = qxhost::countAllocations (*loaded.instance, args.positional[1], blocks, largest,
                                                 args.flags.count ("--stacks") != 0);
    loaded.instance->releaseResources();
    return failed == 0 ? 0 : 1;
}

int stateCheckCommand (const Arguments& args)
{
    if (args.positional.size() != 2)
        return printUsage(), 2;

    LoadedPlugin loaded;
    if (! loadAndPrepare (loaded, args.positional[1], 48000.0, 2, 512))
        return 1;
    const int mismatches = qxhost::checkStateReadBack (*loaded.instance, args.positional[1],
                                                       std::max (1, args.get ("--seeds", "20").getIntValue()));
    loaded.instance->releaseResources();
    return mismatches == 0 ? 0 : 1;
}
int announceCheckCommand (const Arguments& args)
{
    if (args.positional.size() != 2)
        return printUsage(), 2;

    // Instances made here are not prepared: JUCE's LV2 hosting makes a new plug-in instance when
    // it prepares and gives it the state of the old one, which would announce the values anyway.
    juce::AudioPluginFormatManager formats;
    qxhost::addFormats (formats, args.positional[1]);
    const auto load = [&]() -> std::unique_ptr<juce::AudioPluginInstance>
    {
        juce::String error;
        auto instance = qxhost::loadPlugin (formats, args.positional[1], 48000.0, 512, error);
        if (instance == nullptr)
            std::cerr << "qx_host: " << error << "\n";
        return instance;
    };
    return qxhost::checkValueAnnouncements (load, args.positional[1]) == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    Arguments args;
    const bool parsed = parseArguments (argc, argv, args);
    if (parsed && args.flags.count ("--help") != 0)
    {
        printUsage (std::cout);
        return 0;
    }
    if (! parsed || args.positional.isEmpty())
    {
        printUsage();
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto& command = args.positional[0];
    int result = 2;

    if (command == "list")
        result = listCommand (args);
    else if (command == "render")
        result = renderCommand (args);
    else if (command == "example")
        result = exampleCommand (args);
    else if (command == "impulse")
        result = impulseCommand (args);
    else if (command == "peak")
        result = peakCommand (args);
    else if (command == "measure")
        result = measureCommand (args);
    else if (command == "compare")
        result = compareCommand (args);
    else if (command == "alloc-count")
        result = allocCountCommand (args);
    else if (command == "state-check")
        result = stateCheckCommand (args);
    else if (command == "announce-check")
        result = announceCheckCommand (args);
    else if (command == "instance-loop" || command == "latency-port-check")
        result = command == "instance-loop" ? qxhost::instanceLoopCommand (args.positional)
                                            : qxhost::latencyPortCheckCommand (args.positional);
    else
        printUsage();

    std::cout.flush();
    return result;
}
