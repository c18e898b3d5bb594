#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's default look-and-feel: only tooltips differ from LookAndFeel_V4. A tooltip opens
// 24 pixels right of and 6 below the pointer in the upper-left quarter of its parent, flips to
// the other side past the centre in each direction, and is kept inside the parent.
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel();
    ~CustomLookAndFeel() override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    // Width and height of the tip text on one line in the tooltip font (0 x 0 for no text).
    static juce::Point<float> measureTipText (const juce::String& tipText);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel)
};
