// speex_denoise_wav IN.wav OUT.wav: speexdsp's noise suppressor (its preprocessor with denoise on,
// its default), file to file, for the benchmark of the offline host against it
// (bench/file-to-file.sh). One suppressor per channel, frames of 10 ms, the file streamed a
// block of frames at a time; 16-bit PCM or 32-bit float in, the same format out (float samples
// go through 16 bits, the suppressor's format, as in SpeexBenchmark.cpp). Only the benchmark
// builds it; nothing of the project links speexdsp.
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// What readHeader learns from the fmt and data chunks: the format tag, channel count, sample rate,
// bits per sample and the byte size of the sample data.
struct Format
{
    int tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    uint64_t dataBytes = 0;
};

// Little-endian readers; the top byte is widened to uint32_t before its shift of 24, so a byte of
// 0x80 or more does not shift into an int's sign bit.
uint32_t le32 (const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t) p[3] << 24); }
uint16_t le16 (const unsigned char* p) { return (uint16_t) (p[0] | (p[1] << 8)); }

// The fmt chunk, then the file positioned at the data chunk's samples.
bool readHeader (FILE* in, Format& f)
{
    unsigned char riff[12];
    if (std::fread (riff, 1, 12, in) != 12 || std::memcmp (riff, "RIFF", 4) != 0 || std::memcmp (riff + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    for (;;)
    {
        unsigned char header[8];
        if (std::fread (header, 1, 8, in) != 8)
            return false;
        const uint32_t size = le32 (header + 4);
        if (std::memcmp (header, "fmt ", 4) == 0)
        {
            unsigned char fmt[40] = {};
            // At most 40 bytes of the fmt chunk are read, enough for the extended layout; a chunk
            // under 16 bytes lacks the fields read below and fails.
            const size_t n = std::min<size_t> (size, sizeof (fmt));
            if (size < 16 || std::fread (fmt, 1, n, in) != n)
                return false;
            f.tag = le16 (fmt);
            f.channels = le16 (fmt + 2);
            f.rate = le32 (fmt + 4);
            f.bits = le16 (fmt + 14);
            // With tag 0xfffe and a 40-byte chunk, the actual tag sits at offset 24, so 1 or 3
            // there are accepted like a plain tag.
            if (f.tag == 0xfffe && size >= 40)
                f.tag = (int) le32 (fmt + 24);
            // Skips what was not read plus the pad byte of an odd-sized chunk: size 18 skips 2,
            // size 16 skips 0.
            std::fseek (in, (long) (size - n + (size & 1)), SEEK_CUR);
            haveFormat = true;
        }
        else if (std::memcmp (header, "data", 4) == 0)
        {
            f.dataBytes = size;
            return haveFormat;
        }
        else
        {
            // Any other chunk is skipped whole, with its pad byte, until data is found; a file
            // without one fails at end of file.
            std::fseek (in, (long) (size + (size & 1)), SEEK_CUR);
        }
    }
}

void put16 (unsigned char* p, uint32_t v) { p[0] = (unsigned char) v; p[1] = (unsigned char) (v >> 8); }
void put32 (unsigned char* p, uint32_t v) { put16 (p, v & 0xffff); put16 (p + 2, v >> 16); }

// Always a 44-byte header with a 16-byte fmt chunk; for 2 channels of 16 bits at 48000 Hz a frame
// is 4 bytes and the byte rate 192000.
void writeHeader (FILE* out, const Format& f, uint64_t dataBytes)
{
    unsigned char h[44];
    const int frameBytes = f.channels * f.bits / 8;
    std::memcpy (h, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    put32 (h + 4, (uint32_t) (36 + dataBytes));
    std::memcpy (h + 8, "WAVEfmt ", 8);
    put32 (h + 16, 16);
    put16 (h + 20, (uint32_t) f.tag);
    put16 (h + 22, (uint32_t) f.channels);
    put32 (h + 24, f.rate);
    put32 (h + 28, f.rate * (uint32_t) frameBytes);
    put16 (h + 32, (uint32_t) frameBytes);
    put16 (h + 34, (uint32_t) f.bits);
    std::memcpy (h + 36, "data", 4);
    put32 (h + 40, (uint32_t) dataBytes);
    std::fwrite (h, 1, sizeof (h), out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: speex_denoise_wav IN.wav OUT.wav\n");
        return 2;
    }
    FILE* in = std::fopen (argv[1], "rb");
    Format f;
    if (in == nullptr || ! readHeader (in, f) || f.channels < 1
        || ! ((f.tag == 1 && f.bits == 16) || (f.tag == 3 && f.bits == 32)))
    {
        std::fprintf (stderr, "speex_denoise_wav: %s is not a 16-bit PCM or 32-bit float WAV file\n", argv[1]);
        return 1;
    }
    FILE* out = std::fopen (argv[2], "wb");
    if (out == nullptr)
    {
        std::fprintf (stderr, "speex_denoise_wav: cannot write %s\n", argv[2]);
        return 1;
    }

    // One suppressor frame is 10 ms of samples: 480 at 48000 Hz, 441 at 44100 Hz.
    const int frame = (int) f.rate / 100; // 10 ms
    const int sampleBytes = f.bits / 8, frameBytes = sampleBytes * f.channels;
    std::vector<SpeexPreprocessState*> states;
    for (int c = 0; c < f.channels; ++c)
    {
        states.push_back (speex_preprocess_state_init (frame, (int) f.rate));
        int on = 1;
        speex_preprocess_ctl (states.back(), SPEEX_PREPROCESS_SET_DENOISE, &on);
    }

    // The output gets the input's data size up front, since exactly as many frames are written
    // back.
    writeHeader (out, f, f.dataBytes);
    // Trailing bytes that do not fill a whole frame across all channels are dropped.
    const uint64_t totalFrames = f.dataBytes / (uint64_t) frameBytes;
    std::vector<unsigned char> bytes ((size_t) frame * (size_t) frameBytes);
    std::vector<spx_int16_t> channel ((size_t) frame);
    for (uint64_t done = 0; done < totalFrames; done += (uint64_t) frame)
    {
        // The last block may be shorter: 1000 frames in steps of 480 give 480, 480 and 40.
        const int n = (int) std::min<uint64_t> ((uint64_t) frame, totalFrames - done);
        const size_t got = std::fread (bytes.data(), (size_t) frameBytes, (size_t) n, in);
        // Zeroes the part of the buffer that was not read, so a short final block hands the
        // suppressor silence for its remaining samples; only n frames are written out.
        std::fill (bytes.begin() + (std::ptrdiff_t) (got * (size_t) frameBytes), bytes.end(), 0);
        for (int c = 0; c < f.channels; ++c)
        {
            for (int i = 0; i < frame; ++i)
            {
                // Samples are interleaved, so channel c of frame i lies at i * frameBytes + c *
                // sampleBytes.
                const unsigned char* p = bytes.data() + (size_t) i * (size_t) frameBytes + (size_t) c * (size_t) sampleBytes;
                if (f.bits == 16)
                {
                    // The unsigned 16-bit value is cast back to signed, restoring negative
                    // samples.
                    channel[(size_t) i] = (spx_int16_t) le16 (p);
                }
                else
                {
                    float x;
                    std::memcpy (&x, p, 4);
                    // Float samples are clamped to [-1, 1] and scaled, so 1.5 becomes 32767.
                    channel[(size_t) i] = (spx_int16_t) std::lrint (std::fmax (-1.0f, std::fmin (1.0f, x)) * 32767.0f);
                }
            }
            // Each channel keeps its own suppressor state across blocks, processed in place.
            speex_preprocess_run (states[(size_t) c], channel.data());
            for (int i = 0; i < frame; ++i)
            {
                unsigned char* p = bytes.data() + (size_t) i * (size_t) frameBytes + (size_t) c * (size_t) sampleBytes;
                if (f.bits == 16)
                {
                    put16 (p, (uint16_t) channel[(size_t) i]);
                }
                else
                {
                    // Dividing by 32767 maps 32767 back to 1.0.
                    const float x = (float) channel[(size_t) i] / 32767.0f;
                    std::memcpy (p, &x, 4);
                }
            }
        }
        std::fwrite (bytes.data(), (size_t) frameBytes, (size_t) n, out);
    }

    for (auto* s : states)
        speex_preprocess_state_destroy (s);
    std::fclose (in);
    // Closing the output flushes its buffered writes, so a failed write shows in the exit status.
    return std::fclose (out) == 0 ? 0 : 1;
}
