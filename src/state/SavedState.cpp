#include "SavedState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// ---- The text form of a block ----

// The character table, a character's value being its position:
// ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

// Value of a character from '+' to 'z' (0 for those of that range outside the table); -1 for a
// character that takes no position.
int textCharValue (juce::juce_wchar c)
{
    if (c < 43 || c > 122)
        return -1;
    if (c == '+')
        return 63;
    if (c == '.')
        return 0;
    if (c >= 'A' && c <= 'Z')
        return 1 + (int) (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 27 + (int) (c - 'a');
    if (c >= '0' && c <= '9')
        return 53 + (int) (c - '0');
    return 0;
}

// The C library's string-to-integer rules (leading white space, an optional sign, digits up to
// the first other character; no digit gives 0), saturating instead of overflowing.
int64_t parseDeclaredSize (const char* p, const char* end)
{
    while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;

    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
    {
        negative = *p == '-';
        ++p;
    }

    constexpr int64_t saturation = (int64_t) 1 << 40;
    int64_t value = 0;
    while (p != end && *p >= '0' && *p <= '9')
    {
        value = std::min (saturation, value * 10 + (int64_t) (*p - '0'));
        ++p;
    }

    return negative ? -value : value;
}

// ---- Value-tree format check ----

// Mirrors the framework's binary value-tree reader step by step, but gives up at the first count
// or size that the remaining bytes cannot hold, and below a fixed nesting depth.
class TreeChecker
{
public:
    TreeChecker (const uint8_t* d, size_t n) : data (d), size (n) {}

    bool checkTree (int depth)
    {
        if (depth > maxDepth)
            return false;

        size_t typeLength = 0;
        if (! readString (typeLength))
            return false;
        if (typeLength == 0)
            return false; // the framework reads no tree here

        int numProps = 0;
        if (! readCompressedInt (numProps) || numProps < 0 || (size_t) numProps > remaining())
            return false;

        for (int i = 0; i < numProps; ++i)
        {
            size_t nameLength = 0;
            if (! readString (nameLength))
                return false;
            if (nameLength > 0 && ! checkVar (depth + 1))
                return false;
        }

        int numChildren = 0;
        if (! readCompressedInt (numChildren) || numChildren < 0 || (size_t) numChildren > remaining())
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! checkTree (depth + 1))
                return false;

        return true;
    }

private:
    static constexpr int maxDepth = 32;

    size_t remaining() const { return size - pos; }

    bool readString (size_t& length)
    {
        const auto* start = data + pos;
        const auto* terminator = static_cast<const uint8_t*> (std::memchr (start, 0, remaining()));
        if (terminator == nullptr)
            return false;
        length = (size_t) (terminator - start);
        pos += length + 1;

        // A name that is not well-formed UTF-8 would be read, but written back by the next save
        // with a byte count that no longer matches, leaving a saved state that cannot be read.
        return SavedState::isWellFormedUtf8 (start, length);
    }

    bool readCompressedInt (int& value)
    {
        if (remaining() < 1)
            return false;
        const uint8_t sizeByte = data[pos++];
        if (sizeByte == 0)
        {
            value = 0;
            return true;
        }
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || remaining() < (size_t) numBytes)
            return false;
        uint32_t v = 0;
        for (int i = 0; i < numBytes; ++i)
            v |= (uint32_t) data[pos + (size_t) i] << (8 * i);
        pos += (size_t) numBytes;
        value = (sizeByte >> 7) != 0 ? -(int) v : (int) v;
        return true;
    }

    bool skip (size_t n)
    {
        if (remaining() < n)
            return false;
        pos += n;
        return true;
    }

    bool checkVar (int depth)
    {
        if (depth > maxDepth)
            return false;

        int numBytes = 0;
        if (! readCompressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return true;
        if ((size_t) numBytes > remaining())
            return false;

        const uint8_t marker = data[pos++];
        switch (marker)
        {
            case 1: return skip (4);                              // 32-bit integer
            case 2: case 3: return true;                          // true, false
            case 4: case 6: return skip (8);                      // double, 64-bit integer
            case 5:                                               // text: UTF-8, as names
            {
                const auto* text = data + pos;
                if (! skip ((size_t) numBytes - 1))
                    return false;
                const auto* terminator = static_cast<const uint8_t*> (std::memchr (text, 0, (size_t) numBytes - 1));
                const size_t length = terminator != nullptr ? (size_t) (terminator - text) : (size_t) numBytes - 1;
                return SavedState::isWellFormedUtf8 (text, length);
            }
            case 8: return skip ((size_t) numBytes - 1);          // binary
            case 7:                                               // array
            {
                int count = 0;
                if (! readCompressedInt (count) || count < 0 || (size_t) count > remaining())
                    return false;
                for (int i = 0; i < count; ++i)
                    if (! checkVar (depth + 1))
                        return false;
                return true;
            }
            default: return skip ((size_t) numBytes - 1);
        }
    }

    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};
} // namespace

juce::String SavedState::encodeBlockAsText (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding();
}

juce::MemoryBlock SavedState::decodeBlockFromText (const juce::String& text, bool& hadBlock)
{
    hadBlock = false;

    // Read byte by byte, within the text's own bytes: a text that is not well-formed UTF-8 (a
    // state can carry one) must not make a character walk step past its end. Only the bytes
    // '+' to 'z' of the character table carry bits; every other byte is passed over.
    const char* begin = text.toRawUTF8();
    const char* end = begin + std::strlen (begin);
    const auto* dot = static_cast<const char*> (std::memchr (begin, '.', (size_t) (end - begin)));
    if (dot == nullptr)
        return {};

    hadBlock = true;

    // The declared size is trusted only as far as the characters after the "." can fill it:
    // a negative size reads as an empty block, a larger one is cut to what the text holds.
    size_t positions = 0;
    for (const char* p = dot + 1; p != end; ++p)
        if (textCharValue ((juce::juce_wchar) (uint8_t) *p) >= 0)
            ++positions;

    const int64_t capacity = (int64_t) ((positions * 6) / 8);
    const int64_t declared = parseDeclaredSize (begin, dot);
    const int64_t size = std::clamp (declared, (int64_t) 0, capacity);

    juce::MemoryBlock block ((size_t) size, true);
    auto* bytes = static_cast<uint8_t*> (block.getData());
    const size_t totalBits = (size_t) size * 8;

    size_t bitPos = 0;
    for (const char* p = dot + 1; p != end && bitPos < totalBits; ++p)
    {
        const int v = textCharValue ((juce::juce_wchar) (uint8_t) *p);
        if (v < 0)
            continue;

        for (int k = 0; k < 6 && bitPos < totalBits; ++k, ++bitPos)
            if ((v >> k) & 1)
                bytes[bitPos >> 3] |= (uint8_t) (1u << (bitPos & 7));
    }

    return block;
}

juce::MemoryBlock SavedState::packNoiseCurves (const std::vector<std::vector<float>>& curves)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) curves.size());
    for (const auto& curve : curves)
    {
        out.writeInt ((int) curve.size());
        for (float v : curve)
        {
            uint32_t bits = 0;
            std::memcpy (&bits, &v, sizeof (bits));
            out.writeInt ((int) bits);
        }
    }
    return out.getMemoryBlock();
}

std::vector<std::vector<float>> SavedState::unpackNoiseCurves (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    const size_t size = block.getSize();
    size_t pos = 0;

    // A 32-bit little-endian value; 0 when fewer than 4 bytes remain.
    auto readInt = [&]() -> int32_t
    {
        if (size - pos < 4)
        {
            pos = size;
            return 0;
        }
        const uint32_t v = (uint32_t) bytes[pos] | ((uint32_t) bytes[pos + 1] << 8)
                           | ((uint32_t) bytes[pos + 2] << 16) | ((uint32_t) bytes[pos + 3] << 24);
        pos += 4;
        return (int32_t) v;
    };

    std::vector<std::vector<float>> curves;

    const int32_t count = readInt();
    if (count <= 0)
        return curves;

    // Every curve takes at least its 4-byte length field: a count beyond the number of length
    // fields the rest of the block can begin (a partial last one reads as 0, an empty curve) is
    // cut to that, and a length beyond the remaining values to the values present.
    const size_t maxCount = size > 4 ? (size - 4 + 3) / 4 : 0;
    const size_t curveCount = std::min ((size_t) count, maxCount);
    curves.reserve (curveCount);

    for (size_t c = 0; c < curveCount; ++c)
    {
        const int32_t length = readInt();
        std::vector<float> curve;
        if (length > 0)
        {
            const size_t n = std::min ((size_t) length, (size - pos) / 4);
            curve.resize (n);
            for (size_t i = 0; i < n; ++i)
            {
                const uint32_t bits = (uint32_t) readInt();
                std::memcpy (&curve[i], &bits, sizeof (bits));
            }
        }
        curves.push_back (std::move (curve));
    }

    return curves;
}

bool SavedState::isReadableValueTree (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;
    TreeChecker checker (static_cast<const uint8_t*> (data), numBytes);
    return checker.checkTree (0);
}

std::vector<std::vector<float>> SavedState::readNoiseProfile (const juce::String& text)
{
    bool hadBlock = false;
    const auto block = decodeBlockFromText (text, hadBlock);
    auto curves = hadBlock ? unpackNoiseCurves (block) : std::vector<std::vector<float>>();

    // A learnt profile is never negative and never non-finite. A restored value that is (a
    // damaged or foreign state) would make every later output non-finite: it reads as 0.
    for (auto& curve : curves)
        for (auto& v : curve)
            if (! std::isfinite (v) || v < 0.0f)
                v = 0.0f;

    return curves;
}

std::vector<std::vector<float>> SavedState::readNoiseProfileProperty (const juce::var& property)
{
    return readNoiseProfile (property.isString() ? property.toString() : juce::String());
}

bool SavedState::isCurrentVersion (const juce::var& property)
{
    if (property.isInt() || property.isInt64())
        return (juce::int64) property == (juce::int64) version;
    if (property.isDouble())
        return (double) property == (double) version;
    if (property.isString())
        return property.toString() == juce::String (version);
    return false;
}

// True when the bytes are well-formed UTF-8 (no stray continuation byte, no truncated sequence,
// no overlong form, no surrogate, nothing above U+10FFFF). The framework writes only such text.
bool SavedState::isWellFormedUtf8 (const uint8_t* bytes, size_t n)
{
    size_t i = 0;
    while (i < n)
    {
        const uint8_t b = bytes[i];
        if (b < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        uint32_t cp = 0;
        if (b >= 0xc2 && b <= 0xdf)      { extra = 1; cp = b & 0x1fu; }
        else if (b >= 0xe0 && b <= 0xef) { extra = 2; cp = b & 0x0fu; }
        else if (b >= 0xf0 && b <= 0xf4) { extra = 3; cp = b & 0x07u; }
        else
            return false;

        if (n - i - 1 < extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const uint8_t c = bytes[i + k];
            if ((c & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3fu);
        }

        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff))
            || (cp >= 0xd800 && cp <= 0xdfff))
            return false;

        i += extra + 1;
    }
    return true;
}
