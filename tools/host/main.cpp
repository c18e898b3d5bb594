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
//   qx_host announce-check LV2_PLUGIN
//   qx_host instance-loop PLUGIN [ROUNDS]
//   qx_host latency-port-check LV2_PLUGIN
//
// PLUGIN is a VST3 bundle (".vst3"), an LV2 bundle folder (".lv2") or an LV2 plug-in URI (looked
// up in LV2_PATH, or in the default LV2 folders).

#include "ExampleSignal.h"
#include "HostChecks.h"
#include "InstanceChecks.h"
#include "PluginHost.h"
#include "StateContent.h"
#include "WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

#include <sys/stat.h>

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
        "  qx_host announce-check LV2_PLUGIN\n"
        "  qx_host instance-loop PLUGIN [ROUNDS]\n"
        "  qx_host latency-port-check LV2_PLUGIN\n"
        "PLUGIN: a .vst3 bundle, a .lv2 bundle folder, or an LV2 URI (searched in LV2_PATH).\n"
        "ID: the parameter IDs that list shows (\"threshold\", \"quality\"; \"bypass\" for the format's Bypass,\n"
        "on = bypassed), the names, or #N for the parameter at position N of list (the same in both\n"
        "formats).\n"
        "VALUE: for a number a number within its range (\"80\"); for a switch on or off (also yes or\n"
        "no, true or false, 1 or 0); for a choice one of its texts (\"4 - Best\") or its position, 1 for\n"
        "the first (\"4\" is \"4 - Best\"); or norm:X for a normalised value from 0 to 1. Every value\n"
        "is checked before anything runs: one the parameter does not take is refused.\n"
        "list prints the parameters (position, the format's identifier, name, the ID --set and --at\n"
        "take, value) and the latency once the --set values apply; a \"set\" line prints the value\n"
        "the plug-in took.\n"
        "render: RENDERED.wav is compared sample for sample with EXAMPLE.wav, so render compensates\n"
        "the latency unless --raw is given: it removes the latency the plug-in reports once the\n"
        "loaded state and the --set values apply, before the first sample. An --at change that\n"
        "alters the latency during the render (\"quality\", \"softDenoiseParamID\") is not\n"
        "compensated: from there on the output is shifted by the difference. --block-schedule\n"
        "SEED:MIN-MAX passes blocks whose lengths vary from call to call, drawn from MIN to MAX\n"
        "(seeded, so a render repeats), in place of blocks of --block N samples (default 512); the\n"
        "plug-in is prepared for the largest block, MAX or N.\n"
        "impulse writes silence with one sample of 1.0 (at 0.5 s unless --at is given); peak prints\n"
        "the channel, the sample index and the value of the largest finite magnitude in a file, and\n"
        "how many samples are NaN or infinite. compare exits with status 0 when the files are\n"
        "identical, 1 when they differ (also in rate, channel count or length), 2 when a file cannot\n"
        "be read.\n"
        "alloc-count counts the allocations and releases made around each processBlock call, phase\n"
        "by phase, from the first block after each preparation (default 48 kHz, 2 channels, blocks\n"
        "of 512, 100 blocks a phase), then prepared for --largest-block N (default 32768) with blocks\n"
        "of that length and with lengths varying from 1 to N. It fails when anything but the host\n"
        "allocated: the plug-in's code, its framework client, or code its call stack does not name.\n"
        "state-check restores saved states over random values and\n"
        "fails when a parameter then reads other than what the state holds. announce-check fails\n"
        "when a new instance does not tell the host its parameters' defaults by itself, or one\n"
        "given a saved state does not tell the state's values; it checks the LV2 build only (a VST3\n"
        "is refused with exit status 2). instance-loop makes, runs (with changes of quality) and frees\n"
        "ROUNDS instances (default 300); latency-port-check runs blocks back to back and fails when\n"
        "the LV2 latency port, read after a block, gives another latency than that block ran with.\n"
        "--save-state writes the plug-in's state after a one-line header naming the format\n"
        "(VST3 or LV2) and the state's size; --load-state reads such a file back only into the\n"
        "same format (a file without the header is given to the plug-in as it is). It takes a\n"
        "state saved with another channel count or sample rate: the noise profile of every\n"
        "channel both have is used. It fails when the plug-in does not take the state, judged by\n"
        "what the state holds: its parameter values and its noise profile must read back.\n"
        "Values out of range, an output path equal to the input, and a WAV in which no audio data\n"
        "is found are refused with exit status 1 (2 for a wrong command line); nothing is written.\n";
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

// The options and switches a command takes: prints the first other one, or an option given more
// than once that is not among `repeatable`, and returns false (a usage error).
bool takesOnly (const Arguments& args, const char* command, const std::set<juce::String>& accepted,
                const std::set<juce::String>& repeatable = {})
{
    for (const auto& [name, value] : args.options)
    {
        if (accepted.count (name) == 0 && repeatable.count (name) == 0)
        {
            std::cerr << "qx_host: " << command << " takes no " << name << "\n";
            return false;
        }
        if (repeatable.count (name) == 0 && args.options.count (name) > 1)
        {
            std::cerr << "qx_host: " << name << " is given more than once\n";
            return false;
        }
    }
    for (const auto& flag : args.flags)
        if (flag != "--help" && accepted.count (flag) == 0)
        {
            std::cerr << "qx_host: " << command << " takes no " << flag << "\n";
            return false;
        }
    return true;
}

// The value of a numeric option, or `fallback` when it is not given: a number from `lowest` to
// `highest`, a whole one when `whole`. Prints what the option takes otherwise.
bool numberOption (const Arguments& args, const juce::String& name, double fallback, double lowest, double highest,
                   bool whole, double& value)
{
    const auto it = args.options.find (name);
    if (it == args.options.end())
    {
        value = fallback;
        return true;
    }
    double v = 0.0;
    if (qxhost::parseNumber (it->second, v) && v >= lowest && v <= highest && (! whole || v == std::floor (v)))
    {
        value = v;
        return true;
    }
    std::cerr << "qx_host: " << name << " takes " << (whole ? "a whole number" : "a number") << " from " << lowest
              << " to " << highest << ", not \"" << it->second << "\"\n";
    return false;
}

bool wholeOption (const Arguments& args, const juce::String& name, int fallback, int lowest, int highest, int& value)
{
    double v = 0.0;
    if (! numberOption (args, name, fallback, lowest, highest, true, v))
        return false;
    value = (int) v;
    return true;
}

// The ranges the commands take. Rates (qxhost::lowestRate to highestRate, WavFiles.h) and block
// lengths are those a host runs a plug-in with; a file that example or impulse writes is at most
// ten minutes and 2^28 samples (1 GiB of 32-bit floats).
using qxhost::lowestRate;
using qxhost::highestRate;
constexpr int longestBlock = 65536;
constexpr double longestSeconds = 600.0;
constexpr juce::int64 mostSamplesWritten = (juce::int64) 1 << 28;

bool rateOption (const Arguments& args, int fallback, double& rate)
{
    int value = 0;
    if (! wholeOption (args, "--rate", fallback, lowestRate, highestRate, value))
        return false;
    rate = value;
    return true;
}

// True when the two paths name one file (the second need not exist yet).
bool sameFile (const juce::String& a, const juce::String& b)
{
    const auto fa = fileArg (a), fb = fileArg (b);
    if (fa == fb)
        return true;
    struct stat sa {}, sb {};
    return stat (fa.getFullPathName().toRawUTF8(), &sa) == 0 && stat (fb.getFullPathName().toRawUTF8(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}


// Opens a WAV file to read a block at a time (qxhost::WavInput); prints why not.
bool openWav (const juce::String& path, qxhost::WavInput& input)
{
    juce::String why;
    if (input.open (path, why))
        return true;
    std::cerr << "qx_host: " << why << "\n";
    return false;
}

// Writes a whole buffer as a 32-bit float WAV file, under a temporary name renamed at the end (a
// device or FIFO in place).
bool writeWav (const juce::String& path, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    qxhost::WavOutput out;
    juce::String why;
    if (! out.open (path, buffer.getNumChannels(), sampleRate, buffer.getNumSamples(), why))
    {
        std::cerr << "qx_host: " << why << "\n";
        return false;
    }
    out.write (buffer, 0, buffer.getNumSamples()); // a failure is told by finish
    if (! out.finish (why) || ! out.getFile().commit (why))
    {
        std::cerr << "qx_host: " << why << "\n";
        return false;
    }
    return true;
}

using qxhost::prepareAndSettleLatency;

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

// The parameters of a loaded plug-in in their declared order, with the identifiers --set and
// --at take for them.
struct ParameterTable
{
    juce::Array<juce::AudioProcessorParameter*> params;
    juce::StringArray ids;

    ParameterTable (juce::AudioPluginInstance& plugin, const juce::String& what)
        : params (qxhost::parametersInDeclaredOrder (plugin, what)), ids (qxhost::settingIds (plugin, params))
    {
    }
};

// ID=VALUE, with VALUE one the parameter takes (qxhost::valueForText). `option` names where it
// was given in the messages.
bool parseSetting (juce::AudioProcessor& plugin, const ParameterTable& table, const juce::String& option,
                   const juce::String& setting, qxhost::ParameterChange& change)
{
    const auto key = setting.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto value = setting.fromFirstOccurrenceOf ("=", false, false);
    if (! setting.containsChar ('=') || key.isEmpty())
    {
        std::cerr << "qx_host: " << option << " takes ID=VALUE, not \"" << setting << "\"\n";
        return false;
    }
    change.parameter = qxhost::findParameter (plugin, key, table.params);
    if (change.parameter == nullptr)
    {
        std::cerr << "qx_host: " << option << " " << setting << ": no parameter \"" << key
                  << "\"; the IDs it takes: " << table.ids.joinIntoString (", ") << " (or a name that qx_host list shows)\n";
        const int bypass = table.ids.indexOf ("bypass");
        if (key.equalsIgnoreCase ("enabled") && bypass >= 0 && qxhost::parameterId (*table.params[bypass]).endsWith ("enabled"))
            std::cerr << "  (\"enabled\" names the LV2 port that JUCE's hosting shows as the Bypass parameter, of the "
                      << "opposite sense: bypass=on bypasses the plug-in, bypass=off lets it process)\n";
        return false;
    }
    juce::String accepted;
    if (! qxhost::valueForText (*change.parameter, value, change.normalisedValue, accepted))
    {
        std::cerr << "qx_host: " << option << " " << setting << ": " << key << " takes " << accepted << ", not \""
                  << value << "\"\n";
        return false;
    }
    return true;
}

// Every "--set ID=VALUE" in order; false at the first one that names no parameter or a value
// the parameter does not take.
bool parseSettings (juce::AudioPluginInstance& p, const ParameterTable& table, const Arguments& args,
                    std::vector<qxhost::ParameterChange>& settings)
{
    for (const auto& setting : args.getAll ("--set"))
    {
        qxhost::ParameterChange change;
        if (! parseSetting (p, table, "--set", setting, change))
            return false;
        settings.push_back (change);
    }
    return true;
}

void applySettings (const std::vector<qxhost::ParameterChange>& settings)
{
    for (const auto& change : settings)
        change.parameter->setValueNotifyingHost (change.normalisedValue);
}

// The values the settings left in force, printed once the plug-in has run with them: what it
// took, as the host reads it back (JUCE's LV2 hosting has it from the plug-in, which tells its
// values after the restore into the instance a preparation makes).
void printSettings (const std::vector<qxhost::ParameterChange>& settings)
{
    for (const auto& change : settings)
        std::cout << "set " << change.parameter->getName (1024) << " = " << change.parameter->getCurrentValueAsText() << "\n";
}

// The --channels value: 1 to 64; 0 after printing why for anything else.
int channelsOption (const Arguments& args, const char* fallback)
{
    const auto text = args.get ("--channels", fallback).trim();
    const int channels = text.getIntValue();
    if (text.isEmpty() || text.length() > 3 || ! text.containsOnly ("0123456789") || channels < 1 || channels > 64)
    {
        std::cerr << "qx_host: --channels takes 1 to 64 channels, not " << text << "\n";
        return 0;
    }
    return channels;
}

int listCommand (const Arguments& args)
{
    if (args.positional.size() != 2 || ! takesOnly (args, "list", { "--rate", "--channels", "--block" }, { "--set" }))
        return printUsage(), 2;

    double rate = 0.0;
    int block = 0;
    const int channels = channelsOption (args, "2");
    if (! rateOption (args, 44100, rate) || channels == 0 || ! wholeOption (args, "--block", 512, 1, longestBlock, block))
        return 1;

    LoadedPlugin loaded;
    if (! loadAndPrepare (loaded, args.positional[1], rate, channels, block))
        return 1;

    auto& p = *loaded.instance;
    const ParameterTable table (p, args.positional[1]);
    std::vector<qxhost::ParameterChange> settings;
    if (! parseSettings (p, table, args, settings))
        return 1;
    applySettings (settings);
    if (! settings.empty())
        prepareAndSettleLatency (p, rate, block, true);
    printSettings (settings);

    std::cout << "plugin: " << p.getName() << " (" << loaded.instance->getPluginDescription().pluginFormatName << ")\n";
    std::cout << "parameters: " << table.params.size()
              << " (position, which #N takes, the format's identifier, name, the ID --set and --at take, value)\n";
    for (int i = 0; i < table.params.size(); ++i)
    {
        auto* param = table.params[i];
        std::cout << "  " << i << "\t" << qxhost::parameterId (*param) << "\t\""
                  << param->getName (1024) << "\"\t" << table.ids[i] << "\t" << param->getCurrentValueAsText() << "\n";
    }
    std::cout << "latency: " << p.getLatencySamples() << " samples at " << rate << " Hz, "
              << p.getTotalNumInputChannels() << " channel(s)\n";
    p.releaseResources();
    return 0;
}

// The block lengths of render: --block N (default 512), or --block-schedule SEED:MIN-MAX in its
// place, block lengths drawn anew for every call. Prints why and returns 1 for a value out of
// range, 2 when both are given; 0 when the schedule is set.
int blockArguments (const Arguments& args, qxhost::BlockSchedule& schedule)
{
    const auto text = args.get ("--block-schedule");
    if (text.isEmpty())
    {
        int block = 0;
        if (! wholeOption (args, "--block", 512, 1, longestBlock, block))
            return 1;
        schedule = qxhost::BlockSchedule (block);
        return 0;
    }
    if (args.options.count ("--block") != 0)
    {
        std::cerr << "qx_host: --block-schedule is given in place of --block, not with it\n";
        return 2;
    }
    if (! qxhost::BlockSchedule::parse (text, schedule) || schedule.largest() > longestBlock)
    {
        std::cerr << "qx_host: --block-schedule takes SEED:MIN-MAX with 1 <= MIN <= MAX <= " << longestBlock
                  << ", not \"" << text << "\"\n";
        return 1;
    }
    return 0;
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

struct StateFile
{
    juce::String path;
    juce::MemoryBlock state; // the state as the plug-in gave it
    juce::String writer;     // the format the header names; empty for a file without the header
};

// Reads a state file. A file that starts as the header does must hold a whole header, parsed
// within the file's bytes: one line of printable ASCII (as it is written) naming the format and
// the size of the state after it. A file without the header is the state as it is.
bool readStateFile (const juce::String& path, StateFile& file)
{
    juce::MemoryBlock data;
    if (! fileArg (path).loadFileAsData (data) || data.isEmpty())
    {
        std::cerr << "qx_host: cannot read state " << path << "\n";
        return false;
    }
    file.path = path;

    const auto* bytes = static_cast<const char*> (data.getData());
    const size_t size = data.getSize();
    const size_t startLength = std::strlen (stateHeaderStart);
    if (size < startLength || std::memcmp (bytes, stateHeaderStart, startLength) != 0)
    {
        file.state = data;
        return true;
    }

    size_t lineEnd = startLength;
    while (lineEnd < std::min (size, (size_t) 256) && bytes[lineEnd] >= 0x20 && bytes[lineEnd] < 0x7f)
        ++lineEnd;
    const bool ended = lineEnd < size && bytes[lineEnd] == '\n';
    const auto header = juce::String::fromUTF8 (bytes, (int) lineEnd);
    file.writer = header.substring ((int) startLength).upToFirstOccurrenceOf (",", false, false);
    const auto declaredText = header.fromFirstOccurrenceOf (", ", false, false).upToFirstOccurrenceOf (" bytes", false, false);
    if (! ended || file.writer.isEmpty() || ! header.endsWith (" bytes") || ! declaredText.containsOnly ("0123456789")
        || declaredText.isEmpty() || declaredText.length() > 12)
    {
        std::cerr << "qx_host: " << path << " has a damaged state header (its first line is not the one --save-state "
                  << "writes: \"" << stateHeaderStart << "FORMAT, SIZE bytes\")\n";
        return false;
    }

    const auto declared = (size_t) declaredText.getLargeIntValue();
    const auto held = size - (lineEnd + 1);
    if (held != declared)
    {
        std::cerr << "qx_host: " << path << (held < declared ? " is cut short" : " has bytes after its state")
                  << ": its header declares " << declared << " bytes of state, the file holds " << held << "\n";
        return false;
    }
    file.state.replaceAll (bytes + lineEnd + 1, held);
    return true;
}

// A number as a message names it: "nan", "inf" and "-inf" for those that are no finite number.
juce::String numberText (double value)
{
    if (std::isnan (value))
        return "nan";
    if (std::isinf (value))
        return value > 0.0 ? "inf" : "-inf";
    return juce::String (value);
}

// Gives the plug-in the state of the file and judges by what the state holds whether it took
// it: every parameter value the state holds reads back from the plug-in (one that is no finite
// number counts as absent: the parameter's default reads back), every value read back is a finite
// number, and the noise profile of every channel that both the state and the plug-in have reads
// back (a state saved with another channel count or sample rate is taken so; the plug-in's own
// states differ in their bytes then). `p` is a new instance given no values yet: what it holds
// before the load are the defaults. Prints why, and returns false, when the file is not one of
// this format or the plug-in did not take the state.
bool loadState (juce::AudioPluginInstance& p, const StateFile& file)
{
    const auto formatName = p.getPluginDescription().pluginFormatName;
    if (file.writer.isNotEmpty() && file.writer != formatName)
    {
        std::cerr << "qx_host: " << file.path << " holds a state written by the " << file.writer << " build; the "
                  << formatName << " build cannot read it (a state is read back by the format that wrote it)\n";
        return false;
    }

    const auto given = qxhost::readStateContent (file.state, formatName);
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto own = qxhost::readStateContent (block, formatName);

    juce::String why;
    if (! given.isTree)
        why = "its bytes hold no state of the plug-in: no value tree in the form the " + formatName + " build gives";
    else if (! (given.version == own.version))
        why = "it holds " + (given.version.isVoid() ? juce::String ("no format version") : "format version " + given.version.toString())
              + "; the plug-in's own states hold " + own.version.toString();

    qxhost::StateContent taken;
    if (why.isEmpty())
    {
        p.setStateInformation (file.state.getData(), (int) file.state.getSize());
        block.reset();
        p.getStateInformation (block);
        taken = qxhost::readStateContent (block, formatName);
        if (! taken.isTree)
            why = "the plug-in gives back no state it can be judged by";
    }
    // A value that is not a finite number counts as absent, as a parameter the state does not
    // hold: the parameter keeps its default, the value this new instance holds before the load.
    // Every value read back must be a finite number.
    for (const auto& [id, value] : given.values)
    {
        const auto it = taken.values.find (id);
        if (! why.isEmpty() || it == taken.values.end())
            continue;
        const auto before = own.values.find (id);
        const bool absent = ! std::isfinite (value) && before != own.values.end();
        const double expected = absent ? before->second : value;
        if (! std::isfinite (it->second) || std::abs (it->second - expected) > 1.0e-6 * std::max (1.0, std::abs (expected)))
            why = id + " reads " + numberText (it->second) + " after the load; the state holds " + numberText (value)
                  + (absent ? ", which is no number and counts as absent: the default " + numberText (expected) + " should be in force"
                            : juce::String());
    }
    for (const auto& [id, value] : taken.values)
        if (why.isEmpty() && ! std::isfinite (value))
            why = id + " reads " + numberText (value) + " after the load, not a finite number";
    const auto channels = std::min (given.curves.size(), taken.curves.size());
    for (size_t c = 0; why.isEmpty() && given.hasProfile && c < channels; ++c)
        if (taken.curves[c] != given.curves[c])
            why = "the noise profile of channel " + juce::String ((int) c + 1) + " reads back otherwise than the state holds it";

    if (why.isNotEmpty())
    {
        std::cerr << "qx_host: the plug-in did not take the state in " << file.path
                  << (file.writer.isEmpty() ? " (a file without the header of --save-state, given as it is)" : "")
                  << "\n  " << why << "\n";
        return false;
    }

    std::cout << "state loaded: " << file.state.getSize() << " bytes from " << file.path;
    if (given.hasProfile)
        std::cout << " (a noise profile of " << given.curves.size() << " channel(s), taken for " << channels << " of the "
                  << taken.curves.size() << " the plug-in runs)";
    std::cout << "\n";
    return true;
}

int renderCommand (const Arguments& args)
{
    if (args.positional.size() != 4
        || ! takesOnly (args, "render", { "--block", "--block-schedule", "--load-state", "--save-state", "--raw" },
                        { "--set", "--at" }))
        return printUsage(), 2;

    const auto& inPath = args.positional[2];
    const auto& outPath = args.positional[3];
    const auto savePath = args.get ("--save-state");
    for (const auto& [path, what] : { std::pair (outPath, "the output"), std::pair (savePath, "--save-state") })
        if (path.isNotEmpty() && sameFile (path, inPath))
        {
            std::cerr << "qx_host: " << what << " " << path << " is the input; render writes no file over its input\n";
            return 1;
        }
    if (savePath.isNotEmpty() && sameFile (savePath, outPath))
    {
        std::cerr << "qx_host: --save-state " << savePath << " is the output file\n";
        return 1;
    }
    qxhost::BlockSchedule schedule (512);
    if (const int status = blockArguments (args, schedule); status != 0)
        return status;
    const int block = schedule.largest();

    // The outputs are checked, and made under temporary names in their folders, before anything
    // runs: a refusal or a failure leaves neither behind (they are renamed at the end). A device
    // or FIFO is opened here and written in place.
    qxhost::WavOutput output;
    qxhost::PendingFile stateOutput;
    juce::String why;
    if (! output.reserve (outPath, why) || (savePath.isNotEmpty() && ! stateOutput.create (savePath, why)))
    {
        std::cerr << "qx_host: " << why << "\n";
        return 1;
    }

    // The input is read a block at a time as the render goes.
    qxhost::WavInput input;
    if (! openWav (inPath, input))
        return 1;
    const double rate = input.getSampleRate();

    // The times of --at, within the input.
    const double inputSeconds = (double) input.getNumFrames() / rate;
    std::vector<std::pair<double, juce::String>> timedSettings;
    for (const auto& at : args.getAll ("--at"))
    {
        double time = 0.0;
        if (! at.containsChar (':') || ! qxhost::parseNumber (at.upToFirstOccurrenceOf (":", false, false), time)
            || time < 0.0 || time > inputSeconds)
        {
            std::cerr << "qx_host: --at takes SECONDS:ID=VALUE with SECONDS from 0 to " << inputSeconds
                      << " (the input's length), not \"" << at << "\"\n";
            return 1;
        }
        timedSettings.emplace_back (time, at.fromFirstOccurrenceOf (":", false, false));
    }

    StateFile stateFile;
    const auto loadPath = args.get ("--load-state");
    if (loadPath.isNotEmpty() && ! readStateFile (loadPath, stateFile))
        return 1;

    LoadedPlugin loaded;
    if (! loadAndPrepare (loaded, args.positional[1], rate, input.getNumChannels(), block))
        return 1;
    auto& p = *loaded.instance;

    // Every value is checked before the plug-in is given any of them.
    const ParameterTable table (p, args.positional[1]);
    std::vector<qxhost::ParameterChange> settings, changes;
    if (! parseSettings (p, table, args, settings))
        return 1;
    for (const auto& [time, setting] : timedSettings)
    {
        qxhost::ParameterChange change;
        if (! parseSetting (p, table, "--at", setting, change))
            return 1;
        change.sample = (juce::int64) std::llround (time * rate);
        changes.push_back (change);
    }

    if (loadPath.isNotEmpty() && ! loadState (p, stateFile))
        return 1;
    applySettings (settings);

    // The loaded state and the settings may change the latency ("quality", soft denoise): the
    // plug-in is prepared again with them, so the latency compensated below is the one in force
    // when the first sample arrives.
    if (loadPath.isNotEmpty() || ! settings.empty())
        prepareAndSettleLatency (p, rate, block, true);
    printSettings (settings);

    for (size_t i = 0; i < changes.size(); ++i)
        std::cout << "at " << timedSettings[i].first << " s: " << changes[i].parameter->getName (1024) << " = "
                  << changes[i].parameter->getText (changes[i].normalisedValue, 1024) << "\n";

    if (! output.start (input.getNumChannels(), rate, input.getNumFrames(), why))
    {
        std::cerr << "qx_host: " << why << "\n";
        return 1;
    }
    qxhost::RenderStreams streams;
    bool readFailed = false;
    streams.read = [&] (juce::AudioBuffer<float>& destination, juce::int64 start, int count)
    {
        readFailed = ! input.read (destination, start, count);
        return ! readFailed;
    };
    streams.write = [&] (const juce::AudioBuffer<float>& source, int offset, int count) { return output.write (source, offset, count); };

    int latency = 0;
    const int startLatency = p.getLatencySamples();
    const bool compensate = args.flags.count ("--raw") == 0;
    const bool rendered = qxhost::render (p, input.getNumChannels(), input.getNumFrames(), streams, schedule, changes,
                                          compensate, latency);
    std::cout << "latency: " << startLatency << " samples" << (compensate ? " (compensated)" : " (not compensated)");
    if (p.getLatencySamples() != startLatency)
        std::cout << ", " << p.getLatencySamples() << " samples at the end (changed during the render, not compensated)";
    std::cout << "\n";

    if (readFailed)
    {
        std::cerr << "qx_host: cannot read " << inPath << ": " << input.getReadError() << "\n";
        return 1;
    }
    if (! output.finish (why) || ! rendered)
    {
        std::cerr << "qx_host: " << why << "\n";
        return 1;
    }

    juce::MemoryBlock state;
    if (savePath.isNotEmpty())
    {
        p.getStateInformation (state);
        const auto file = stateFileFor (loaded.instance->getPluginDescription().pluginFormatName, state);
        if (! stateOutput.replaceWithData (file.getData(), file.getSize(), why))
        {
            std::cerr << "qx_host: " << why << " (the state)\n";
            return 1;
        }
    }

    // Both files are complete: they take their names.
    if (! output.getFile().commit (why) || (savePath.isNotEmpty() && ! stateOutput.commit (why)))
    {
        std::cerr << "qx_host: " << why << "\n";
        return 1;
    }
    std::cout << "rendered: " << input.getNumFrames() << " samples, " << input.getNumChannels() << " channel(s) at "
              << rate << " Hz to " << outPath << "\n";
    if (savePath.isNotEmpty())
        std::cout << "state saved: " << state.getSize() << " bytes to " << savePath << "\n";

    p.releaseResources();
    return 0;
}

// The length of a file to write: --seconds (`fallback` when not given), at least one frame,
// at most longestSeconds and mostSamplesWritten samples over all channels.
bool lengthToWrite (const Arguments& args, double fallback, double rate, int channels, double& seconds, int& frames)
{
    if (! numberOption (args, "--seconds", fallback, 0.0, longestSeconds, false, seconds))
        return false;
    const auto count = (juce::int64) std::llround (seconds * rate);
    if (count < 1 || count * channels > mostSamplesWritten)
    {
        std::cerr << "qx_host: --seconds " << seconds << " gives " << count << " frames of " << channels
                  << " channel(s) at " << rate << " Hz; a file takes 1 frame to " << mostSamplesWritten
                  << " samples over all its channels\n";
        return false;
    }
    frames = (int) count;
    return true;
}

int exampleCommand (const Arguments& args)
{
    if (args.positional.size() != 2 || ! takesOnly (args, "example", { "--rate", "--channels", "--seconds", "--lead-in" }))
        return printUsage(), 2;

    qxhost::ExampleSettings s;
    s.channels = channelsOption (args, "1");
    int frames = 0;
    if (s.channels == 0 || ! rateOption (args, 44100, s.sampleRate)
        || ! lengthToWrite (args, 6.0, s.sampleRate, s.channels, s.seconds, frames)
        || ! numberOption (args, "--lead-in", std::min (2.0, s.seconds), 0.0, s.seconds, false, s.leadInSeconds))
        return 1;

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
    if (args.positional.size() != 2 || ! takesOnly (args, "impulse", { "--rate", "--channels", "--seconds", "--at" }))
        return printUsage(), 2;

    double rate = 0.0, seconds = 0.0, atSeconds = 0.0;
    int length = 0;
    const int channels = channelsOption (args, "1");
    if (channels == 0 || ! rateOption (args, 44100, rate) || ! lengthToWrite (args, 2.0, rate, channels, seconds, length))
        return 1;
    const double lastSeconds = (length - 1) / rate;
    if (! numberOption (args, "--at", std::min (0.5, lastSeconds), 0.0, lastSeconds, false, atSeconds))
        return 1;
    const int at = std::min (length - 1, (int) std::llround (atSeconds * rate));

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

// The frames a command that reads files reads at a time.
constexpr int readBlock = 65536;

int peakCommand (const Arguments& args)
{
    if (args.positional.size() != 2 || ! takesOnly (args, "peak", {}))
        return printUsage(), 2;

    qxhost::WavInput input;
    if (! openWav (args.positional[1], input))
        return 1;

    // The first finite sample of the largest magnitude in each channel, read a block at a time,
    // and how many samples are NaN or infinite (they are not a peak).
    const int channels = input.getNumChannels();
    std::vector<juce::int64> best ((size_t) channels, -1), nonFinite ((size_t) channels, 0), nans ((size_t) channels, 0);
    std::vector<float> bestValue ((size_t) channels, 0.0f);
    juce::AudioBuffer<float> block (channels, readBlock);
    for (juce::int64 start = 0; start < input.getNumFrames(); start += readBlock)
    {
        const int count = (int) std::min ((juce::int64) readBlock, input.getNumFrames() - start);
        if (! input.read (block, start, count))
        {
            std::cerr << "qx_host: cannot read " << args.positional[1] << ": " << input.getReadError() << "\n";
            return 1;
        }
        for (int c = 0; c < channels; ++c)
        {
            const float* d = block.getReadPointer (c);
            const auto k = (size_t) c;
            for (int i = 0; i < count; ++i)
            {
                if (! std::isfinite (d[i]))
                {
                    ++nonFinite[k];
                    nans[k] += std::isnan (d[i]) ? 1 : 0;
                }
                else if (best[k] < 0 || std::abs (d[i]) > std::abs (bestValue[k]))
                {
                    best[k] = start + i;
                    bestValue[k] = d[i];
                }
            }
        }
    }
    for (int c = 0; c < channels; ++c)
    {
        const auto k = (size_t) c;
        if (best[k] >= 0)
            std::cout << "peak: channel " << c << " sample " << best[k] << " value " << bestValue[k];
        else
            std::cout << "peak: channel " << c << " holds no finite sample";
        if (nonFinite[k] > 0)
            std::cout << " (" << nonFinite[k] << (nonFinite[k] == 1 ? " sample" : " samples") << " not finite: " << nans[k]
                      << " NaN, " << (nonFinite[k] - nans[k]) << " infinite)";
        std::cout << "\n";
    }
    return 0;
}

// Opens the two files of measure and compare: the same rate and channel count.
bool openPair (const Arguments& args, qxhost::WavInput& a, qxhost::WavInput& b)
{
    if (! openWav (args.positional[1], a) || ! openWav (args.positional[2], b))
        return false;
    if (a.getSampleRate() != b.getSampleRate() || a.getNumChannels() != b.getNumChannels())
    {
        std::cerr << "qx_host: the two files differ in rate or channel count\n";
        return false;
    }
    return true;
}

// --from and --to (the fallbacks when not given) within files `seconds` long: 0 <= FROM < TO <=
// the length. Prints why otherwise.
bool spanOptions (const Arguments& args, double fallbackFrom, double fallbackTo, double seconds, double& from, double& to)
{
    if (! numberOption (args, "--from", fallbackFrom, 0.0, seconds, false, from)
        || ! numberOption (args, "--to", fallbackTo, 0.0, seconds, false, to))
    {
        std::cerr << "  (the files last " << seconds << " s)\n";
        return false;
    }
    if (from >= to)
    {
        std::cerr << "qx_host: the span from " << from << " s to " << to << " s is empty; --from must lie before --to"
                  << " (the files last " << seconds << " s)\n";
        return false;
    }
    return true;
}

int measureCommand (const Arguments& args)
{
    if (args.positional.size() != 3 || ! takesOnly (args, "measure", { "--from", "--to" }))
        return printUsage(), 2;

    qxhost::WavInput example, rendered;
    if (! openPair (args, example, rendered))
        return 1;
    const double rate = example.getSampleRate();

    const double length = (double) example.getNumFrames() / rate;
    double from = 0.0, to = 0.0;
    if (! spanOptions (args, 2.5, length - 0.25, length, from, to))
        return 1;
    bool readFailed = false;
    auto reading = [&readFailed] (qxhost::WavInput& file)
    {
        return [&readFailed, &file] (int channel, juce::int64 start, int count, float* destination)
        {
            readFailed = readFailed || ! file.readChannel (channel, start, count, destination);
        };
    };
    const auto m = qxhost::measureNoiseReduction (reading (example), reading (rendered),
                                                  std::min (example.getNumFrames(), rendered.getNumFrames()),
                                                  example.getNumChannels(), rate, from, to, qxhost::exampleToneFrequencies());
    if (readFailed)
    {
        const auto& failed = example.getReadError().isNotEmpty() ? example : rendered;
        std::cerr << "qx_host: cannot read " << failed.getPath() << ": " << failed.getReadError() << "\n";
        return 1;
    }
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
    if (args.positional.size() != 3 || ! takesOnly (args, "compare", { "--from", "--to" }))
        return printUsage(), 2;

    // Exit status 0 identical, 1 different, 2 when a file cannot be read (or the command line is
    // wrong).
    qxhost::WavInput a, b;
    if (! openWav (args.positional[1], a) || ! openWav (args.positional[2], b))
        return 2;
    if (a.getSampleRate() != b.getSampleRate() || a.getNumChannels() != b.getNumChannels())
    {
        std::cout << "different: the files differ in rate or channel count (" << a.getSampleRate() << " Hz and "
                  << b.getSampleRate() << " Hz, " << a.getNumChannels() << " and " << b.getNumChannels() << " channel(s))\n";
        return 1;
    }
    const double rate = a.getSampleRate();

    const auto length = std::min (a.getNumFrames(), b.getNumFrames());
    double fromSeconds = 0.0, toSeconds = 0.0;
    if (! spanOptions (args, 0.0, (double) length / rate, (double) length / rate, fromSeconds, toSeconds))
        return 1;
    const auto from = juce::jlimit ((juce::int64) 0, length, (juce::int64) (fromSeconds * rate));
    const auto to = juce::jlimit (from, length, (juce::int64) (toSeconds * rate));

    // A sample that is NaN or infinite in either file counts as a difference, even where both
    // hold the same bits; the largest difference is that of the finite pairs.
    juce::int64 differing = 0, nonFinite[2] = { 0, 0 }, nans[2] = { 0, 0 };
    double maxDifference = 0.0;
    const int channels = a.getNumChannels();
    juce::AudioBuffer<float> blockA (channels, readBlock), blockB (channels, readBlock);
    for (auto start = from; start < to; start += readBlock)
    {
        const int count = (int) std::min ((juce::int64) readBlock, to - start);
        for (auto* file : { &a, &b })
            if (! file->read (file == &a ? blockA : blockB, start, count))
            {
                std::cerr << "qx_host: cannot read " << file->getPath() << ": " << file->getReadError() << "\n";
                return 2;
            }
        for (int c = 0; c < channels; ++c)
        {
            const float* pa = blockA.getReadPointer (c);
            const float* pb = blockB.getReadPointer (c);
            for (int i = 0; i < count; ++i)
            {
                const float x = pa[i], y = pb[i];
                const bool finiteX = std::isfinite (x), finiteY = std::isfinite (y);
                if (finiteX && finiteY)
                {
                    if (std::memcmp (&x, &y, sizeof (float)) != 0)
                    {
                        ++differing;
                        maxDifference = std::max (maxDifference, (double) std::abs (x - y));
                    }
                    continue;
                }
                ++differing;
                nonFinite[0] += finiteX ? 0 : 1;
                nonFinite[1] += finiteY ? 0 : 1;
                nans[0] += std::isnan (x) ? 1 : 0;
                nans[1] += std::isnan (y) ? 1 : 0;
            }
        }
    }

    const bool sameLength = a.getNumFrames() == b.getNumFrames();
    if (differing == 0 && sameLength)
    {
        std::cout << "identical: " << (to - from) << " samples per channel compared bit for bit\n";
        return 0;
    }
    std::cout << "different: " << differing << " samples differ (largest difference " << maxDifference
              << (nonFinite[0] + nonFinite[1] > 0 ? " between finite samples" : "") << ")"
              << (sameLength ? "" : ", lengths differ");
    for (int f = 0; f < 2; ++f)
        if (nonFinite[f] > 0)
            std::cout << "; " << args.positional[1 + f] << " holds " << nonFinite[f] << " samples that are not finite ("
                      << nans[f] << " NaN, " << (nonFinite[f] - nans[f]) << " infinite)";
    std::cout << "\n";
    return 1;
}

int allocCountCommand (const Arguments& args)
{
    if (args.positional.size() != 2
        || ! takesOnly (args, "alloc-count", { "--rate", "--channels", "--block", "--blocks", "--largest-block", "--stacks" }))
        return printUsage(), 2;

    double rate = 0.0;
    int block = 0, blocks = 0, largest = 0;
    const int channels = channelsOption (args, "2");
    if (channels == 0 || ! rateOption (args, 48000, rate) || ! wholeOption (args, "--block", 512, 1, longestBlock, block)
        || ! wholeOption (args, "--blocks", 100, 1, 100000, blocks)
        || ! wholeOption (args, "--largest-block", 32768, 1, longestBlock, largest))
        return 1;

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
    if (args.positional.size() != 2 || ! takesOnly (args, "state-check", { "--seeds" }))
        return printUsage(), 2;

    int seeds = 0;
    if (! wholeOption (args, "--seeds", 20, 1, 10000, seeds))
        return 1;
    LoadedPlugin loaded;
    if (! loadAndPrepare (loaded, args.positional[1], 48000.0, 2, 512))
        return 1;
    const int mismatches = qxhost::checkStateReadBack (*loaded.instance, args.positional[1], seeds);
    loaded.instance->releaseResources();
    return mismatches == 0 ? 0 : 1;
}
int announceCheckCommand (const Arguments& args)
{
    if (args.positional.size() != 2 || ! takesOnly (args, "announce-check", {}))
        return printUsage(), 2;
    // What the check expects is what the LV2 build tells a host unasked (its values as patch:Set
    // messages); a VST3 host reads the values itself.
    const auto& what = args.positional[1];
    if (what.endsWithIgnoreCase (".vst3") || what.endsWithIgnoreCase (".vst3/"))
    {
        std::cerr << "qx_host: announce-check checks the LV2 build only (the values it tells the host unasked); "
                  << what << " is a VST3 bundle\n";
        return 2;
    }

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

    // Nothing here opens a window, but the framework (the host's and the plug-in's) opens the X
    // display as it starts, and with DISPLAY empty or unset it opens ":0.0": the host would then
    // depend on whatever server runs there, and die with it. A display name that cannot be
    // parsed leaves both without one.
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == '\0')
        setenv ("DISPLAY", ":none", 1);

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
