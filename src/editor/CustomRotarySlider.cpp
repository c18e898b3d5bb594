/*
 * A rotary knob drawn as an embedded vector picture, turned by the slider's position. Value and
 * position are mapped through skewPower, a double-click resets the knob to defaultValue, and a
 * translucent dark cover shows it is disabled. Its size is always the square that its SliderSize
 * selects.
 */
#include "CustomRotarySlider.h"

#include "BinaryData.h"

#include <cmath>

CustomRotarySlider::CustomRotarySlider (SliderSize size)
    : sliderSize (size),
      knobDrawable (juce::Drawable::createFromImageData (BinaryData::temp_binary_data_7,
                                                         (size_t) BinaryData::temp_binary_data_7Size))
{
}

CustomRotarySlider::~CustomRotarySlider() = default;

void CustomRotarySlider::resetToDefault()
{
    // isEnabled() is false when this knob or any of its parents is disabled.
    if (isEnabled())
        setValue (defaultValue, juce::sendNotificationSync);
}

void CustomRotarySlider::mouseDoubleClick (const juce::MouseEvent&)
{
    // Replaces juce::Slider's own double-click handling entirely.
    resetToDefault();
}

float CustomRotarySlider::getPointerAngle()
{
    const double minimum = getMinimum();
    const double maximum = getMaximum();
    if (! (maximum > minimum))
        return -2.2689280275926285f;

    // The minimum cancels out, so the angle is p x 4.5379 - 2.2689 radians: p of 0 gives the start
    // angle, 0.5 leaves the picture unrotated, and 1 gives the mirrored end angle.
    const double p = valueToProportionOfLength (getValue());
    const double angle = ((p * (maximum - minimum) + minimum) - minimum) * 4.537856055185257 / (maximum - minimum)
                         - 2.2689280275926285;
    return (float) angle;
}

void CustomRotarySlider::paint (juce::Graphics& g)
{
    if (knobDrawable != nullptr)
    {
        const juce::Graphics::ScopedSaveState rotated (g);
        const float width = (float) getWidth();
        const float height = (float) getHeight();

        // The rotation about the centre goes into the graphics first, so the fit below places the
        // picture in unrotated coordinates and the whole fitted picture turns.
        g.addTransform (juce::AffineTransform::rotation (getPointerAngle(), width * 0.5f, height * 0.5f));

        // Fit the drawing's bounds into the knob's square, centred.
        juce::AffineTransform fit;
        const auto bounds = knobDrawable->getDrawableBounds();

        if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        {
            const float scale = juce::jmin (width / bounds.getWidth(), height / bounds.getHeight());
            const float dx = (width - bounds.getWidth() * scale) * 0.5f - bounds.getX() * scale;
            const float dy = (height - bounds.getHeight() * scale) * 0.5f - bounds.getY() * scale;
            fit = juce::AffineTransform::scale (scale).translated (dx, dy);
        }

        knobDrawable->draw (g, 1.0f, fit);
    }

    if (! isEnabled())
    {
        // This is drawn after the saved state is restored, so the cover is unrotated and spans the
        // whole component.
        g.fillAll (juce::Colour (0xbb000000));
    }
}

void CustomRotarySlider::resized()
{
    // squareSide gives the only size the knob accepts; any other size a parent sets is replaced.
    const int side = squareSide (sliderSize);

    if (getWidth() != side || getHeight() != side)
    {
        setSize (side, side); // runs resized() again with the right size
        return;
    }

    juce::Slider::resized();
}

double CustomRotarySlider::proportionOfLengthToValue (double proportion)
{
    const double minimum = getMinimum();
    const double maximum = getMaximum();
    // This is the inverse of valueToProportionOfLength for proportions from 0 to 1: if skewPower
    // were 2, a value halfway through the range would sit at proportion 0.25, and 0.25 would map
    // back to it.
    return minimum + (maximum - minimum) * std::pow (proportion, 1.0 / skewPower);
}

double CustomRotarySlider::valueToProportionOfLength (double value)
{
    const double minimum = getMinimum();
    const double maximum = getMaximum();

    // A range without extent (never given by the editor) maps everything to the start rather
    // than to a NaN.
    if (! (maximum > minimum))
        return 0.0;

    return std::pow ((value - minimum) / (maximum - minimum), skewPower);
}
