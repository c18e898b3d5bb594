/*
 * Loads the normal and mouse-over pictures once at construction; mouseEnter and mouseExit set the
 * hover flag and repaint, and paint stretches the flagged picture over the whole bounds.
 */
#include "HelpButton.h"

#include "BinaryData.h"
#include "BitmapDrawing.h"

HelpButton::HelpButton()
    : imageNormal (qx::bitmap::load (BinaryData::temp_binary_data_5, BinaryData::temp_binary_data_5Size)),
      imageHover (qx::bitmap::load (BinaryData::temp_binary_data_6, BinaryData::temp_binary_data_6Size))
{
    setInterceptsMouseClicks (true, true);
}

HelpButton::~HelpButton() = default;

void HelpButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void HelpButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void HelpButton::mouseUp (const juce::MouseEvent&)
{
    // Without an assigned onClick, a click does nothing.
    if (onClick)
        onClick();
}

void HelpButton::paint (juce::Graphics& g)
{
    qx::bitmap::drawStretched (g, hover ? imageHover : imageNormal, getWidth(), getHeight());
}
