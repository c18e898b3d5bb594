#pragma once

#include "OpenGLNanoVGComponent.h"
#include "SpectrumViewNVG.h"

// The OpenGL component that shows one spectrum view: it keeps the view's size (and the size
// every curve of the view knows) equal to its own, and draws the whole picture every frame:
// grid lines, the curves in list order, the axis labels, the legend and the bottom rule.
class SpectrumComponentGL : public OpenGLNanoVGComponent
{
public:
    SpectrumComponentGL() = default;
    ~SpectrumComponentGL() override = default;

    void resized() override;

    // Not owned; set by the owner before the component is first sized or shown. While it is null
    // the component shows black.
    SpectrumViewNVG* view = nullptr;

    // A colour of a curve (RGBA 0..1) as drawn: each channel reduced to 8 bits first.
    static NVGcolor curveColour (const float* rgba);
    static NVGcolor curveColour (const float* rgba, float alpha);
    // Whether a curve point is drawn (x and y below Curve::UNDEFINED_VALUE, compared in double).
    static bool isDefinedPoint (float x, float y);

protected:
    void drawNanoVGGraphics() override;

private:
    void drawCurve (NVGcontext* ctx, const Curve& curve, float H);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumComponentGL)
};
