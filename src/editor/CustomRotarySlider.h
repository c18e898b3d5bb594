#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "SliderSize.h"

// Rotary knob painted from the embedded knob drawing. It turns through 260 degrees (-130 at the
// minimum, pointer up in the middle, +130 at the maximum), always keeps the square of its
// SliderSize (36 or 72 pixels) and returns to its default value on a double-click.
class CustomRotarySlider : public juce::Slider
{
public:
    explicit CustomRotarySlider (SliderSize size);
    ~CustomRotarySlider() override;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;

    void setDefaultValue (double newDefault) { defaultValue = newDefault; }
    double getDefaultValue() const { return defaultValue; }

    // Sets the default value with a synchronous notification, unless the knob (or a parent) is
    // disabled. Shared by the knob's and its widget's double-click handling.
    void resetToDefault();

    // The pointer's rotation for the current value, in radians, clockwise from straight up.
    float getPointerAngle();

    // Side of the square this knob keeps: 72 for LARGE, else 36.
    static int squareSide (SliderSize size) { return size == LARGE ? 72 : 36; }

    bool hasKnobDrawing() const { return knobDrawable != nullptr; }

private:
    SliderSize sliderSize;
    double defaultValue = 0.0;
    double skewPower = 1.0;
    std::unique_ptr<juce::Drawable> knobDrawable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomRotarySlider)
};
