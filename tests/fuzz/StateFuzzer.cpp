// libFuzzer entry for the saved-state reader (setStateInformation, with and without an engine)
// and the noise-curve text decoder. Besides crashes, leaks and memory or time limits, it stops on
// a broken invariant of the decoder: a block never larger than its text can fill, curves never
// larger than their block, the text form of any block decoding to the same bytes, curves written
// and read again coming back bit for bit, and a state saved after any restore reading back as a
// valid tree that holds the curves the processor holds.

#include "FuzzFixture.h"
#include "state/SavedState.h"

#include "engine/DenoiserProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Built once and kept for the whole run (never destroyed, so it is not reported as a leak).
struct Fixture
{
    Fixture()
    {
        prepared.setPlayConfigDetails (1, 1, 22050.0, hop);
        prepared.prepareToPlay (22050.0, hop);
    }

    juce::ScopedJuceInitialiser_GUI init;
    QXDenoiserAudioProcessor unprepared; // restores go to the pending curves
    QXDenoiserAudioProcessor prepared;   // mono at 22,050 Hz: restores reach live denoisers
    static constexpr int hop = 256;
    juce::AudioBuffer<float> buffer { 1, hop };
    juce::MidiBuffer midi;
    uint32_t noiseState = 1;
};

Fixture& fixture()
{
    static Fixture* f = new Fixture();
    return *f;
}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "state fuzzer: invariant broken: %s\n", what);
    std::abort();
}

void check (bool condition, const char* what)
{
    if (! condition)
        fail (what);
}

void checkSavedStateIsValid (QXDenoiserAudioProcessor& p)
{
    const auto saved = qxfuzz::stateOf (p);
    const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    check (tree.isValid(), "saved state is a valid tree");
    check ((int) tree.getProperty ("version") == 700, "saved state has version 700");

    bool hadBlock = false;
    const auto block = SavedState::decodeBlockFromText (tree.getProperty ("noiseProfile").toString(), hadBlock);
    check (hadBlock, "saved noise profile holds a block");
    const auto curves = SavedState::unpackNoiseCurves (block);

    // The saved curves are the profile the processor holds: the restored ones while they wait
    // for a preparation, the engine's otherwise, bit for bit.
    std::vector<std::vector<float>> held;
    if (p.pendingNoiseCurvesValid)
        held = p.pendingNoiseCurves;
    else
        for (const auto* d : p.denoiserProcessors)
            held.push_back (d->nativeNoiseCurve);
    check (curves.size() == held.size(), "saved curve count is the count of curves held");
    for (size_t i = 0; i < curves.size(); ++i)
        check (curves[i].size() == held[i].size()
                   && (curves[i].empty() || std::memcmp (curves[i].data(), held[i].data(), curves[i].size() * sizeof (float)) == 0),
               "saved curves are the ones held, bit for bit");
}

// One block of the prepared processor after a restore: the restored parameters and curves run
// through the engine (a frame per block once the input ring is full).
void runBlock (Fixture& f)
{
    for (int i = 0; i < f.buffer.getNumSamples(); ++i)
    {
        f.noiseState = f.noiseState * 1664525u + 1013904223u;
        f.buffer.setSample (0, i, (float) ((int32_t) f.noiseState) * (0.1f / 2147483648.0f));
    }
    const juce::ScopedLock lock (f.prepared.getCallbackLock());
    f.prepared.processBlock (f.buffer, f.midi);
}

// Text that is not well-formed UTF-8 (which the framework's stream reader keeps as it is) is fed
// as well: the state reader refuses trees whose names or texts are malformed, and the
// noise-profile decoder reads its text byte by byte. Setting this to true leaves such inputs out.
constexpr bool skipMalformedUtf8 = false;

// Well-formed UTF-8 by the state reader's own rule. The framework's strings do not copy every
// other byte sequence faithfully (an overlong form is re-encoded shorter than the bytes it came
// from when a string is cut), so the harness compares its own string-based counts only on such text.
bool isWellFormedUtf8 (const char* text, size_t numBytes)
{
    return SavedState::isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (text), numBytes);
}

bool isValidUtf8 (const juce::String& s)
{
    const char* raw = s.toRawUTF8();
    return isWellFormedUtf8 (raw, std::strlen (raw));
}

// Walks bytes in the framework's binary value-tree format without the framework (whose reader
// would already take the names in) and tells whether any type name, property name or text
// value in it is malformed UTF-8. Bytes that are not a whole tree count as clean: the state
// reader refuses them anyway.
class MalformedTextFinder
{
public:
    MalformedTextFinder (const uint8_t* d, size_t n) : data (d), size (n) {}

    bool found()
    {
        tree (0);
        return malformed;
    }

private:
    bool tree (int depth)
    {
        if (depth > 64 || ! name())
            return false;
        int numProps = 0;
        if (! compressedInt (numProps) || numProps < 0)
            return false;
        for (int i = 0; i < numProps; ++i)
            if (! name() || ! var (depth + 1))
                return false;
        int numChildren = 0;
        if (! compressedInt (numChildren) || numChildren < 0)
            return false;
        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;
        return true;
    }

    bool name()
    {
        const auto* start = data + pos;
        const auto* end = static_cast<const uint8_t*> (std::memchr (start, 0, size - pos));
        if (end == nullptr)
            return false;
        note (start, (size_t) (end - start));
        pos += (size_t) (end - start) + 1;
        return true;
    }

    bool var (int depth)
    {
        if (depth > 64)
            return false;
        int numBytes = 0;
        if (! compressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return true;
        if ((size_t) numBytes > size - pos)
            return false;
        const uint8_t marker = data[pos];
        const auto* payload = data + pos + 1;
        const size_t payloadSize = (size_t) numBytes - 1;
        if (marker == 7) // array
        {
            ++pos;
            int count = 0;
            if (! compressedInt (count) || count < 0)
                return false;
            for (int i = 0; i < count; ++i)
                if (! var (depth + 1))
                    return false;
            return true;
        }
        if (marker == 5) // text, up to its first zero byte
        {
            const auto* zero = static_cast<const uint8_t*> (std::memchr (payload, 0, payloadSize));
            note (payload, zero != nullptr ? (size_t) (zero - payload) : payloadSize);
        }
        pos += (size_t) numBytes;
        return true;
    }

    bool compressedInt (int& value)
    {
        if (pos >= size)
            return false;
        const uint8_t sizeByte = data[pos++];
        const int n = sizeByte & 0x7f;
        if (n > 4 || (size_t) n > size - pos)
            return false;
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= (uint32_t) data[pos + (size_t) i] << (8 * i);
        pos += (size_t) n;
        value = (sizeByte & 0x80) != 0 ? -(int) v : (int) v;
        return true;
    }

    void note (const uint8_t* text, size_t n)
    {
        if (! isWellFormedUtf8 (reinterpret_cast<const char*> (text), n))
            malformed = true;
    }

    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool malformed = false;
};

bool holdsMalformedUtf8 (const void* data, size_t size)
{
    return MalformedTextFinder (static_cast<const uint8_t*> (data), size).found();
}

void restoreIntoBoth (Fixture& f, const void* data, size_t size)
{
    if (skipMalformedUtf8 && holdsMalformedUtf8 (data, size))
        return;

    f.unprepared.setStateInformation (data, (int) size);
    f.prepared.setStateInformation (data, (int) size);
    runBlock (f);
    checkSavedStateIsValid (f.unprepared);
    checkSavedStateIsValid (f.prepared);
}

void decodeText (Fixture& f, const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    if (skipMalformedUtf8 && ! isValidUtf8 (text))
        return;

    bool hadBlock = false;
    const auto block = SavedState::decodeBlockFromText (text, hadBlock);

    // Text read from a state may hold any bytes; the framework's string walks invalid UTF-8 in
    // ways that differ between its functions, so the counts below are compared for valid text
    // only (invalid text still goes through the decoder and the restore).
    const bool validText = isWellFormedUtf8 (reinterpret_cast<const char*> (data), size)
                           && std::memchr (data, 0, size) == nullptr;
    if (validText)
        check (hadBlock == text.containsChar ('.'), "a block exactly when the text has a full stop");

    if (validText && hadBlock)
    {
        // Six bits per character after the first full stop: the block never holds more.
        const auto afterDot = text.fromFirstOccurrenceOf (".", false, false);
        size_t positions = 0;
        for (auto p = afterDot.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p >= 43 && *p <= 122)
                ++positions;
        check (block.getSize() <= positions * 6 / 8, "block no larger than its text can fill");
    }
    if (! hadBlock)
        check (block.getSize() == 0, "no block without a full stop");

    // The reader allocates no more than the block holds: every value comes from 4 bytes of it,
    // and every curve from at least the start of a length field.
    const auto curves = SavedState::unpackNoiseCurves (block);
    size_t valueBytes = 0;
    for (const auto& c : curves)
        valueBytes += 4 * c.size();
    check (valueBytes <= block.getSize(), "curve values no more than their block holds");
    check (curves.size() <= block.getSize() / 4 + 1, "curve count no more than the block can begin");

    const auto state = qxfuzz::stateWithNoiseProfile (text);
    restoreIntoBoth (f, state.getData(), state.getSize());
}

void roundTripBlock (const uint8_t* data, size_t size)
{
    juce::MemoryBlock block (data, size);
    const auto text = SavedState::encodeBlockAsText (block);

    bool hadBlock = false;
    const auto decoded = SavedState::decodeBlockFromText (text, hadBlock);
    check (hadBlock, "encoded text holds a block");
    // (Compared by hand: the framework's block comparison hands a null pointer to memcmp when
    // both blocks are empty.)
    check (decoded.getSize() == block.getSize()
               && (size == 0 || std::memcmp (decoded.getData(), block.getData(), size) == 0),
           "decoding the text form gives the same bytes");

    // Whatever curves the reader made of the block, written and read again they come back bit
    // for bit (the writer's block is always one the reader takes whole).
    const auto curves = SavedState::unpackNoiseCurves (block);
    const auto packed = SavedState::packNoiseCurves (curves);
    const auto again = SavedState::unpackNoiseCurves (packed);
    check (again.size() == curves.size(), "written curves read back as as many curves");
    for (size_t c = 0; c < curves.size() && c < again.size(); ++c)
        check (again[c].size() == curves[c].size()
                   && (curves[c].empty() || std::memcmp (again[c].data(), curves[c].data(), 4 * curves[c].size()) == 0),
               "written curves read back bit for bit");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    auto& f = fixture();
    const auto mode = (qxfuzz::Mode) (data[0] % qxfuzz::numModes);
    ++data;
    --size;

    switch (mode)
    {
        case qxfuzz::stateBytes:       restoreIntoBoth (f, data, size); break;
        case qxfuzz::noiseProfileText: decodeText (f, data, size); break;
        case qxfuzz::curveBlock:       roundTripBlock (data, size); break;
        case qxfuzz::numModes:         break;
    }
    return 0;
}
