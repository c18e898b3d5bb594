#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The quality selector: a black box with a centred grey text and a down-pointing arrow in its
// rightmost square, with its own look-and-feel for the text and the drop-down list.
class CustomComboBox : public juce::ComboBox
{
public:
    // Draws the drop-down list (dark-blue background, highlighted row, white selection dot)
    // and gives the box's text its font and position.
    class LookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        LookAndFeel();
        ~LookAndFeel() override;

        void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
        void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                                bool isSeparator, bool isActive, bool isHighlighted,
                                bool isTicked, bool hasSubMenu,
                                const juce::String& text, const juce::String& shortcutKeyText,
                                const juce::Drawable* icon, const juce::Colour* textColour) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
        void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
    };

    CustomComboBox();
    ~CustomComboBox() override;

    void paint (juce::Graphics&) override;

    // The arrow triangle for a box of the given size: (cx - 5, cy - 3), (cx + 5, cy - 3),
    // (cx, cy + 4), centred in the rightmost square shrunk by 5 pixels.
    static juce::Path arrowPath (int width, int height);

private:
    LookAndFeel ownLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomComboBox)
};
