#include "StackAttribution.h"

namespace qxalloc
{
const char* nameOf (Owner owner)
{
    switch (owner)
    {
        case Owner::plugin: return "the plug-in's own code";
        case Owner::pluginBinary: return "the plug-in's binary (its framework client, or code without names)";
        case Owner::unattributed: return "a stack that names none of the known code (counted against the plug-in)";
        case Owner::host: return "the host";
    }
    return "?";
}

Owner attribute (const std::vector<StackFrame>& frames, bool complete, const StackMarks& marks)
{
    bool inPluginBinary = false, allKnown = true, reachesHost = false;
    for (const auto& frame : frames)
    {
        if (frame.object.empty())
        {
            allKnown = false;
            continue;
        }
        if (! marks.pluginBinary.empty() && frame.object.find (marks.pluginBinary) != std::string::npos)
        {
            if (! marks.ownCode.empty() && frame.function.find (marks.ownCode) != std::string::npos)
                return Owner::plugin;
            inPluginBinary = true;
        }
        if (frame.object == marks.hostExecutable)
            reachesHost = true;
    }
    if (inPluginBinary)
        return Owner::pluginBinary;
    return complete && allKnown && reachesHost ? Owner::host : Owner::unattributed;
}
} // namespace qxalloc
