#include "RotarySliderWithValue.h"

#include "FontManager.h"
#include "JuceCompat.h"

#include <cmath>

RotarySliderWithValue::RotarySliderWithValue (const juce::String& unitText, SliderSize size)
    : slider (size),
      valueLabel ("ValueLabel", {}),
      sliderSize (size)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.onValueChange = [this] { updateValueLabel(); };
    addAndMakeVisible (slider);

    // Single click edits; losing the focus commits the edit.
    valueLabel.setEditable (true, false, false);
    valueLabel.setFont (FontManager::getInstance()->getFont ("OpenSans-ExtraBold", 19.0f));
    valueLabel.setColour (juce::Label::textColourId, juce::Colour (0xff939393));
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.onTextChange = [this] { parseTypedText(); };
    addAndMakeVisible (valueLabel);

    unit = unitText;
    updateValueLabel();
}

RotarySliderWithValue::~RotarySliderWithValue() = default;

void RotarySliderWithValue::setRange (double minimum, double maximum, double newInterval)
{
    slider.setRange (minimum, maximum, newInterval);
    interval = newInterval;
    updateValueLabel();
}

void RotarySliderWithValue::setDefaultValue (double newDefault)
{
    slider.setDefaultValue (newDefault);
}

void RotarySliderWithValue::updateValueLabel()
{
    // Decimals: -log10 (interval) truncated toward zero, at least 0. An interval that is not a
    // positive number (a continuous range) would give no finite count: it shows whole numbers.
    const double exponent = -std::log10 (interval);
    const int decimals = std::isfinite (exponent) ? juce::jmax (0, (int) juce::jlimit (-1000.0, 1000.0, exponent)) : 0;

    double value = slider.getValue();

    if (decimals <= 0)
        value = std::round (value); // halves away from zero

    valueLabel.setText (qx::compat::stringWithDecimals (value, decimals) + " " + unit, juce::dontSendNotification);
}

void RotarySliderWithValue::parseTypedText()
{
    const auto number = valueLabel.getText().trim().upToFirstOccurrenceOf (" ", false, false);
    auto text = number.getCharPointer();
    const double typed = juce::CharacterFunctions::readDoubleValue (text);

    // The knob clamps and snaps the value; its listeners and the label update follow
    // asynchronously, and only if the value changed.
    slider.setValue (typed, juce::sendNotificationAsync);
}

void RotarySliderWithValue::setTooltip (const juce::String& newTooltip)
{
    juce::SettableTooltipClient::setTooltip (newTooltip);
    slider.setTooltip (newTooltip);
}

void RotarySliderWithValue::mouseDoubleClick (const juce::MouseEvent&)
{
    slider.resetToDefault();
}

void RotarySliderWithValue::resized()
{
    const int knob = CustomRotarySlider::squareSide (sliderSize);
    const int x = (getWidth() - knob) / 2;

    slider.setBounds (x, 0, knob, knob);
    valueLabel.setBounds (x - (72 - knob) / 2, slider.getBottom() + 25, 72, 20);
}
