// qx_whole_file_render: the offline host's render as it was before it streamed, kept as the
// reference its output must equal bit for bit. The whole input is read into memory, rendered
// into a buffer of input plus latency and written at the end, with the same plug-in loading,
// latency settling, settings and state handling as qx_host render, from the host's own objects.
//
//   qx_whole_file_render PLUGIN IN.wav OUT.wav [--block N | --block-schedule SEED:MIN-MAX]
//                        [--set ID=VALUE]... [--at SECONDS:ID=VALUE]... [--load-state FILE]
//                        [--save-state FILE] [--raw]
#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstring>
#include <iostream>

namespace
{
juce::File fileArg (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

using qxhost::prepareAndSettleLatency;

// The render before streaming: the whole input in, the whole output out.
juce::AudioBuffer<float> renderWhole (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input,
                                      qxhost::BlockSchedule schedule, std::vector<qxhost::ParameterChange> changes,
                                      bool compensate)
{
    // With compensation the plug-in renders latency extra samples past the input's end, so a
    // 1,000-sample input with a latency of 256 runs for 1,256 samples; a negative reported latency
    // counts as none.
    const int channels = input.getNumChannels();
    const int inputLength = input.getNumSamples();
    const int latencyUsed = compensate ? std::max (0, plugin.getLatencySamples()) : 0;
    const int totalLength = inputLength + latencyUsed;

    // The sort is stable, so changes at the same sample are applied in command-line order and the
    // last one given for a parameter holds.
    std::stable_sort (changes.begin(), changes.end(),
                      [] (const qxhost::ParameterChange& a, const qxhost::ParameterChange& b) { return a.sample < b.sample; });

    // A mono file may run through a plug-in with a stereo layout; the extra channels get silence
    // in and their output is dropped.
    const int bufferChannels = std::max ({ channels, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels() });
    // Sized for the schedule's largest block, so later resizes with avoidReallocating stay within
    // this allocation.
    juce::AudioBuffer<float> block (bufferChannels, schedule.largest());
    juce::AudioBuffer<float> output (channels, totalLength);
    juce::MidiBuffer midi;

    size_t nextChange = 0;
    int position = 0;
    while (position < totalLength)
    {
        // Every change due at or before this position is applied before the block starts,
        // including changes whose time lies before zero.
        while (nextChange < changes.size() && changes[nextChange].sample <= position)
        {
            changes[nextChange].parameter->setValueNotifyingHost (changes[nextChange].normalisedValue);
            ++nextChange;
        }

        // Each block is cut at the render's end and at the next pending change, so a change lands
        // on its exact sample: a 512 step at position 1024 with a change at 1300 gives a block of
        // 276. The loop above has applied every change at or before the position, so the length is
        // never zero.
        int length = std::min (schedule.next(), totalLength - position);
        if (nextChange < changes.size())
            length = std::min (length, (int) (changes[nextChange].sample - position));

        block.setSize (bufferChannels, length, false, false, true);
        block.clear();
        for (int c = 0; c < channels; ++c)
        {
            // In the latency tail past the input's end nothing is copied, and the cleared block
            // feeds silence.
            const int available = std::max (0, std::min (length, inputLength - position));
            if (available > 0)
                block.copyFrom (c, 0, input, c, position, available);
        }

        plugin.processBlock (block, midi);
        // MIDI the plug-in leaves in the buffer is discarded, so it never reaches the next block.
        midi.clear();

        for (int c = 0; c < channels; ++c)
            output.copyFrom (c, position, block, c, 0, length);
        position += length;
    }

    // Dropping the first latencyUsed samples lines the output up with the input; with --raw
    // nothing is dropped and the tail past the input is cut off.
    juce::AudioBuffer<float> aligned (channels, inputLength);
    for (int c = 0; c < channels; ++c)
        aligned.copyFrom (c, 0, output, c, latencyUsed, inputLength);
    return aligned;
}

// The text before the first '=' is trimmed and looked up as the parameter, and the rest becomes
// its normalised value; this fails when either step fails.
bool parseChange (juce::AudioProcessor& p, const juce::String& setting, qxhost::ParameterChange& change)
{
    change.parameter = qxhost::findParameter (p, setting.upToFirstOccurrenceOf ("=", false, false).trim());
    juce::String accepted;
    return change.parameter != nullptr
           && qxhost::valueForText (*change.parameter, setting.fromFirstOccurrenceOf ("=", false, false),
                                    change.normalisedValue, accepted);
}

int fail (const juce::String& message)
{
    std::cerr << "qx_whole_file_render: " << message << "\n";
    return 1;
}

int run (const juce::StringArray& argv)
{
    juce::StringArray positional, sets, ats;
    juce::String blockText = "512", scheduleText, loadPath, savePath;
    bool raw = false;
    for (int i = 0; i < argv.size(); ++i)
    {
        const auto& a = argv[i];
        // Takes the next argument as this option's value and skips it, or yields an empty string
        // when the option comes last.
        const auto value = [&] { return i + 1 < argv.size() ? argv[++i] : juce::String(); };
        if (a == "--block") blockText = value();
        else if (a == "--block-schedule") scheduleText = value();
        else if (a == "--set") sets.add (value());
        else if (a == "--at") ats.add (value());
        else if (a == "--load-state") loadPath = value();
        else if (a == "--save-state") savePath = value();
        else if (a == "--raw") raw = true;
        else positional.add (a);
    }
    if (positional.size() != 3)
        return fail ("usage: PLUGIN IN.wav OUT.wav [options of qx_host render]");

    // --block (512 by default) makes a fixed schedule, which --block-schedule replaces; the
    // largest block is the size the plug-in is prepared for.
    qxhost::BlockSchedule schedule (blockText.getIntValue());
    if (scheduleText.isNotEmpty() && ! qxhost::BlockSchedule::parse (scheduleText, schedule))
        return fail ("bad --block-schedule");
    const int block = schedule.largest();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (fileArg (positional[1])));
    if (reader == nullptr)
        return fail ("cannot read " + positional[1]);
    juce::AudioBuffer<float> input ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&input, 0, (int) reader->lengthInSamples, 0, true, true);
    const double rate = reader->sampleRate;

    juce::AudioPluginFormatManager pluginFormats;
    qxhost::addFormats (pluginFormats, positional[0]);
    juce::String error;
    auto instance = qxhost::loadPlugin (pluginFormats, positional[0], rate, block, error);
    if (instance == nullptr)
        return fail (error);
    // A mono file falls back to a stereo layout when the plug-in refuses mono; only channel 0 is
    // then copied in and out.
    if (! qxhost::setChannelLayout (*instance, input.getNumChannels())
        && ! (input.getNumChannels() == 1 && qxhost::setChannelLayout (*instance, 2)))
        return fail ("the plug-in refuses the channel count");
    auto& p = *instance;
    p.setNonRealtime (true);
    p.setRateAndBufferSizeDetails (rate, block);
    // The plug-in is prepared before the parameter table is built and settings are parsed, as the
    // host's render does.
    prepareAndSettleLatency (p, rate, block, false);

    // As qx_host render: the parameter table (which reads the plug-in's state for a VST3), the
    // settings and the changes, the state, the settings applied, prepared again.
    const auto params = qxhost::parametersInDeclaredOrder (*instance, positional[0]);
    qxhost::settingIds (*instance, params);
    std::vector<qxhost::ParameterChange> settings, changes;
    for (const auto& setting : sets)
    {
        qxhost::ParameterChange change;
        if (! parseChange (p, setting, change))
            return fail ("bad --set " + setting);
        settings.push_back (change);
    }
    for (const auto& at : ats)
    {
        qxhost::ParameterChange change;
        if (! parseChange (p, at.fromFirstOccurrenceOf (":", false, false), change))
            return fail ("bad --at " + at);
        // The seconds before ':' become a sample index at the file's rate, e.g. 1.5 s at 44,100 Hz
        // gives 66,150.
        change.sample = (juce::int64) std::llround (at.upToFirstOccurrenceOf (":", false, false).getDoubleValue() * rate);
        changes.push_back (change);
    }
    if (loadPath.isNotEmpty())
    {
        juce::MemoryBlock data, before, after;
        if (! fileArg (loadPath).loadFileAsData (data))
            return fail ("cannot read " + loadPath);
        const auto* bytes = static_cast<const char*> (data.getData());
        size_t start = 0;
        // A state written by --save-state begins with one text header line; it is skipped up to
        // its newline, and a file without it is passed whole.
        if (data.getSize() > 15 && std::memcmp (bytes, "qx_host state: ", 15) == 0)
            while (start < data.getSize() && bytes[start++] != '\n')
                ;
        p.getStateInformation (before);
        p.setStateInformation (bytes + start, (int) (data.getSize() - start));
        p.getStateInformation (after);
    }
    for (const auto& change : settings)
        change.parameter->setValueNotifyingHost (change.normalisedValue);
    // Preparing again is needed only when a state or a setting may have changed the latency.
    if (loadPath.isNotEmpty() || ! settings.empty())
        prepareAndSettleLatency (p, rate, block, true);

    const auto output = renderWhole (p, input, schedule, changes, ! raw);

    // Deleting first keeps bytes from an older, longer file from remaining after the new one.
    fileArg (positional[2]).deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (fileArg (positional[2]));
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned int) output.getNumChannels(), 32, {}, 0));
    if (! stream->openedOk() || writer == nullptr)
        return fail ("cannot write " + positional[2]);
    // Once the writer exists it owns the stream, so the unique_ptr gives it up here.
    stream.release();
    writer->writeFromAudioSampleBuffer (output, 0, output.getNumSamples());
    // Destroying the writer finishes the WAV file before any state is saved.
    writer.reset();

    if (savePath.isNotEmpty())
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        juce::MemoryOutputStream out;
        // The same layout the load path reads: a header line naming the plug-in format and the
        // byte count, then the raw state bytes.
        out << "qx_host state: " << p.getPluginDescription().pluginFormatName << ", "
            << juce::String ((juce::int64) state.getSize()) << " bytes\n";
        out.write (state.getData(), state.getSize());
        if (! fileArg (savePath).replaceWithData (out.getData(), out.getDataSize()))
            return fail ("cannot write " + savePath);
    }
    p.releaseResources();
    std::cout << "rendered in whole: " << output.getNumSamples() << " samples to " << positional[2] << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Arguments are decoded as UTF-8, and the program's own name is left out.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String (juce::CharPointer_UTF8 (argv[i])));
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (args);
}
