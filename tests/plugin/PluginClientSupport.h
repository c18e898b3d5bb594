#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// What tests of the processor as JUCE's plug-in clients drive it share.
namespace qxtest
{
// The plug-in client type that processors made on this thread in its scope report as their
// wrapperType, set as JUCE's clients set it before they make the plug-in (createPluginFilterOfType:
// the LV2 client asks for wrapperType_LV2).
struct ScopedWrapperType
{
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    }
    ~ScopedWrapperType() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }

    ScopedWrapperType (const ScopedWrapperType&) = delete;
    ScopedWrapperType& operator= (const ScopedWrapperType&) = delete;
};

// One stereo block of silence through the callback, as a client's run.
inline void runSilentBlock (QXDenoiserAudioProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    p.processBlock (buffer, midi);
}
} // namespace qxtest
