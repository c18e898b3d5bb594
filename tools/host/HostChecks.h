#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// Checks a host makes of a loaded, prepared plug-in instance.
namespace qxhost
{
// Prepares the plug-in again and runs the phases of a session, `blocks` blocks each, counted from
// the first block after the preparation: steady state, learning on and off, first use of residual
// noise and of transient boost, soft denoise on and off, bypass in and out, a change between every
// pair of "quality" settings; then, prepared again for largestBlock, blocks of that length and
// blocks whose lengths vary from 1 to largestBlock. The allocations and releases made on this
// thread around each processBlock call are counted and split by who made them (StackAttribution.h).
// Prints one line a phase and the call stacks of whatever counted against the plug-in. After each
// phase the host must read the latency the plug-in now runs with (reported from the plug-in's
// message thread). Returns the number of phases in which anything but the host allocated (the
// plug-in's own code, the framework client compiled into it, or a stack that names none of the
// known code), or after which the host read another latency.
int countAllocations (juce::AudioPluginInstance& plugin, const juce::String& what, int blocks, int largestBlock,
                      bool showStacks);

// For each seed: writes random normalised values (also between the steps of switches and
// choices) to every parameter of the plug-in, runs a block, saves the state, writes other random
// values, runs a block, restores the state and runs a block; then every parameter must read what
// the state holds (continuous ones within 0.01 of their plain range's hundredth, switches 0 or 1,
// choices their step). Prints the mismatches; returns their number.
int checkStateReadBack (juce::AudioPluginInstance& plugin, const juce::String& what, int seeds);

// What the plug-in tells the host of its parameters' values by itself (for an LV2 plug-in, the
// patch:Set messages of its output): a plug-in just made, not prepared (preparing restores a
// state), must tell every parameter's default within its first blocks; a second one, given a
// state saved with other values than the defaults, must tell those values. `load` makes a new
// instance, not prepared, with blocks of at most 512 samples. Blocks run every 10 ms until every
// parameter was told, at most for two seconds each time. Prints what is missing or wrong;
// returns the number of such findings.
int checkValueAnnouncements (const std::function<std::unique_ptr<juce::AudioPluginInstance>()>& load,
                             const juce::String& what);
} // namespace qxhost
