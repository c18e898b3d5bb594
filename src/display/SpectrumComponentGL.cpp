/*
 * Draws a SpectrumViewNVG through the vector-drawing layer and keeps the view's size, and that of
 * its curves, equal to the component's. drawNanoVGGraphics paints in layers from back to front:
 * grid lines, curves, axis labels, a legend of named curves and a grey bottom rule. drawCurve
 * turns a curve's pixel points, whose y counts from the bottom, into a stroked line or a filled
 * area.
 */
#include "SpectrumComponentGL.h"

#include <cmath>

namespace
{
float to8Bits (float c)
{
    // Truncates to 8 bits and wraps instead of clamping: 0.5 gives 127/255 and 1.0 gives 255/255,
    // but 1.1 gives 280 & 255 = 24, so 24/255.
    return (float) (((int) (c * 255.0f)) & 0xff) / 255.0f;
}
} // namespace

NVGcolor SpectrumComponentGL::curveColour (const float* rgba)
{
    return nvgRGBAf (to8Bits (rgba[0]), to8Bits (rgba[1]), to8Bits (rgba[2]), to8Bits (rgba[3]));
}

NVGcolor SpectrumComponentGL::curveColour (const float* rgba, float alpha)
{
    return nvgRGBAf (to8Bits (rgba[0]), to8Bits (rgba[1]), to8Bits (rgba[2]), to8Bits (alpha));
}

bool SpectrumComponentGL::isDefinedPoint (float x, float y)
{
    // A not-a-number coordinate compares false and so counts as defined; the drawing layer then
    // leaves that vertex out.
    const double undefined = (double) Curve::UNDEFINED_VALUE;
    return ! ((double) x >= undefined) && ! ((double) y >= undefined);
}

void SpectrumComponentGL::resized()
{
    if (view == nullptr)
        return;

    view->width = getWidth();
    view->height = getHeight();

    // SmoothCurveDB::setValues scales its points by these sizes, so a curve's next update follows
    // the new size.
    for (auto* curve : view->curves)
    {
        curve->viewWidth = (float) getWidth();
        curve->viewHeight = (float) getHeight();
    }
}

void SpectrumComponentGL::drawCurve (NVGcontext* ctx, const Curve& curve, float H)
{
    const auto& xs = curve.xValues;
    const auto& ys = curve.yValues;
    const size_t count = xs.size();

    if (count == 0 || ys.size() != count)
        return;

    // Counting stops at two, because two defined points are enough to draw a line; with fewer the
    // curve is skipped.
    int defined = 0;
    for (size_t k = 0; k < count && defined < 2; ++k)
        if (isDefinedPoint (xs[k], ys[k]))
            ++defined;
    if (defined < 2)
        return;

    const float lw = curve.lineWidth;

    nvgSave (ctx);
    nvgLineJoin (ctx, NVG_JOIN_BEVEL);
    nvgStrokeWidth (ctx, lw);
    nvgStrokeColor (ctx, curveColour (curve.lineColor));
    nvgFillColor (ctx, curveColour (curve.fillColor));
    nvgBeginPath (ctx);

    if (curve.fill)
    {
        // The outline's left, right and bottom edges lie lw pixels outside the view, so only the
        // upper contour of its stroke is seen. Without a defined first point the path has no start.
        if (isDefinedPoint (xs[0], ys[0]))
        {
            // Example with lw 2, H 100 and a first point (0, 40): the outline starts at (-2, 102),
            // rises to (-2, 60) and then runs to (0, 60).
            nvgMoveTo (ctx, xs[0] - lw, H + lw);
            nvgLineTo (ctx, xs[0] - lw, H - ys[0]);
            nvgLineTo (ctx, xs[0], H - ys[0]);
        }

        for (size_t k = 1; k < count; ++k)
        {
            if (! isDefinedPoint (xs[k], ys[k]))
                continue;

            nvgLineTo (ctx, xs[k], H - ys[k]);

            // The outline is closed only at the last index. If the last point is undefined, the
            // path ends at the last defined point instead.
            if (k == count - 1)
            {
                nvgLineTo (ctx, xs[k] + lw, H - ys[k]);
                nvgLineTo (ctx, xs[k] + lw, H + lw);
                nvgClosePath (ctx);
            }
        }

        // The fill comes first so that the stroke lies over the fill's edge; the layer keeps the
        // path between the two calls.
        nvgFill (ctx);
        nvgStroke (ctx);
    }
    else
    {
        // Undefined points are skipped: the line bridges them.
        bool started = false;
        for (size_t k = 0; k < count; ++k)
        {
            if (! isDefinedPoint (xs[k], ys[k]))
                continue;

            // The first defined point starts the path and each later one extends it, so leading
            // undefined points are skipped too.
            if (started)
                nvgLineTo (ctx, xs[k], H - ys[k]);
            else
                nvgMoveTo (ctx, xs[k], H - ys[k]);
            started = true;
        }

        nvgStroke (ctx);
    }

    nvgRestore (ctx);
}

void SpectrumComponentGL::drawNanoVGGraphics()
{
    if (view == nullptr)
        return;

    auto* ctx = nvgContext;
    const float W = (float) view->width;
    const float H = (float) view->height;

    // Grid.
    if (view->horizontalAxis != nullptr)
        view->drawAxis (ctx, view->horizontalAxis, true, true);
    // Grid lines are drawn before the curves so that the curves cover them.
    if (view->verticalAxis != nullptr)
        view->drawAxis (ctx, view->verticalAxis, false, true);

    // Curves, in list order.
    nvgSave (ctx);
    // Each curve saves and restores its own state, so one curve's colours and width never carry
    // into the next.
    for (const auto* curve : view->curves)
        drawCurve (ctx, *curve, H);
    nvgRestore (ctx);

    // Labels, over the curves.
    if (view->horizontalAxis != nullptr)
        view->drawAxis (ctx, view->horizontalAxis, true, false);
    // Labels come after the curves so that no curve hides them.
    if (view->verticalAxis != nullptr)
        view->drawAxis (ctx, view->verticalAxis, false, false);

    // Legend: one row per named curve.
    int row = 0;
    for (const auto* curve : view->curves)
    {
        if (curve->name == nullptr)
            continue;

        // Rows are 12 pixels apart, starting 12 from the top. The line's y counts from the top,
        // while drawText's y counts from the bottom, so H - lineY puts the name on the same row.
        const float lineY = 12.0f + 12.0f * (float) row;

        nvgSave (ctx);
        // The absolute width is used because the layer strokes nothing for a width that is not
        // positive; alpha 1 keeps the sample opaque.
        nvgStrokeWidth (ctx, std::abs (curve->lineWidth));
        nvgStrokeColor (ctx, curveColour (curve->lineColor, 1.0f));
        nvgBeginPath (ctx);
        nvgMoveTo (ctx, 40.0f, lineY);
        nvgLineTo (ctx, 60.0f, lineY);
        nvgStroke (ctx);
        view->drawText (ctx, 65.0f, H - 12.0f - 12.0f * (float) row, curve->name.get(), curve->legendColor,
                        NVG_ALIGN_LEFT, NVG_ALIGN_MIDDLE);
        nvgRestore (ctx);

        ++row;
    }

    // Bottom rule.
    nvgSave (ctx);
    // A 2-pixel line centred one pixel above the bottom covers the last two pixel rows.
    nvgStrokeWidth (ctx, 2.0f);
    nvgStrokeColor (ctx, nvgRGBAf (147.0f / 255.0f, 147.0f / 255.0f, 147.0f / 255.0f, 1.0f));
    nvgBeginPath (ctx);
    nvgMoveTo (ctx, 0.0f, H - 1.0f);
    nvgLineTo (ctx, W, H - 1.0f);
    nvgStroke (ctx);
    nvgRestore (ctx);
}
