// libFuzzer entry for the offline host's WAV reading (qxhost::WavInput: the chunk walk and the
// judged stream JUCE's reader decodes). Each input is written to one temporary file and opened.
// Besides crashes, undefined behaviour, leaks and memory or time limits, it stops on a broken
// invariant: a file opened has 1 to 64 channels, a rate the commands take and at least one frame,
// no more frames than it has bytes; every block of it reads (the file does not change), and
// frames past its end read as silence.

#include "WavFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "WAV fuzzer: invariant broken: %s\n", what);
    std::abort();
}

void check (bool condition, const char* what)
{
    if (! condition)
        fail (what);
}

// One temporary file for the whole run, removed at once and opened through its descriptor (so
// that a run that stops on a finding leaves nothing behind); its name has no .aif extension, as
// the AIFF path is JUCE's own.
struct Fixture
{
    Fixture()
    {
        auto name = (std::filesystem::temp_directory_path() / "qx_wav_fuzz-XXXXXX").string();
        fd = ::mkstemp (name.data());
        if (fd < 0)
            fail ("cannot make the temporary file");
        ::unlink (name.c_str());
        path = "/proc/self/fd/" + std::to_string (fd);
    }

    std::string path;
    int fd = -1;
};

Fixture& fixture()
{
    static Fixture* f = new Fixture(); // kept for the whole run
    return *f;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = fixture();
    if (::ftruncate (f.fd, 0) != 0 || (size > 0 && ::pwrite (f.fd, data, size, 0) != (ssize_t) size))
        fail ("cannot write the temporary file");

    qxhost::WavInput input;
    juce::String why;
    if (! input.open (juce::String (f.path), why))
    {
        check (why.isNotEmpty(), "a refusal without a reason");
        return 0;
    }
    const int channels = input.getNumChannels();
    check (channels >= 1 && channels <= 64, "channel count out of 1 to 64");
    check (input.getSampleRate() >= qxhost::lowestRate && input.getSampleRate() <= qxhost::highestRate, "rate out of range");
    check (input.getNumFrames() >= 1 && input.getNumFrames() <= (juce::int64) size, "frame count out of what the file holds");

    constexpr int block = 4096;
    juce::AudioBuffer<float> buffer (channels, block);
    for (juce::int64 start = 0; start < input.getNumFrames(); start += block)
        check (input.read (buffer, start, (int) std::min ((juce::int64) block, input.getNumFrames() - start)),
               "a read of an unchanged file failed");
    buffer.applyGain (0.0f);
    buffer.setSample (0, 0, 1.0f);
    check (input.read (buffer, input.getNumFrames(), 16), "a read past the end failed");
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < 16; ++i)
            check (buffer.getSample (c, i) == 0.0f, "a frame past the end is not silence");
    return 0;
}
