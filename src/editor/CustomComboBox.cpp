/*
 * Styles the quality selector. The nested LookAndFeel paints the drop-down list, and places the
 * box's text label and sets its font. The box itself paints only its black background and arrow,
 * and the label owned by juce::ComboBox draws the text over them. The box installs its own
 * LookAndFeel member at construction and detaches it in the destructor.
 */
#include "CustomComboBox.h"

#include "FontManager.h"

//==============================================================================
CustomComboBox::LookAndFeel::LookAndFeel() = default;
CustomComboBox::LookAndFeel::~LookAndFeel() = default;

void CustomComboBox::LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colour (0xff181838));
    g.fillRect (0, 0, width, height);
    g.setColour (juce::Colour (0xffd1d8df));
    g.drawRect (0, 0, width, height, 1);
}

void CustomComboBox::LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                     bool isSeparator, bool /*isActive*/, bool isHighlighted,
                                                     bool isTicked, bool hasSubMenu,
                                                     const juce::String& text, const juce::String& /*shortcutKeyText*/,
                                                     const juce::Drawable* /*icon*/, const juce::Colour* /*textColour*/)
{
    if (isSeparator)
    {
        // A separator is a 1-pixel grey line across the row's vertical middle.
        const float y = (float) (area.getY() + area.getHeight() / 2);
        g.setColour (juce::Colours::grey);
        g.drawLine ((float) area.getX(), y, (float) area.getRight(), y, 1.0f);
        return;
    }

    // The text area is inset 4 pixels on each side, with its width clamped at 0 for rows narrower
    // than 8 pixels.
    auto r = juce::Rectangle<int> (area.getX() + 4, area.getY(), juce::jmax (area.getWidth() - 8, 0), area.getHeight());

    // A highlighted row switches the text from white to black over the filled bar.
    if (isHighlighted)
    {
        g.setColour (juce::Colour (0xff6666f5));
        g.fillRect (r);
        g.setColour (juce::Colours::black);
    }
    else
    {
        g.setColour (juce::Colours::white);
    }

    g.setFont (FontManager::getInstance()->getFont ("OpenSans-ExtraBold", 16.0f));
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (isTicked)
    {
        // The tick is a dot in the rightmost square of the row, inset 4: for a 192 x 24 area, s is
        // 24, tw and th are 16, and the dot of diameter 16 is centred 12 pixels left of the right
        // edge and 12 below the top.
        const int s = juce::jmin (r.getWidth(), r.getHeight());
        const int tw = juce::jmax (s - 8, 0);
        const int th = juce::jmax (r.getHeight() - 8, 0);
        const float diameter = (float) juce::jmin (tw, th);
        const float cx = (float) (r.getRight() - s + 4 + tw / 2);
        const float cy = (float) (r.getY() + 4 + th / 2);

        g.setColour (juce::Colours::white);
        g.fillEllipse (cx - diameter * 0.5f, cy - diameter * 0.5f, diameter, diameter);
        // Removing that square keeps a submenu arrow from landing on the dot.
        r.removeFromRight (s);
    }

    if (hasSubMenu)
    {
        const int s = juce::jmin (r.getWidth(), r.getHeight());
        // A right-pointing triangle in the rightmost square of what remains, 4 pixels in from each
        // side.
        const auto arrowArea = r.withLeft (r.getRight() - s).reduced (4);

        juce::Path arrow;
        arrow.addTriangle ((float) arrowArea.getX(), (float) arrowArea.getY(),
                           (float) arrowArea.getRight(), (float) arrowArea.getCentreY(),
                           (float) arrowArea.getX(), (float) arrowArea.getBottom());
        g.setColour (juce::Colours::white);
        g.fillPath (arrow);
    }
}

juce::Font CustomComboBox::LookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return FontManager::getInstance()->getFont ("Roboto-Bold", 16.0f);
}

void CustomComboBox::LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label sits 15 pixels in from the left and right and 1 from the top and bottom, in the
    // same font getComboBoxFont returns.
    label.setBounds (15, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
CustomComboBox::CustomComboBox()
    : juce::ComboBox (juce::String())
{
    setJustificationType (juce::Justification::centred);
    setColour (juce::ComboBox::textColourId, juce::Colour (0xff939393));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffd1d8df));
    setColour (juce::ComboBox::backgroundColourId, juce::Colours::black);
    setLookAndFeel (&ownLookAndFeel);
}

CustomComboBox::~CustomComboBox()
{
    // Detaching here means the box no longer refers to ownLookAndFeel when that member is
    // destroyed after this body.
    setLookAndFeel (nullptr);
}

juce::Path CustomComboBox::arrowPath (int width, int height)
{
    // For a 120 x 30 box, s is 30, the inner area is 20 x 20, cx is 105 and cy is 15, so the
    // triangle runs through (100, 12), (110, 12) and (105, 19).
    const int s = juce::jmin (width, height);
    const int innerWidth = juce::jmax (s - 10, 0);
    const int innerHeight = juce::jmax (height - 10, 0);
    const int cx = (width - s) + 5 + innerWidth / 2;
    const int cy = 5 + innerHeight / 2;

    juce::Path arrow;
    arrow.addTriangle ((float) (cx - 5), (float) (cy - 3),
                       (float) (cx + 5), (float) (cy - 3),
                       (float) cx, (float) (cy + 4));
    return arrow;
}

void CustomComboBox::paint (juce::Graphics& g)
{
    // No text is drawn here; the combo box's label draws it over this background.
    g.setColour (juce::Colours::black);
    g.fillRect (0, 0, getWidth(), getHeight());

    g.setColour (findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrowPath (getWidth(), getHeight()));
}
