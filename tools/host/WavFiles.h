#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

// The offline host's audio files: WAV files read a block at a time, after a walk of their chunks
// that refuses what the reader would read wrongly, and files written under a temporary name in
// their folder and renamed at the end, so that a refusal or a failure leaves no file behind (a
// device or FIFO is written in place).
namespace qxhost
{
// The sample rates the commands take: those a host runs a plug-in at (--rate, and the rate of a
// WAV file read).
constexpr int lowestRate = 8000, highestRate = 384000;

// A WAV file opened for reading a block at a time. open() walks every chunk of the file and
// refuses, with the reason, what it cannot judge or JUCE's reader would not decode: a file that is
// missing, a folder, not a regular file (a FIFO, a device: refused without opening it), empty,
// unreadable, of another kind (AIFF, FLAC, Ogg, MP3, text, BW64, another RIFF form); an encoding
// or bit depth it does not decode (only PCM of 8, 16, 24 and 32 bits and 32-bit float, also as
// WAVE_FORMAT_EXTENSIBLE, are); frames whose size disagrees with the channels and bits; more than
// one fmt or data chunk; a data chunk whose size is no whole number of frames, that lies outside
// the RIFF chunk, that is empty, that comes before the fmt chunk, or that the file holds less of
// than it declares; a rate out of lowestRate..highestRate. A data size of 0xFFFFFFFF is data to
// the end of the file; a chunk after the data that the file holds less of is ignored. JUCE's
// reader is then given only what the walk judged: a header of the judged format and the data
// chunk's bytes (no other chunk, so metadata costs nothing). An AIFF file named .aif, .aiff or
// .aifc is read by JUCE's AIFF reader, as before.
class WavInput
{
public:
    WavInput();
    ~WavInput();

    // False with the reason in `why` (a message naming the file, without a "qx_host: " prefix).
    bool open (const juce::String& path, juce::String& why);

    int getNumChannels() const { return channels; }
    double getSampleRate() const { return sampleRate; }
    juce::int64 getNumFrames() const { return frames; }
    const juce::String& getPath() const { return path; }

    // Reads `count` frames from frame `start` into the first getNumChannels() channels of
    // `destination`, from its sample 0 (it has at least `count` samples). Frames past the end
    // read as silence. False when the file could not be read: a WAV file's read fails when it
    // does not get every byte the walk judged (the file shrank, an I/O error), with the reason
    // in getReadError().
    bool read (juce::AudioBuffer<float>& destination, juce::int64 start, int count);

    // Reads `count` samples of one channel from frame `start`.
    bool readChannel (int channel, juce::int64 start, int count, float* destination);

    // Why the last read failed ("the file ends at byte N, before the end of its data chunk ...").
    const juce::String& getReadError() const { return readError; }

private:
    juce::String path, readError;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::InputStream* data = nullptr; // a WAV file's judged bytes, which the reader reads and owns
    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 frames = 0;
    juce::AudioBuffer<float> staging; // readChannel's frames of every channel
};

// A file the host writes. A path that names no file yet, or a regular file (also through symbolic
// links, which are followed: the file they lead to is the one written), is written under a
// temporary name in the folder of that file (".qx_host-PID-N-NAME.part", NAME cut to at most 80
// bytes) and renamed to it by commit(). Until then the temporary file is removed when the object
// goes, and also when the process ends on a signal (an interrupt, a termination, a crash: the
// handlers remove every pending file and end the process as the signal would have); only a
// SIGKILL leaves it behind. A file replaced keeps its permission bits, and its owner and group
// where the process may set them. An existing character device or FIFO is written in place,
// from its start (so /dev/null or a pipe takes a render); any other kind of file is refused.
class PendingFile
{
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    // Checks that `path` can be written, and what the rename at the end needs, before anything
    // runs: the folder exists and takes a new file (the temporary file is made); the path is no
    // folder, block device or socket; the name fits the file system; an existing regular file
    // is one the user could overwrite (it is not read-only, the user may write it, and a sticky
    // folder lets the user replace it). A device or FIFO is opened for writing (a FIFO waits
    // for its reader). False with the reason in `why`.
    bool create (const juce::String& path, juce::String& why);

    const juce::String& getPath() const { return path; }

    // True for a device or FIFO, written in place: what is written cannot be taken back.
    bool isInPlace() const { return inPlace; }

    // The open file (the temporary file, or the device or FIFO), written from its start.
    int getDescriptor() const { return descriptor; }

    // Writes the whole file at once (the temporary file's content is replaced).
    bool replaceWithData (const void* data, size_t size, juce::String& why);

    // Closes the file and renames the temporary file to its name. False with the reason in `why`.
    bool commit (juce::String& why);

    // Closes and removes the temporary file (nothing happens after a commit).
    void discard();

private:
    juce::String path;
    std::string target, temporary; // the file written (links followed) and its temporary name
    int descriptor = -1;
    bool inPlace = false;
    int slot = -1; // the entry of the signal handlers' list
};

class DescriptorStream;

// A 32-bit float WAV file (so that renderings can be compared bit for bit) written a block at a
// time into a PendingFile: finish() completes it under its temporary name; the caller commits.
// A device or FIFO, which cannot seek back to the header, gets the header first, with the sizes
// of the frames start() is told will come: the same bytes a file gets.
class WavOutput
{
public:
    WavOutput();
    ~WavOutput();

    // reserve() checks the path and makes the temporary file (PendingFile::create); start() opens
    // it for the WAV writer, for `frameCount` frames to come. open() does both.
    bool reserve (const juce::String& path, juce::String& why);
    bool start (int channelCount, double sampleRate, juce::int64 frameCount, juce::String& why);
    bool open (const juce::String& path, int channelCount, double sampleRate, juce::int64 frameCount, juce::String& why)
    {
        return reserve (path, why) && start (channelCount, sampleRate, frameCount, why);
    }

    // Writes `count` samples from sample `offset` of the first channels of `source` (as many as
    // the file has).
    bool write (const juce::AudioBuffer<float>& source, int offset, int count);

    // Writes the header and closes the file. False with the reason in `why`, also when a write
    // before failed.
    bool finish (juce::String& why);

    PendingFile& getFile() { return file; }
    juce::int64 getFramesWritten() const { return written; }

private:
    bool fail();

    PendingFile file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    DescriptorStream* stream = nullptr; // owned by the writer
    int channels = 0;
    juce::int64 written = 0, expected = 0;
    bool failed = false;
};

// Why a file cannot be read or written, from an errno value: "no such file", "no permission", ...
juce::String describeErrno (int error);
} // namespace qxhost
