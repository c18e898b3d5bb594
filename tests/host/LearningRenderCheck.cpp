// The learning latency signals as WAV files, and the judgement of what a bundle rendered from
// them (compensated, so the output must be the input times the chain's gain in place):
//   qx_learning_render_check signal impulse|burst OUT.wav
//       writes the stereo signal (32-bit float, 44.1 kHz) and prints the times of the switches
//       as "learn on: SECONDS" and "learn off: SECONDS"
//   qx_learning_render_check judge IN.wav OUT.wav
//       exit status 0 if every stretch of OUT is IN times the gain, 1 (with the reason) if not
// WAV files are read and written here directly: 32-bit float samples, plain or extensible.
#include "plugin/LearningLatencyCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using Channels = std::vector<std::vector<float>>;

// Appends v least significant byte first, as RIFF wants; for example 16 appends the bytes 0x10, 0,
// 0, 0.
void put32 (std::string& out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out += (char) ((v >> (8 * k)) & 0xffu);
}

void put16 (std::string& out, uint16_t v)
{
    out += (char) (v & 0xffu);
    out += (char) (v >> 8);
}

// Expects at least one channel, and every channel at least as long as channels[0], whose length
// gives the frame count.
bool writeWav (const std::string& path, const Channels& channels, double rate)
{
    const uint32_t numChannels = (uint32_t) channels.size();
    const uint32_t frames = (uint32_t) channels[0].size();
    const uint32_t dataBytes = frames * numChannels * 4;
    std::string out = "RIFF";
    // The RIFF size counts what follows it: "WAVE" (4), the fmt chunk's header and body (8 + 16),
    // the data header (8) and the samples. One second of stereo at 44.1 kHz gives 44100 × 2 × 4 =
    // 352800 data bytes.
    put32 (out, 4 + 8 + 16 + 8 + dataBytes);
    out += "WAVEfmt ";
    put32 (out, 16);
    put16 (out, 3); // IEEE float
    put16 (out, (uint16_t) numChannels);
    put32 (out, (uint32_t) rate);
    // Byte rate and block align for 4-byte samples: stereo at 44.1 kHz gives 352800 bytes a second
    // and 8 bytes a frame.
    put32 (out, (uint32_t) rate * numChannels * 4);
    put16 (out, (uint16_t) (numChannels * 4));
    put16 (out, 32);
    out += "data";
    put32 (out, dataBytes);
    // Samples are interleaved frame by frame; each float's bit pattern is copied through memcpy,
    // so values are written exactly.
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < numChannels; ++c)
        {
            uint32_t bits;
            std::memcpy (&bits, &channels[c][i], 4);
            put32 (out, bits);
        }
    std::ofstream file (path, std::ios::binary);
    file.write (out.data(), (std::streamsize) out.size());
    // False when the file cannot be opened or the write fails.
    return (bool) file;
}

uint32_t get32 (const std::string& s, size_t at) { return (uint32_t) (uint8_t) s[at] | (uint32_t) (uint8_t) s[at + 1] << 8 | (uint32_t) (uint8_t) s[at + 2] << 16 | (uint32_t) (uint8_t) s[at + 3] << 24; }
uint16_t get16 (const std::string& s, size_t at) { return (uint16_t) ((uint8_t) s[at] | (uint8_t) s[at + 1] << 8); }

// Reads the whole file, then walks its chunks from byte 12. Only a data chunk after an fmt chunk
// for 32-bit float counts.
bool readWav (const std::string& path, Channels& channels)
{
    std::ifstream file (path, std::ios::binary);
    const std::string s ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    if (s.size() < 12 || s.compare (0, 4, "RIFF") != 0 || s.compare (8, 4, "WAVE") != 0)
        return false;

    int numChannels = 0;
    bool isFloat32 = false;
    for (size_t at = 12; at + 8 <= s.size();)
    {
        const std::string id = s.substr (at, 4);
        const size_t size = get32 (s, at + 4);
        const size_t body = at + 8;
        // A data chunk may claim more bytes than the file holds and is cut to what is there; any
        // other chunk running past the end refuses the file.
        if (body + size > s.size() && id != "data")
            return false;
        if (id == "fmt " && size >= 16)
        {
            const uint16_t tag = get16 (s, body);
            numChannels = get16 (s, body + 2);
            const uint16_t bits = get16 (s, body + 14);
            // Extensible: the sub-format's first two bytes hold the format tag.
            const uint16_t subTag = tag == 0xfffe && size >= 26 ? get16 (s, body + 24) : tag;
            // A later fmt chunk replaces what an earlier one set.
            isFloat32 = subTag == 3 && bits == 32;
        }
        else if (id == "data")
        {
            // A data chunk before any fmt chunk, or with samples of another kind, refuses the
            // file.
            if (! isFloat32 || numChannels < 1)
                return false;
            const size_t available = std::min (size, s.size() - body);
            // A partial last frame is dropped: 20 bytes of stereo give 2 frames.
            const size_t frames = available / (4 * (size_t) numChannels);
            channels.assign ((size_t) numChannels, std::vector<float> (frames));
            for (size_t i = 0; i < frames; ++i)
                for (int c = 0; c < numChannels; ++c)
                {
                    const uint32_t bits = get32 (s, body + (i * (size_t) numChannels + (size_t) c) * 4);
                    std::memcpy (&channels[(size_t) c][i], &bits, 4);
                }
            return true;
        }
        // Chunk bodies are padded to an even length, so a size of 3 moves on by 4 bytes.
        at = body + size + (size & 1);
    }
    // A file with no data chunk is refused.
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    using namespace learning_check;
    const std::vector<std::string> args (argv + 1, argv + argc);

    if (args.size() == 3 && args[0] == "signal" && (args[1] == "impulse" || args[1] == "burst"))
    {
        const auto samples = makeSignal (args[1] == "impulse" ? Signal::impulse : Signal::burst);
        // Both channels carry the same signal.
        if (! writeWav (args[2], { samples, samples }, sampleRate))
        {
            std::cerr << "cannot write " << args[2] << "\n";
            return 1;
        }
        std::printf ("learn on: %.9f\nlearn off: %.9f\n", (double) learnOn / sampleRate, (double) learnOff / sampleRate);
        return 0;
    }

    if (args.size() == 3 && args[0] == "judge")
    {
        Channels in, out;
        if (! readWav (args[1], in) || ! readWav (args[2], out))
        {
            std::cerr << "cannot read " << args[1] << " or " << args[2] << " (32-bit float WAV)\n";
            return 1;
        }
        // The output may run longer than the input but not shorter, and must have as many
        // channels; readWav only succeeds with at least one channel, so in[0] and out[0] exist.
        if (out.size() != in.size() || out[0].size() < in[0].size())
        {
            std::cout << "the output has " << out.size() << " channel(s) of " << out[0].size() << " samples, the input "
                      << in.size() << " of " << in[0].size() << "\n";
            return 1;
        }
        bool ok = true;
        // Every channel is judged and every failure is printed before the exit status is set.
        for (size_t c = 0; c < in.size(); ++c)
        {
            const std::string verdict = judge (out[c], in[c], 0);
            if (! verdict.empty())
            {
                std::cout << "channel " << c << ": " << verdict << "\n";
                ok = false;
            }
        }
        if (ok)
            std::cout << "the output is the input times the chain's gain, in place, in every stretch\n";
        return ok ? 0 : 1;
    }

    // Status 2 for a wrong command line, apart from 1 for a failed judgement or unreadable files.
    std::cerr << "usage: qx_learning_render_check signal impulse|burst OUT.wav\n"
                 "       qx_learning_render_check judge IN.wav OUT.wav\n";
    return 2;
}
