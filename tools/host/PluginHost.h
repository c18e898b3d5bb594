#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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
// a JUCE-built VST3 derives from the identifier), by its name, or by "#index".
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& key);

// The normalised value for a text: "norm:0.25" directly; for switches and choices one of their
// value texts ("On", "4 - Best") or, for switches, a number (0 off, anything else on); for
// continuous parameters a plain value in the parameter's own range ("80").
float normalisedValueFor (juce::AudioProcessorParameter& parameter, const juce::String& text);

// Identifier of a parameter as the hosted format gives it.
juce::String parameterId (juce::AudioProcessorParameter& parameter);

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

// Runs the input through the plug-in in blocks of the schedule's lengths, applying every change
// at the first sample of the block that starts at its position (a block is cut short there).
// With compensate, the reported latency is removed: the input is followed by that many zeros and
// the same number of samples is dropped from the front, so the output lines up with the input.
juce::AudioBuffer<float> render (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input,
                                 BlockSchedule schedule, std::vector<ParameterChange> changes, bool compensate,
                                 int& latencyUsed);
} // namespace qxhost
