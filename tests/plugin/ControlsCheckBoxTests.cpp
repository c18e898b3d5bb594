/*
 * Tests the bitmap check box, its parameter attachment, the help button and the name strip by
 * calling mouse handlers directly and painting components into images. ChangeCounter listens on a
 * parameter as a host would, counting value and gesture callbacks. ClickSpy wraps whatever onClick
 * a box has when it is built, so in these tests it is always created after the attachment that
 * installs the real handler. Together they show whether a change came from a click or from the
 * parameter side, and whether the box echoes a value back. The thread tests pump the message loop
 * so that queued updates run before their checks.
 */
#include "ControlsTestSupport.h"

#include "editor/BitmapCheckBox.h"
#include "editor/BitmapCheckBoxAttachment.h"
#include "editor/HelpButton.h"
#include "editor/PlugNameComponent.h"

#include <thread>

using controls_test::BindingTestProcessor;
using controls_test::coloursNear;
using controls_test::mouseEventAt;
using controls_test::paintToImage;

namespace
{
// Counts the value changes a parameter reports to its listeners (host wrapper's view).
struct ChangeCounter : juce::AudioProcessorParameter::Listener
{
    // Registers in the constructor and unregisters in the destructor, so a counter must not
    // outlive the parameter it refers to.
    explicit ChangeCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ChangeCounter() override { parameter.removeListener (this); }

    // lastValue starts at -1, outside the normalised 0..1 range, so a test can tell whether any
    // change arrived at all.
    void parameterValueChanged (int, float newValue) override { ++changes; lastValue = newValue; }
    // Both begin and end gesture callbacks add to this count, so a click that leaves it at zero
    // reported no gesture.
    void parameterGestureChanged (int, bool) override { ++gestures; }

    juce::AudioProcessorParameter& parameter;
    int changes = 0;
    int gestures = 0;
    float lastValue = -1.0f;
};

// The press always lands at (10, 10) and only the release point can be chosen, which lets a test
// release outside the component; the default is the left button.
void click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
            juce::Point<float> releaseAt = { 10.0f, 10.0f })
{
    c.mouseDown (mouseEventAt (c, { 10.0f, 10.0f }, 1, mods));
    c.mouseUp (mouseEventAt (c, releaseAt, 1, mods));
}

// Counts onClick calls of a bound box while keeping the binding's own handler.
struct ClickSpy
{
    // Keeps the handler present at construction; if onClick is reassigned afterwards, the spy no
    // longer sees the calls.
    explicit ClickSpy (BitmapCheckBox& b) : original (b.onClick)
    {
        // Chains to the saved handler so the attachment's parameter write still happens and the
        // spy only counts.
        b.onClick = [this] (bool state) { ++calls; if (original) original (state); };
    }
    std::function<void (bool)> original;
    int calls = 0;
};

// Reference colours for the painting tests, always compared through coloursNear with a tolerance.
const juce::Colour onSquare (0xff6a6aff);
const juce::Colour boxFill (0xff19193b);
const juce::Colour frame (0xff939393);
} // namespace

TEST (ControlsCheckBox, PaintsThePictureOfItsState)
{
    BitmapCheckBox box;
    box.setSize (20, 20);

    // Unticked: the centre shows the fill, and row 0 shows the frame, checked with the wider
    // tolerance of 12 for the edge.
    auto off = paintToImage (box);
    EXPECT_TRUE (coloursNear (off.getPixelAt (10, 10), boxFill));
    EXPECT_TRUE (coloursNear (off.getPixelAt (10, 0), frame, 12));

    box.setTicked (true);
    auto on = paintToImage (box);
    // The square spans 4..15 on each axis, so (4, 4) and (15, 15) are inside it while columns 3
    // and 16 show the fill.
    EXPECT_TRUE (coloursNear (on.getPixelAt (10, 10), onSquare));
    EXPECT_TRUE (coloursNear (on.getPixelAt (4, 4), onSquare));
    EXPECT_TRUE (coloursNear (on.getPixelAt (15, 15), onSquare));
    EXPECT_TRUE (coloursNear (on.getPixelAt (3, 10), boxFill));
    EXPECT_TRUE (coloursNear (on.getPixelAt (16, 10), boxFill));

    // Stretched onto other bounds.
    box.setSize (40, 20);
    // Widening 20 to 40 scales x by 2, so the square's left edge moves from 4 to 8: x 9 falls
    // inside it, and x 6 maps back to 3, which is fill.
    auto wide = paintToImage (box);
    EXPECT_TRUE (coloursNear (wide.getPixelAt (9, 10), onSquare));
    EXPECT_TRUE (coloursNear (wide.getPixelAt (6, 10), boxFill));
}

TEST (ControlsCheckBox, ClickFlipsAndReportsSetTickedDoesNotReport)
{
    BitmapCheckBox box;
    box.setSize (20, 20);

    std::vector<bool> reported;
    box.onClick = [&] (bool state) { reported.push_back (state); };

    // A left click ticks the box; the right-button click released at (55, -30), outside the 20 x
    // 20 box, still unticks it, so neither the button nor the release point matters.
    click (box);
    EXPECT_TRUE (box.isTicked());
    click (box, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), { 55.0f, -30.0f }); // released outside
    EXPECT_FALSE (box.isTicked());
    // Each call receives the state after its flip.
    EXPECT_EQ (reported, (std::vector<bool> { true, false }));

    // setTicked changes the state without calling onClick, and repeating the same value adds
    // nothing.
    box.setTicked (true);
    box.setTicked (true);
    EXPECT_TRUE (box.isTicked());
    EXPECT_EQ (reported.size(), 2u);

    // With no handler a click still flips the box, here from ticked to unticked.
    box.onClick = nullptr;
    click (box);
    EXPECT_FALSE (box.isTicked());
}

TEST (ControlsCheckBox, AttachmentShowsOnExactlyAboveOneHalf)
{
    BindingTestProcessor processor;
    auto* level = processor.parameters.getParameter ("level");

    struct Case { float value; bool on; };
    // The threshold is strictly above one half: 0.5 shows off and 0.5001 on.
    const Case cases[] = { { 0.0f, false }, { 0.5f, false }, { 0.5001f, true }, { 1.0f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // The value is set before the attachment exists, so the first check tests the attachment's
        // initial sync in its constructor.
        level->setValueNotifyingHost (c.value);

        BitmapCheckBox box;
        BitmapCheckBoxAttachment attachment (processor.parameters, "level", box);
        ClickSpy spy (box);
        EXPECT_EQ (box.isTicked(), c.on);

        // A notification with that value gives the same result.
        box.setTicked (! c.on);
        attachment.parameterChanged ("level", c.value);
        EXPECT_EQ (box.isTicked(), c.on);
        EXPECT_EQ (spy.calls, 0);
    }
}

TEST (ControlsCheckBox, AttachmentToAParameterThatIsOnShowsOnWithoutTouchingIt)
{
    BindingTestProcessor processor;
    auto* soft = processor.parameters.getParameter ("softDenoiseParamID");
    // The counter is attached before the attachment is built, so any write made during
    // construction would be counted.
    ChangeCounter counter (*soft);

    BitmapCheckBox box;
    BitmapCheckBoxAttachment attachment (processor.parameters, "softDenoiseParamID", box);
    EXPECT_TRUE (box.isTicked());
    EXPECT_EQ (counter.changes, 0);
    // The parameter still reads 1 afterwards: the constructor copies the parameter to the box and
    // does not write back.
    EXPECT_FLOAT_EQ (soft->getValue(), 1.0f);
}

TEST (ControlsCheckBox, ClickSetsTheParameterExactlyOnce)
{
    BindingTestProcessor processor;
    auto* learn = processor.parameters.getParameter ("learnModeParamID");
    ChangeCounter counter (*learn);

    BitmapCheckBox box;
    box.setSize (20, 20);
    BitmapCheckBoxAttachment attachment (processor.parameters, "learnModeParamID", box);
    ClickSpy spy (box);
    ASSERT_FALSE (box.isTicked());

    // One click must give exactly one listener change carrying 1.0 and no gesture callbacks, and
    // both the normalised value and the raw atomic value must agree.
    click (box);
    EXPECT_TRUE (box.isTicked());
    EXPECT_EQ (spy.calls, 1);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_EQ (counter.lastValue, 1.0f);
    EXPECT_EQ (counter.gestures, 0);
    EXPECT_EQ (learn->getValue(), 1.0f);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("learnModeParamID")->load(), 1.0f);

    click (box);
    EXPECT_FALSE (box.isTicked());
    EXPECT_EQ (spy.calls, 2);
    EXPECT_EQ (counter.changes, 2);
    EXPECT_EQ (counter.lastValue, 0.0f);
    EXPECT_EQ (learn->getValue(), 0.0f);
}

TEST (ControlsCheckBox, HostAutomationMovesTheBoxWithoutCallingOnClick)
{
    BindingTestProcessor processor;
    auto* noiseOnly = processor.parameters.getParameter ("noiseOnlyParamID");
    ChangeCounter counter (*noiseOnly);

    BitmapCheckBox box;
    BitmapCheckBoxAttachment attachment (processor.parameters, "noiseOnlyParamID", box);
    ClickSpy spy (box);

    // The sequence 1, 0, 1 changes the value at every step, so each step must move the box.
    for (float value : { 1.0f, 0.0f, 1.0f })
    {
        noiseOnly->setValueNotifyingHost (value);
        EXPECT_EQ (box.isTicked(), value > 0.5f);
    }

    EXPECT_EQ (spy.calls, 0);
    // Three changes match the three host writes; any write back from the attachment would raise
    // the count.
    EXPECT_EQ (counter.changes, 3); // only the host's own changes, no echo
}

TEST (ControlsCheckBox, ChangesForAnotherParameterLeaveTheBox)
{
    BindingTestProcessor processor;
    BitmapCheckBox box;
    BitmapCheckBoxAttachment attachment (processor.parameters, "learnModeParamID", box);

    processor.parameters.getParameter ("noiseOnlyParamID")->setValueNotifyingHost (1.0f);
    // parameterChanged is called directly with a different ID; the box staying unticked shows the
    // attachment filters notifications by its own ID.
    attachment.parameterChanged ("noiseOnlyParamID", 1.0f);
    EXPECT_FALSE (box.isTicked());
}

TEST (ControlsCheckBox, AChangeFromAnotherThreadReachesTheBoxOnTheMessageThread)
{
    BindingTestProcessor processor;
    auto* learn = processor.parameters.getParameter ("learnModeParamID");

    BitmapCheckBox box;
    BitmapCheckBoxAttachment attachment (processor.parameters, "learnModeParamID", box);
    ClickSpy spy (box);

    // Writes from a thread other than the message thread; join ensures the write has finished
    // before the checks.
    std::thread host ([learn] { learn->setValueNotifyingHost (1.0f); });
    host.join();

    // The other thread only queued the update: the box changes when the message thread runs it.
    EXPECT_FALSE (box.isTicked());
    // pumpMessagesUntil runs the message loop and returns true once the condition holds.
    EXPECT_TRUE (controls_test::pumpMessagesUntil ([&] { return box.isTicked(); }));

    // Several changes before the update runs end in the latest state.
    std::thread burst ([learn]
    {
        // Three writes in a row, ending at 0.
        for (float v : { 0.0f, 1.0f, 0.0f })
            learn->setValueNotifyingHost (v);
    });
    burst.join();
    // Still ticked because nothing has run on the message thread yet.
    EXPECT_TRUE (box.isTicked());
    EXPECT_TRUE (controls_test::pumpMessagesUntil ([&] { return ! box.isTicked(); }));
    // Runs any remaining queued updates to confirm none of them ticks the box again.
    controls_test::pumpPendingMessages();
    EXPECT_FALSE (box.isTicked());
    EXPECT_EQ (spy.calls, 0);
    EXPECT_EQ (learn->getValue(), 0.0f);
}

TEST (ControlsCheckBox, AttachmentDestroyedWithAnUpdatePendingDoesNothingLater)
{
    BindingTestProcessor processor;
    auto* learn = processor.parameters.getParameter ("learnModeParamID");
    auto box = std::make_unique<BitmapCheckBox>();

    {
        // The attachment is destroyed at the end of this scope while the update queued by the
        // thread is still pending.
        BitmapCheckBoxAttachment attachment (processor.parameters, "learnModeParamID", *box);
        std::thread host ([learn] { learn->setValueNotifyingHost (1.0f); });
        host.join();
    }

    // Running the queue after destruction must leave the box untouched and unticked.
    controls_test::pumpPendingMessages();
    EXPECT_FALSE (box->isTicked());

    // Without the attachment the box no longer follows the parameter.
    learn->setValueNotifyingHost (0.0f);
    learn->setValueNotifyingHost (1.0f);
    EXPECT_FALSE (box->isTicked());
}

TEST (ControlsHelpButton, HoverSwitchesThePictureAndAClickCallsOnClick)
{
    HelpButton button;
    button.setSize (20, 20);
    int clicks = 0;

    // Samples (10, 4) so the unhovered painting can be compared before and after hovering.
    auto centre = [&] { return paintToImage (button).getPixelAt (10, 4); };
    const auto normal = centre();
    EXPECT_TRUE (coloursNear (paintToImage (button).getPixelAt (0, 0), juce::Colours::black));
    EXPECT_TRUE (coloursNear (paintToImage (button).getPixelAt (4, 10), boxFill, 10));

    // Entering switches the picture: the fill at (4, 10) changes from boxFill to onSquare while
    // the corner stays black.
    button.mouseEnter (mouseEventAt (button, { 10, 10 }));
    EXPECT_TRUE (button.isHovered());
    EXPECT_TRUE (coloursNear (paintToImage (button).getPixelAt (4, 10), onSquare, 10));
    EXPECT_TRUE (coloursNear (paintToImage (button).getPixelAt (0, 0), juce::Colours::black));

    // A click with no handler is ignored; once onClick is set, a right-button click counts once,
    // so any button triggers it.
    click (button); // no onClick set: nothing happens
    button.onClick = [&] { ++clicks; };
    click (button, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (button.isHovered()); // a click does not change the picture

    button.mouseExit (mouseEventAt (button, { 30, 30 }));
    EXPECT_FALSE (button.isHovered());
    // After the mouse leaves, the sampled pixel matches the original painting exactly.
    EXPECT_EQ (centre(), normal);
}

TEST (ControlsPlugName, SizesItselfToItsPictureAndKeepsTheAspectRatio)
{
    PlugNameComponent name;
    // The constructor sizes the component to 176 x 14 by itself.
    EXPECT_EQ (name.getWidth(), 176);
    EXPECT_EQ (name.getHeight(), 14);

    // In a 176 x 28 area the strip is drawn 176 x 14, 7 pixels down.
    name.setSize (176, 28);
    const auto image = paintToImage (name);
    // top starts past the last row and bottom at -1, so an image with no opaque pixel fails the
    // checks below.
    int top = image.getHeight(), bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    // At twice the height the strip keeps scale 1 and is centred: (28 - 14) / 2 = 7, so opaque
    // rows lie within 7..20, and a span above 8 rows shows it was not squashed.
    EXPECT_GE (top, 7);
    EXPECT_LE (bottom, 20);
    EXPECT_GT (bottom - top, 8);
}
