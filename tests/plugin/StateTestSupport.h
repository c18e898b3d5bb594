#pragma once

// Byte-level helpers of the saved-state suites.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <initializer_list>

namespace state_test
{
// The tree in the framework's binary value-tree format.
inline juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    out.flush();
    return block;
}

// A block holding exactly the given byte values.
inline juce::MemoryBlock blockOfBytes (std::initializer_list<int> bytes)
{
    juce::MemoryBlock block;
    for (int b : bytes)
    {
        const auto c = (uint8_t) b;
        block.append (&c, 1);
    }
    return block;
}
} // namespace state_test
