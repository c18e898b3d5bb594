#pragma once

#include <string>
#include <vector>

// Who made an allocation or release counted on the audio thread, judged by its call stack. The
// verdict fails closed: whatever lies in the plug-in's binary (its own code, the framework client
// compiled into it, the libraries its bundle carries next to it) is the plug-in's, and the host is
// given only a stack that is shown to be its own, whole and in known binaries throughout.
namespace qxalloc
{
enum class Owner
{
    plugin,          // a frame in the plug-in's binary names the plug-in's own code
    pluginBinary,    // frames in the plug-in's binary, none naming its own code (framework client, or stripped)
    unattributed,    // the stack cannot be told: cut short, a frame outside every loaded binary, or no host frame
    host             // no frame in the plug-in's binary, every frame known, the host's executable among them
};

const char* nameOf (Owner owner);

struct StackFrame
{
    std::string object;   // the binary the frame lies in, its path resolved; empty when none holds it
    std::string function; // its function names (inlined ones included), empty when unknown
};

struct StackMarks
{
    std::string pluginBinary;   // the plug-in's binary, its path resolved; what lies in its folder is its bundle's
    std::string ownCode;        // a part of the function names of the plug-in's own code
    std::string hostExecutable; // the host's executable, its path resolved
};

// frames: innermost first, from the allocation's caller on (the counter's and the allocator's
// own frames left out). complete: the unwinder reached the outermost frame rather than its limit.
Owner attribute (const std::vector<StackFrame>& frames, bool complete, const StackMarks& marks);
} // namespace qxalloc
