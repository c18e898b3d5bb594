#include "StateContent.h"

#include "SavedState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace qxhost
{
namespace
{
// VST3: the host's binary XML ("VST3PluginState") holds the component's state in the framework's
// memory-block text form; the component's state is the plug-in's, followed by the framework
// client's private data (which a value-tree reader stops before).
juce::MemoryBlock vst3PluginBytes (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState"))
        return {};
    const auto* component = xml->getChildByName ("IComponent");
    if (component == nullptr)
        return {};
    bool hadBlock = false;
    auto bytes = SavedState::decodeBlockFromText (component->getAllSubText(), hadBlock);
    return hadBlock ? bytes : juce::MemoryBlock();
}

// LV2: the plug-in stores its state as one string property, "<plug-in URI>:StateString", in the
// same text form; lilv writes it as a quoted Turtle literal (the form's characters need no escape).
juce::MemoryBlock lv2PluginBytes (const juce::MemoryBlock& state)
{
    const std::string text (static_cast<const char*> (state.getData()), state.getSize());
    const auto key = text.find ("StateString>");
    if (key == std::string::npos)
        return {};
    auto open = text.find_first_not_of (" \t\r\n", key + 12);
    if (open == std::string::npos || text[open] != '"')
        return {};
    open = text.find_first_not_of ('"', open);
    const auto close = open == std::string::npos ? open : text.find ('"', open);
    if (close == std::string::npos)
        return {};
    bool hadBlock = false;
    auto bytes = SavedState::decodeBlockFromText (juce::String::fromUTF8 (text.data() + open, (int) (close - open)), hadBlock);
    return hadBlock ? bytes : juce::MemoryBlock();
}
} // namespace

StateContent readStateContent (const juce::MemoryBlock& state, const juce::String& formatName)
{
    StateContent content;
    if (state.isEmpty())
        return content;
    const auto bytes = formatName == "VST3" ? vst3PluginBytes (state) : lv2PluginBytes (state);
    if (! SavedState::isReadableValueTree (bytes.getData(), bytes.getSize()))
        return content;
    const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    if (! tree.isValid())
        return content;

    content.isTree = true;
    content.version = tree.getProperty ("version");
    for (const auto& child : tree)
        if (child.hasType ("PARAM") && child.hasProperty ("id") && child.hasProperty ("value"))
            content.values[child.getProperty ("id").toString()] = (double) child.getProperty ("value");

    const auto profile = tree.getProperty ("noiseProfile");
    content.hasProfile = profile.isString() && profile.toString().containsChar ('.');
    content.curves = SavedState::readNoiseProfileProperty (profile);
    return content;
}
} // namespace qxhost
