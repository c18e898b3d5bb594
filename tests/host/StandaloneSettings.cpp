// The plug-in's state in the Standalone's settings file (the framework's properties file, key
// "filterState"), for the host test of the Standalone ended by a signal (host-tests.sh,
// standalone-signals):
//   qx_standalone_settings write FILE THRESHOLD
//       writes a settings file whose plug-in state holds a noise profile learnt from seeded noise
//       and the Threshold given, stored as it is (a value between the parameter's steps stays so
//       in the file); prints that state as "read" does
//   qx_standalone_settings read FILE
//       prints the state the file holds: a line a parameter with the value stored
//       ("threshold 73.0000"), the noise profile ("profile 2 x 1025, bits 0x..."), and whether a
//       fresh processor restored from it saves the same bytes again ("saved again: the same
//       bytes", as for every state the plug-in saves); "no plug-in state" and exit status 1 when
//       the file holds none
#include "plugin/ProcessorTestSupport.h"
#include "state/SavedState.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const char* const stateKey = "filterState";

// The curves' count and length and a hash (FNV-1a, 64 bits) of every value's bits.
std::string describeProfile (const std::vector<std::vector<float>>& curves)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const auto& curve : curves)
        for (float v : curve)
        {
            uint32_t bits;
            std::memcpy (&bits, &v, sizeof (bits));
            for (int k = 0; k < 4; ++k)
            {
                hash ^= (bits >> (8 * k)) & 0xffu;
                hash *= 0x100000001b3ull;
            }
        }

    char text[96];
    std::snprintf (text, sizeof (text), "profile %d x %d, bits 0x%016llx", (int) curves.size(),
                   curves.empty() ? 0 : (int) curves[0].size(), (unsigned long long) hash);
    return text;
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

int writeSettings (const juce::File& file, double threshold)
{
    QXDenoiserAudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    qxtest::learnNoise (p, 40);

    juce::MemoryBlock state;
    p.getStateInformation (state);
    auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    auto parameter = tree.getChildWithProperty ("id", "threshold");
    if (! parameter.isValid())
    {
        std::fprintf (stderr, "the state has no threshold\n");
        return 1;
    }
    parameter.setProperty ("value", threshold, nullptr);

    juce::MemoryOutputStream out;
    tree.writeToStream (out);

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::PropertiesFile settings (file, settingsOptions());
    settings.setValue (stateKey, out.getMemoryBlock().toBase64Encoding());
    if (! settings.save())
    {
        std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("threshold %.4f\n", (double) parameter.getProperty ("value"));
    std::printf ("%s\n", describeProfile (SavedState::readNoiseProfileProperty (tree.getProperty ("noiseProfile"))).c_str());
    return 0;
}

int readSettings (const juce::File& file)
{
    juce::PropertiesFile settings (file, settingsOptions());
    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (settings.getValue (stateKey)) || state.getSize() == 0)
    {
        std::printf ("no plug-in state\n");
        return 1;
    }

    const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
    for (const auto& child : tree)
        if (child.hasProperty ("id"))
            std::printf ("%s %.4f\n", child.getProperty ("id").toString().toRawUTF8(), (double) child.getProperty ("value"));
    std::printf ("%s\n", describeProfile (SavedState::readNoiseProfileProperty (tree.getProperty ("noiseProfile"))).c_str());

    // What the plug-in saves holds what it holds: restored into a fresh processor, it is saved
    // again byte for byte.
    QXDenoiserAudioProcessor p;
    p.setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock again;
    p.getStateInformation (again);
    std::printf ("saved again: %s\n", again == state ? "the same bytes" : "other bytes");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const std::string command = argc > 1 ? argv[1] : "";

    const auto file = [&] { return juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]); };
    if (command == "write" && argc == 4)
        return writeSettings (file(), std::atof (argv[3]));
    if (command == "read" && argc == 3)
        return readSettings (file());

    std::fprintf (stderr, "usage: qx_standalone_settings write FILE THRESHOLD | read FILE\n");
    return 2;
}
