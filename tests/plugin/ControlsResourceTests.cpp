/*
 * Checks the embedded resources the controls draw from: pictures decode to their expected sizes
 * with alpha and show the expected colours at sampled pixels, the knob's vector drawing has the
 * expected bounds, and the font data begins with the TrueType signature and, where a size is
 * given, has that exact length. decode and startsWith are small helpers over raw data pointers and
 * sizes.
 */
#include "ControlsTestSupport.h"

#include "BinaryData.h"

namespace
{
// Returns an invalid Image when the data cannot be decoded.
juce::Image decode (const void* data, int size) { return juce::ImageFileFormat::loadFrom (data, (size_t) size); }

bool startsWith (const char* data, int size, const char* magic, int magicSize)
{
    // The size is checked first so memcmp never reads past the end of a short buffer.
    return size >= magicSize && std::memcmp (data, magic, (size_t) magicSize) == 0;
}
} // namespace

TEST (ControlsResources, PicturesDecodeToTheirSizesWithAlpha)
{
    struct Case { const char* name; const char* data; int size; int width; int height; };
    const Case cases[] = {
        { "check box on", BinaryData::temp_binary_data_1, BinaryData::temp_binary_data_1Size, 20, 20 },
        { "check box off", BinaryData::temp_binary_data_2, BinaryData::temp_binary_data_2Size, 20, 20 },
        { "help normal", BinaryData::temp_binary_data_5, BinaryData::temp_binary_data_5Size, 20, 20 },
        { "help hover", BinaryData::temp_binary_data_6, BinaryData::temp_binary_data_6Size, 20, 20 },
        { "name strip", BinaryData::temp_binary_data_10, BinaryData::temp_binary_data_10Size, 176, 14 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Checks the eight signature bytes before decoding; ASSERT stops this case on a mismatch.
        ASSERT_TRUE (startsWith (c.data, c.size, "\x89PNG\r\n\x1a\n", 8));
        const auto image = decode (c.data, c.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_TRUE (image.hasAlphaChannel());
    }
}

TEST (ControlsResources, PicturesFollowTheirDescriptions)
{
    const auto off = decode (BinaryData::temp_binary_data_2, BinaryData::temp_binary_data_2Size);
    const auto on = decode (BinaryData::temp_binary_data_1, BinaryData::temp_binary_data_1Size);
    const auto normal = decode (BinaryData::temp_binary_data_5, BinaryData::temp_binary_data_5Size);
    const auto hover = decode (BinaryData::temp_binary_data_6, BinaryData::temp_binary_data_6Size);
    const auto name = decode (BinaryData::temp_binary_data_10, BinaryData::temp_binary_data_10Size);

    using controls_test::coloursNear;
    // Check boxes: frame, fill, and the 12 x 12 square 4 pixels in.
    EXPECT_TRUE (coloursNear (off.getPixelAt (0, 10), juce::Colour (0xff939393)));
    // Columns 0 and 1 are frame and column 2 is already fill, so the frame is two pixels wide.
    EXPECT_TRUE (coloursNear (off.getPixelAt (1, 10), juce::Colour (0xff939393)));
    EXPECT_TRUE (coloursNear (off.getPixelAt (2, 10), juce::Colour (0xff19193b)));
    EXPECT_TRUE (coloursNear (off.getPixelAt (10, 10), juce::Colour (0xff19193b)));
    EXPECT_LT (off.getPixelAt (0, 0).getAlpha(), 255); // slightly rounded corners
    // Pixels 4 and 15 lie on the square's corners; positions at 3 and 16 lie just outside it and
    // show the fill.
    for (auto p : { juce::Point<int> (4, 4), juce::Point<int> (15, 4), juce::Point<int> (4, 15), juce::Point<int> (15, 15) })
        EXPECT_TRUE (coloursNear (on.getPixelAt (p.x, p.y), juce::Colour (0xff6a6aff))) << p.toString();
    for (auto p : { juce::Point<int> (3, 3), juce::Point<int> (16, 16), juce::Point<int> (3, 10), juce::Point<int> (10, 16) })
        EXPECT_TRUE (coloursNear (on.getPixelAt (p.x, p.y), juce::Colour (0xff19193b))) << p.toString();

    // Help button: opaque black corners, disc fill, ring.
    for (const auto* image : { &normal, &hover })
    {
        EXPECT_TRUE (coloursNear (image->getPixelAt (0, 0), juce::Colours::black));
        EXPECT_TRUE (coloursNear (image->getPixelAt (19, 19), juce::Colours::black));
        // (10, 1) lies on the ring near the top edge, checked with the wider tolerance of 12.
        EXPECT_TRUE (coloursNear (image->getPixelAt (10, 1), juce::Colour (0xff939393), 12));
    }
    // Only the disc fill differs between the normal and hover pictures.
    EXPECT_TRUE (coloursNear (normal.getPixelAt (4, 10), juce::Colour (0xff19193b)));
    EXPECT_TRUE (coloursNear (hover.getPixelAt (4, 10), juce::Colour (0xff6a6aff)));

    // Name strip: both colours present on a transparent background.
    int blue = 0, white = 0, clear = 0;
    for (int y = 0; y < name.getHeight(); ++y)
        for (int x = 0; x < name.getWidth(); ++x)
        {
            const auto c = name.getPixelAt (x, y);
            // Counts pixels near each of the two text colours and the fully transparent ones; the
            // thresholds require more than 50, more than 150 and more than half the strip
            // respectively.
            blue += coloursNear (c, juce::Colour (0xff5252ff)) ? 1 : 0;
            white += coloursNear (c, juce::Colour (0xffebf2fa)) ? 1 : 0;
            clear += c.getAlpha() == 0 ? 1 : 0;
        }
    EXPECT_GT (blue, 50);
    EXPECT_GT (white, 150);
    EXPECT_GT (clear, name.getWidth() * name.getHeight() / 2);
}

TEST (ControlsResources, KnobDrawingIsCentredOnItsDisc)
{
    // createFromImageData returns null for data it cannot recognise, which the ASSERT catches.
    const auto drawable = juce::Drawable::createFromImageData (BinaryData::temp_binary_data_7,
                                                               (size_t) BinaryData::temp_binary_data_7Size);
    ASSERT_NE (drawable, nullptr);
    const auto bounds = drawable->getDrawableBounds();
    // The drawing is about 19.1 x 19.05 with its centre near 9.523 on both axes, so it is centred
    // on its disc.
    EXPECT_NEAR (bounds.getWidth(), 19.1, 0.1);
    EXPECT_NEAR (bounds.getHeight(), 19.05, 0.1);
    EXPECT_NEAR (bounds.getCentreX(), 9.523, 0.02);
    EXPECT_NEAR (bounds.getCentreY(), 9.523, 0.02);
}

TEST (ControlsResources, FontsAreTheTrueTypeFilesOfTheirFaces)
{
    struct Case { const char* name; const char* data; int size; int expectedSize; };
    const Case cases[] = {
        { "Roboto-Bold", BinaryData::temp_binary_data_11, BinaryData::temp_binary_data_11Size, 306940 },
        { "OpenSans-ExtraBold", BinaryData::temp_binary_data_8, BinaryData::temp_binary_data_8Size, 222584 },
        { "Font-Bold", BinaryData::temp_binary_data_3, BinaryData::temp_binary_data_3Size, -1 },
        { "Font-Regular", BinaryData::temp_binary_data_4, BinaryData::temp_binary_data_4Size, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (startsWith (c.data, c.size, "\x00\x01\x00\x00", 4)); // TrueType outlines
        // -1 means the size is not fixed, so only the first two entries have their exact byte
        // length checked.
        if (c.expectedSize > 0)
        {
            EXPECT_EQ (c.size, c.expectedSize);
        }
    }
}
