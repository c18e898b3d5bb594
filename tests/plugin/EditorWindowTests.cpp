// The editor window without a display: construction, controls and their bindings, layout, the
// fixed size, painting and the look-and-feel it installs.

#include "EditorTestSupport.h"

using editor_test::EditorFixture;
using A = EditorTestAccess;

namespace
{
juce::Image paintEditor (juce::Component& c)
{
    // The final true clears the image to transparent, so any pixel that painting leaves alone
    // reads as zero alpha; paintEntireComponent goes through software painting only, so the
    // spectrum's OpenGL drawing cannot appear here, and the editor's own paint runs, which the
    // soft-denoise check below relies on.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// One row of the expected layout: a name for failure messages, an accessor that reaches the child
// through EditorTestAccess, and the bounds the child must have relative to the editor.
struct ChildBounds
{
    const char* name;
    std::function<juce::Component& (QXDenoiserAudioProcessorEditor&)> child;
    juce::Rectangle<int> bounds;
};

// Built once on first call and shared by expectLayout and the overlap check, so both judge the
// same eleven rows; the tooltip window has no row.
const std::vector<ChildBounds>& layoutTable()
{
    static const std::vector<ChildBounds> table {
        { "ratioKnob", [] (auto& e) -> juce::Component& { return A::ratioKnob (e); }, { 172, 282, 72, 117 } },
        { "thresholdKnob", [] (auto& e) -> juce::Component& { return A::thresholdKnob (e); }, { 263, 316, 72, 81 } },
        { "transientBoostKnob", [] (auto& e) -> juce::Component& { return A::transientBoostKnob (e); }, { 263, 218, 72, 81 } },
        { "residualNoiseKnob", [] (auto& e) -> juce::Component& { return A::residualNoiseKnob (e); }, { 354, 316, 72, 81 } },
        { "learnModeBox", [] (auto& e) -> juce::Component& { return A::learnModeBox (e); }, { 32, 234, 20, 20 } },
        { "noiseOnlyBox", [] (auto& e) -> juce::Component& { return A::noiseOnlyBox (e); }, { 32, 283, 20, 20 } },
        { "softDenoiseBox", [] (auto& e) -> juce::Component& { return A::softDenoiseBox (e); }, { 32, 332, 20, 20 } },
        { "qualityBox", [] (auto& e) -> juce::Component& { return A::qualityBox (e); }, { 348, 255, 90, 20 } },
        { "plugName", [] (auto& e) -> juce::Component& { return A::plugName (e); }, { 144, 435, 176, 14 } },
        { "helpButton", [] (auto& e) -> juce::Component& { return A::helpButton (e); }, { 430, 434, 20, 20 } },
        { "spectrumComponent", [] (auto& e) -> juce::Component& { return A::spectrumComponent (e); }, { 0, 0, 464, 198 } },
    };
    return table;
}

// Called again after every host resize, so the layout must come out identical whatever bounds were
// requested.
void expectLayout (QXDenoiserAudioProcessorEditor& editor)
{
    for (const auto& row : layoutTable())
        EXPECT_EQ (row.child (editor).getBounds(), row.bounds) << row.name;
}
} // namespace

TEST (EditorWindow, BuildsWithoutAnOpenGLContextAndLaysOutEveryChild)
{
    EditorFixture f;
    auto& editor = *f.editor;

    EXPECT_EQ (editor.getWidth(), 464);
    EXPECT_EQ (editor.getHeight(), 464);
    EXPECT_FALSE (editor.isResizable());
    EXPECT_FALSE (editor.isOnDesktop());
    // The spectrum component's context is attached but never started off screen.
    EXPECT_FALSE (A::spectrumComponent (editor).getOpenGLContext().isActive());
    // The component and the denoiser spectrum must share one view object, not each hold their own.
    EXPECT_EQ (A::spectrumComponent (editor).view, &A::spectrumView (editor));
    EXPECT_EQ (A::denoiserSpectrum (editor).view, &A::spectrumView (editor));
    // The component has sized the view and the curves.
    EXPECT_EQ (A::spectrumView (editor).width, 464);
    EXPECT_EQ (A::spectrumView (editor).height, 198);
    // ASSERT stops the test here when fewer than three curves exist, before curves[0] to curves[2]
    // are indexed.
    ASSERT_EQ (A::spectrumView (editor).curves.size(), 3u);
    EXPECT_EQ (A::spectrumView (editor).curves[0], A::denoiserSpectrum (editor).signalCurve);
    EXPECT_EQ (A::spectrumView (editor).curves[1], A::denoiserSpectrum (editor).noiseCurve);
    EXPECT_EQ (A::spectrumView (editor).curves[2], A::denoiserSpectrum (editor).noiseProfileCurve);
    for (auto* curve : A::spectrumView (editor).curves)
    {
        EXPECT_EQ (curve->viewWidth, 464.0f);
        EXPECT_EQ (curve->viewHeight, 198.0f);
    }

    expectLayout (editor);

    // Children in the order they were added (knobs, check boxes, selector, tooltip window, name
    // strip, help button, spectrum component), except that the always-on-top tooltip window
    // stays in front of its siblings.
    EXPECT_TRUE (A::tooltipWindow (editor).isAlwaysOnTop());
    const juce::Component* expectedOrder[] = {
        &A::ratioKnob (editor), &A::thresholdKnob (editor), &A::transientBoostKnob (editor),
        &A::residualNoiseKnob (editor), &A::learnModeBox (editor), &A::noiseOnlyBox (editor),
        &A::softDenoiseBox (editor), &A::qualityBox (editor),
        &A::plugName (editor), &A::helpButton (editor), &A::spectrumComponent (editor), &A::tooltipWindow (editor)
    };
    // ASSERT ends the test on a count mismatch, so the loop below never reads past the twelve
    // expected entries.
    ASSERT_EQ (editor.getNumChildComponents(), (int) std::size (expectedOrder));
    for (int i = 0; i < editor.getNumChildComponents(); ++i)
        EXPECT_EQ (editor.getChildComponent (i), expectedOrder[i]) << "child " << i;

    // The tooltip window is a child from construction but stays hidden until a tooltip is shown.
    EXPECT_FALSE (A::tooltipWindow (editor).isVisible());

    // The laid-out controls do not overlap one another.
    const auto& table = layoutTable();
    // Each unordered pair is compared once (j starts at i + 1): eleven rows give 55 pairs.
    for (size_t i = 0; i < table.size(); ++i)
        for (size_t j = i + 1; j < table.size(); ++j)
            EXPECT_FALSE (table[i].bounds.intersects (table[j].bounds)) << table[i].name << " / " << table[j].name;

    // The background image must match the fixed 464 x 464 editor.
    EXPECT_TRUE (A::backgroundImage (editor).isValid());
    EXPECT_EQ (A::backgroundImage (editor).getWidth(), 464);
    EXPECT_EQ (A::backgroundImage (editor).getHeight(), 464);
}

TEST (EditorWindow, HostResizeSnapsBackAndTheScaleFactorIsIgnored)
{
    EditorFixture f;
    auto& editor = *f.editor;
    // Placing the editor first lets the first three requests keep position 17, 23 and test size
    // alone; the last also moves it to 40, 50.
    editor.setTopLeftPosition (17, 23);

    const juce::Rectangle<int> hostSizes[] = { { 17, 23, 600, 300 }, { 17, 23, 100, 100 }, { 17, 23, 464, 465 },
                                               { 40, 50, 1000, 1000 } };
    for (const auto& requested : hostSizes)
    {
        editor.setBounds (requested);
        // withSize keeps the requested position, so the position is honoured while the size snaps
        // back: 600 x 300, 100 x 100 and even 464 x 465 all end as 464 x 464.
        EXPECT_EQ (editor.getBounds(), requested.withSize (464, 464)) << requested.toString();
        expectLayout (editor);
    }

    // A host scale factor of 2 must leave both the size and the transform untouched.
    editor.setScaleFactor (2.0f);
    EXPECT_EQ (editor.getWidth(), 464);
    EXPECT_EQ (editor.getHeight(), 464);
    EXPECT_EQ (editor.getTransform(), juce::AffineTransform());
    expectLayout (editor);
}

TEST (EditorWindow, ControlsCarryTheirSettingsAndFollowTheParameters)
{
    EditorFixture f;
    auto& editor = *f.editor;

    struct KnobRow
    {
        RotarySliderWithValue& knob;
        const char* parameterID;
        SliderSize size;
        double defaultValue;
        const char* tooltip;
    };
    const KnobRow knobs[] = {
        { A::ratioKnob (editor), "ratio", LARGE, 100.0, "Ratio - Noise suppression ratio" },
        { A::thresholdKnob (editor), "threshold", SMALL, 50.0, "Threshold - Noise suppression threshold" },
        { A::transientBoostKnob (editor), "transientBoost", SMALL, 0.0, "Transient Boost - Boost output transients" },
        { A::residualNoiseKnob (editor), "residualNoise", SMALL, 0.0, "Residual Noise - Residual denoise threshold" },
    };

    for (const auto& row : knobs)
    {
        SCOPED_TRACE (row.parameterID);
        EXPECT_EQ (row.knob.getTooltip(), juce::String (row.tooltip));
        EXPECT_EQ (row.knob.slider.getTooltip(), juce::String (row.tooltip));
        // LARGE knobs get a 72 px slider, SMALL ones 36 px, centred in the 72 px knob: for SMALL,
        // x = (72 - 36) / 2 = 18, giving bounds 18, 0, 36, 36.
        const int side = row.size == LARGE ? 72 : 36;
        EXPECT_EQ (row.knob.slider.getBounds(), juce::Rectangle<int> ((72 - side) / 2, 0, side, side));
        EXPECT_EQ (row.knob.slider.getDefaultValue(), row.defaultValue);
        EXPECT_EQ (row.knob.slider.getMinimum(), 0.0);
        EXPECT_EQ (row.knob.slider.getMaximum(), 100.0);
        // The knob shows the parameter's default, with one decimal and the unit.
        EXPECT_NEAR (row.knob.slider.getValue(), row.defaultValue, 1e-9);
        // juce::String (double, 1) keeps one decimal, so the defaults read "100.0 %", "50.0 %" and
        // "0.0 %".
        EXPECT_EQ (row.knob.getValueLabel().getText(), juce::String (row.defaultValue, 1) + " %");

        // Parameter to knob (the attachment moves host changes onto the message thread).
        f.setParameter (row.parameterID, 25.0f);
        // The pump returns once the knob shows 25 or its round bound runs out; the EXPECT below
        // reports the second case.
        editor_test::pumpMessagesUntil ([&] { return std::abs (row.knob.slider.getValue() - 25.0) < 1e-6; });
        EXPECT_NEAR (row.knob.slider.getValue(), 25.0, 1e-6);

        // Knob to parameter, and a double-click back to the default.
        row.knob.slider.setValue (60.0, juce::sendNotificationSync);
        EXPECT_NEAR (f.rawParameter (row.parameterID), 60.0f, 1e-4f);
        // resetToDefault sets the slider's double-click default, so each row leaves its parameter
        // back at the default for the later tests.
        row.knob.slider.resetToDefault();
        EXPECT_NEAR (f.rawParameter (row.parameterID), (float) row.defaultValue, 1e-4f);
    }

    struct BoxRow
    {
        BitmapCheckBox& box;
        const char* parameterID;
        const char* tooltip;
    };
    const BoxRow boxes[] = {
        { A::learnModeBox (editor), "learnModeParamID", "Learn Mode - Learn the noise profile" },
        { A::noiseOnlyBox (editor), "noiseOnlyParamID", "Noise Only - Output the suppressed noise instead of the signal" },
        { A::softDenoiseBox (editor), "softDenoiseParamID", "Soft Denoise - Automatically remove residual noise" },
    };

    for (const auto& row : boxes)
    {
        SCOPED_TRACE (row.parameterID);
        EXPECT_EQ (row.box.getTooltip(), juce::String (row.tooltip));
        EXPECT_FALSE (row.box.isTicked());
        // onClick takes the new ticked state and writes the parameter straight away, which lets
        // the test bypass a mouse click.
        ASSERT_TRUE (row.box.onClick != nullptr);
        row.box.onClick (true);
        EXPECT_EQ (f.rawParameter (row.parameterID), 1.0f);
        row.box.onClick (false);
        EXPECT_EQ (f.rawParameter (row.parameterID), 0.0f);
        // The host-side change reaches the box only through the message queue, hence the pump
        // before each check.
        f.setParameter (row.parameterID, 1.0f);
        editor_test::pumpMessagesUntil ([&] { return row.box.isTicked(); });
        EXPECT_TRUE (row.box.isTicked());
        f.setParameter (row.parameterID, 0.0f);
        editor_test::pumpMessagesUntil ([&] { return ! row.box.isTicked(); });
        EXPECT_FALSE (row.box.isTicked());
    }

    auto& quality = A::qualityBox (editor);
    EXPECT_EQ (quality.getTooltip(), juce::String ("Quality - Processing quality"));
    EXPECT_EQ (quality.getName(), juce::String());
    // Item IDs run from 1 to 4 while the parameter is a zero-based index: raw 2 selects ID 3, and
    // choosing ID 4 writes 3.
    ASSERT_EQ (quality.getNumItems(), 4);
    const char* items[] = { "1 - Fast", "2", "3", "4 - Best" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (quality.getItemText (i), juce::String (items[i]));
        EXPECT_EQ (quality.getItemId (i), i + 1);
    }
    // The default selection, ID 1, matches raw quality 0.
    EXPECT_EQ (quality.getSelectedId(), 1);
    f.setParameter ("quality", 2.0f);
    editor_test::pumpMessagesUntil ([&] { return quality.getSelectedId() == 3; });
    EXPECT_EQ (quality.getSelectedId(), 3);
    quality.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (f.rawParameter ("quality"), 3.0f);

    EXPECT_EQ (A::helpButton (editor).getTooltip(), juce::String ("Help - Display Help"));
    EXPECT_TRUE (A::helpButton (editor).onClick != nullptr);
}

TEST (EditorWindow, PaintsBackgroundAndVersionAndVeilsResidualNoiseUnderSoftDenoise)
{
    EditorFixture f;
    auto& editor = *f.editor;

    // A single paint of the freshly built editor, with soft denoise still off.
    auto image = paintEditor (editor);

    // The spectrum component draws nothing through software painting: the top 198 rows are the
    // background's plain black.
    for (int y = 0; y < 198; y += 7)
        for (int x = 0; x < 464; x += 5)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), 0xff000000u) << x << ", " << y;

    // A caption of the background ("RATIO" below the large knob) shows where no control lies.
    bool captionFound = false;
    // Any pixel brighter than 0.6 in this small window counts as the caption.
    for (int y = 362; y < 372 && ! captionFound; ++y)
        for (int x = 190; x < 226 && ! captionFound; ++x)
            captionFound = image.getPixelAt (x, y).getBrightness() > 0.6f;
    EXPECT_TRUE (captionFound);

    // The version text in #ff939393: right edge near x = 416, bottom edge near y = 457.
    int minX = 464, maxX = -1, minY = 464, maxY = -1;
    for (int y = 430; y < 464; ++y)
        for (int x = 330; x < 430; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getRed() > 0x60 && std::abs ((int) c.getRed() - (int) c.getBlue()) < 8
                && std::abs ((int) c.getRed() - (int) c.getGreen()) < 8)
            {
                minX = std::min (minX, x); maxX = std::max (maxX, x);
                minY = std::min (minY, y); maxY = std::max (maxY, y);
            }
        }
    // maxX stays -1 when no pixel matched, which would make the bounds checks meaningless.
    ASSERT_GE (maxX, 0) << "no version text found";
    EXPECT_LE (maxX, 416);
    EXPECT_GE (maxX, 410);
    EXPECT_LE (maxY, 457);
    EXPECT_GE (maxY, 450);
    EXPECT_GE (minX, 380);

    // Soft denoise on: the residual-noise knob is disabled at the next paint, and enabled again
    // after the next paint with soft denoise off.
    auto& knob = A::residualNoiseKnob (editor);
    // The knob starts enabled because soft denoise defaults to off.
    EXPECT_TRUE (knob.isEnabled());
    f.setParameter ("softDenoiseParamID", 1.0f);
    EXPECT_TRUE (knob.isEnabled()); // only painting changes it
    paintEditor (editor);
    EXPECT_FALSE (knob.isEnabled());
    EXPECT_FALSE (knob.slider.isEnabled());

    const double before = knob.slider.getValue();
    knob.slider.setValue (33.0, juce::sendNotificationSync);
    // A synthetic double-click with a click count of 2, sent straight to the disabled slider.
    knob.slider.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {},
                                                    juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                    &knob.slider, &knob.slider, juce::Time::getCurrentTime(), {},
                                                    juce::Time::getCurrentTime(), 2, false));
    EXPECT_EQ (knob.slider.getValue(), 33.0); // the double-click is ignored while disabled
    // Puts the value back so the parameter leaves this test as it entered.
    knob.slider.setValue (before, juce::sendNotificationSync);

    f.setParameter ("softDenoiseParamID", 0.0f);
    paintEditor (editor);
    EXPECT_TRUE (knob.isEnabled());
}

TEST (EditorWindow, InstallsItsLookAndFeelAsDefaultOnlyWhileItExists)
{
    // Captured before any editor exists; after the editors are gone only the type is compared, not
    // the instance.
    auto& original = juce::LookAndFeel::getDefaultLookAndFeel();
    {
        EditorFixture f;
        auto* custom = A::customLookAndFeel (*f.editor);
        ASSERT_NE (custom, nullptr);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), custom);

        // Two editors: the one made last supplies the default; closing either resets it.
        EditorFixture second;
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), A::customLookAndFeel (*second.editor));
        // Destroying the second editor does not hand the default back to the first editor's
        // look-and-feel; a default of the original type is restored instead.
        second.editor.reset();
        EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), custom);
        EXPECT_EQ (typeid (juce::LookAndFeel::getDefaultLookAndFeel()), typeid (original));
    }
    // Leaving the scope destroys the first editor, and the default is still of the original type.
    EXPECT_EQ (typeid (juce::LookAndFeel::getDefaultLookAndFeel()), typeid (original));
}
