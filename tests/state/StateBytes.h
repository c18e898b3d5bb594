#pragma once

// Byte helpers of the saved-state suites that need only JUCE's core.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>

namespace state_test
{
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
