#pragma once

// Byte-level helpers of the saved-state suites.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "state/StateBytes.h"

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
} // namespace state_test
