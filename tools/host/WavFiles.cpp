#include "WavFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qxhost
{
juce::String describeErrno (int error)
{
    switch (error)
    {
        case ENOENT: return "no such file";
        case ENOTDIR: return "a part of its path is not a folder";
        case EACCES:
        case EPERM: return "no permission";
        case EISDIR: return "it is a folder";
        case EROFS: return "the file system is read-only";
        case ENOSPC: return "no space left on the device";
        case EDQUOT: return "the disk quota is used up";
        case ENAMETOOLONG: return "the name is too long";
        case ELOOP: return "too many symbolic links in its path";
        case EFBIG: return "the file would grow too large";
        default: return juce::String (std::strerror (error));
    }
}

namespace
{
juce::File fileFor (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::uint16 le16 (const unsigned char* p) { return (juce::uint16) (p[0] | (p[1] << 8)); }
juce::uint32 le32 (const unsigned char* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}
juce::uint64 le64 (const unsigned char* p) { return (juce::uint64) le32 (p) | ((juce::uint64) le32 (p + 4) << 32); }

// Reads exactly `size` bytes at `offset`; false at the end of the file or on an error.
bool readAt (int fd, juce::int64 offset, void* into, size_t size)
{
    auto* bytes = static_cast<char*> (into);
    while (size > 0)
    {
        const auto n = ::pread (fd, bytes, size, (off_t) offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        offset += n;
        size -= (size_t) n;
    }
    return true;
}

struct FileDescriptor
{
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

// The kind of a file that is not a RIFF WAVE (or RF64 WAVE) file, from its first bytes.
juce::String kindOf (const unsigned char* head, size_t size)
{
    auto starts = [&] (const char* magic, size_t at = 0)
    {
        const auto n = std::strlen (magic);
        return size >= at + n && std::memcmp (head + at, magic, n) == 0;
    };
    if (starts ("FORM") && (starts ("AIFF", 8) || starts ("AIFC", 8)))
        return "it holds AIFF audio, not WAV (a file named .aif or .aiff is read as AIFF)";
    if (starts ("fLaC"))
        return "it holds FLAC audio, not WAV";
    if (starts ("OggS"))
        return "it holds an Ogg stream, not WAV";
    if (starts ("ID3") || (size >= 2 && head[0] == 0xff && (head[1] & 0xe0) == 0xe0))
        return "it holds MPEG audio (MP3), not WAV";
    if (starts ("caff"))
        return "it holds Core Audio (CAF) audio, not WAV";
    if (starts (".snd"))
        return "it holds Sun/NeXT (.au) audio, not WAV";
    if (starts ("BW64") && starts ("WAVE", 8))
        return "it is a BW64 file, which the WAV reader does not read (it reads RIFF and RF64 WAV files)";
    if ((starts ("BW64") || starts ("RF64")) && size >= 12)
        return juce::String (starts ("RF64") ? "it is an " : "it is a ") + juce::String::fromUTF8 ((const char*) head, 4)
               + " file of the form \""
               + juce::String::fromUTF8 ((const char*) head + 8, 4) + "\", not a WAV file (form \"WAVE\")";
    if (starts ("RIFF") && size >= 12)
        return "it is a RIFF file of the form \"" + juce::String::fromUTF8 ((const char*) head + 8, 4)
               + "\", not a WAV file (form \"WAVE\")";

    bool text = size > 0;
    for (size_t i = 0; i < size && text; ++i)
        text = head[i] == '\t' || head[i] == '\n' || head[i] == '\r' || (head[i] >= 0x20 && head[i] != 0x7f);
    if (text)
        return "it holds text, not WAV audio";
    return "it is not a WAV file: it does not start with a RIFF WAVE header";
}

// The encodings that are not PCM or IEEE float, by their WAV format tag.
juce::String encodingName (juce::uint32 tag)
{
    switch (tag)
    {
        case 0x0002: return "Microsoft ADPCM";
        case 0x0006: return "A-law";
        case 0x0007: return juce::String::fromUTF8 ("\xc2\xb5-law");
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG";
        case 0x0055: return "MPEG layer 3 (MP3)";
        case 0x0092: return "Dolby AC-3";
        case 0x00ff: return "AAC";
        case 0x674f: case 0x6750: case 0x6751: case 0x676f: case 0x6770: case 0x6771: return "Ogg Vorbis";
        default: return "encoded with the WAV format tag 0x" + juce::String::toHexString ((int) tag).paddedLeft ('0', 4);
    }
}

const char* const decodedDepths = "it decodes PCM of 8, 16, 24 or 32 bits and 32-bit float";

// The sub-format GUIDs of WAVE_FORMAT_EXTENSIBLE that JUCE's reader decodes (PCM, IEEE float, and
// the ambisonic B-format PCM it also takes), and the tail every standard one shares.
const unsigned char guidTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
const unsigned char ambisonicPcm[16] = { 0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xd3, 0x11,
                                         0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };

// ---- the list of pending files the signal handlers remove --------------------------------------

constexpr int pendingSlots = 16;
constexpr size_t pendingPathBytes = 4096;
char pendingPaths[pendingSlots][pendingPathBytes];
std::atomic<bool> pendingInUse[pendingSlots];

const int cleanedSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU,
                               SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
extern "C" void removePendingFiles (int signal)
{
    for (int i = 0; i < pendingSlots; ++i)
        if (pendingInUse[i].load())
            ::unlink (pendingPaths[i]);
    // Ends the process as the signal's default action does: raised again once this handler
    // returns (a fault repeats at its instruction).
    ::signal (signal, SIG_DFL);
    if (signal != SIGSEGV && signal != SIGBUS && signal != SIGFPE && signal != SIGILL)
        ::raise (signal);
}

// Every signal that ends the process by default, and SIGINT, which the framework's message
// loop takes for itself (it only notes the interrupt, so the host would go on): the pending
// files are removed and the process ends as the signal says. An ignored signal stays ignored.
void installSignalHandlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (const int signal : cleanedSignals)
    {
        struct sigaction current {};
        if (::sigaction (signal, nullptr, &current) != 0
            || ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN))
            continue;
        struct sigaction action {};
        action.sa_handler = removePendingFiles;
        sigemptyset (&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction (signal, &action, nullptr);
    }
}

int takePendingSlot (const juce::File& temporary)
{
    const auto name = temporary.getFullPathName().toStdString();
    if (name.size() >= pendingPathBytes)
        return -1;
    for (int i = 0; i < pendingSlots; ++i)
        if (! pendingInUse[i].load())
        {
            std::memcpy (pendingPaths[i], name.c_str(), name.size() + 1);
            pendingInUse[i].store (true);
            return i;
        }
    return -1;
}

void releasePendingSlot (int& slot)
{
    if (slot >= 0)
        pendingInUse[slot].store (false);
    slot = -1;
}
} // namespace

// ---- reading ------------------------------------------------------------------------------------

namespace
{
// What JUCE's WAV reader is given of a judged file: a header of its own (the fmt chunk as judged,
// in its plain form, and a data chunk header with the judged size; RF64 when that size does not
// fit 32 bits) followed by the judged data bytes, read from the file at their offset. The
// reader never sees a chunk the walk did not judge, and a read that does not get every byte it
// asks for is noted (the reader fills the rest with zeros and reports success).
class JudgedWavStream final : public juce::InputStream
{
public:
    JudgedWavStream (int fileDescriptor, juce::MemoryBlock headerBytes, juce::int64 dataOffset, juce::int64 dataBytes)
        : fd (fileDescriptor), header (std::move (headerBytes)), dataStart (dataOffset), dataSize (dataBytes),
          total ((juce::int64) header.getSize() + dataBytes)
    {
    }

    ~JudgedWavStream() override
    {
        if (fd >= 0)
            ::close (fd);
    }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, total, newPosition);
        return true;
    }

    int read (void* destination, int bytes) override
    {
        auto* out = static_cast<char*> (destination);
        int done = 0;
        const auto headerSize = (juce::int64) header.getSize();
        while (done < bytes && position < total)
        {
            const auto wanted = std::min ((juce::int64) (bytes - done), total - position);
            if (position < headerSize)
            {
                const auto n = std::min (wanted, headerSize - position);
                std::memcpy (out + done, static_cast<const char*> (header.getData()) + position, (size_t) n);
                done += (int) n;
                position += n;
                continue;
            }
            const auto offset = position - headerSize; // within the data
            if (offset < cacheStart || offset >= cacheStart + cacheFill)
                if (! fill (offset))
                    break;
            const auto n = std::min (wanted, cacheStart + cacheFill - offset);
            std::memcpy (out + done, cache.data() + (offset - cacheStart), (size_t) n);
            done += (int) n;
            position += n;
        }
        return done;
    }

    bool hasFailed() const { return failed; }
    const juce::String& getFailure() const { return failure; }

private:
    // Reads the data from `offset` into the cache, as much of it as the cache holds.
    bool fill (juce::int64 offset)
    {
        cacheStart = offset;
        cacheFill = 0;
        const auto wanted = std::min ((juce::int64) cache.size(), dataSize - offset);
        while (cacheFill < wanted)
        {
            const auto n = ::pread (fd, cache.data() + cacheFill, (size_t) (wanted - cacheFill),
                                    (off_t) (dataStart + offset + cacheFill));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                if (! failed)
                {
                    failed = true;
                    const auto at = dataStart + offset + cacheFill;
                    failure = n < 0 ? describeErrno (errno) + " at byte " + juce::String (at)
                                    : "the file ends at byte " + juce::String (at) + ", before the end of its data chunk at byte "
                                          + juce::String (dataStart + dataSize) + " (it was cut short while being read)";
                }
                return cacheFill > 0;
            }
            cacheFill += n;
        }
        return true;
    }

    int fd;
    juce::MemoryBlock header;
    juce::int64 dataStart, dataSize, total, position = 0;
    std::vector<char> cache = std::vector<char> (1 << 16);
    juce::int64 cacheStart = 0, cacheFill = 0;
    bool failed = false;
    juce::String failure;
};

void putLE (juce::MemoryBlock& b, juce::uint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
    {
        const auto byte = (char) (unsigned char) (value >> (8 * i));
        b.append (&byte, 1);
    }
}

// The header JudgedWavStream puts before the data: the plain fmt chunk (tag 1 for PCM, 3 for
// float) and the data chunk's header.
juce::MemoryBlock judgedHeader (bool isFloat, int channels, juce::uint32 rate, int bits, juce::uint64 dataSize)
{
    const auto frameBytes = (juce::uint64) (channels * bits / 8);
    const auto pad = dataSize & 1;
    juce::MemoryBlock b;
    const bool large = 36 + dataSize + pad > 0xffffffffu;
    if (large)
    {
        b.append ("RF64", 4);
        putLE (b, 0xffffffffu, 4);
        b.append ("WAVEds64", 8);
        putLE (b, 28, 4);
        putLE (b, 4 + 36 + 24 + 8 + dataSize + pad, 8); // the RIFF size
        putLE (b, dataSize, 8);
        putLE (b, dataSize / frameBytes, 8);
        putLE (b, 0, 4);
    }
    else
    {
        b.append ("RIFF", 4);
        putLE (b, 36 + dataSize + pad, 4);
        b.append ("WAVE", 4);
    }
    b.append ("fmt ", 4);
    putLE (b, 16, 4);
    putLE (b, isFloat ? 3 : 1, 2);
    putLE (b, (juce::uint64) channels, 2);
    putLE (b, rate, 4);
    putLE (b, rate * frameBytes, 4);
    putLE (b, frameBytes, 2);
    putLE (b, (juce::uint64) bits, 2);
    b.append ("data", 4);
    putLE (b, large ? 0xffffffffu : dataSize, 4);
    return b;
}

juce::String fileKind (mode_t mode)
{
    if (S_ISFIFO (mode))
        return "it is a FIFO (a named pipe), not a regular file";
    if (S_ISCHR (mode))
        return "it is a character device, not a regular file";
    if (S_ISBLK (mode))
        return "it is a block device, not a regular file";
    if (S_ISSOCK (mode))
        return "it is a socket, not a regular file";
    return "it is not a regular file";
}

juce::String chunkName (const unsigned char* id)
{
    juce::String name;
    for (int i = 0; i < 4; ++i)
        name += id[i] >= 0x20 && id[i] < 0x7f ? juce::String::charToString ((juce::juce_wchar) id[i]) : juce::String ("?");
    return name;
}
} // namespace

WavInput::WavInput() = default;
WavInput::~WavInput() = default;

bool WavInput::open (const juce::String& filePath, juce::String& why)
{
    path = filePath;
    reader.reset();
    data = nullptr;
    readError.clear();
    const auto file = fileFor (filePath);
    const auto cannot = "cannot read " + filePath + ": ";

    // Not opened unless it is a regular file (opening a FIFO would wait for a writer); opened
    // without waiting all the same, in case it was replaced in between.
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
    {
        why = cannot + describeErrno (errno);
        return false;
    }
    if (S_ISDIR (info.st_mode))
    {
        why = cannot + "it is a folder";
        return false;
    }
    if (! S_ISREG (info.st_mode))
    {
        why = cannot + fileKind (info.st_mode);
        return false;
    }
    FileDescriptor in;
    in.fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in.fd < 0)
    {
        why = cannot + describeErrno (errno) + (errno == EACCES ? " to read it" : "");
        return false;
    }
    if (::fstat (in.fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        why = cannot + fileKind (info.st_mode);
        return false;
    }
    const auto fileSize = (juce::int64) info.st_size;
    if (fileSize == 0)
    {
        why = cannot + "the file is empty";
        return false;
    }

    unsigned char head[512] = {};
    const auto headSize = (size_t) std::min<juce::int64> (fileSize, (juce::int64) sizeof (head));
    if (! readAt (in.fd, 0, head, headSize))
    {
        why = cannot + describeErrno (errno);
        return false;
    }

    const bool isRiff = headSize >= 12 && std::memcmp (head, "RIFF", 4) == 0 && std::memcmp (head + 8, "WAVE", 4) == 0;
    const bool isRf64 = headSize >= 12 && std::memcmp (head, "RF64", 4) == 0 && std::memcmp (head + 8, "WAVE", 4) == 0;

    if (! isRiff && ! isRf64)
    {
        const bool aiff = headSize >= 12 && std::memcmp (head, "FORM", 4) == 0
                          && (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0);
        if (aiff && file.hasFileExtension ("aif;aiff;aifc"))
        {
            // As before: JUCE's AIFF reader, for a file named as AIFF.
            reader.reset (juce::AiffAudioFormat().createReaderFor (new juce::FileInputStream (file), true));
            if (reader == nullptr)
            {
                why = cannot + "the AIFF reader does not read it";
                return false;
            }
            if (reader->numChannels < 1 || reader->lengthInSamples < 1)
            {
                why = filePath + " holds no audio data: the AIFF reader finds no samples in it";
                reader.reset();
                return false;
            }
        }
        else
        {
            why = cannot + (headSize < 12 ? "it is " + juce::String ((int) headSize) + " bytes long, too short for a WAV header"
                                          : kindOf (head, headSize));
            return false;
        }
    }
    else
    {
        // Every chunk, walked from the first as a reader does (a chunk of odd size is followed by
        // a pad byte) to the end of the file, and past the data chunk to the end of the RIFF
        // size too (what lies beyond both is not the file's). Sizes are unsigned 64-bit and every
        // chunk's end is checked against the end before it is added, so no size overflows. A
        // data size of 0xFFFFFFFF in a RIFF file (left by a writer that could not go back to
        // write it, as into a pipe; or in an RF64 file without a size in its ds64 chunk), or of
        // zero with no whole chunks after it, means the data runs to the end of the file.
        using u64 = juce::uint64;
        const auto fileEnd = (u64) fileSize;
        const auto riffEnd = isRiff ? (u64) le32 (head + 4) + 8 : fileEnd;
        u64 walkEnd = fileEnd, position = 12;
        u64 dataAt = 0, dataStart = 0, dataSize = 0, ds64Data = 0, fmtAt = 0;
        u64 secondAt = 0, cutAt = 0, cutSize = 0;
        int fmtCount = 0, dataCount = 0;
        bool dataBeforeFmt = false, ds64First = false, dataToEnd = false, cut = false;
        juce::String secondId;
        unsigned char cutId[4] = {};
        unsigned char fmt[40] = {};
        u64 fmtSize = 0;
        bool firstChunk = true;
        // A read in the walk that fails: an error, or the file shrank since it was measured.
        auto readFailure = [&] (u64 at)
        {
            return cannot + (errno != 0 ? describeErrno (errno) + " at byte " + juce::String (at)
                                        : "it ended at byte " + juce::String (at) + " while its chunks were read (it shrank)");
        };

        // True when whole chunks (ids of printable characters, sizes within the file) follow one
        // another from `at` to the end of the file or of the RIFF size: what follows a data chunk
        // of size zero is then more chunks, not its samples. At most 4096 headers are read.
        auto chunksFill = [&] (u64 at, u64 declaredEnd)
        {
            for (int n = 0; n < 4096; ++n)
            {
                if (at == fileEnd || at == declaredEnd)
                    return true;
                if (at > fileEnd || fileEnd - at < 8)
                    return false;
                unsigned char next[8];
                if (! readAt (in.fd, (juce::int64) at, next, 8))
                    return false;
                for (int i = 0; i < 4; ++i)
                    if (next[i] < 0x20 || next[i] > 0x7e)
                        return false;
                const u64 nextSize = le32 (next + 4);
                if (nextSize > fileEnd - at - 8)
                    return false;
                at += 8 + nextSize + (nextSize & 1);
            }
            return true;
        };

        while (position <= walkEnd && walkEnd - position >= 8)
        {
            unsigned char header[8];
            errno = 0;
            if (! readAt (in.fd, (juce::int64) position, header, 8))
            {
                why = readFailure (position);
                return false;
            }
            u64 size = le32 (header + 4);
            const auto bodyAt = position + 8;
            const auto room = walkEnd - bodyAt;

            if (isRf64 && firstChunk && std::memcmp (header, "ds64", 4) == 0)
            {
                unsigned char ds64[28] = {};
                if (size >= 28 && room >= 28 && readAt (in.fd, (juce::int64) bodyAt, ds64, 28))
                {
                    ds64First = true;
                    ds64Data = le64 (ds64 + 8);
                }
            }
            else if (std::memcmp (header, "fmt ", 4) == 0)
            {
                if (++fmtCount == 1)
                {
                    fmtAt = position;
                    fmtSize = size;
                    const auto held = std::min ({ size, room, (u64) sizeof (fmt) });
                    errno = 0;
                    if (! readAt (in.fd, (juce::int64) bodyAt, fmt, (size_t) held))
                    {
                        why = readFailure (bodyAt);
                        return false;
                    }
                }
                else if (secondId.isEmpty())
                {
                    secondId = "fmt";
                    secondAt = position;
                }
            }
            else if (std::memcmp (header, "data", 4) == 0)
            {
                if (++dataCount == 1)
                {
                    dataAt = position;
                    dataStart = bodyAt;
                    if (isRf64 && ds64Data > 0)
                        size = ds64Data; // JUCE's reader takes an RF64 file's data size from its ds64 chunk
                    else if (size == 0xffffffffu || (size == 0 && room > 0 && ! chunksFill (bodyAt, riffEnd)))
                    {
                        // A size of zero is the other value such a writer leaves; it is an empty
                        // data chunk only where whole chunks follow it to the end of the file.
                        size = room;
                        dataToEnd = true;
                    }
                    dataSize = size;
                    dataBeforeFmt = fmtCount == 0;
                }
                else if (secondId.isEmpty())
                {
                    secondId = "data";
                    secondAt = position;
                }
            }
            firstChunk = false;

            if (size > room)
            {
                // A chunk that runs past the end: the walk ends there.
                cut = true;
                cutAt = position;
                cutSize = size;
                std::memcpy (cutId, header, 4);
                break;
            }
            position = bodyAt + size + (size & 1);
            if (dataCount > 0)
                walkEnd = std::min (fileEnd, std::max (riffEnd, dataStart + dataSize));
        }

        if (dataCount == 0)
        {
            why = filePath + " holds no audio data that can be found: its chunks lead to no data chunk";
            if (cut)
                why << " (its \"" << chunkName (cutId) << "\" chunk at byte " << juce::String (cutAt) << " declares "
                    << juce::String (cutSize) << " bytes, more than the file holds after it; a chunk of odd size needs a pad"
                    << " byte after it)";
            else
                why << " (a chunk of odd size needs a pad byte after it)";
            return false;
        }
        if (isRf64 && ! ds64First)
        {
            why = cannot + "it is an RF64 file whose first chunk is not its ds64 chunk, which the WAV reader needs";
            return false;
        }
        if (dataBeforeFmt)
        {
            why = cannot + "its data chunk comes before its fmt chunk, which the WAV reader does not read";
            if (fmtCount > 0)
                why << " (it would find no samples)";
            else if (cut && cutAt == dataAt)
                why << " (and its data chunk declares " << juce::String (dataSize) << " bytes, more than the file holds)";
            else
                why << " (and no fmt chunk follows)";
            return false;
        }
        if (secondId.isNotEmpty())
        {
            const auto firstAt = secondId == "fmt" ? fmtAt : dataAt;
            why = cannot + "it holds more than one " + secondId + " chunk (at bytes " + juce::String (firstAt) + " and "
                  + juce::String (secondAt) + "), so which one applies is not clear";
            return false;
        }
        if (fmtSize < 16)
        {
            why = cannot + "its fmt chunk is " + juce::String (fmtSize) + " bytes long, too short for a format";
            return false;
        }

        auto tag = (juce::uint32) le16 (fmt);
        const int fileChannels = le16 (fmt + 2);
        const auto rate = le32 (fmt + 4);
        const int blockAlign = le16 (fmt + 12);
        const int bits = le16 (fmt + 14);
        bool extensible = false;
        if (tag == 0xfffe)
        {
            extensible = true;
            if (fmtSize < 40)
            {
                why = cannot + "its fmt chunk declares WAVE_FORMAT_EXTENSIBLE in " + juce::String (fmtSize)
                      + " bytes, too short for the extension (40 bytes)";
                return false;
            }
            const unsigned char* guid = fmt + 24;
            if (std::memcmp (guid, ambisonicPcm, 16) == 0)
                tag = 1;
            else if (std::memcmp (guid + 4, guidTail, 12) == 0)
                tag = le32 (guid);
            else
                tag = 0x10000; // no standard sub-format
        }

        const auto format = juce::String (extensible ? "WAVE_FORMAT_EXTENSIBLE with " : "");
        if (tag != 1 && tag != 3)
        {
            why = cannot + "its samples are "
                  + (tag == 0x10000 ? format + "a sub-format that is not a standard one" : format + encodingName (tag))
                  + ", which the WAV reader does not decode (" + decodedDepths + ")";
            return false;
        }
        if (fileChannels < 1)
        {
            why = cannot + "its fmt chunk declares no channels";
            return false;
        }
        if (rate < (juce::uint32) lowestRate || rate > (juce::uint32) highestRate)
        {
            why = cannot + "its sample rate of " + juce::String ((juce::int64) rate) + " Hz is out of the range "
                  + juce::String (lowestRate) + " to " + juce::String (highestRate) + " Hz that the commands take (as --rate)";
            return false;
        }
        const bool pcmDepth = bits == 8 || bits == 16 || bits == 24 || bits == 32;
        if ((tag == 1 && ! pcmDepth) || (tag == 3 && bits != 32))
        {
            juce::String what = juce::String (bits) + "-bit " + (tag == 3 ? "float" : "PCM");
            if (tag == 1 && bits > 0 && bits < 32 && bits % 8 != 0)
                what = juce::String (bits) + "-bit PCM in " + juce::String ((bits + 7) / 8 * 8) + "-bit containers";
            why = cannot + "its samples are " + format + what + ", which the WAV reader does not decode ("
                  + decodedDepths + ")";
            return false;
        }
        const int frameBytes = fileChannels * bits / 8;
        if (blockAlign != frameBytes)
        {
            why = cannot + "its fmt chunk declares frames of " + juce::String (blockAlign) + " bytes (block align), but "
                  + juce::String (fileChannels) + " channel(s) of " + juce::String (bits) + " bits take "
                  + juce::String (frameBytes) + " bytes a frame";
            return false;
        }
        if (fileChannels > 64)
        {
            why = cannot + "it has " + juce::String (fileChannels) + " channels; the commands take 1 to 64";
            return false;
        }

        if (dataToEnd)
            dataSize -= dataSize % (u64) frameBytes; // whole frames: a last frame cut short is not read
        const auto declared = dataSize / (u64) frameBytes;
        const auto held = (fileEnd - std::min (fileEnd, dataStart)) / (u64) frameBytes;
        if (dataSize == 0)
        {
            why = filePath + " holds no audio data: its data chunk is empty";
            return false;
        }
        if (held < declared)
        {
            if (held == 0)
                why = filePath + " holds no audio: its header declares " + juce::String (declared)
                      + " frames, but the file ends with the header";
            else
                why = filePath + " is cut short: its header declares " + juce::String (declared) + " frames, the file holds "
                      + juce::String (held);
            return false;
        }
        if (dataSize % (u64) frameBytes != 0)
        {
            why = cannot + "its data chunk declares " + juce::String (dataSize) + " bytes, which is no whole number of its "
                  + juce::String (frameBytes) + "-byte frames (" + juce::String (fileChannels) + " channel(s) of "
                  + juce::String (bits) + " bits)";
            return false;
        }
        if (! dataToEnd && dataAt >= riffEnd)
        {
            why = cannot + "its RIFF header declares " + juce::String (riffEnd - 8) + " bytes, which end before its data chunk"
                  + " (at byte " + juce::String (dataAt) + "), so the WAV reader finds no data";
            return false;
        }

        // JUCE's reader decodes the judged data, from a header of the judged format: no other
        // chunk of the file reaches it. The stream takes over the file descriptor.
        auto stream = std::make_unique<JudgedWavStream> (
            in.fd, judgedHeader (tag == 3, fileChannels, rate, bits, dataSize), (juce::int64) dataStart, (juce::int64) dataSize);
        in.fd = -1;
        auto* judged = stream.get();
        reader.reset (juce::WavAudioFormat().createReaderFor (stream.release(), true));
        if (reader == nullptr || (int) reader->numChannels != fileChannels || reader->sampleRate != (double) rate
            || (int) reader->bitsPerSample != bits || reader->usesFloatingPointData != (tag == 3)
            || reader->lengthInSamples != (juce::int64) declared)
        {
            why = cannot + "the WAV reader reads it otherwise than its chunks declare ("
                  + (reader == nullptr ? juce::String ("it does not read it at all")
                                       : juce::String (reader->lengthInSamples) + " frames of " + juce::String (reader->numChannels)
                                             + " channel(s) where the data chunk holds " + juce::String (declared)
                                             + " frames of " + juce::String (fileChannels))
                  + ")";
            reader.reset();
            return false;
        }
        data = judged;
    }

    if (! (reader->sampleRate >= lowestRate && reader->sampleRate <= highestRate))
    {
        why = cannot + "its sample rate of " + juce::String (reader->sampleRate) + " Hz is out of the range "
              + juce::String (lowestRate) + " to " + juce::String (highestRate) + " Hz that the commands take (as --rate)";
        reader.reset();
        data = nullptr;
        return false;
    }
    if (reader->numChannels > 64)
    {
        why = cannot + "it has " + juce::String (reader->numChannels) + " channels; the commands take 1 to 64";
        reader.reset();
        data = nullptr;
        return false;
    }
    channels = (int) reader->numChannels;
    sampleRate = reader->sampleRate;
    frames = reader->lengthInSamples;
    return true;
}

bool WavInput::read (juce::AudioBuffer<float>& destination, juce::int64 start, int count)
{
    jassert (destination.getNumChannels() >= channels && destination.getNumSamples() >= count);
    float* pointers[64] = {};
    for (int c = 0; c < channels; ++c)
        pointers[c] = destination.getWritePointer (c);
    if (! reader->read (pointers, channels, start, count))
    {
        if (readError.isEmpty())
            readError = "the reader failed";
        return false;
    }
    if (data != nullptr && static_cast<JudgedWavStream*> (data)->hasFailed())
    {
        readError = static_cast<JudgedWavStream*> (data)->getFailure();
        return false;
    }
    return true;
}

bool WavInput::readChannel (int channel, juce::int64 start, int count, float* destination)
{
    staging.setSize (channels, count, false, false, true);
    if (! read (staging, start, count))
        return false;
    std::memcpy (destination, staging.getReadPointer (channel), sizeof (float) * (size_t) count);
    return true;
}

// ---- writing ------------------------------------------------------------------------------------

namespace
{
// The folder part and the name of an absolute path.
std::string folderOf (const std::string& file)
{
    const auto slash = file.find_last_of ('/');
    return slash == 0 ? std::string ("/") : file.substr (0, slash);
}
std::string nameOf (const std::string& file) { return file.substr (file.find_last_of ('/') + 1); }

// At most `limit` bytes of a UTF-8 name, cut before a character, not inside one.
std::string utf8Prefix (const std::string& name, size_t limit)
{
    if (name.size() <= limit)
        return name;
    size_t end = limit;
    while (end > 0 && ((unsigned char) name[end] & 0xc0) == 0x80)
        --end;
    return name.substr (0, end);
}

bool writeAll (int fd, const char* bytes, size_t size, int& error)
{
    while (size > 0)
    {
        const auto n = ::write (fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // A write that takes nothing (after a short one) has no errno of its own: the device
            // is full.
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += n;
        size -= (size_t) n;
    }
    return true;
}
} // namespace

// The WAV writer's output: the open file of a PendingFile, written through a buffer, keeping the
// errno of the first write that fails (a short write goes on with the rest, so a full disk tells
// ENOSPC). A file that cannot seek (a device or FIFO) has been given the complete header first:
// the writer's own writes of the header (before the data, and again with the sizes at the end)
// are dropped, and the writer may go back to the header and forward to the end, nowhere else.
class DescriptorStream final : public juce::OutputStream
{
public:
    DescriptorStream (int fileDescriptor, juce::int64 headerBytesWritten)
        : fd (fileDescriptor), seekable (headerBytesWritten == 0), header (headerBytesWritten), end (headerBytesWritten)
    {
    }
    ~DescriptorStream() override { drain(); }

    int getError() const { return error; }

    void flush() override { drain(); }

    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (! drain())
            return false;
        if (seekable)
        {
            if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
                return fail (errno);
        }
        else if (newPosition > header && newPosition != end)
            return fail (ESPIPE);
        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t size) override
    {
        if (error != 0)
            return false;
        auto* bytes = static_cast<const char*> (data);
        if (! seekable && position < header)
        {
            const auto dropped = (size_t) std::min ((juce::int64) size, header - position);
            bytes += dropped;
            size -= dropped;
            position += (juce::int64) dropped;
            if (size > 0 && position != end)
                return fail (ESPIPE);
        }
        if (size == 0)
            return true;
        if (buffered + size > sizeof (buffer) && ! drain())
            return false;
        if (size >= sizeof (buffer))
        {
            if (! writeAll (fd, bytes, size, error))
                return false;
        }
        else
        {
            std::memcpy (buffer + buffered, bytes, size);
            buffered += size;
        }
        position += (juce::int64) size;
        end = std::max (end, position);
        return true;
    }

private:
    bool fail (int errorNumber)
    {
        if (error == 0)
            error = errorNumber;
        return false;
    }

    bool drain()
    {
        const auto size = buffered;
        buffered = 0;
        return error == 0 && (size == 0 || writeAll (fd, buffer, size, error));
    }

    const int fd;
    const bool seekable;
    const juce::int64 header; // the bytes written before the writer started, on a file that cannot seek
    juce::int64 position = 0, end = 0;
    char buffer[1 << 16];
    size_t buffered = 0;
    int error = 0;
};

PendingFile::~PendingFile()
{
    discard();
}

bool PendingFile::create (const juce::String& filePath, juce::String& why)
{
    discard();
    path = filePath;
    const auto cannot = "cannot write " + filePath + ": ";
    auto name = fileFor (filePath).getFullPathName().toStdString();

    // The links of the last part of the path are followed to the file they lead to (or to the
    // name that a dangling one gives).
    struct stat status {};
    bool exists = false;
    for (int links = 0;; ++links)
    {
        if (::lstat (name.c_str(), &status) != 0)
        {
            const int error = errno;
            if (error != ENOENT && error != ENOTDIR && error != EACCES)
            {
                why = cannot + describeErrno (error);
                return false;
            }
            break; // no such file: made new (the checks of its folder below tell what is wrong)
        }
        if (! S_ISLNK (status.st_mode))
        {
            exists = true;
            break;
        }
        if (links == 40)
        {
            why = cannot + describeErrno (ELOOP);
            return false;
        }
        // A link to a device or FIFO is opened through the link, which also takes the links of
        // /proc/self/fd that name no path (a pipe).
        struct stat followed {};
        if (::stat (name.c_str(), &followed) == 0 && ! S_ISREG (followed.st_mode) && ! S_ISDIR (followed.st_mode))
        {
            status = followed;
            exists = true;
            break;
        }
        std::vector<char> text (4096);
        const auto length = ::readlink (name.c_str(), text.data(), text.size());
        if (length <= 0 || (size_t) length >= text.size())
        {
            why = cannot + describeErrno (length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        const std::string linked (text.data(), (size_t) length);
        name = linked[0] == '/' ? linked : folderOf (name) + "/" + linked;
    }

    if (exists && S_ISDIR (status.st_mode))
    {
        why = cannot + "it is a folder";
        return false;
    }
    if (exists && (S_ISCHR (status.st_mode) || S_ISFIFO (status.st_mode)))
    {
        // Written in place; opening a FIFO waits until it has a reader.
        installSignalHandlers();
        descriptor = ::open (name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0)
        {
            const int error = errno;
            why = cannot + (error == EACCES || error == EPERM ? juce::String ("no permission to write it") : describeErrno (error));
            return false;
        }
        target = name;
        inPlace = true;

        // The host's report lines go to its standard output. Where that is the very pipe the WAV
        // goes into (an output of /dev/stdout, or a FIFO that standard output also leads to),
        // they would land in the audio stream: from here on they go to standard error.
        struct stat opened = {}, out = {};
        if (::fstat (descriptor, &opened) == 0 && S_ISFIFO (opened.st_mode) && ::fstat (STDOUT_FILENO, &out) == 0
            && opened.st_dev == out.st_dev && opened.st_ino == out.st_ino)
        {
            std::cout.flush();
            std::fflush (stdout);
            ::dup2 (STDERR_FILENO, STDOUT_FILENO);
        }
        return true;
    }
    if (exists && ! S_ISREG (status.st_mode))
    {
        why = cannot + (S_ISBLK (status.st_mode) ? "it is a block device" : "it is a socket") + ", not a file the host writes";
        return false;
    }

    target = name;
    const auto folder = juce::File (juce::String::fromUTF8 (folderOf (name).c_str()));
    if (! folder.isDirectory())
    {
        // The first part of the path that is not a folder: missing, or a file.
        auto part = folder;
        while (! part.getParentDirectory().isDirectory() && part.getParentDirectory() != part)
            part = part.getParentDirectory();
        why = cannot + (part.exists() ? part.getFullPathName() + " is a file, not a folder"
                                      : "no folder " + folder.getFullPathName());
        return false;
    }
    const auto folderName = folder.getFullPathName();
    const auto nameMax = ::pathconf (folderName.toRawUTF8(), _PC_NAME_MAX);
    if (nameOf (name).size() > (size_t) (nameMax > 0 ? nameMax : 255))
    {
        why = cannot + "the name is too long (" + juce::String ((int) nameOf (name).size()) + " bytes; the folder takes "
              + juce::String ((int) (nameMax > 0 ? nameMax : 255)) + ")";
        return false;
    }

    // An existing file is replaced by the rename at the end, where the user could overwrite it.
    if (exists)
    {
        struct stat folderStatus {};
        const bool sticky = ::stat (folderName.toRawUTF8(), &folderStatus) == 0 && (folderStatus.st_mode & S_ISVTX) != 0;
        const auto user = ::geteuid();
        if ((status.st_mode & 0222) == 0)
            why = cannot + "it is read-only";
        else if (::access (name.c_str(), W_OK) != 0)
            why = cannot + (errno == EROFS ? juce::String ("it is on a read-only file system") : juce::String ("no permission to write it"));
        else if (sticky && user != 0 && status.st_uid != user && folderStatus.st_uid != user)
            why = cannot + "it belongs to another user, and the folder " + folderName
                  + " is sticky (only a file's owner may replace it there)";
        if (why.isNotEmpty())
            return false;
    }

    installSignalHandlers();
    static int sequence = 0;
    temporary = folderOf (name) + "/.qx_host-" + std::to_string ((int) ::getpid()) + "-" + std::to_string (++sequence) + "-"
                + utf8Prefix (nameOf (name), 80) + ".part";
    slot = takePendingSlot (juce::File (juce::String::fromUTF8 (temporary.c_str())));
    if (slot < 0)
    {
        why = cannot + "its path is too long";
        temporary.clear();
        return false;
    }
    descriptor = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
    {
        const int error = errno;
        releasePendingSlot (slot);
        temporary.clear();
        if (error == EACCES || error == EPERM)
            why = cannot + "no permission to make a file in the folder " + folderName;
        else if (error == EROFS)
            why = cannot + "the folder " + folderName + " is on a read-only file system";
        else
            why = cannot + describeErrno (error);
        return false;
    }
    if (exists)
    {
        // The replacement keeps the file's owner and group where the process may give them
        // (root; a user a group of its own), and then its permission bits (a change of owner
        // clears the set-ID bits).
        if (::geteuid() == 0)
            (void) ::fchown (descriptor, status.st_uid, status.st_gid);
        else if (status.st_gid != ::getegid())
            (void) ::fchown (descriptor, (uid_t) -1, status.st_gid);
        (void) ::fchmod (descriptor, status.st_mode & 07777);
    }
    return true;
}

bool PendingFile::replaceWithData (const void* data, size_t size, juce::String& why)
{
    int error = 0;
    bool ok = descriptor >= 0;
    if (ok && ! inPlace && (::ftruncate (descriptor, 0) != 0 || ::lseek (descriptor, 0, SEEK_SET) != 0))
    {
        error = errno;
        ok = false;
    }
    ok = ok && writeAll (descriptor, static_cast<const char*> (data), size, error);
    if (! ok)
        why = "cannot write " + path + ": " + describeErrno (error != 0 ? error : EBADF);
    return ok;
}

bool PendingFile::commit (juce::String& why)
{
    const int fd = descriptor;
    descriptor = -1;
    if (fd >= 0 && ::close (fd) != 0)
    {
        why = "cannot write " + path + ": " + describeErrno (errno);
        return false;
    }
    if (inPlace)
        return true;
    if (::rename (temporary.c_str(), target.c_str()) != 0)
    {
        why = "cannot write " + path + ": " + describeErrno (errno);
        return false;
    }
    releasePendingSlot (slot);
    temporary.clear();
    return true;
}

void PendingFile::discard()
{
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
    if (! temporary.empty())
        ::unlink (temporary.c_str());
    releasePendingSlot (slot);
    temporary.clear();
    inPlace = false;
}

WavOutput::WavOutput() = default;

WavOutput::~WavOutput()
{
    writer.reset(); // ends the writing before the PendingFile closes and removes the file
}

bool WavOutput::reserve (const juce::String& path, juce::String& why)
{
    return file.create (path, why);
}

bool WavOutput::start (int channelCount, double sampleRate, juce::int64 frameCount, juce::String& why)
{
    const auto cannot = "cannot write " + file.getPath() + ": ";
    juce::int64 headerBytes = 0;
    if (file.isInPlace())
    {
        // The header the writer starts with, for no frames, taken from a writer into memory; then
        // given the sizes of the frames to come, as the writer gives them at the end.
        juce::MemoryBlock header;
        {
            std::unique_ptr<juce::AudioFormatWriter> probe (juce::WavAudioFormat().createWriterFor (
                new juce::MemoryOutputStream (header, false), sampleRate, (unsigned int) channelCount, 32, {}, 0));
        }
        auto* bytes = static_cast<unsigned char*> (header.getData());
        const auto size = header.getSize();
        const auto dataBytes = (juce::uint64) frameCount * (juce::uint64) channelCount * 4;
        if (size < 20 || std::memcmp (bytes, "RIFF", 4) != 0 || std::memcmp (bytes + size - 8, "data", 4) != 0)
        {
            why = cannot + "the WAV writer wrote no header to start with";
            return false;
        }
        if (le32 (bytes + 4) + dataBytes > 0xffffffffu)
        {
            // Past 4 GiB the writer makes an RF64 file, whose header it writes only at the end.
            why = cannot + "it is a device or FIFO, and " + juce::String ((juce::int64) dataBytes)
                  + " bytes of audio need an RF64 header, which is written to a file only";
            return false;
        }
        const auto riff = (juce::uint32) (le32 (bytes + 4) + dataBytes);
        const auto data = (juce::uint32) dataBytes;
        for (int i = 0; i < 4; ++i)
        {
            bytes[4 + i] = (unsigned char) (riff >> (8 * i));
            bytes[size - 4 + (size_t) i] = (unsigned char) (data >> (8 * i));
        }
        int error = 0;
        if (! writeAll (file.getDescriptor(), static_cast<const char*> (header.getData()), size, error))
        {
            why = cannot + describeErrno (error);
            return false;
        }
        headerBytes = (juce::int64) size;
    }

    auto out = std::make_unique<DescriptorStream> (file.getDescriptor(), headerBytes);
    if (headerBytes > 0)
        out->setPosition (0); // where the writer writes its header (again)
    stream = out.get();
    writer.reset (juce::WavAudioFormat().createWriterFor (out.get(), sampleRate, (unsigned int) channelCount, 32, {}, 0));
    if (writer == nullptr)
    {
        stream = nullptr;
        why = "cannot write " + juce::String (channelCount) + " channel(s) to " + file.getPath();
        return false;
    }
    out.release(); // owned by the writer now
    channels = channelCount;
    expected = frameCount;
    return true;
}

bool WavOutput::fail()
{
    failed = true;
    return false;
}

bool WavOutput::write (const juce::AudioBuffer<float>& source, int offset, int count)
{
    if (failed || writer == nullptr)
        return false;
    if (count <= 0)
        return true;
    const float* pointers[65] = {};
    for (int c = 0; c < channels; ++c)
        pointers[c] = source.getReadPointer (c, offset);
    if (! writer->writeFromFloatArrays (pointers, channels, count))
        return fail();
    written += count;
    return true;
}

bool WavOutput::finish (juce::String& why)
{
    bool ok = ! failed && writer != nullptr;
    if (ok)
    {
        ok = writer->flush(); // the header, with the lengths written
        stream->flush();
        ok = ok && stream->getError() == 0;
    }
    const int error = stream != nullptr ? stream->getError() : 0;
    if (ok && file.isInPlace() && written != expected)
    {
        why = "cannot write " + file.getPath() + ": " + juce::String (written) + " frames were written where the header, written first, declares "
              + juce::String (expected);
        ok = false;
    }
    else if (! ok)
        why = "cannot write " + file.getPath() + (error != 0 ? ": " + describeErrno (error) : juce::String());
    writer.reset(); // writes the header once more (the same bytes) and ends the writing
    stream = nullptr;
    return ok;
}
} // namespace qxhost
