#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The formats of the saved state, apart from the processor that saves and restores it: the text
// form of a block of bytes that carries the noise curves, the noise-curve block itself, and the
// check that a state's bytes are a value tree the framework's reader can read within bounds.
// Nothing here trusts a count or size it reads: every reader is bounded by the bytes it is given.
class SavedState
{
public:
    // The format number the state carries as its "version" property.
    static constexpr int version = 700;

    // The framework's memory-block text encoding: the decimal byte count, ".", then six bits
    // per character, low bits first.
    static juce::String encodeBlockAsText (const juce::MemoryBlock& block);

    // Reads that encoding byte by byte. hadBlock tells whether the text holds a "." at all. The
    // declared size is trusted only as far as the characters after the "." can fill it.
    static juce::MemoryBlock decodeBlockFromText (const juce::String& text, bool& hadBlock);

    // The noise-curve block: count, then per curve its length and its values, little-endian.
    static juce::MemoryBlock packNoiseCurves (const std::vector<std::vector<float>>& curves);
    static std::vector<std::vector<float>> unpackNoiseCurves (const juce::MemoryBlock& block);

    // The curves of a "noiseProfile" text, ready to be restored: decoded and unpacked (empty
    // when the text holds no block), every value that no learning gives (non-finite or
    // negative) read as 0.
    static std::vector<std::vector<float>> readNoiseProfile (const juce::String& text);

    // The same for the restored tree's "noiseProfile" property. Only text is read: any other
    // value holds no block (the framework's text form of a non-finite or huge number is not
    // defined behaviour, and no state ever stored anything else).
    static std::vector<std::vector<float>> readNoiseProfileProperty (const juce::var& property);

    // True when a restored tree's "version" property is exactly this format's number: an integer
    // (32 or 64 bits) equal to it, a double equal to it, or the text of its decimal digits alone.
    // Anything else is another version: a larger integer that would cut down to it, text that only
    // starts with it, NaN, a switch, an array or a binary.
    static bool isCurrentVersion (const juce::var& property);

    // True when the bytes hold one value tree in the framework's binary format whose every count
    // and size fits in the bytes, nested at most a few levels deep, so that the framework's
    // reader can read it in time and memory bounded by the bytes.
    static bool isReadableValueTree (const void* data, size_t numBytes);

    // True when the bytes are well-formed UTF-8 (no stray continuation byte, no truncated
    // sequence, no overlong form, no surrogate, nothing above U+10FFFF): the only text the
    // framework writes, and the only text its strings copy faithfully.
    static bool isWellFormedUtf8 (const uint8_t* bytes, size_t numBytes);
};
