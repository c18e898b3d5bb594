#pragma once

#include "PluginProcessor.h"

#include <cstddef>
#include <cstdint>

// Shared by the state fuzzer and the program that writes its seed corpus. An input's first
// byte chooses what the rest is fed to (modulo the number of modes).
namespace qxfuzz
{
enum Mode : uint8_t
{
    stateBytes = 0,        // the rest is given to setStateInformation as it is
    noiseProfileText = 1,  // the rest, as UTF-8, is the text of "noiseProfile" in a valid state
    curveBlock = 2,        // the rest is a noise-curve block: encoded, decoded and unpacked
    numModes = 3
};

// The bytes of a state with "version" 700 whose "noiseProfile" is the given text.
juce::MemoryBlock stateWithNoiseProfile (const juce::String& text);

// The bytes of a processor's state.
juce::MemoryBlock stateOf (QXDenoiserAudioProcessor& p);
} // namespace qxfuzz
