#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

// Loading a VST3 or LV2 plug-in and driving it offline.
namespace qxhost
{
// Adds the VST3 and LV2 formats. JUCE's LV2 hosting loads the default LV2 folders (~/.lv2 and the
// system's) as it is made, and lilv keeps the first of two bundles that declare one plug-in. When
// `what` names an LV2 bundle folder, or LV2_PATH is set, the folders the user named must win over
// an installed copy, so the LV2 format is then made while HOME points at an empty folder.
void addFormats (juce::AudioPluginFormatManager& formats, const juce::String& what);

// Loads the plug-in named by `what`: a VST3 bundle (".vst3"), an LV2 bundle folder (".lv2", loaded
// alone: not the folders beside it, nor those of LV2_PATH), or an LV2 plug-in URI, looked up in
// the folders of LV2_PATH (or the default LV2 folders).
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormatManager& formats,
                                                       const juce::String& what, double sampleRate,
                                                       int blockSize, juce::String& error);

// The parameters in the order the plug-in declares them. JUCE's LV2 hosting orders them by URI;
// for an LV2 plug-in the order of the bundle's "patch:writable" list is restored (parameters it
// does not name, such as the format's own bypass, keep their place after the named ones).
juce::Array<juce::AudioProcessorParameter*> parametersInDeclaredOrder (juce::AudioPluginInstance& plugin,
                                                                       const juce::String& what);

// Sets mono or stereo in and out; false when the plug-in refuses.
bool setChannelLayout (juce::AudioProcessor& plugin, int channels);

// Finds a parameter by its identifier (also the last part of an LV2 parameter URI and the number
// a JUCE-built VST3 derives from the identifier), by its name, or by "#N", its position N (from
// 0) in `ordered` (nothing is found by "#N" without it). The format's bypass parameter is found
// as "bypass" (on = bypassed) or by its name, not by the format's identifier: JUCE's LV2 hosting
// makes the LV2 "enabled" port a Bypass parameter of the opposite sense.
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& key,
                                              const juce::Array<juce::AudioProcessorParameter*>& ordered = {});

// The normalised value a text sets: "norm:X" with X from 0 to 1; for a switch one of its value
// texts ("On", "Off") or on/off, yes/no, true/false, 1/0; for a choice one of its value texts
// ("4 - Best") or its position, 1 for the first; for a continuous parameter a number within its
// range ("80"), converted by the parameter itself. The range and the texts are the parameter's
// own. False for any other text, with `accepted` saying what the parameter takes.
// For a switch or a choice, norm:X gives the step the plug-in takes for X: the nearest, a tie
// going up, as the framework's ranges snap. Sent as it is, a value between the steps would be
// named otherwise by the host than the plug-in takes it (JUCE's LV2 hosting names a tie by the
// step below and any switch value above 0 "On").
bool valueForText (juce::AudioProcessorParameter& parameter, const juce::String& text, float& normalised,
                   juce::String& accepted);

// A number written in full ("80", "-0.5", "1e3"): no other character before or after it but
// blanks, and finite. False for any other text.
bool parseNumber (const juce::String& text, double& value);

// Identifier of a parameter as the hosted format gives it.
juce::String parameterId (juce::AudioProcessorParameter& parameter);

// The identifiers findParameter takes for the parameters, in their order: "bypass" for the
// format's bypass parameter, the plug-in's own identifier (the last part of an LV2 parameter URI;
// for a VST3, whose parameters are numbers, the identifier in the plug-in's state that the number
// is derived from), else "#N", N the position in `params`.
juce::StringArray settingIds (juce::AudioPluginInstance& plugin, const juce::Array<juce::AudioProcessorParameter*>& params);

struct ParameterChange
{
    juce::int64 sample = 0; // position in the input at which the value is set
    juce::AudioProcessorParameter* parameter = nullptr;
    float normalisedValue = 0.0f;
};

// The lengths of the blocks a host passes: all the same, or drawn anew for every call from
// minimum to maximum (both included), seeded so that a run repeats.
class BlockSchedule
{
public:
    explicit BlockSchedule (int length) : minimum (length), maximum (length) {}
    BlockSchedule (juce::int64 seed, int minimumLength, int maximumLength)
        : random (seed), minimum (minimumLength), maximum (maximumLength) {}

    // "SEED:MIN-MAX" with 1 <= MIN <= MAX; false for any other text.
    static bool parse (const juce::String& text, BlockSchedule& schedule);

    int next() { return minimum == maximum ? maximum : minimum + random.nextInt (maximum - minimum + 1); }
    // The largest block, the one the host announces when it prepares the plug-in.
    int largest() const { return maximum; }

private:
    juce::Random random;
    int minimum, maximum;
};

// A plug-in reports its latency when it is prepared, but the formats pass it on late: JUCE's VST3
// hosting reads it just before it activates the plug-in (which is when a JUCE plug-in prepares)
// and gets the change notice asynchronously, and its LV2 hosting reads the latency port after each
// run. So the plug-in is prepared twice, and an empty block is run after each preparation; neither
// feeds a sample into the plug-in. Parameter values set on a prepared plug-in reach it only with
// its next block (VST3 parameter changes travel with the audio), so an empty block runs before the
// preparations then: they see the new values and the latency they give.
void prepareAndSettleLatency (juce::AudioProcessor& plugin, double sampleRate, int blockSize, bool prepared);

// Where render takes its input and puts its output, a block at a time. `read` fills the first
// `count` samples of the first channels of the buffer (as many as the input has) with the
// input's frames from `start`; `write` takes `count` samples from sample `offset` of the first
// channels of the buffer. Either returns false to stop the render.
struct RenderStreams
{
    std::function<bool (juce::AudioBuffer<float>& destination, juce::int64 start, int count)> read;
    std::function<bool (const juce::AudioBuffer<float>& source, int offset, int count)> write;
};

// Runs `inputLength` frames of `channels` channels through the plug-in in blocks of the
// schedule's lengths, applying every change at the first sample of the block that starts at its
// position (a block is cut short there), and writes the output as it comes: inputLength frames.
// With compensate, the reported latency is removed: the input is followed by that many zeros and
// the same number of samples is dropped from the front, so the output lines up with the input.
// Nothing is held but one block. False when a stream stopped it.
bool render (juce::AudioProcessor& plugin, int channels, juce::int64 inputLength, const RenderStreams& streams,
             BlockSchedule schedule, std::vector<ParameterChange> changes, bool compensate, int& latencyUsed);
} // namespace qxhost
