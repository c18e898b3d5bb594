#include "PluginEditor.h"

QXDenoiserAudioProcessorEditor::QXDenoiserAudioProcessorEditor (QXDenoiserAudioProcessor& p)
    : AudioProcessorEditor (p)
{
    setSize (464, 464);
}

void QXDenoiserAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
