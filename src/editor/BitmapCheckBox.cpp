/*
 * A toggle component that paints one of two embedded pictures, stretched over its bounds, by its
 * ticked state; each click flips the state and reports it.
 */
#include "BitmapCheckBox.h"

#include "BinaryData.h"
#include "BitmapDrawing.h"

BitmapCheckBox::BitmapCheckBox()
    : imageOff (qx::bitmap::load (BinaryData::temp_binary_data_2, BinaryData::temp_binary_data_2Size)),
      imageOn (qx::bitmap::load (BinaryData::temp_binary_data_1, BinaryData::temp_binary_data_1Size))
{
    setInterceptsMouseClicks (true, true);
}

BitmapCheckBox::~BitmapCheckBox() = default;

void BitmapCheckBox::setTicked (bool shouldBeTicked)
{
    if (shouldBeTicked == ticked)
        return;

    ticked = shouldBeTicked;
    repaint();
}

void BitmapCheckBox::mouseUp (const juce::MouseEvent&)
{
    ticked = ! ticked;
    repaint();

    // onClick may be empty; by the time it runs, the state has changed and a repaint is queued.
    if (onClick)
        onClick (ticked);
}

void BitmapCheckBox::paint (juce::Graphics& g)
{
    qx::bitmap::drawStretched (g, ticked ? imageOn : imageOff, getWidth(), getHeight());
}
