#include "PluginProcessor.h"
#include "PluginEditor.h"

QXDenoiserAudioProcessor::QXDenoiserAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

juce::AudioProcessorEditor* QXDenoiserAudioProcessor::createEditor()
{
    return new QXDenoiserAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QXDenoiserAudioProcessor();
}
