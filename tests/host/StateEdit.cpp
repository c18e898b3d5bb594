// qx_state_edit: reads and edits the parameter values in a state file of qx_host --save-state,
// for the host tests' hand-made states.
//
//   qx_state_edit values STATE             prints "ID<TAB>VALUE" for every PARAM of the plug-in's tree
//   qx_state_edit set STATE OUT ID VALUE   writes OUT: STATE with the "value" of that PARAM replaced
//                                          by VALUE (a number, nan, inf or -inf); nothing else changes
//
// The plug-in's bytes are found wherever the format's envelope keeps them (the VST3 host's binary
// XML, the Turtle of an LV2 preset), in the framework's text form of a block: the first such text
// that decodes to a "PARAMETERS" value tree. A value is a double before and after the edit, so the
// text keeps its length, and the envelope's sizes and the file's header stay right.

#include "SavedState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
struct FoundTree
{
    size_t textStart = 0, textLength = 0; // the block's text within the file
    juce::MemoryBlock block;              // the decoded block
    size_t treeLength = 0;                // the value tree's bytes at the block's start
    juce::ValueTree tree;
};

bool isBlockCharacter (char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '+';
}

bool findTree (const juce::MemoryBlock& file, FoundTree& found)
{
    const auto* bytes = static_cast<const char*> (file.getData());
    const size_t size = file.getSize();
    for (size_t start = 0; start < size;)
    {
        if (! isBlockCharacter (bytes[start]))
        {
            ++start;
            continue;
        }
        size_t end = start;
        while (end < size && isBlockCharacter (bytes[end]))
            ++end;
        bool hadBlock = false;
        const auto block = SavedState::decodeBlockFromText (juce::String (bytes + start, end - start), hadBlock);
        if (hadBlock && end - start > 16 && SavedState::isReadableValueTree (block.getData(), block.getSize()))
        {
            juce::MemoryInputStream in (block, false);
            auto tree = juce::ValueTree::readFromStream (in);
            if (tree.hasType ("PARAMETERS"))
            {
                found = { start, end - start, block, (size_t) in.getPosition(), tree };
                return true;
            }
        }
        start = end;
    }
    return false;
}

bool parseValue (const char* text, double& value)
{
    if (std::strcmp (text, "nan") == 0)
        value = std::numeric_limits<double>::quiet_NaN();
    else if (std::strcmp (text, "inf") == 0 || std::strcmp (text, "-inf") == 0)
        value = (text[0] == '-' ? -1.0 : 1.0) * std::numeric_limits<double>::infinity();
    else
    {
        char* end = nullptr;
        value = std::strtod (text, &end);
        return end != text && *end == '\0';
    }
    return true;
}

int fail (const juce::String& why)
{
    std::fprintf (stderr, "qx_state_edit: %s\n", why.toRawUTF8());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    const bool values = argc == 3 && std::strcmp (argv[1], "values") == 0;
    const bool set = argc == 6 && std::strcmp (argv[1], "set") == 0;
    if (! values && ! set)
    {
        std::fprintf (stderr, "usage: qx_state_edit values STATE | qx_state_edit set STATE OUT ID VALUE\n");
        return 2;
    }

    juce::MemoryBlock file;
    const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    if (! path.loadFileAsData (file))
        return fail ("cannot read " + path.getFullPathName());
    FoundTree found;
    if (! findTree (file, found))
        return fail (path.getFullPathName() + " holds no value tree of the plug-in");

    if (values)
    {
        for (const auto& child : found.tree)
            if (child.hasType ("PARAM"))
                std::printf ("%s\t%.9g\n", child.getProperty ("id").toString().toRawUTF8(), (double) child.getProperty ("value"));
        return 0;
    }

    double value = 0.0;
    if (! parseValue (argv[5], value))
        return fail ("not a value: " + juce::String (argv[5]));
    auto param = found.tree.getChildWithProperty ("id", juce::String (argv[4]));
    if (! param.hasType ("PARAM") || ! param.getProperty ("value").isDouble())
        return fail ("no PARAM \"" + juce::String (argv[4]) + "\" holding a double");
    param.setProperty ("value", value, nullptr);

    juce::MemoryOutputStream tree;
    found.tree.writeToStream (tree);
    if (tree.getDataSize() != found.treeLength)
        return fail ("the edited tree has another size");
    juce::MemoryBlock block (tree.getData(), tree.getDataSize());
    block.append (static_cast<const char*> (found.block.getData()) + found.treeLength, found.block.getSize() - found.treeLength);
    const auto text = SavedState::encodeBlockAsText (block);
    if ((size_t) text.getNumBytesAsUTF8() != found.textLength)
        return fail ("the edited block's text has another length");
    file.copyFrom (text.toRawUTF8(), (int) found.textStart, found.textLength);

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]);
    if (! out.replaceWithData (file.getData(), file.getSize()))
        return fail ("cannot write " + out.getFullPathName());
    return 0;
}
