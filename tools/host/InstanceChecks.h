#pragma once

#include <juce_core/juce_core.h>

// Checks of whole plug-in instances through the host's formats (JUCE's LV2 hosting makes a new
// plug-in instance, and restores the old one's state into it, at every preparation).
//
//   qx_host instance-loop PLUGIN [ROUNDS]
//     ROUNDS times (default 300): loads the plug-in, prepares it (stereo, 44.1 kHz, blocks of
//     512), runs blocks with a change of "quality" in each, one a millisecond, for 15 to 27 ms
//     (seeded), and frees it, so that its timers fire while it is made, run and freed. Fails when
//     a load fails or an output sample is not finite; a fault in the plug-in ends the process.
//
//   qx_host latency-port-check PLUGIN
//     An LV2 plug-in at 44.1 kHz with blocks of 512 run back to back, nothing waited for in
//     between: after the block that applies "4 - Best", soft denoise, a return to "1 - Fast" or
//     a restored state with other settings, the latency the host read from the port after that
//     block must be the one that block ran with; also for the new instance a preparation makes.
//     Prints one line a step; fails on any other latency.
namespace qxhost
{
// Both take the command line's positional arguments (the command's name first) and return the
// exit status.
int instanceLoopCommand (const juce::StringArray& positional);
int latencyPortCheckCommand (const juce::StringArray& positional);
} // namespace qxhost
