/*
 * Judges who owns an audio-thread allocation from its stack, innermost frame first: a
 * plug-in-binary frame whose function names hold the own-code mark decides at once, any other
 * plug-in-binary frame makes the binary the owner, and the host is named only for a complete stack
 * of known frames reaching its executable.
 */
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

namespace
{
// The plug-in's binary itself, or anything its bundle carries in the binary's folder or below it.
bool liesInPluginBinary (const std::string& object, const std::string& binary)
{
    if (binary.empty())
        return false;
    if (object == binary)
        return true;
    const auto folderEnd = binary.find_last_of ('/');
    // The object must extend past the binary's folder and its slash: /b/x.so covers /b/lib/y.so,
    // not /b/ itself; a binary directly under / gives no bundle.
    return folderEnd != std::string::npos && folderEnd > 0 && object.size() > folderEnd + 1
           && object.compare (0, folderEnd + 1, binary, 0, folderEnd + 1) == 0;
}
} // namespace

Owner attribute (const std::vector<StackFrame>& frames, bool complete, const StackMarks& marks)
{
    bool inPluginBinary = false, allKnown = true, reachesHost = false;
    for (const auto& frame : frames)
    {
        if (frame.object.empty())
        {
            // The scan goes on, since a later frame in the plug-in's binary still decides.
            allKnown = false;
            continue;
        }
        if (liesInPluginBinary (frame.object, marks.pluginBinary))
        {
            // With an empty mark no frame matches, so the verdict is at most pluginBinary.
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
