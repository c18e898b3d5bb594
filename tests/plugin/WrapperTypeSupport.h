#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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
} // namespace qxtest
