#pragma once

#include "StackAttribution.h"

#include <cstddef>
#include <string>

// A counting allocator for the executable it is linked into: the global operator new and delete
// (every form) and, with the GNU C library, malloc, calloc, realloc, free and the aligned
// allocators are replaced. Only the thread that called begin() counts, and only until end(), so
// the other threads of the process (the plug-in's message thread, timers) never show up. The
// distinct call stacks of what was counted are kept (a bounded number, no allocation while
// counting) and can be described afterwards.
namespace qxalloc
{
// Starts a counted stretch on this thread, with the counts kept from before (see reset).
void begin();
// Ends it.
void end();
// Zeroes the counts and forgets the call stacks.
void reset();

struct Counts
{
    long allocations = 0;
    long releases = 0;
    long bytes = 0;
};
Counts counts();

// The loaded binary (a shared object the loader has mapped, not the executable) that defines the
// symbol, by its resolved path (links and relative parts resolved); empty when none does.
std::string loadedBinaryDefining (const char* symbol);

// Counts per owner (see StackAttribution.h) over the call stacks kept. pluginBinaryMark is the
// resolved path of the plug-in's binary (loadedBinaryDefining); ownMark a part of the function
// names of the plug-in's own code. Allocations beyond the stacks kept count as unattributed.
struct OwnerCounts
{
    long plugin = 0, pluginBinary = 0, unattributed = 0, host = 0;
    long againstPlugin() const { return plugin + pluginBinary + unattributed; }
};
OwnerCounts countsByOwner (const std::string& pluginBinaryMark, const std::string& ownMark);

// The kept call stacks, one frame a line (named by addr2line where the binary allows), with the
// owner of each; at most maxSites of them.
std::string describe (const std::string& pluginBinaryMark, const std::string& ownMark, int maxSites = 8);
} // namespace qxalloc
