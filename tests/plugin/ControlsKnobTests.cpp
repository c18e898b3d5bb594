/*
 * Tests the rotary knob widget RotarySliderWithValue and its inner CustomRotarySlider: a
 * 260-degree pointer sweep, the painted pointer, value label formatting and parsing, double-click
 * reset to a default, the veil over a disabled knob, child layout, linear travel and tooltip
 * sharing. makeKnob reproduces the editor's bounds so that layout-dependent checks see the same
 * geometry. Typed text is committed through the label's own editor, and because the resulting
 * value notification arrives asynchronously, those tests pump messages before checking the label.
 */
#include "ControlsTestSupport.h"

#include "editor/CustomRotarySlider.h"
#include "editor/RotarySliderWithValue.h"

#include <cmath>

using controls_test::coloursNear;
using controls_test::mouseEventAt;
using controls_test::paintToImage;
using controls_test::pumpMessagesUntil;

namespace
{
// Multiplying by this converts degrees to radians.
constexpr double degrees = 3.14159265358979323846 / 180.0;

const juce::Colour knobFill (0xff19193b);
const juce::Colour knobBlue (0xff6a6aff);

// A widget laid out as the editor does it (72 wide; 81 high for SMALL, 117 for LARGE).
std::unique_ptr<RotarySliderWithValue> makeKnob (SliderSize size)
{
    auto knob = std::make_unique<RotarySliderWithValue> ("%", size);
    // Width is always 72; only the height depends on the size.
    knob->setBounds (0, 0, 72, size == LARGE ? 117 : 81);
    return knob;
}

// Types text into the label as a user does: open the editor, type, commit.
void typeIntoLabel (juce::Label& label, const juce::String& text)
{
    // showEditor creates the label's TextEditor, and hideEditor (false) commits the typed text
    // rather than discarding it.
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText (text, false);
    label.hideEditor (false);
}
} // namespace

TEST (ControlsKnob, PointerTurnsThrough260Degrees)
{
    struct Case { double value; double expectedDegrees; };
    // The angle is linear from -130 at the minimum to +130 at the maximum: 25 gives -130 + 260 *
    // 0.25 = -65.
    const Case cases[] = { { 0.0, -130.0 }, { 50.0, 0.0 }, { 100.0, 130.0 }, { 25.0, -65.0 } };

    auto knob = makeKnob (LARGE);
    knob->setRange (0, 100, 0.1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        knob->slider.setValue (c.value, juce::sendNotificationSync);
        // getPointerAngle is compared in radians, with 0 pointing straight up.
        EXPECT_NEAR (knob->slider.getPointerAngle(), c.expectedDegrees * degrees, 1.0e-6);
    }
}

TEST (ControlsKnob, PaintedPointerPointsAtTheAngleOfTheValue)
{
    // The large knob is 72 pixels across; the pointer runs from about 12 to 33 pixels from the
    // centre, the rim lies beyond 34.
    auto knob = makeKnob (LARGE);
    knob->setRange (0, 100, 0.1);
    ASSERT_TRUE (knob->slider.hasKnobDrawing());

    // Maps an angle measured clockwise from straight up and a radius to a pixel around the centre
    // (36, 36); for example angle 0 at radius 24 gives (36, 12).
    auto pixelAt = [] (const juce::Image& image, double angleDegrees, double radius)
    {
        const double a = angleDegrees * degrees;
        return image.getPixelAt ((int) std::lround (36.0 + radius * std::sin (a)),
                                 (int) std::lround (36.0 - radius * std::cos (a)));
    };

    for (double value : { 0.0, 50.0, 100.0 })
    {
        SCOPED_TRACE (value);
        knob->slider.setValue (value, juce::sendNotificationSync);
        const auto image = paintToImage (knob->slider);
        // Same mapping as the previous test: 2.6 degrees per unit over 0..100.
        const double pointer = -130.0 + 2.6 * value;

        // Radius 24 lies inside the pointer's 12..33 span; 90 and 180 degrees away at the same
        // radius only the fill may show.
        EXPECT_TRUE (coloursNear (pixelAt (image, pointer, 24.0), knobBlue, 12));
        EXPECT_TRUE (coloursNear (pixelAt (image, pointer + 90.0, 24.0), knobFill, 12));
        EXPECT_TRUE (coloursNear (pixelAt (image, pointer + 180.0, 24.0), knobFill, 12));
        EXPECT_TRUE (coloursNear (image.getPixelAt (36, 36), knobFill, 12));
        // Pixel (1, 1) lies outside the disc and must be fully transparent.
        EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0); // outside the disc
    }
}

TEST (ControlsKnob, LabelDecimalsFollowTheInterval)
{
    // The inner slider gets a finer range afterwards (as a parameter attachment gives it), so the
    // label's own interval alone decides the decimals.
    struct Case { double interval; double value; const char* text; };
    const Case cases[] = {
        { 0.1, 45.0, "45.0 %" },
        { 0.1, 44.25, "44.3 %" },   // an exact half rounds up
        { 0.1, 99.96, "100.0 %" },
        { 0.1, 0.04, "0.0 %" },
        { 1.0, 44.5, "45 %" },
        { 10.0, 44.5, "45 %" },
        { 1.0, 44.49, "44 %" },
        { 0.01, 45.0, "45.00 %" },
        { 0.01, 7.125, "7.13 %" },
        { 0.01, 9.995, "9.99 %" },   // 9.995 is stored a little below the half
        { 0.001, 12.0, "12.000 %" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto knob = makeKnob (SMALL);
        // The widget's interval sets the decimals (0.1 gives one, 1 or 10 give none, 0.01 gives
        // two, 0.001 three); the inner slider is then made continuous so its own interval cannot
        // snap the value.
        knob->setRange (0, 100, c.interval);
        knob->slider.setRange (0, 100, 0.0);
        knob->slider.setValue (c.value, juce::sendNotificationSync);
        // For example 99.96 at one decimal becomes "100.0 %", and 0.04 becomes "0.0 %".
        EXPECT_EQ (knob->getValueLabel().getText(), juce::String (c.text));
    }
}

TEST (ControlsKnob, LabelLooksAsSet)
{
    auto knob = makeKnob (SMALL);
    auto& label = knob->getValueLabel();

    EXPECT_EQ (label.getName(), "ValueLabel");
    // Before any setRange the interval is 1, so no decimals are shown.
    EXPECT_EQ (label.getText(), "0 %"); // interval 1 until a range is given
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xff939393));
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (label.getFont().getTypefaceName(), "Open Sans");
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 19.0f);
    // A single click opens editing, and losing focus commits rather than discards.
    EXPECT_TRUE (label.isEditableOnSingleClick());
    EXPECT_FALSE (label.isEditableOnDoubleClick());
    EXPECT_FALSE (label.doesLossOfFocusDiscardChanges());
    EXPECT_EQ (knob->slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob->slider.getTextBoxPosition(), juce::Slider::NoTextBox);
}

TEST (ControlsKnob, TypedTextSetsTheValue)
{
    struct Case { const char* typed; double value; const char* shown; };
    // Parsing takes the leading number and ignores surrounding spaces and any unit text;
    // non-numeric text gives 0, values beyond the range clamp to 0 or 100, and 33.33 snaps to the
    // 0.1 interval as 33.3.
    const Case cases[] = {
        { "72", 72.0, "72.0 %" },
        { "72 %", 72.0, "72.0 %" },
        { " 72 ", 72.0, "72.0 %" },
        { "72%", 72.0, "72.0 %" },
        { "72 dB", 72.0, "72.0 %" },
        { "33.33", 33.3, "33.3 %" },
        { "abc", 0.0, "0.0 %" },
        { "150", 100.0, "100.0 %" },
        { "-20", 0.0, "0.0 %" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        auto knob = makeKnob (SMALL);
        knob->setRange (0, 100, 0.1);
        knob->slider.setValue (50.0, juce::sendNotificationSync);

        int changes = 0;
        // Replaces the handler with one that counts notifications and refreshes the label.
        knob->slider.onValueChange = [&] { ++changes; knob->updateValueLabel(); };

        typeIntoLabel (knob->getValueLabel(), c.typed);
        // The value itself is set synchronously when the text is committed.
        EXPECT_NEAR (knob->slider.getValue(), c.value, 1.0e-9);

        // The notification is asynchronous: the label is rewritten once it has run.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return changes > 0; }));
        // Exactly one notification for each commit.
        EXPECT_EQ (changes, 1);
        EXPECT_EQ (knob->getValueLabel().getText(), juce::String (c.shown));
    }
}

TEST (ControlsKnob, TypingTheCurrentValueLeavesTheTypedText)
{
    auto knob = makeKnob (SMALL);
    knob->setRange (0, 100, 0.1);
    knob->slider.setValue (72.0, juce::sendNotificationSync);

    // Typing the value already set changes nothing, so no notification runs and the label keeps
    // the raw "72" instead of "72.0 %".
    typeIntoLabel (knob->getValueLabel(), "72");
    controls_test::pumpPendingMessages();
    EXPECT_EQ (knob->getValueLabel().getText(), "72");
    EXPECT_DOUBLE_EQ (knob->slider.getValue(), 72.0);
}

TEST (ControlsKnob, DoubleClickRestoresTheDefaultOnlyWhenEnabled)
{
    auto knob = makeKnob (SMALL);
    knob->setRange (0, 100, 0.1);
    knob->setDefaultValue (50.0);

    int notifications = 0;
    knob->slider.onValueChange = [&] { ++notifications; knob->updateValueLabel(); };

    struct Target { const char* name; std::function<void()> doubleClick; };
    // Double-clicks on the inner knob at (18, 18), inside its 36 x 36 square, and on the widget at
    // (2, 45), outside that square, must both reset it.
    const Target targets[] = {
        { "knob", [&] { knob->slider.mouseDoubleClick (mouseEventAt (knob->slider, { 18, 18 }, 2)); } },
        { "widget", [&] { knob->mouseDoubleClick (mouseEventAt (*knob, { 2, 45 }, 2)); } },
    };

    for (const auto& t : targets)
    {
        SCOPED_TRACE (t.name);
        knob->setEnabled (true);
        knob->slider.setValue (12.3, juce::sendNotificationSync);
        // Cleared after the setup setValue so only the double-click's notifications are counted.
        notifications = 0;

        // Enabled: the default at once, listeners told before the call returns.
        t.doubleClick();
        EXPECT_DOUBLE_EQ (knob->slider.getValue(), 50.0);
        // The reset notifies exactly once and synchronously, and the label already shows the
        // default.
        EXPECT_EQ (notifications, 1);
        EXPECT_EQ (knob->getValueLabel().getText(), "50.0 %");

        // Disabled (here through the parent widget): nothing happens.
        knob->slider.setValue (12.3, juce::sendNotificationSync);
        notifications = 0;
        // Disabling the parent also makes the child slider report itself disabled in JUCE, so the
        // double-click on either target is ignored.
        knob->setEnabled (false);
        t.doubleClick();
        EXPECT_DOUBLE_EQ (knob->slider.getValue(), 12.3);
        EXPECT_EQ (notifications, 0);
    }
}

TEST (ControlsKnob, DisabledKnobIsVeiled)
{
    auto knob = makeKnob (SMALL);
    knob->setEnabled (false);
    // Paints only the inner slider, 36 x 36 for SMALL.
    const auto image = paintToImage (knob->slider);

    // The corners lie outside the disc: only the veil is there.
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 0), juce::Colour (0xbb000000), 2));
    EXPECT_TRUE (coloursNear (image.getPixelAt (35, 35), juce::Colour (0xbb000000), 2));
    // Over the disc the veil darkens the fill.
    const auto centre = image.getPixelAt (18, 18);
    // The centre stays opaque, but its blue component drops below that of knobFill.
    EXPECT_EQ (centre.getAlpha(), 255);
    EXPECT_LT (centre.getBlue(), knobFill.getBlue());

    knob->setEnabled (true);
    // Enabling again removes the veil, so the corner is transparent once more.
    EXPECT_EQ (paintToImage (knob->slider).getPixelAt (0, 0).getAlpha(), 0);
}

TEST (ControlsKnob, KnobKeepsItsSquareAndTheWidgetLaysOutItsChildren)
{
    struct Case { SliderSize size; int height; juce::Rectangle<int> slider; juce::Rectangle<int> label; };
    // SMALL centres a 36 square in the 72 width, (72 - 36) / 2 = 18; LARGE fills 72 x 72. The
    // 20-high label sits at the bottom, 81 - 20 = 61 and 117 - 20 = 97, relative to the widget
    // even though it is placed at (10, 20).
    const Case cases[] = {
        { SMALL, 81, { 18, 0, 36, 36 }, { 0, 61, 72, 20 } },
        { LARGE, 117, { 0, 0, 72, 72 }, { 0, 97, 72, 20 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        auto knob = std::make_unique<RotarySliderWithValue> ("%", c.size);
        knob->setBounds (10, 20, 72, c.height);
        EXPECT_EQ (knob->slider.getBounds(), c.slider);
        EXPECT_EQ (knob->getValueLabel().getBounds(), c.label);

        // Any other size given to the knob: it keeps the new position and takes back its square.
        const int side = c.slider.getWidth();
        // Both setBounds and setSize on the slider keep the new position but force width and
        // height back to the side.
        knob->slider.setBounds (5, 6, 50, 40);
        EXPECT_EQ (knob->slider.getBounds(), juce::Rectangle<int> (5, 6, side, side));
        knob->slider.setSize (100, 100);
        EXPECT_EQ (knob->slider.getBounds(), juce::Rectangle<int> (5, 6, side, side));
    }
}

TEST (ControlsKnob, TravelIsLinearInTheValue)
{
    CustomRotarySlider slider (SMALL);
    // Interval 0 makes the range continuous, so no snapping affects the round trip.
    slider.setRange (20.0, 120.0, 0.0);

    for (double p : { 0.0, 0.25, 0.5, 1.0 })
    {
        // No skew: proportion p maps to 20 + 100 p and back to p exactly.
        EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (p), 20.0 + 100.0 * p);
        EXPECT_DOUBLE_EQ (slider.valueToProportionOfLength (20.0 + 100.0 * p), p);
    }
}

TEST (ControlsKnob, TooltipGoesToTheWidgetAndTheKnob)
{
    auto knob = makeKnob (SMALL);
    // Setting the tooltip on the widget copies it to the slider but leaves the label's tooltip
    // empty.
    knob->setTooltip ("Threshold - Noise suppression threshold");
    EXPECT_EQ (knob->getTooltip(), "Threshold - Noise suppression threshold");
    EXPECT_EQ (knob->slider.getTooltip(), "Threshold - Noise suppression threshold");
    EXPECT_TRUE (knob->getValueLabel().getTooltip().isEmpty());
}
