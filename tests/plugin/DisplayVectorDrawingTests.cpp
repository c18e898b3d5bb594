// The vector-drawing layer drawn into software images, the OpenGL component's rules (version
// string, drawing flags, viewport, display scale) and its default test picture.

#include "DisplayTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace display_test;

//==============================================================================
TEST (DisplayVectorDrawing, ContextKeepsItsFlagsAndRegistersFonts)
{
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    for (int flags : { 0, (int) NVG_ANTIALIAS, (int) NVG_STENCIL_STROKES, NVG_ANTIALIAS | NVG_STENCIL_STROKES })
    {
        auto* ctx = nvgCreateImage (image, flags);
        ASSERT_NE (ctx, nullptr);
        EXPECT_EQ (nvgContextFlags (ctx), flags);
        nvgDeleteInternal (ctx);
    }

    // The canvas registers the display font on a fresh context before anything else, so the first
    // font id must be 0.
    SoftwareCanvas canvas (8, 8);
    EXPECT_EQ (canvas.fontId, 0);
    EXPECT_EQ (BinaryData::temp_binary_data_11Size, 306940);

    // Sixty-four zero bytes are not a font, and a zero length is refused even with a valid buffer;
    // both calls must fail with -1, the same value SoftwareCanvas::fontId starts at.
    unsigned char notAFont[64] = {};
    EXPECT_EQ (nvgCreateFontMem (canvas.ctx, "junk", notAFont, (int) sizeof (notAFont), 0), -1);
    EXPECT_EQ (nvgCreateFontMem (canvas.ctx, "empty", notAFont, 0, 0), -1);

    // A default-declared NVGparams and a null pointer must both be refused with nullptr instead of
    // yielding a context.
    NVGparams incomplete;
    EXPECT_EQ (nvgCreateInternal (&incomplete), nullptr);
    EXPECT_EQ (nvgCreateInternal (nullptr), nullptr);
}

TEST (DisplayVectorDrawing, FontDataIsCopiedAndMayBeHandedOver)
{
    // Preloading accepts the embedded font bytes, while 32 bytes holding only 1, 2, 3 and zeros,
    // or a null pointer with a non-zero length, must return false.
    EXPECT_TRUE (nvgPreloadFontMem (reinterpret_cast<const unsigned char*> (BinaryData::temp_binary_data_11),
                                    BinaryData::temp_binary_data_11Size));
    const unsigned char junk[32] = { 1, 2, 3 };
    EXPECT_FALSE (nvgPreloadFontMem (junk, (int) sizeof (junk)));
    EXPECT_FALSE (nvgPreloadFontMem (nullptr, 10));

    // A malloc'ed copy handed over with freeData: the layer releases it and keeps its own copy.
    const auto size = (size_t) BinaryData::temp_binary_data_11Size;
    // The test never frees copy itself; once nvgCreateFontMem is called with freeData set to 1,
    // the buffer belongs to the layer.
    auto* copy = static_cast<unsigned char*> (std::malloc (size));
    ASSERT_NE (copy, nullptr);
    std::memcpy (copy, BinaryData::temp_binary_data_11, size);

    juce::Image image (juce::Image::ARGB, 100, 40, true);
    auto* ctx = nvgCreateImage (image, 0);
    // Id 0 is expected because this context was made with nvgCreateImage directly and holds no
    // other font.
    EXPECT_EQ (nvgCreateFontMem (ctx, "handed-over", copy, (int) size, 1), 0);
    nvgBeginFrame (ctx, 100.0f, 40.0f, 1.0f);
    nvgFontFace (ctx, "handed-over");
    nvgFontSize (ctx, 20.0f);
    nvgFillColor (ctx, nvgRGBAf (1.0f, 1.0f, 1.0f, 1.0f));
    nvgText (ctx, 5.0f, 30.0f, "Hi", nullptr);
    nvgEndFrame (ctx);
    nvgDeleteInternal (ctx);
    // Any bright pixel proves the handed-over face still drew text after the buffer passed to the
    // layer.
    EXPECT_FALSE (inkBounds (image, image.getBounds(), isBright).isEmpty());
}

TEST (DisplayVectorDrawing, RectangleFillsAtTheDevicePixelRatio)
{
    struct Case { float ratio; int imageW, imageH; };
    // The frame is always 100x60 logical units, and the image is that size times the ratio. At
    // ratio 2, the rectangle (10, 20, 30, 10) must cover pixels (20, 40, 60, 20), and the centre
    // sample moves from (25, 25) to (50, 50).
    for (auto c : { Case { 1.0f, 100, 60 }, Case { 2.0f, 200, 120 } })
    {
        SCOPED_TRACE (c.ratio);
        SoftwareCanvas canvas (c.imageW, c.imageH);
        nvgBeginFrame (canvas.ctx, 100.0f, 60.0f, c.ratio);
        nvgBeginPath (canvas.ctx);
        nvgRect (canvas.ctx, 10.0f, 20.0f, 30.0f, 10.0f);
        nvgFillColor (canvas.ctx, nvgRGBAf (1.0f, 0.0f, 0.0f, 1.0f));
        nvgFill (canvas.ctx);
        nvgEndFrame (canvas.ctx);

        const auto r = c.ratio;
        // Counting any red above zero catches even faint edge blending. Exact bounds therefore
        // show that a rectangle on whole-pixel edges leaves no anti-aliased fringe, and the centre
        // check shows its inside is opaque red.
        const auto bounds = inkBounds (canvas.image, canvas.image.getBounds(),
                                       [] (juce::Colour p) { return p.getRed() > 0; });
        EXPECT_EQ (bounds, juce::Rectangle<int> ((int) (10 * r), (int) (20 * r), (int) (30 * r), (int) (10 * r)));
        EXPECT_EQ (pixel (canvas.image, (int) (25 * r), (int) (25 * r)), juce::Colour (0xffff0000));
    }
}

TEST (DisplayVectorDrawing, PathsNeedAStartAndSkipNonFiniteVertices)
{
    SoftwareCanvas canvas (60, 40);
    auto* ctx = canvas.ctx;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    nvgBeginFrame (ctx, 60.0f, 40.0f, 1.0f);
    nvgStrokeColor (ctx, nvgRGBAf (1.0f, 1.0f, 1.0f, 1.0f));
    nvgStrokeWidth (ctx, 2.0f);

    // Segments without a start are left out.
    nvgBeginPath (ctx);
    // These line-tos come before any move-to, so the stroke must leave the image black.
    nvgLineTo (ctx, 5.0f, 5.0f);
    nvgLineTo (ctx, 55.0f, 5.0f);
    nvgStroke (ctx);

    // A move to a non-finite point leaves the segments after it without a start as well.
    nvgBeginPath (ctx);
    nvgMoveTo (ctx, nan, 15.0f);
    nvgLineTo (ctx, 55.0f, 15.0f);
    nvgStroke (ctx);
    // Checked before the third path is drawn: both earlier paths must have drawn nothing.
    EXPECT_TRUE (inkBounds (canvas.image, canvas.image.getBounds(), isBright).isEmpty());

    // A non-finite vertex inside a line is skipped: the line goes on from the last good point.
    nvgBeginPath (ctx);
    // Only (5, 30) and (55, 30) survive, giving a 2-wide horizontal stroke over rows 29 and 30 and
    // columns 5 to 54. That is the expected (5, 29, 50, 2).
    nvgMoveTo (ctx, 5.0f, 30.0f);
    nvgLineTo (ctx, 20.0f, inf);
    nvgLineTo (ctx, 30.0f, nan);
    nvgLineTo (ctx, 55.0f, 30.0f);
    nvgStroke (ctx);
    nvgEndFrame (ctx);

    EXPECT_EQ (inkBounds (canvas.image, canvas.image.getBounds(), isBright),
               juce::Rectangle<int> (5, 29, 50, 2));
}

TEST (DisplayVectorDrawing, StrokesHaveButtEndsTheirWidthAndBevelJoins)
{
    SoftwareCanvas canvas (80, 80);
    auto* ctx = canvas.ctx;
    nvgBeginFrame (ctx, 80.0f, 80.0f, 1.0f);
    nvgStrokeColor (ctx, nvgRGBAf (0.0f, 1.0f, 0.0f, 1.0f));

    // A 4-pixel line from x 10 to 30 at y 10: rows 8..11, columns 10..29.
    nvgStrokeWidth (ctx, 4.0f);
    nvgBeginPath (ctx);
    nvgMoveTo (ctx, 10.0f, 10.0f);
    nvgLineTo (ctx, 30.0f, 10.0f);
    nvgStroke (ctx);
    // Requiring green above 250 ignores blended edge pixels. Columns 10 to 29 with nothing beyond
    // x 30 show butt ends, and rows 8 to 11 show the full 4-pixel width.
    EXPECT_EQ (inkBounds (canvas.image, { 0, 0, 80, 20 }, [] (juce::Colour p) { return p.getGreen() > 250; }),
               juce::Rectangle<int> (10, 8, 20, 4));

    // Zero and negative widths draw nothing.
    for (float width : { 0.0f, -3.0f })
    {
        // Both widths are stroked in the same frame. The later check looks only at rows 20 to 39
        // and counts any green at all, so even faint ink would fail.
        nvgStrokeWidth (ctx, width);
        nvgBeginPath (ctx);
        nvgMoveTo (ctx, 10.0f, 30.0f);
        nvgLineTo (ctx, 70.0f, 30.0f);
        nvgStroke (ctx);
    }
    EXPECT_TRUE (inkBounds (canvas.image, { 0, 20, 80, 20 }, [] (juce::Colour p) { return p.getGreen() > 0; }).isEmpty());

    // A right angle: a mitered corner reaches the outer corner point, a bevelled one cuts it off.
    auto corner = [&] (int join)
    {
        // Strokes reach the image before nvgEndFrame, which the pixel reads inside this frame rely
        // on. Clearing first keeps an earlier call's corner from being measured.
        canvas.clear();
        nvgStrokeWidth (ctx, 10.0f);
        nvgLineJoin (ctx, join);
        nvgBeginPath (ctx);
        nvgMoveTo (ctx, 20.0f, 70.0f);
        nvgLineTo (ctx, 20.0f, 40.0f);
        nvgLineTo (ctx, 60.0f, 40.0f);
        nvgStroke (ctx);
        // At width 10, the outer edges lie at x 15 and y 35, so a miter fills up to (15, 35). A
        // bevel cuts along the line from (15, 40) to (20, 35), where x + y = 55. The sample (16,
        // 36) sums to 52, so it lies outside the bevel.
        return pixel (canvas.image, 16, 36).getGreen(); // next to the outer corner (15, 35)
    };
    EXPECT_GT (corner (NVG_JOIN_MITER), 250);
    EXPECT_LT (corner (NVG_JOIN_BEVEL), 10);
    nvgEndFrame (ctx);
}

TEST (DisplayVectorDrawing, SaveAndRestoreKeepPaintSettingsButNotThePath)
{
    SoftwareCanvas canvas (40, 20);
    auto* ctx = canvas.ctx;
    nvgBeginFrame (ctx, 40.0f, 20.0f, 1.0f);
    nvgFillColor (ctx, nvgRGBAf (0.0f, 0.0f, 1.0f, 1.0f));
    // The blue fill is saved here, and the red fill and the rectangle are set only inside the
    // saved state.
    nvgSave (ctx);
    nvgFillColor (ctx, nvgRGBAf (1.0f, 0.0f, 0.0f, 1.0f));
    nvgBeginPath (ctx);
    nvgRect (ctx, 0.0f, 0.0f, 10.0f, 10.0f);
    nvgRestore (ctx);
    nvgFill (ctx); // the path survives the restore; the colour is the saved blue
    // The extra restore has no matching save, yet the second rectangle must still come out blue.
    nvgRestore (ctx); // one restore too many changes nothing
    nvgBeginPath (ctx);
    nvgRect (ctx, 20.0f, 0.0f, 10.0f, 10.0f);
    nvgFill (ctx);
    nvgEndFrame (ctx);

    EXPECT_EQ (pixel (canvas.image, 5, 5), juce::Colour (0xff0000ff));
    EXPECT_EQ (pixel (canvas.image, 25, 5), juce::Colour (0xff0000ff));
    // The gap between the two rectangles must stay black, so neither fill spread into it.
    EXPECT_EQ (pixel (canvas.image, 15, 5), juce::Colour (0xff000000));
}

TEST (DisplayVectorDrawing, NothingIsDrawnOutsideAFrame)
{
    SoftwareCanvas canvas (40, 20);
    auto* ctx = canvas.ctx;
    // No nvgBeginFrame was called, so fill, stroke and text must all leave the image black.
    nvgBeginPath (ctx);
    nvgRect (ctx, 0.0f, 0.0f, 40.0f, 20.0f);
    nvgFillColor (ctx, nvgRGBAf (1.0f, 1.0f, 1.0f, 1.0f));
    nvgFill (ctx);
    nvgStroke (ctx);
    nvgFontFace (ctx, "Roboto-Bold");
    nvgText (ctx, 0.0f, 15.0f, "x", nullptr);
    EXPECT_TRUE (inkBounds (canvas.image, canvas.image.getBounds(), isBright).isEmpty());
}

TEST (DisplayVectorDrawing, TextIsPlacedByItsAlignment)
{
    const float size = 24.0f;
    const auto font = displayFont (size);
    // Expected positions come from JUCE's layout of the same font. Centre alignment, for example,
    // expects the left edge at 100 − width × 0.5.
    const float width = font.getStringWidthFloat ("HEH");
    const float x = 100.0f, y = 40.0f;

    // Vertical cases turn the anchor into the baseline. For bottom the baseline sits at y −
    // descent, for top at y + ascent, and for middle at y + (ascent − descent) / 2.
    struct Case { int align; float expectedLeft; float expectedBaseline; };
    const Case cases[] = {
        { NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE, x, y },
        { NVG_ALIGN_CENTER | NVG_ALIGN_BASELINE, x - width * 0.5f, y },
        { NVG_ALIGN_RIGHT | NVG_ALIGN_BASELINE, x - width, y },
        { NVG_ALIGN_LEFT | NVG_ALIGN_BOTTOM, x, y - font.getDescent() },
        { NVG_ALIGN_LEFT | NVG_ALIGN_TOP, x, y + font.getAscent() },
        { NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, x, y + (font.getAscent() - font.getDescent()) * 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.align);
        SoftwareCanvas canvas (200, 100);
        auto* ctx = canvas.ctx;
        nvgBeginFrame (ctx, 200.0f, 100.0f, 1.0f);
        nvgFontSize (ctx, size);
        nvgFontFace (ctx, "Roboto-Bold");
        nvgFontBlur (ctx, 0.0f);
        nvgTextAlign (ctx, c.align);
        nvgFillColor (ctx, nvgRGBAf (1.0f, 1.0f, 1.0f, 1.0f));
        // nvgText returns the x where following text would start. Its 0.01 tolerance against left
        // + width requires the layer's advances to match JUCE's.
        const float next = nvgText (ctx, x, y, "HEH", nullptr);
        nvgEndFrame (ctx);

        EXPECT_NEAR (next, c.expectedLeft + width, 0.01f);

        // "H" and "E" stand on the baseline with their stems near the advance's ends.
        const auto ink = inkBounds (canvas.image, canvas.image.getBounds(), isBright);
        ASSERT_FALSE (ink.isEmpty());
        // Ink bottom must sit within one pixel of the baseline. The horizontal edges get 3 pixels,
        // because glyph ink does not reach the exact ends of the advance.
        EXPECT_NEAR ((float) ink.getBottom(), c.expectedBaseline, 1.0f);
        EXPECT_NEAR ((float) ink.getX(), c.expectedLeft, 3.0f);
        EXPECT_NEAR ((float) ink.getRight(), c.expectedLeft + width, 3.0f);
        // The ink height must be 0.75 × ascent, give or take 0.2 × ascent.
        EXPECT_NEAR ((float) ink.getHeight(), font.getAscent() * 0.75f, font.getAscent() * 0.2f); // cap height
    }
}

TEST (DisplayVectorDrawing, TextNeedsARegisteredFaceAndAPositiveSize)
{
    SoftwareCanvas canvas (100, 40);
    auto* ctx = canvas.ctx;
    nvgBeginFrame (ctx, 100.0f, 40.0f, 1.0f);
    nvgFillColor (ctx, nvgRGBAf (1.0f, 1.0f, 1.0f, 1.0f));
    nvgFontSize (ctx, 20.0f);

    nvgFontFace (ctx, "roboto-bold"); // names are case-sensitive
    // A face name that is not registered draws nothing, and nvgText returns the starting x of 10
    // unchanged.
    EXPECT_EQ (nvgText (ctx, 10.0f, 30.0f, "Hello", nullptr), 10.0f);
    nvgFontFace (ctx, "Roboto-Bold");
    nvgFontSize (ctx, 0.0f);
    // A zero size, and on the next call an empty string, also return x unchanged. The check after
    // them proves all three calls left no ink.
    EXPECT_EQ (nvgText (ctx, 10.0f, 30.0f, "Hello", nullptr), 10.0f);
    nvgFontSize (ctx, 20.0f);
    EXPECT_EQ (nvgText (ctx, 10.0f, 30.0f, "", nullptr), 10.0f);
    EXPECT_TRUE (inkBounds (canvas.image, canvas.image.getBounds(), isBright).isEmpty());

    // The end pointer limits the text.
    const char* text = "HH--";
    // The end pointer stops after two characters, so only "HH" is drawn. Its advance must match
    // JUCE's width of "HH".
    const float twoH = nvgText (ctx, 10.0f, 30.0f, text, text + 2) - 10.0f;
    nvgEndFrame (ctx);
    EXPECT_NEAR (twoH, displayFont (20.0f).getStringWidthFloat ("HH"), 0.01f);
    EXPECT_FALSE (inkBounds (canvas.image, canvas.image.getBounds(), isBright).isEmpty());
}

//==============================================================================
TEST (DisplayGLRules, VersionStringDecidesWhetherOpenGLIsUsable)
{
    // Only a null pointer makes parsing fail. Any other string counts as parsed, and one with no
    // leading digits gives 0.0. Every row expects 0, 0 or the parsed numbers, never the -1 start
    // values, so both outputs are written in every case. Usable rows all have major 2 or more.
    struct Case { const char* version; bool parsed; int major, minor; bool usable; };
    const Case cases[] = {
        { "2.1 Mesa 22.3.6", true, 2, 1, true },
        { "4.5 (Compatibility Profile) Mesa 22.3.6", true, 4, 5, true },
        { "2.0", true, 2, 0, true },
        { "1.5 Microsoft", true, 1, 5, false },
        { "1.1.0", true, 1, 1, false },
        { "OpenGL ES 3.0", true, 0, 0, false },
        { "", true, 0, 0, false },
        { nullptr, false, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        // A null version cannot be passed to SCOPED_TRACE, so it is labelled "(none)".
        SCOPED_TRACE (c.version != nullptr ? c.version : "(none)");
        int major = -1, minor = -1;
        EXPECT_EQ (OpenGLNanoVGComponent::parseGLVersion (c.version, major, minor), c.parsed);
        EXPECT_EQ (major, c.major);
        EXPECT_EQ (minor, c.minor);
        EXPECT_EQ (OpenGLNanoVGComponent::isGLVersionUsable (c.version), c.usable);
    }
}

TEST (DisplayGLRules, EdgeAntiAliasingOnlyWithoutMultisampling)
{
    // Sample counts up to 3 keep edge anti-aliasing; 4, 8 and 16 drop it and keep only stencil
    // strokes.
    for (int samples : { 0, 1, 2, 3 })
        EXPECT_EQ (OpenGLNanoVGComponent::drawingFlagsForSamples (samples), NVG_STENCIL_STROKES | NVG_ANTIALIAS) << samples;
    for (int samples : { 4, 8, 16 })
        EXPECT_EQ (OpenGLNanoVGComponent::drawingFlagsForSamples (samples), NVG_STENCIL_STROKES) << samples;
}

TEST (DisplayGLRules, ViewportFollowsTheDisplayScale)
{
    // The viewport is always anchored at 0, 0 with each side multiplied by the scale and
    // truncated. For example, 101 × 1.5 = 151.5 gives 151, and 33 × 1.5 = 49.5 gives 49.
    EXPECT_EQ (OpenGLNanoVGComponent::viewportFor (464, 198, 2.0f), juce::Rectangle<int> (0, 0, 928, 396));
    EXPECT_EQ (OpenGLNanoVGComponent::viewportFor (464, 198, 1.0f), juce::Rectangle<int> (0, 0, 464, 198));
    EXPECT_EQ (OpenGLNanoVGComponent::viewportFor (464, 198, 1.25f), juce::Rectangle<int> (0, 0, 580, 247)); // 247.5 truncated
    EXPECT_EQ (OpenGLNanoVGComponent::viewportFor (101, 33, 1.5f), juce::Rectangle<int> (0, 0, 151, 49));
}

TEST (DisplayGLRules, ScaleComesFromTheDisplayHoldingMostOfTheComponent)
{
    // The displays sit side by side: scale 1 covers x 0 to 999, and scale 2 covers x 1000 to 1999.
    juce::Displays::Display left {}, right {};
    left.totalArea = { 0, 0, 1000, 800 };
    left.scale = 1.0;
    right.totalArea = { 1000, 0, 1000, 800 };
    right.scale = 2.0;
    juce::Array<juce::Displays::Display> displays { left, right };

    // The first two bounds lie wholly on one display each, and the last row shows that an empty
    // display list gives 1.0.
    EXPECT_EQ (OpenGLNanoVGComponent::displayScaleFor ({ 100, 100, 464, 198 }, displays), 1.0f);
    EXPECT_EQ (OpenGLNanoVGComponent::displayScaleFor ({ 1100, 100, 464, 198 }, displays), 2.0f);
    EXPECT_EQ (OpenGLNanoVGComponent::displayScaleFor ({ 700, 100, 464, 198 }, displays), 1.0f); // 300 | 164 columns
    EXPECT_EQ (OpenGLNanoVGComponent::displayScaleFor ({ 800, 100, 464, 198 }, displays), 2.0f); // 200 | 264 columns
    EXPECT_EQ (OpenGLNanoVGComponent::displayScaleFor ({ 768, 100, 464, 198 }, displays), 2.0f); // 232 | 232: the later one
    EXPECT_EQ (OpenGLNanoVGComponent::displayScaleFor ({ 100, 100, 464, 198 }, {}), 1.0f);
}

//==============================================================================
TEST (DisplayGLComponent, DefaultPictureIsARedRectangleWithWhiteText)
{
    OpenGLNanoVGComponent component;
    // isGLOk must already hold before any rendering.
    EXPECT_TRUE (component.isGLOk());
    EXPECT_EQ (component.getNVGContext(), nullptr); // nothing exists until rendering starts

    SoftwareCanvas canvas (300, 200);
    component.setSize (300, 200);
    // drawFrameWith renders the component's picture into the canvas context at 300x200 logical
    // size and ratio 1.
    component.drawFrameWith (canvas.ctx, 300.0f, 200.0f, 1.0f);
    savePictureIfAsked (canvas.image, "default-picture");

    EXPECT_EQ (component.getNVGContext(), nullptr); // the running context is back in place

    const auto red = inkBounds (canvas.image, canvas.image.getBounds(),
                                [] (juce::Colour p) { return p.getRed() > 250 && p.getGreen() < 5; });
    // The predicate excludes white text, whose green is high. The red area must be exactly
    // 200x100, leaving 50-pixel margins in the 300x200 frame.
    EXPECT_EQ (red, juce::Rectangle<int> (50, 50, 200, 100));
    EXPECT_EQ (pixel (canvas.image, 60, 60), juce::Colour (0xffff0000));
    EXPECT_EQ (pixel (canvas.image, 40, 40), juce::Colour (0xff000000));

    // The 24-pixel text "NanoVG (GL2)" is centred on (150, 100).
    const auto text = inkBounds (canvas.image, canvas.image.getBounds(), isBright);
    ASSERT_FALSE (text.isEmpty());
    // The ink width is compared with JUCE's width of the same 24-pixel string within 4 pixels, and
    // rows 80 to 120 bound the text around the centre line at y 100.
    const auto expectedWidth = displayFont (24.0f).getStringWidthFloat ("NanoVG (GL2)");
    EXPECT_NEAR (text.toFloat().getCentreX(), 150.0f, 2.0f);
    EXPECT_NEAR ((float) text.getWidth(), expectedWidth, 4.0f);
    EXPECT_GT (text.getY(), 80);
    EXPECT_LT (text.getBottom(), 120);
}
