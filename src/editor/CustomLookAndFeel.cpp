/*
 * Gives tooltips their own placement and painting. getTooltipBounds sizes the box from
 * measureTipText, which lays the text out on a single line. drawTooltip fills that box with a
 * bordered background and the centred text, in the same font that was measured.
 */
#include "CustomLookAndFeel.h"

#include "JuceCompat.h"

#include <limits>

CustomLookAndFeel::CustomLookAndFeel() = default;
CustomLookAndFeel::~CustomLookAndFeel() = default;

juce::Point<float> CustomLookAndFeel::measureTipText (const juce::String& tipText)
{
    juce::AttributedString text;
    text.append (tipText, qx::compat::defaultFont (16.0f, juce::Font::plain));

    juce::TextLayout layout;
    layout.createLayout (text, std::numeric_limits<float>::max());

    if (layout.getNumLines() <= 0)
        return {};

    const auto& line = layout.getLine (0);
    return { line.getLineBoundsX().getLength(), line.ascent + line.descent };
}

juce::Rectangle<int> CustomLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    const auto textSize = measureTipText (tipText);
    // Padding is added to the measured size: a 100 x 20 text gives a 124 x 40 box.
    const int w = (int) (textSize.x + 14.0f) + 10;
    const int h = (int) (textSize.y + 10.0f) + 10;

    // Past the parent's centre the tip moves to the other side: with the parent spanning 0 to 800
    // and the pointer at x 500, a 124-wide tip starts at 364.
    const int x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - (w + 12)
                                                                              : screenPos.x + 24;
    const int y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - (h + 6)
                                                                               : screenPos.y + 6;

    // jmax keeps the clamp range valid when the tip is larger than the parent; it is then placed
    // at the parent's edge and cut to the parent's size.
    return { juce::jlimit (parentArea.getX(), parentArea.getX() + juce::jmax (parentArea.getWidth() - w, 0), x),
             juce::jlimit (parentArea.getY(), parentArea.getY() + juce::jmax (parentArea.getHeight() - h, 0), y),
             juce::jmin (w, parentArea.getWidth()),
             juce::jmin (h, parentArea.getHeight()) };
}

void CustomLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (juce::Colour (0xff19193b));

    g.setColour (juce::Colour (0xff565667));
    g.drawRect (0, 0, width, height, 2);

    g.setColour (juce::Colour (0xffd1d8df));
    g.setFont (qx::compat::defaultFont (16.0f, juce::Font::plain));
    g.drawText (text, juce::Rectangle<int> (0, 0, width, height), juce::Justification::centred, true);
}
