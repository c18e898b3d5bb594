#pragma once

#include "PluginProcessor.h"

// Placeholder editor: a plain 464 x 464 window until the real editor lands.
class QXDenoiserAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QXDenoiserAudioProcessorEditor (QXDenoiserAudioProcessor&);
    void paint (juce::Graphics&) override;
};
