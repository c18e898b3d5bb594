#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

// What a saved state of the plug-in holds, read out of the envelope in which JUCE's hosting of
// each format hands it over: for VST3 the component's state, in the host's binary XML; for LV2
// the plug-in's state string, in the preset lilv writes as Turtle. The plug-in's own bytes are
// read with the saved state's bounded readers, never trusting a count or size they hold.
namespace qxhost
{
struct StateContent
{
    bool isTree = false;                     // the plug-in's bytes were found and hold a value tree
    juce::var version;                       // the tree's "version" (void when it has none)
    std::map<juce::String, double> values;   // the "value" of every "PARAM" child, by its "id"
    bool hasProfile = false;                 // a "noiseProfile" that holds a block
    std::vector<std::vector<float>> curves;  // its curves, one a channel, as the plug-in reads them
};

// Reads a state of the format named ("VST3" or "LV2") as JUCE's hosting of it gives and takes it.
StateContent readStateContent (const juce::MemoryBlock& state, const juce::String& formatName);
} // namespace qxhost
