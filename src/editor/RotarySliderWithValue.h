#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "CustomRotarySlider.h"
#include "SliderSize.h"

// A knob with an editable value label below it. The label shows the knob's value with as many
// decimals as the display interval asks for, a blank and the unit; typing a number into it (a
// unit after a blank, or directly after the number, is ignored) sets the knob.
//
// The owner binds a parameter to the public `slider` (e.g. with a SliderAttachment).
class RotarySliderWithValue : public juce::Component,
                              public juce::SettableTooltipClient
{
public:
    RotarySliderWithValue (const juce::String& unit, SliderSize size);
    ~RotarySliderWithValue() override;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;
    void setTooltip (const juce::String& newTooltip) override;

    // Range and display interval of the knob; the interval also sets the label's decimals.
    void setRange (double minimum, double maximum, double interval);
    // The value a double-click restores.
    void setDefaultValue (double newDefault);
    // Rewrites the label from the knob's value (without a change notification).
    void updateValueLabel();

    juce::Label& getValueLabel() { return valueLabel; }

    CustomRotarySlider slider;

private:
    void parseTypedText();

    juce::Label valueLabel;
    SliderSize sliderSize;
    juce::String unit;
    double interval = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RotarySliderWithValue)
};
