// Writes the state fuzzer's seed corpus into the directory given as the only argument: valid
// states of unprepared, mono and stereo instances at several rates (learnt and not, other
// parameter values, without "noiseProfile", with another "version"), their "noiseProfile" texts
// and noise-curve blocks, and the text examples of the format. Each file starts with the mode
// byte of the fuzzer.

#include "FuzzFixture.h"
#include "state/SavedState.h"

#include <cstdio>
#include <vector>

namespace
{
void setParameter (QXDenoiserAudioProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void learn (QXDenoiserAudioProcessor& p, int numBlocks)
{
    juce::Random random (42);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (p.getTotalNumInputChannels(), 512);
    setParameter (p, "learnModeParamID", 1.0f);
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, 0.1f * (2.0f * random.nextFloat() - 1.0f));
        p.processBlock (buffer, midi);
    }
    setParameter (p, "learnModeParamID", 0.0f);
}

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    out.flush();
    return block;
}

struct Seeds
{
    juce::File dir;
    int count = 0;

    void add (qxfuzz::Mode mode, const void* data, size_t size)
    {
        juce::MemoryBlock file;
        const auto m = (uint8_t) mode;
        file.append (&m, 1);
        file.append (data, size);
        dir.getChildFile (juce::String::formatted ("seed-%03d", count++)).replaceWithData (file.getData(), file.getSize());
    }

    // A state, its "noiseProfile" text and its decoded curve block.
    void addState (const juce::MemoryBlock& state)
    {
        add (qxfuzz::stateBytes, state.getData(), state.getSize());
        const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
        if (! tree.hasProperty ("noiseProfile"))
            return;
        const auto text = tree.getProperty ("noiseProfile").toString().toStdString();
        add (qxfuzz::noiseProfileText, text.data(), text.size());
        bool hadBlock = false;
        const auto block = SavedState::decodeBlockFromText (text, hadBlock);
        add (qxfuzz::curveBlock, block.getData(), block.getSize());
    }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI init;
    Seeds seeds { juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) };
    if (! seeds.dir.createDirectory())
        return 1;

    {
        QXDenoiserAudioProcessor fresh;
        seeds.addState (qxfuzz::stateOf (fresh));
    }

    struct Instance
    {
        int channels;
        double rate;
        int learntBlocks;
        int quality;
        bool soft;
    };
    // Short curves (low rates) keep the seeds small; one learnt stereo state at 44.1 kHz as well.
    const Instance instances[] = {
        { 1, 22050.0, 0, 0, false },
        { 1, 22050.0, 12, 1, true },
        { 2, 32000.0, 12, 3, false },
        { 2, 44100.0, 10, 2, true },
    };

    for (const auto& in : instances)
    {
        QXDenoiserAudioProcessor p;
        p.setPlayConfigDetails (in.channels, in.channels, in.rate, 512);
        p.prepareToPlay (in.rate, 512);
        setParameter (p, "quality", (float) in.quality);
        setParameter (p, "softDenoiseParamID", in.soft ? 1.0f : 0.0f);
        setParameter (p, "ratio", 40.0f);
        setParameter (p, "threshold", 65.0f);
        if (in.learntBlocks > 0)
            learn (p, in.learntBlocks);
        seeds.addState (qxfuzz::stateOf (p));

        // The same state without "noiseProfile", and with another "version".
        const auto state = qxfuzz::stateOf (p);
        auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());
        auto withoutProfile = tree.createCopy();
        withoutProfile.removeProperty ("noiseProfile", nullptr);
        const auto a = bytesOf (withoutProfile);
        seeds.add (qxfuzz::stateBytes, a.getData(), a.getSize());
        auto otherVersion = tree.createCopy();
        otherVersion.setProperty ("version", 699, nullptr);
        const auto b = bytesOf (otherVersion);
        seeds.add (qxfuzz::stateBytes, b.getData(), b.getSize());
    }

    // The text examples of the format, and a few damaged texts.
    for (const char* text : { "4.......", "3.gI1X", "12.A....D........3O.", "12.A....D", "-5.AAAA", " 8 .A.A.A.A.A.A", "no full stop" })
    {
        const std::string s (text);
        seeds.add (qxfuzz::noiseProfileText, s.data(), s.size());
        const auto state = qxfuzz::stateWithNoiseProfile (s);
        seeds.add (qxfuzz::stateBytes, state.getData(), state.getSize());
    }

    std::printf ("wrote %d seeds to %s\n", seeds.count, seeds.dir.getFullPathName().toRawUTF8());
    return 0;
}
