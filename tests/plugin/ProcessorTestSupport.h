/*
 * Helpers shared by the processor tests that drive a QXDenoiserAudioProcessor through its public
 * members. They set and read parameters in plain units by string ID, choose a mono or stereo
 * layout, feed seeded white noise and teach a noise curve. They also copy each channel's curves,
 * round-trip state through a MemoryBlock and compare float vectors bit for bit. The curve
 * snapshots walk denoiserProcessors in channel order, so they reflect whatever sets the last
 * preparation built.
 */
#pragma once

#include "PluginProcessor.h"

#include "engine/Delay.h"
#include "engine/DenoiserProcessor.h"
#include "engine/OverlapAdd.h"
#include "engine/TransientShaperProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace qxtest
{
inline void setParameter (QXDenoiserAudioProcessor& p, const char* id, float plainValue)
{
    // The ID must name one of the tree's parameters, since the pointer is used without a check.
    auto* parameter = p.parameters.getParameter (id);
    // Plain units go through the parameter's own range, e.g. quality 3 of 0..3 becomes 1.0, and
    // the host-notifying setter is used so listeners see it as a host change would.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline float rawValue (QXDenoiserAudioProcessor& p, const char* id)
{
    // Reads the atomic plain value, not the normalised one, e.g. 100 for the ratio default.
    return p.parameters.getRawParameterValue (id)->load();
}

inline juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

inline void setChannels (juce::AudioProcessor& p, int channels)
{
    // Any count other than 1 gives stereo, and the same set is used for input and output.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    p.setBusesLayout (layoutOf (set, set));
}

// White noise of the given level, one seed per channel.
inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float level)
{
    // A single Random is drawn from channel after channel, so channels differ but the whole fill
    // repeats from the seed; samples lie in [-level, level).
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
}

// Runs blocks of noise through the processor with learn mode on, then switches it off.
inline void learnNoise (QXDenoiserAudioProcessor& p, int numBlocks, int blockSize = 512, int64_t seed = 1)
{
    juce::Random random (seed);
    juce::MidiBuffer midi;
    // The buffer takes the processor's current input channel count, so the layout must be set
    // before calling.
    juce::AudioBuffer<float> buffer (p.getTotalNumInputChannels(), blockSize);
    setParameter (p, "learnModeParamID", 1.0f);
    for (int b = 0; b < numBlocks; ++b)
    {
        fillNoise (buffer, random, 0.1f);
        p.processBlock (buffer, midi);
    }
    // One more block runs after learning is switched off, so the callback has applied the off
    // state before the caller inspects the curves.
    setParameter (p, "learnModeParamID", 0.0f);
    fillNoise (buffer, random, 0.1f);
    p.processBlock (buffer, midi);
}

inline std::vector<std::vector<float>> nativeCurves (const QXDenoiserAudioProcessor& p)
{
    std::vector<std::vector<float>> curves;
    // One copy per engine set in channel order; later processing cannot alter the snapshot.
    for (const auto* d : p.denoiserProcessors)
        curves.push_back (d->nativeNoiseCurve);
    return curves;
}

inline std::vector<std::vector<float>> workingProfiles (const QXDenoiserAudioProcessor& p)
{
    std::vector<std::vector<float>> profiles;
    for (const auto* d : p.denoiserProcessors)
        profiles.push_back (d->noiseProfile);
    return profiles;
}

inline juce::MemoryBlock saveState (QXDenoiserAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void restoreState (QXDenoiserAudioProcessor& p, const juce::MemoryBlock& block)
{
    // The size is narrowed to int because setStateInformation takes an int.
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Bit-exact comparison of float vectors (NaNs included).
inline bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    // Empty vectors compare equal without touching data(); otherwise raw bytes decide, so equal
    // NaN bit patterns match while 0.0f and -0.0f do not.
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}
} // namespace qxtest
