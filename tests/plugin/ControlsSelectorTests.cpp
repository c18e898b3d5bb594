/*
 * Checks CustomComboBox and CustomLookAndFeel without a window: each object is built directly,
 * painted into an image, and sampled pixel by pixel with coloursNear tolerances. The selector
 * tests cover the box's default colours, the arrow triangle worked out from the box size, the
 * label's bounds and font, and the popup rows and frame drawn by the box's nested LookAndFeel. The
 * tooltip tests cover how getTooltipBounds places a tip around the mouse in each quarter of the
 * parent area and keeps it inside, how the tip is drawn, and how a TooltipWindow picks up a
 * default look-and-feel. The last test sets a global default and must clear it again before its
 * local look-and-feel is destroyed.
 */
#include "ControlsTestSupport.h"

#include "editor/CustomComboBox.h"
#include "editor/CustomLookAndFeel.h"

using controls_test::coloursNear;
using controls_test::paintToImage;

namespace
{
// The same value is expected from the constructor as the arrow colour, and the painted arrow
// pixels are compared against it.
const juce::Colour arrowColour (0xffd1d8df);

// Both helpers allow 8 per channel, two more than the default of coloursNear, so anti-aliased edge
// pixels still match.
bool isArrow (const juce::Image& image, int x, int y) { return coloursNear (image.getPixelAt (x, y), arrowColour, 8); }
bool isBlack (const juce::Image& image, int x, int y) { return coloursNear (image.getPixelAt (x, y), juce::Colours::black, 8); }
} // namespace

TEST (ControlsSelector, ConstructorSetsColoursJustificationAndItsOwnLookAndFeel)
{
    // A freshly built box carries no name and no items, so only the constructor's own settings are
    // checked.
    CustomComboBox box;
    EXPECT_TRUE (box.getName().isEmpty());
    EXPECT_EQ (box.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colour (0xff939393));
    EXPECT_EQ (box.findColour (juce::ComboBox::arrowColourId), arrowColour);
    EXPECT_EQ (box.findColour (juce::ComboBox::backgroundColourId), juce::Colours::black);
    // The dynamic_cast only succeeds when the box has installed an instance of its nested
    // LookAndFeel on itself, rather than inheriting the default one.
    EXPECT_NE (dynamic_cast<CustomComboBox::LookAndFeel*> (&box.getLookAndFeel()), nullptr);
}

TEST (ControlsSelector, ArrowOfTheEditorsBox)
{
    CustomComboBox box;
    box.addItem ("1 - Fast", 1);
    box.addItem ("2", 2);
    box.addItem ("3", 3);
    box.addItem ("4 - Best", 4);
    // At 90 x 20 the arrow sits in the 20 x 20 square at the right end (x 70 to 90), so its
    // 10-wide top edge is centred on x 80 and runs from 75 to 85.
    box.setSize (90, 20);

    // The triangle (75, 7), (85, 7), (80, 14).
    const auto arrow = CustomComboBox::arrowPath (90, 20);
    EXPECT_EQ (arrow.getBounds(), juce::Rectangle<float> (75.0f, 7.0f, 10.0f, 7.0f));
    // The triangle narrows toward its tip. At y 12, five sevenths of the way down, the half-width
    // is about 1.4, so x 76 lies outside while (80, 13.9) just above the tip lies inside.
    EXPECT_TRUE (arrow.contains (80.0f, 13.9f));
    EXPECT_FALSE (arrow.contains (76.0f, 12.0f));

    // paintToImage paints the box together with its children, so the checks also cover the label's
    // area. Sample points such as (2, 10) lie left of the label, which starts at x 15.
    const auto image = paintToImage (box);
    // Inside the triangle: the arrow colour; its top edge is 10 pixels wide, its tip at y = 14.
    for (auto p : { juce::Point<int> (80, 8), juce::Point<int> (76, 7), juce::Point<int> (83, 7), juce::Point<int> (80, 12) })
        EXPECT_TRUE (isArrow (image, p.x, p.y)) << p.toString();
    // Around it and everywhere else: black (the box paints no frame).
    for (auto p : { juce::Point<int> (80, 5), juce::Point<int> (74, 8), juce::Point<int> (86, 8), juce::Point<int> (80, 15),
                    juce::Point<int> (76, 12), juce::Point<int> (84, 12), juce::Point<int> (0, 0), juce::Point<int> (89, 19),
                    juce::Point<int> (2, 10) })
        EXPECT_TRUE (isBlack (image, p.x, p.y)) << p.toString();
}

TEST (ControlsSelector, ArrowAreaForOtherShapes)
{
    struct Case { int width, height; juce::Rectangle<float> bounds; };
    // In every case the arrow is 10 x 7. It is centred across the right-end square, whose side is
    // the smaller of width and height, and its top edge is at height / 2 - 3. For example, at 90 x
    // 40 the square runs from 50 to 90, so the left edge is 50 + 15 = 65 and the top is 20 - 3 =
    // 17.
    const Case cases[] = {
        { 20, 20, { 5.0f, 7.0f, 10.0f, 7.0f } },   // the whole box is the arrow square
        { 200, 20, { 185.0f, 7.0f, 10.0f, 7.0f } },
        { 90, 40, { 65.0f, 17.0f, 10.0f, 7.0f } }, // the right-end square is 40 x 40
        { 12, 30, { 1.0f, 12.0f, 10.0f, 7.0f } },  // narrower than high: the whole box
    };

    for (const auto& c : cases)
        EXPECT_EQ (CustomComboBox::arrowPath (c.width, c.height).getBounds(), c.bounds) << c.width << " x " << c.height;
}

TEST (ControlsSelector, TextLabelPositionAndFont)
{
    CustomComboBox box;
    box.addItem ("1 - Fast", 1);
    // Selecting item 1 without a notification puts its text into the label, so the label's text
    // can be checked without any listener running.
    box.setSelectedId (1, juce::dontSendNotification);
    box.setSize (90, 20);

    juce::Label* label = nullptr;
    // The label is found by scanning the box's children. If there were several labels, the last
    // one found would be used.
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;

    ASSERT_NE (label, nullptr);
    // The label spans x 15 to 75, ending where the arrow's bounds begin, and is inset by 1 pixel
    // at the top and bottom of the 20-pixel box.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (15, 1, 60, 18));
    EXPECT_EQ (label->getFont().getTypefaceName(), "Roboto");
    EXPECT_EQ (label->getFont().getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 16.0f);
    EXPECT_EQ (label->getText(), "1 - Fast");
}

TEST (ControlsSelector, DropDownRows)
{
    // The nested LookAndFeel is drawn directly, without a box or a menu, so each row can be
    // rendered on its own.
    CustomComboBox::LookAndFeel lf;
    const juce::Rectangle<int> row (0, 0, 120, 24);

    auto draw = [&] (bool highlighted, bool ticked, bool subMenu, bool separator = false)
    {
        juce::Image image (juce::Image::ARGB, 120, 24, true);
        juce::Graphics g (image);
        // Filling the background first means any pixel the row does not paint reads as 0xff181838.
        g.fillAll (juce::Colour (0xff181838));
        // The arguments are, in order: separator, active (always true here), highlighted, ticked,
        // sub-menu, text, an empty shortcut, no icon and no text colour.
        lf.drawPopupMenuItem (g, row, separator, true, highlighted, ticked, subMenu, "4 - Best", {}, nullptr, nullptr);
        return image;
    };

    // Highlighted: filled inside 4-pixel side margins; the dot stays white.
    auto highlighted = draw (true, true, false);
    // x 5 lies inside the 4-pixel margin, while x 2 and x 117 lie outside it (120 - 4 = 116), so
    // the fill is confirmed to stop at both margins.
    EXPECT_TRUE (coloursNear (highlighted.getPixelAt (5, 2), juce::Colour (0xff6666f5)));
    EXPECT_TRUE (coloursNear (highlighted.getPixelAt (2, 2), juce::Colour (0xff181838)));
    EXPECT_TRUE (coloursNear (highlighted.getPixelAt (117, 2), juce::Colour (0xff181838)));
    // Ticked: a white dot of diameter 16 centred at (116 - 24 + 4 + 8, 4 + 8) = (104, 12).
    EXPECT_TRUE (coloursNear (highlighted.getPixelAt (104, 12), juce::Colours::white));
    // (97, 12) and (104, 5) are both 7 pixels from the dot's centre at (104, 12), inside the
    // radius of 8.
    EXPECT_TRUE (coloursNear (highlighted.getPixelAt (97, 12), juce::Colours::white));
    EXPECT_TRUE (coloursNear (highlighted.getPixelAt (104, 5), juce::Colours::white));
    // (97, 5) is about 9.9 pixels diagonally from the centre, outside the dot. Because
    // EXPECT_FALSE is used, the wide tolerance of 40 makes the check stricter: even a faint,
    // anti-aliased white fails it.
    EXPECT_FALSE (coloursNear (highlighted.getPixelAt (97, 5), juce::Colours::white, 40));

    // Not highlighted: no fill; text white, drawn near the left.
    auto plain = draw (false, false, false);
    // Without a tick, the dot's centre shows the bare background, which also shows that no
    // highlight fill was drawn.
    EXPECT_TRUE (coloursNear (plain.getPixelAt (104, 12), juce::Colour (0xff181838)));
    bool whiteText = false;
    // The text only has to reach near-white somewhere in x 4 to 39. A tolerance of 30 accepts
    // anti-aliased glyph pixels.
    for (int x = 4; x < 40; ++x)
        for (int y = 0; y < 24; ++y)
            whiteText = whiteText || coloursNear (plain.getPixelAt (x, y), juce::Colours::white, 30);
    EXPECT_TRUE (whiteText);

    // Separator: one grey line of thickness 1 on y = 12 (it covers half of rows 11 and 12), no text.
    auto separator = draw (false, false, false, true);
    const juce::Colour menuBackground (0xff181838);
    // A 1-pixel line centred on y = 12 covers rows 11 and 12 by half each, so both rows show the
    // background and grey mixed 50/50.
    const auto mixed = menuBackground.interpolatedWith (juce::Colours::grey, 0.5f);
    EXPECT_TRUE (coloursNear (separator.getPixelAt (60, 11), mixed, 24));
    EXPECT_TRUE (coloursNear (separator.getPixelAt (60, 12), mixed, 24));
    // Rows well away from the line are sampled every 7 pixels across the whole width and must be
    // pure background, which shows that neither text nor any other line was drawn.
    for (int y : { 5, 9, 14, 20 })
        for (int x = 0; x < 120; x += 7)
            EXPECT_TRUE (coloursNear (separator.getPixelAt (x, y), menuBackground)) << x << ", " << y;

    // Sub-menu arrow: a white triangle in the right end square, left edge full height.
    auto sub = draw (false, false, true);
    // (97, 12) lies at mid height near the triangle's left edge, which spans the full height.
    // (110, 5) lies in an upper corner that the narrowing triangle leaves empty.
    EXPECT_TRUE (coloursNear (sub.getPixelAt (97, 12), juce::Colours::white, 30));
    EXPECT_TRUE (coloursNear (sub.getPixelAt (110, 5), juce::Colour (0xff181838), 30));
}

TEST (ControlsSelector, DropDownBackgroundHasAFrame)
{
    CustomComboBox::LookAndFeel lf;
    juce::Image image (juce::Image::ARGB, 50, 40, true);
    {
        // The Graphics object lives in its own block so that it is gone before the image's pixels
        // are read.
        juce::Graphics g (image);
        lf.drawPopupMenuBackground (g, 50, 40);
    }
    // The corner pixels take the frame colour and (1, 1) already shows the menu background, so the
    // frame is one pixel wide.
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 0), juce::Colour (0xffd1d8df)));
    EXPECT_TRUE (coloursNear (image.getPixelAt (49, 39), juce::Colour (0xffd1d8df)));
    EXPECT_TRUE (coloursNear (image.getPixelAt (1, 1), juce::Colour (0xff181838)));
    EXPECT_TRUE (coloursNear (image.getPixelAt (25, 20), juce::Colour (0xff181838)));
}

TEST (ControlsTooltip, PlacementInEachQuarterOfTheEditor)
{
    CustomLookAndFeel lf;
    const juce::Rectangle<int> editor (0, 0, 464, 464);
    const juce::String tip ("Ratio - Noise suppression ratio");

    const auto size = CustomLookAndFeel::measureTipText (tip);
    ASSERT_GT (size.x, 100.0f);
    ASSERT_GT (size.y, 10.0f);
    // These are the sizes getTooltipBounds is expected to produce: the measured text plus padding,
    // truncated, plus 10. For example, 180.4 x 14.2 gives w = (int) 194.4 + 10 = 204 and h = (int)
    // 24.2 + 10 = 34.
    const int w = (int) (size.x + 14.0f) + 10;
    const int h = (int) (size.y + 10.0f) + 10;

    struct Case { juce::Point<int> mouse; juce::Point<int> topLeft; };
    // A tip opening to the right starts 24 pixels right of the mouse, and one opening downward
    // starts 6 pixels below it. Tips opening left or upward end 12 or 6 pixels short of the mouse.
    const Case cases[] = {
        { { 100, 100 }, { 124, 106 } },                       // upper left: right of and below
        { { 400, 100 }, { 400 - (w + 12), 106 } },            // upper right: left of, below
        { { 100, 400 }, { 124, 400 - (h + 6) } },             // lower left: right of, above
        { { 400, 400 }, { 400 - (w + 12), 400 - (h + 6) } },  // lower right: left of, above
    };

    for (const auto& c : cases)
        EXPECT_EQ (lf.getTooltipBounds (tip, c.mouse, editor), juce::Rectangle<int> (c.topLeft.x, c.topLeft.y, w, h))
            << c.mouse.toString();
}

TEST (ControlsTooltip, TheCentreCountsAsTheUpperLeftQuarter)
{
    CustomLookAndFeel lf;
    const juce::Rectangle<int> editor (0, 0, 464, 464);
    const juce::String tip ("Help - Display Help");
    // 232 is exactly half of 464. A mouse on the centre line is treated as upper-left, so the tip
    // starts at (232 + 24, 232 + 6) = (256, 238).
    const auto r = lf.getTooltipBounds (tip, { 232, 232 }, editor);
    // The tip has to fit right of x 256, so that keeping it inside the editor cannot shift the
    // position being checked.
    ASSERT_LT (r.getWidth(), 464 - 256);

    EXPECT_EQ (r.getPosition(), juce::Point<int> (256, 238));
    // Moving just one pixel past the centre on both axes switches to the lower-right placement.
    const auto past = lf.getTooltipBounds (tip, { 233, 233 }, editor);
    EXPECT_EQ (past.getPosition(), juce::Point<int> (233 - (r.getWidth() + 12), 233 - (r.getHeight() + 6)));
}

TEST (ControlsTooltip, KeptInsideTheEditor)
{
    CustomLookAndFeel lf;
    const juce::Rectangle<int> editor (0, 0, 464, 464);

    // Wider than the editor: cut to its width, at its left edge.
    const auto wide = juce::String::repeatedString ("Residual Noise ", 8);
    // Eight repeats are guaranteed to measure wider than the editor, so the width is clamped in
    // every quarter.
    ASSERT_GT (CustomLookAndFeel::measureTipText (wide).x, 464.0f);
    for (auto mouse : { juce::Point<int> (100, 100), juce::Point<int> (400, 100), juce::Point<int> (450, 450) })
    {
        const auto r = lf.getTooltipBounds (wide, mouse, editor);
        EXPECT_EQ (r.getX(), 0) << mouse.toString();
        EXPECT_EQ (r.getWidth(), 464) << mouse.toString();
        EXPECT_GE (r.getY(), 0);
        EXPECT_LE (r.getBottom(), 464);
    }

    // Near an edge: pushed back inside.
    const juce::String tip ("Help - Display Help");
    const auto nearRight = lf.getTooltipBounds (tip, { 232, 10 }, editor); // upper left, opens to the right
    // With the mouse near the top, the tip opens downward from y 16, and x stays at 232 + 24 = 256
    // because the tip fits.
    EXPECT_EQ (nearRight.getX(), 256);
    const auto nearBottom = lf.getTooltipBounds (tip, { 100, 463 }, editor);
    // Near the bottom edge the tip opens upward from the mouse, rather than being clamped below
    // it.
    EXPECT_EQ (nearBottom.getY(), 463 - (nearBottom.getHeight() + 6));
    const auto offset = lf.getTooltipBounds (tip, { 20, 20 }, editor.translated (300, 0)); // parent not at the origin
    // The parent area starts at x 300, so a mouse at x 20 places the tip at the area's left edge
    // instead of at x 44.
    EXPECT_EQ (offset.getX(), 300);

    // Empty text measures 0 x 0.
    EXPECT_EQ (lf.getTooltipBounds ({}, { 10, 10 }, editor), juce::Rectangle<int> (34, 16, 24, 20));
}

TEST (ControlsTooltip, Drawing)
{
    CustomLookAndFeel lf;
    juce::Image image (juce::Image::ARGB, 200, 30, true);
    {
        juce::Graphics g (image);
        // Drawing happens in a nested scope so the Graphics object is destroyed before the pixels
        // are sampled.
        lf.drawTooltip (g, "Quality - Processing quality", 200, 30);
    }
    // (0, 0), (1, 15) and (199, 29) take the border colour while (2, 2) is interior, so the border
    // is two pixels wide on the edges sampled.
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 0), juce::Colour (0xff565667)));
    EXPECT_TRUE (coloursNear (image.getPixelAt (1, 15), juce::Colour (0xff565667)));
    EXPECT_TRUE (coloursNear (image.getPixelAt (2, 2), juce::Colour (0xff19193b)));
    EXPECT_TRUE (coloursNear (image.getPixelAt (199, 29), juce::Colour (0xff565667)));

    int textPixels = 0;
    // More than 20 pixels close to 0xffd1d8df anywhere in the image counts as drawn text. A
    // tolerance of 30 admits anti-aliased glyph edges.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x)
            if (coloursNear (image.getPixelAt (x, y), juce::Colour (0xffd1d8df), 30))
                ++textPixels;
    EXPECT_GT (textPixels, 20);
}

TEST (ControlsTooltip, ATooltipWindowUsesTheDefaultLookAndFeel)
{
    CustomLookAndFeel lf;
    // The default has to be set before the TooltipWindow is constructed, so that the window picks
    // it up.
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);
    {
        juce::Component parent;
        parent.setSize (464, 464);
        // displayTip is called directly below, so the 500 ms delay never comes into play.
        juce::TooltipWindow tooltips (&parent, 500);
        EXPECT_EQ (&tooltips.getLookAndFeel(), &lf);
        tooltips.displayTip ({ 400, 400 }, "Soft Denoise - Automatically remove residual noise");
        const auto bounds = tooltips.getBounds();
        // (400, 400) lies in the lower-right quarter of the 464 x 464 parent, so the tip must end
        // left of and above the mouse.
        EXPECT_LT (bounds.getRight(), 400);
        EXPECT_LT (bounds.getBottom(), 400);
        tooltips.hideTip();
    }
    // lf is destroyed when the test ends. Clearing the default first keeps later tests from being
    // handed a destroyed look-and-feel.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
