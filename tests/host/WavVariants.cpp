// qx_wav_variants: the WAV files of the host's file cases, written byte by byte.
//
//   qx_wav_variants table DIR [FRAMES]  one file a variant (NAME.wav) of 44,100 frames (or FRAMES) of a
//                                    0.5-amplitude 440 Hz sine at 44.1 kHz: the encodings and layouts
//                                    the reader takes, and those it would read wrongly (fewer frames
//                                    make the WAV fuzzer's seeds)
//   qx_wav_variants long FILE SECONDS  stereo 48 kHz 16-bit noise of that length, written as it goes
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

void put (Bytes& b, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back ((unsigned char) (value >> (8 * i)));
}
void put (Bytes& b, const char* text) { b.insert (b.end(), text, text + std::strlen (text)); }

// A chunk of `body`, with the size `declared` in its header when that is given.
Bytes chunk (const char* id, const Bytes& body, int64_t declared = -1)
{
    Bytes c;
    put (c, id);
    put (c, declared >= 0 ? (uint64_t) declared : (uint64_t) body.size(), 4);
    c.insert (c.end(), body.begin(), body.end());
    if (body.size() % 2 != 0)
        c.push_back (0);
    return c;
}

struct Format
{
    int tag = 1, channels = 2, bits = 16;
    uint32_t rate = 44100;
    int blockAlign = 0;         // 0: channels * bits / 8
    bool extensible = false;
    int subTag = 1, validBits = 0;
};

Bytes fmtChunk (const Format& f)
{
    const int align = f.blockAlign != 0 ? f.blockAlign : f.channels * ((f.bits + 7) / 8);
    Bytes b;
    put (b, f.extensible ? 0xfffe : (uint64_t) f.tag, 2);
    put (b, (uint64_t) f.channels, 2);
    put (b, f.rate, 4);
    put (b, (uint64_t) f.rate * (uint64_t) align, 4);
    put (b, (uint64_t) align, 2);
    put (b, (uint64_t) f.bits, 2);
    if (f.extensible)
    {
        put (b, 22, 2);
        put (b, (uint64_t) (f.validBits != 0 ? f.validBits : f.bits), 2);
        put (b, f.channels == 2 ? 3 : 4, 4); // front left and right, or centre
        put (b, (uint64_t) f.subTag, 4);
        const unsigned char tail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        b.insert (b.end(), tail, tail + 12);
    }
    return chunk ("fmt ", b);
}

// 44,100 frames of the sine in the format: PCM (8-bit unsigned, others signed, the value in the
// top `validBits` of the container), float or double.
int variantFrames = 44100;

Bytes samples (const Format& f, int frames = variantFrames)
{
    Bytes b;
    const int container = (f.bits + 7) / 8 * 8;
    const int valid = f.validBits != 0 ? f.validBits : f.bits;
    const bool isFloat = (f.extensible ? f.subTag : f.tag) == 3;
    for (int i = 0; i < frames; ++i)
    {
        const double s = 0.5 * std::sin (2.0 * M_PI * 440.0 * i / 44100.0);
        for (int c = 0; c < f.channels; ++c)
        {
            if (isFloat && f.bits == 32)
            {
                const float x = (float) s;
                uint32_t u;
                std::memcpy (&u, &x, 4);
                put (b, u, 4);
            }
            else if (isFloat)
            {
                uint64_t u;
                std::memcpy (&u, &s, 8);
                put (b, u, 8);
            }
            else if (container == 8)
            {
                put (b, (uint64_t) (128 + std::lround (s * 127.0)), 1);
            }
            else
            {
                const int64_t q = std::llround (s * (double) ((1LL << (valid - 1)) - 1)) * (1LL << (container - valid));
                put (b, (uint64_t) q, container / 8);
            }
        }
    }
    return b;
}

Bytes riff (const std::vector<Bytes>& chunks, const char* form = "RIFF", int64_t declared = -1)
{
    Bytes body;
    put (body, "WAVE");
    for (const auto& c : chunks)
        body.insert (body.end(), c.begin(), c.end());
    Bytes file;
    put (file, form);
    put (file, declared >= 0 ? (uint64_t) declared : (uint64_t) body.size(), 4);
    file.insert (file.end(), body.begin(), body.end());
    return file;
}

bool save (const std::string& path, const Bytes& b)
{
    FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite (b.data(), 1, b.size(), f) == b.size();
    return std::fclose (f) == 0 && ok;
}

int table (const std::string& dir)
{
    struct Variant
    {
        std::string name;
        Bytes bytes;
    };
    std::vector<Variant> v;
    auto plain = [] (Format f) { return riff ({ fmtChunk (f), chunk ("data", samples (f)) }); };

    // What the reader takes.
    v.push_back ({ "pcm8", plain ({ 1, 2, 8 }) });
    v.push_back ({ "pcm16", plain ({ 1, 2, 16 }) });
    v.push_back ({ "pcm16-mono", plain ({ 1, 1, 16 }) });
    v.push_back ({ "pcm24", plain ({ 1, 2, 24 }) });
    v.push_back ({ "pcm32", plain ({ 1, 2, 32 }) });
    v.push_back ({ "float32", plain ({ 3, 2, 32 }) });
    v.push_back ({ "extensible-pcm24", plain ({ 1, 2, 24, 44100, 0, true, 1 }) });
    v.push_back ({ "extensible-12-in-16", plain ({ 1, 2, 16, 44100, 0, true, 1, 12 }) });
    v.push_back ({ "extensible-float32", plain ({ 1, 2, 32, 44100, 0, true, 3 }) });
    {
        // RF64: the sizes in the ds64 chunk, the 32-bit ones all ones.
        const Format f { 1, 2, 16 };
        const Bytes data = samples (f);
        Bytes ds64;
        put (ds64, 0, 8); // the RIFF size, set below
        put (ds64, data.size(), 8);
        put (ds64, (uint64_t) variantFrames, 8);
        put (ds64, 0, 4);
        auto file = riff ({ chunk ("ds64", ds64), fmtChunk (f), chunk ("data", data) }, "RF64", 0xffffffffLL);
        // The ds64 body starts at byte 20 with the RIFF size; the data chunk's own size (at byte
        // 76, after the 12-byte header, the 36-byte ds64 chunk and the 24-byte fmt chunk) is all ones.
        const uint64_t riffSize = file.size() - 8;
        for (int i = 0; i < 8; ++i)
            file[20 + (size_t) i] = (unsigned char) (riffSize >> (8 * i));
        for (int i = 0; i < 4; ++i)
            file[76 + (size_t) i] = 0xff;
        v.push_back ({ "rf64", file });
    }
    {
        // A chunk of odd size (with its pad byte) and LIST chunks before and after the audio.
        const Format f { 1, 2, 16 };
        Bytes info;
        put (info, "INFO");
        Bytes name;
        put (name, "sine");
        name.push_back (0);
        const auto inam = chunk ("INAM", name);
        info.insert (info.end(), inam.begin(), inam.end());
        Bytes odd;
        put (odd, "abc");
        v.push_back ({ "odd-chunk-and-list",
                       riff ({ chunk ("odd ", odd), chunk ("LIST", info), fmtChunk (f), chunk ("data", samples (f)),
                               chunk ("LIST", info) }) });
    }

    {
        // Chunks whose declared sizes are not what the file holds, and layouts that JUCE's reader
        // walks otherwise than the host does. The reference for those the host reads is "pcm16"
        // (or "markers", which JUCE's reader reads whole).
        const Format f { 1, 2, 16 };
        const Bytes data = samples (f);
        // Two cue points with their labels in a LIST/adtl chunk after the data, as editors
        // write them; then the same file cut 20 bytes before its end.
        Bytes cue, adtl;
        put (cue, 2, 4);
        for (uint32_t id = 1; id <= 2; ++id)
        {
            put (cue, id, 4);
            put (cue, id * 10000, 4);
            put (cue, "data");
            put (cue, 0, 4);
            put (cue, 0, 4);
            put (cue, id * 10000, 4);
        }
        put (adtl, "adtl");
        for (uint32_t id = 1; id <= 2; ++id)
        {
            Bytes label;
            put (label, id, 4);
            put (label, id == 1 ? "first marker" : "second marker");
            label.push_back (0);
            const auto labl = chunk ("labl", label);
            adtl.insert (adtl.end(), labl.begin(), labl.end());
        }
        const auto markers = riff ({ fmtChunk (f), chunk ("data", data), chunk ("cue ", cue), chunk ("LIST", adtl) });
        v.push_back ({ "markers", markers });
        v.push_back ({ "markers-cut", Bytes (markers.begin(), markers.end() - 20) });
        // Metadata chunks after the data that declare far more than the file holds: a bext chunk
        // of 2 GiB (less 2 bytes), a cue chunk of 2^31-1 points in 1.2 GB.
        Bytes bext (602, 0); // description, originator, dates, ... and then the coding history
        put (bext, "A=PCM,F=44100,W=16,M=stereo\r\n");
        v.push_back ({ "bext-2gib", riff ({ fmtChunk (f), chunk ("data", data), chunk ("bext", bext, 0x7ffffffe) }) });
        Bytes manyCues;
        put (manyCues, 0x7fffffffu, 4);
        manyCues.resize (4 + 24 * 4, 0);
        v.push_back ({ "cue-2g-points", riff ({ fmtChunk (f), chunk ("data", data), chunk ("cue ", manyCues, 4 + 24 * 50000000u) }) });
        // The same 2 GiB bext chunk before the data: nothing after it can be found.
        v.push_back ({ "bext-2gib-before", riff ({ chunk ("bext", bext, 0x7ffffffe), fmtChunk (f), chunk ("data", data) }) });
        // Two data chunks, the first holding a constant 0.25: the second whole, or cut short.
        Bytes quarter;
        for (int i = 0; i < variantFrames * 2; ++i)
            put (quarter, 8192, 2);
        v.push_back ({ "two-data", riff ({ fmtChunk (f), chunk ("data", quarter), chunk ("data", data) }) });
        const auto twoCut = riff ({ fmtChunk (f), chunk ("data", data), chunk ("data", quarter) });
        v.push_back ({ "two-data-cut", Bytes (twoCut.begin(), twoCut.end() - (long) quarter.size() / 2) });
        // Two fmt chunks that disagree.
        v.push_back ({ "two-fmt", riff ({ fmtChunk (f), fmtChunk ({ 1, 2, 16, 48000 }), chunk ("data", data) }) });
        // A chunk of no bytes before the fmt and data chunks.
        v.push_back ({ "junk-empty", riff ({ chunk ("JUNK", {}), fmtChunk (f), chunk ("data", data) }) });
        // The sizes a writer leaves that cannot go back to fill them in (into a pipe): all ones,
        // the data running to the end of the file; also with a byte of a frame more at its end.
        auto unknown = riff ({ fmtChunk (f), chunk ("data", data, 0xffffffffLL) }, "RIFF", 0xffffffffLL);
        v.push_back ({ "data-size-unknown", unknown });
        unknown.push_back (0x55);
        v.push_back ({ "data-size-unknown-odd", unknown });
        // The other size such a writer leaves, zero, with the samples after it; and a truly empty
        // data chunk that a LIST chunk follows.
        v.push_back ({ "data-size-zero", riff ({ fmtChunk (f), chunk ("data", data, 0) }, "RIFF", 0) });
        Bytes info;
        put (info, "INFOISFT");
        put (info, 6, 4);
        put (info, "qx_wav");
        v.push_back ({ "empty-data-list", riff ({ fmtChunk (f), chunk ("data", {}), chunk ("LIST", info) }) });
        // The pcm16 file cut by one byte and by one frame; pcm24 by one frame.
        const auto whole = plain (f);
        v.push_back ({ "pcm16-cut-byte", Bytes (whole.begin(), whole.end() - 1) });
        v.push_back ({ "pcm16-cut-frame", Bytes (whole.begin(), whole.end() - 4) });
        const auto whole24 = plain ({ 1, 2, 24 });
        v.push_back ({ "pcm24-cut-frame", Bytes (whole24.begin(), whole24.end() - 6) });
    }
    {
        // BW64 laid out as the rf64 variant (form WAVE, a ds64 chunk first).
        const Format f { 1, 2, 16 };
        const Bytes data = samples (f);
        Bytes ds64;
        put (ds64, 36 + 24 + 8 + data.size() + 4, 8);
        put (ds64, data.size(), 8);
        put (ds64, (uint64_t) variantFrames, 8);
        put (ds64, 0, 4);
        v.push_back ({ "bw64", riff ({ chunk ("ds64", ds64), fmtChunk (f), chunk ("data", data, 0xffffffffLL) }, "BW64", 0xffffffffLL) });
        // RF64 whose ds64 chunk gives the data a size near 2^63, with the data before the fmt chunk.
        Bytes huge;
        put (huge, 0x7ffffffffffffff0ull, 8);
        put (huge, 0x7ffffffffffffff0ull, 8);
        put (huge, 0x1fffffffffffffffull, 8);
        put (huge, 0, 4);
        v.push_back ({ "rf64-huge-data-before-fmt",
                       riff ({ chunk ("ds64", huge), chunk ("data", data, 0xffffffffLL), fmtChunk (f) }, "RF64", 0xffffffffLL) });
    }
    {
        // 32-bit float whose first frame is NaN and sixth +infinity in channel 0: the peak is the
        // sine's.
        const Format f { 3, 2, 32 };
        Bytes data = samples (f);
        const uint32_t nan = 0x7fc00000u, inf = 0x7f800000u;
        for (int i = 0; i < 4; ++i)
        {
            data[(size_t) i] = (unsigned char) (nan >> (8 * i));
            data[4 + (size_t) i] = (unsigned char) (nan >> (8 * i));
            data[40 + (size_t) i] = (unsigned char) (inf >> (8 * i));
        }
        v.push_back ({ "float32-non-finite", riff ({ fmtChunk (f), chunk ("data", data) }) });
    }

    // What it would read wrongly, or not at all.
    v.push_back ({ "pcm12-in-16", plain ({ 1, 2, 12, 44100, 4 }) });
    {
        const Format f { 1, 2, 16 };
        v.push_back ({ "data-before-fmt", riff ({ chunk ("data", samples (f)), fmtChunk (f) }) });
        v.push_back ({ "empty-data", riff ({ fmtChunk (f), chunk ("data", {}) }) });
        Bytes data = samples (f);
        data.resize (data.size() - 2); // half a frame short of whole frames
        v.push_back ({ "partial-frame", riff ({ fmtChunk (f), chunk ("data", data) }) });
        v.push_back ({ "block-align", plain ({ 1, 2, 16, 44100, 6 }) });
        // The RIFF size ends before the data chunk.
        v.push_back ({ "riff-size-short", riff ({ fmtChunk (f), chunk ("data", samples (f)) }, "RIFF", 28) });
    }
    v.push_back ({ "rate-100", plain ({ 1, 2, 16, 100 }) });
    v.push_back ({ "rate-1000000", plain ({ 1, 2, 16, 1000000 }) });
    v.push_back ({ "float64", plain ({ 3, 2, 64 }) });
    v.push_back ({ "a-law", plain ({ 6, 2, 8 }) });
    v.push_back ({ "mu-law", plain ({ 7, 2, 8 }) });
    v.push_back ({ "ms-adpcm", riff ({ fmtChunk ({ 2, 2, 4, 44100, 2048 }), chunk ("data", Bytes (2048 * 8, 0)) }) });
    v.push_back ({ "ima-adpcm", riff ({ fmtChunk ({ 0x11, 2, 4, 44100, 2048 }), chunk ("data", Bytes (2048 * 8, 0)) }) });
    {
        Bytes aiff;
        put (aiff, "FORM");
        put (aiff, 0x04000000u, 4);
        put (aiff, "AIFFCOMM");
        aiff.resize (64, 0);
        v.push_back ({ "aiff-content", aiff });
        Bytes flac;
        put (flac, "fLaC");
        flac.resize (64, 0x22);
        v.push_back ({ "flac-content", flac });
        Bytes text;
        put (text, "frames,left,right\n0,0.0,0.0\n1,0.031,0.031\n");
        v.push_back ({ "text", text });
        v.push_back ({ "empty", {} });
    }

    {
        // An AIFF file (big-endian 16-bit, the rate as an 80-bit extended number), named as one.
        Bytes comm, ssnd, body;
        auto putBig = [] (Bytes& b, uint64_t value, int bytes)
        {
            for (int i = bytes - 1; i >= 0; --i)
                b.push_back ((unsigned char) (value >> (8 * i)));
        };
        putBig (comm, 2, 2);
        putBig (comm, (uint64_t) variantFrames, 4);
        putBig (comm, 16, 2);
        const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        comm.insert (comm.end(), rate44100, rate44100 + 10);
        putBig (ssnd, 0, 8); // offset and block size
        const Bytes little = samples ({ 1, 2, 16 });
        for (size_t i = 0; i + 1 < little.size(); i += 2)
        {
            ssnd.push_back (little[i + 1]);
            ssnd.push_back (little[i]);
        }
        put (body, "AIFF");
        for (auto [id, data] : { std::pair ("COMM", &comm), std::pair ("SSND", &ssnd) })
        {
            put (body, id);
            putBig (body, data->size(), 4);
            body.insert (body.end(), data->begin(), data->end());
        }
        Bytes file;
        put (file, "FORM");
        putBig (file, body.size(), 4);
        file.insert (file.end(), body.begin(), body.end());
        if (! save (dir + "/sine.aiff", file))
            return 1;
    }

    for (const auto& variant : v)
        if (! save (dir + "/" + variant.name + ".wav", variant.bytes))
        {
            std::fprintf (stderr, "qx_wav_variants: cannot write %s\n", variant.name.c_str());
            return 1;
        }
    return 0;
}

// Stereo 48 kHz 16-bit noise, written a second at a time (the file is never held whole).
int longNoise (const std::string& path, long seconds)
{
    FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr || seconds < 1)
        return 1;
    const uint64_t frames = (uint64_t) seconds * 48000, dataBytes = frames * 4;
    Bytes header;
    put (header, "RIFF");
    put (header, 36 + dataBytes, 4);
    put (header, "WAVE");
    const auto fmt = fmtChunk ({ 1, 2, 16, 48000 });
    header.insert (header.end(), fmt.begin(), fmt.end());
    put (header, "data");
    put (header, dataBytes, 4);
    bool ok = std::fwrite (header.data(), 1, header.size(), f) == header.size();
    uint32_t state = 12345;
    std::vector<int16_t> second (48000 * 2);
    for (long s = 0; s < seconds && ok; ++s)
    {
        for (auto& x : second)
        {
            state = state * 1664525u + 1013904223u;
            x = (int16_t) ((int32_t) (state >> 16) / 8 - 2048); // about -24 dBFS of white noise
        }
        ok = std::fwrite (second.data(), 2, second.size(), f) == second.size();
    }
    return std::fclose (f) == 0 && ok ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if ((argc == 3 || argc == 4) && std::strcmp (argv[1], "table") == 0)
    {
        if (argc == 4)
            variantFrames = std::max (1, std::atoi (argv[3]));
        return table (argv[2]);
    }
    if (argc == 4 && std::strcmp (argv[1], "long") == 0)
        return longNoise (argv[2], std::atol (argv[3]));
    std::fprintf (stderr, "usage: qx_wav_variants table DIR [FRAMES] | long FILE SECONDS\n");
    return 2;
}
