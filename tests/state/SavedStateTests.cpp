// The saved state's formats on their own: the text form of a block, the noise-curve block and
// its bounded reader, and the restore-ready reading of a "noiseProfile" text.

#include "SavedState.h"

#include "state/StateBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using state_test::blockOfBytes;

// Chains text decoding and curve unpacking as a restore would, and drops the found-a-block flag;
// text with no block decodes to an empty block and so to no curves.
std::vector<std::vector<float>> decodeCurves (const juce::String& text)
{
    bool hadBlock = false;
    return SavedState::unpackNoiseCurves (SavedState::decodeBlockFromText (text, hadBlock));
}

// Compares bit patterns rather than float values, so a NaN matches itself and -0.0 differs from
// 0.0, which == cannot tell; the empty check keeps memcmp away from the data pointers of empty
// vectors.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}
} // namespace

// The size prefixes show the text form: the decimal byte count, a dot, then the characters, four
// zero bytes giving "4." and three bytes "3.".
TEST (SavedState, TextFormExamples)
{
    EXPECT_EQ (SavedState::encodeBlockAsText (blockOfBytes ({ 0, 0, 0, 0 })), "4.......");
    EXPECT_EQ (SavedState::encodeBlockAsText (blockOfBytes ({ 0x61, 0x62, 0x63 })), "3.gI1X");
    // One curve of one value packs to 12 bytes (count 4, length 4, one float 4), hence the "12."
    // prefix.
    EXPECT_EQ (SavedState::encodeBlockAsText (SavedState::packNoiseCurves ({ { 1.0f } })),
               "12.A....D........3O");
    // An empty block still writes its size and dot, so the text is never empty.
    EXPECT_EQ (SavedState::encodeBlockAsText ({}), "0.");

    bool hadBlock = false;
    EXPECT_EQ (SavedState::decodeBlockFromText ("3.gI1X", hadBlock), blockOfBytes ({ 0x61, 0x62, 0x63 }));
    EXPECT_TRUE (hadBlock);
    const auto curves = decodeCurves ("12.A....D........3O");
    ASSERT_EQ (curves.size(), 1u);
    EXPECT_EQ (curves[0], std::vector<float> { 1.0f });

    // The block layout: count, length, values; little-endian.
    EXPECT_EQ (SavedState::packNoiseCurves ({ { 1.0f } }),
               blockOfBytes ({ 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x80, 0x3f }));
}

TEST (SavedState, DecoderMatchesTheFrameworkOnWellFormedTextAndRandomBlocks)
{
    juce::Random random (42);
    for (int trial = 0; trial < 200; ++trial)
    {
        // Sizes run from 0 to 299 bytes, so empty blocks are drawn too; the block is not zeroed
        // because every byte is overwritten on the next line.
        juce::MemoryBlock block ((size_t) random.nextInt (300), false);
        random.fillBitsRandomly (block.getData(), block.getSize());
        const auto text = block.toBase64Encoding();
        // The encoder must produce the framework's toBase64Encoding text character for character,
        // not merely text the decoder can read back.
        EXPECT_EQ (SavedState::encodeBlockAsText (block), text);

        bool hadBlock = false;
        const auto ours = SavedState::decodeBlockFromText (text, hadBlock);
        juce::MemoryBlock framework;
        ASSERT_TRUE (framework.fromBase64Encoding (text));
        // Sizes first: comparing two empty blocks with == hands memcmp a null pointer.
        ASSERT_EQ (ours.getSize(), framework.getSize()) << trial;
        ASSERT_EQ (ours.getSize(), block.getSize()) << trial;
        if (block.getSize() > 0)
        {
            EXPECT_EQ (ours, framework) << trial;
            EXPECT_EQ (ours, block);
        }
    }
}

TEST (SavedState, DecoderToleratesForeignCharactersAndSign)
{
    // Every variant must give the same one-curve block as the clean text: a trailing dot, leading
    // spaces, a plus sign, a line break and spaces, non-ASCII UTF-8 characters and letters after
    // the size digits are all passed over.
    const std::vector<juce::String> sameAsClean = {
        "12.A....D........3O",
        "12.A....D........3O.",
        "  12.A....D........3O.",
        "+12.A....D........3O.",
        "12.A..\n..D....  ....3O.",
        "12.A....D" + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x82\xac")) + "........3O.",
        "12xyz.A....D........3O.",
        "12.A....D........3O.ABCDEFGH", // more characters than the size: dropped
    };
    for (const auto& text : sameAsClean)
    {
        const auto curves = decodeCurves (text);
        ASSERT_EQ (curves.size(), 1u) << text;
        EXPECT_EQ (curves[0], std::vector<float> { 1.0f }) << text;
    }

    // Characters from '+' to 'z' outside the table take a position with the value 0.
    bool hadBlock = false;
    // Both calls share one flag, so only the decoded blocks are compared here.
    EXPECT_EQ (SavedState::decodeBlockFromText ("3.g:I1X", hadBlock),
               SavedState::decodeBlockFromText ("3.g.I1X", hadBlock));
}

TEST (SavedState, DecoderNeverTrustsTheDeclaredSize)
{
    struct Case
    {
        juce::String text;
        size_t expectedSize;
        bool hadBlock;
    };
    // A negative size gives an empty block; otherwise the characters present cap the size at six
    // bits each, so eight characters give 48 bits or six bytes even under a 32-digit size, and
    // "8.AB" yields one byte though it declares eight. Every text with a dot counts as a block,
    // even with no digits or no characters, while the two texts without a dot report none.
    const std::vector<Case> cases = {
        { "no block here", 0, false },
        { "", 0, false },
        { "-5.AAAAAAAA", 0, true },
        { "-2147483648.AAAA", 0, true },
        { "2147483647.", 0, true },
        { "4294967295.AB", 1, true },                       // 12 bits hold one whole byte
        { "99999999999999999999999999999999.ABCDEFGH", 6, true },
        { "1000000.A....D..", 6, true },
        { ".AAAA", 0, true },
        { "8.AB", 1, true },
    };
    for (const auto& c : cases)
    {
        // The flag starts as the opposite of the expected value, so a decoder that never writes it
        // fails the check.
        bool hadBlock = ! c.hadBlock;
        const auto block = SavedState::decodeBlockFromText (c.text, hadBlock);
        EXPECT_EQ (block.getSize(), c.expectedSize) << c.text;
        EXPECT_EQ (hadBlock, c.hadBlock) << c.text;
    }
}

TEST (SavedState, CurveReaderCutsCountsAndLengthsToTheBytes)
{
        struct Case
    {
        juce::MemoryBlock block;
        std::vector<std::vector<float>> expected;
    };
    // Counts and lengths are clipped to the bytes left. The count 0x7fffffff with eight bytes left
    // ends as two curves, the first reading length 1 and 1.0, the second finding nothing. The
    // length 0x7fffffff with six bytes left keeps one float and leaves two bytes unread. A
    // negative count gives no curves; a negative length gives an empty curve, and the two-curve
    // case shows the next length is read right after it.
    const std::vector<Case> cases = {
        { {}, {} },
        { blockOfBytes ({ 1, 0 }), {} },                                         // too short for the count
        { blockOfBytes ({ 0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0 }), {} },           // count -1
        { blockOfBytes ({ 0, 0, 0, 0x80 }), {} },                                // most negative count
        { blockOfBytes ({ 1, 0, 0, 0, 0xfb, 0xff, 0xff, 0xff }), { {} } },      // length -5: empty curve
        { blockOfBytes ({ 2, 0, 0, 0, 0xfb, 0xff, 0xff, 0xff, 1, 0, 0, 0, 0, 0, 0x80, 0x3f }), { {}, { 1.0f } } },
        { blockOfBytes ({ 1, 0, 0, 0, 0, 0, 0, 0 }), { {} } },                   // length 0
        { blockOfBytes ({ 1, 0, 0, 0, 2 }), { {} } },                            // too short for the length
        { blockOfBytes ({ 0xff, 0xff, 0xff, 0x7f, 1, 0, 0, 0, 0, 0, 0x80, 0x3f }), { { 1.0f }, {} } }, // count cut to 2
        { blockOfBytes ({ 1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0, 0, 0x80, 0x3f, 0, 0 }), { { 1.0f } } }, // length cut
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ (SavedState::unpackNoiseCurves (cases[i].block), cases[i].expected) << "case " << i;

    // Float patterns pass unchanged, NaNs included.
    std::vector<float> odd = { std::numeric_limits<float>::quiet_NaN(), -0.0f, std::numeric_limits<float>::infinity(), 1e-40f };
    // A pack and unpack round trip must keep every float bit pattern.
    const auto back = SavedState::unpackNoiseCurves (SavedState::packNoiseCurves ({ odd }));
    ASSERT_EQ (back.size(), 1u);
    EXPECT_TRUE (sameBits (back[0], odd));
}

TEST (SavedState, RestoredCurvesReadValuesNoLearningGivesAsZero)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float stored;
        float restored;
    };
    // Finite values of zero or more come back as stored, subnormals and values near the float
    // maximum included; every negative value, either NaN and either infinity come back as 0.
    const Case cases[] = {
        { 0.25f, 0.25f }, { 0.0f, 0.0f }, { 1e-40f, 1e-40f }, { 3e38f, 3e38f },
        { -1.0f, 0.0f }, { -1e-40f, 0.0f }, { nan, 0.0f }, { -nan, 0.0f }, { inf, 0.0f }, { -inf, 0.0f },
    };
    std::vector<float> curve;
    for (const auto& c : cases)
        curve.push_back (c.stored);

    // The values take the whole restore path: packed, written as text and read by
    // readNoiseProfile; the empty second curve checks that an empty curve survives beside a filled
    // one.
    const auto curves = SavedState::readNoiseProfile (SavedState::encodeBlockAsText (SavedState::packNoiseCurves ({ curve, {} })));
    ASSERT_EQ (curves.size(), 2u);
    ASSERT_EQ (curves[0].size(), curve.size());
    for (size_t i = 0; i < curve.size(); ++i)
        EXPECT_EQ (curves[0][i], cases[i].restored) << "value " << i << " stored as " << cases[i].stored;
    EXPECT_TRUE (curves[1].empty());

    // No block at all: nothing to restore.
    EXPECT_TRUE (SavedState::readNoiseProfile ("no block").empty());
    // Empty text holds no block either.
    EXPECT_TRUE (SavedState::readNoiseProfile ({}).empty());
}

TEST (SavedState, WellFormedUtf8IsTheOnlyTextAccepted)
{
    struct Case
    {
        const char* what;
        std::initializer_list<int> bytes;
        bool wellFormed;
    };
    // Accepted are sequences of one to four bytes and the highest code point; rejected are a
    // continuation byte without a lead, overlong forms of two, three and four bytes, a surrogate,
    // a code point past the top, a five-byte lead and a sequence cut short.
    const Case cases[] = {
        { "empty", {}, true },
        { "ASCII", { 'a', '.', '+' }, true },
        { "two, three and four bytes", { 0xc3, 0xa9, 0xe2, 0x82, 0xac, 0xf0, 0x9d, 0x84, 0x9e }, true },
        { "U+10FFFF", { 0xf4, 0x8f, 0xbf, 0xbf }, true },
        { "stray continuation", { 'a', 0x80 }, false },
        { "overlong two bytes", { 0xc1, 0xbe }, false },
        { "overlong NUL", { 0xc0, 0x80 }, false },
        { "overlong three bytes", { 0xe0, 0x80, 0x80 }, false },
        { "overlong four bytes", { 0xf0, 0x8f, 0xbf, 0xbf }, false },
        { "surrogate", { 0xed, 0xa0, 0x80 }, false },
        { "above U+10FFFF", { 0xf4, 0x90, 0x80, 0x80 }, false },
        { "five-byte lead", { 0xf8, 0x88, 0x80, 0x80, 0x80 }, false },
        { "truncated", { 0xe2, 0x82 }, false },
    };
    for (const auto& c : cases)
    {
        // The case bytes are copied into a block to get one contiguous buffer for the
        // pointer-and-size call.
        const auto block = blockOfBytes (c.bytes);
        EXPECT_EQ (SavedState::isWellFormedUtf8 (static_cast<const uint8_t*> (block.getData()), block.getSize()), c.wellFormed)
            << c.what;
    }
}

// The version is read exactly: only 700 itself, in the three forms a tree can carry it in, is the
// current version. A conversion would take a 64-bit integer cut down to 32 bits, or text that
// merely starts with the digits, as 700.
TEST (SavedState, VersionIsReadExactly)
{
    struct Case
    {
        const char* what;
        juce::var version;
        bool current;
    };
    // A double must equal 700 exactly, since one ulp above it is rejected; text must be exactly
    // the three digits, with no space, leading zero or decimal point.
    const Case cases[] = {
        { "int 700", juce::var (700), true },
        { "int64 700", juce::var ((juce::int64) 700), true },
        { "double 700", juce::var (700.0), true },
        { "text 700", juce::var ("700"), true },
        { "int64 2^32 + 700", juce::var (((juce::int64) 1 << 32) + 700), false },
        { "int64 -2^32 + 700", juce::var (700 - ((juce::int64) 1 << 32)), false },
        { "text 700 and then some", juce::var ("700 and then some"), false },
        { "text 700.0", juce::var ("700.0"), false },
        { "text with a space", juce::var (" 700"), false },
        { "text 0700", juce::var ("0700"), false },
        { "text 4295033596", juce::var ("4295033596"), false },
        { "int 699", juce::var (699), false },
        { "int 701", juce::var (701), false },
        { "double 700.5", juce::var (700.5), false },
        { "double 700 + 1 ulp", juce::var (std::nextafter (700.0, 701.0)), false },
        { "NaN", juce::var (std::numeric_limits<double>::quiet_NaN()), false },
        { "infinity", juce::var (std::numeric_limits<double>::infinity()), false },
        { "double 2^32 + 700", juce::var (4294967296.0 + 700.0), false },
        { "bool true", juce::var (true), false },
        { "missing", juce::var(), false },
        { "array holding 700", juce::var (juce::Array<juce::var> { juce::var (700) }), false },
        { "binary", juce::var (juce::MemoryBlock ("700", 3)), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SavedState::isCurrentVersion (c.version), c.current) << c.what;
}
