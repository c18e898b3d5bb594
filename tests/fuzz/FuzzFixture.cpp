#include "FuzzFixture.h"

namespace qxfuzz
{
juce::MemoryBlock stateOf (QXDenoiserAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::MemoryBlock stateWithNoiseProfile (const juce::String& text)
{
    // The parameter tree of a fresh processor, as a host would have saved it.
    static const juce::MemoryBlock base = []
    {
        QXDenoiserAudioProcessor p;
        return stateOf (p);
    }();

    auto tree = juce::ValueTree::readFromData (base.getData(), base.getSize());
    tree.setProperty ("noiseProfile", text, nullptr);

    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    out.flush();
    return block;
}
} // namespace qxfuzz
