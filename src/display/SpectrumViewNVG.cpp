/*
 * Draws axis grid lines, axis labels and plain texts for a spectrum view through the
 * vector-drawing layer. drawAxis lays out one axis in either its grid pass or its label pass. Each
 * label goes through drawLabel, which measures the text's box with nvgTextBounds, moves it inside
 * the view with shiftInside and then draws it with drawText. Every text uses the font registered
 * with the context under fontFace at size 12; if no font of that name is registered, nothing is
 * drawn.
 */
#include "SpectrumViewNVG.h"

#include <algorithm>

namespace
{
NVGcolor colourFrom255 (const int* c)
{
    // The channels are 0..255 integers, divided down to the layer's 0..1 range.
    return nvgRGBAf ((float) c[0] / 255.0f, (float) c[1] / 255.0f, (float) c[2] / 255.0f, (float) c[3] / 255.0f);
}

constexpr float labelMargin = 2.4f; // pixels between a label and the view edge
constexpr float fontSize = 12.0f;
const char* const fontFace = "Roboto-Bold";

// How far a box from lo to hi must move to lie inside 0 .. size: a box that crosses an edge is
// moved in to labelMargin from that edge (a box larger than the view keeps its start inside).
float shiftInside (float lo, float hi, float size)
{
    // With a size of 200 and a box from 150 to 210, the shift is max(-12.4, -147.6) = -12.4, so
    // the box ends at 197.6. A box from 0 to 250 gets max(-52.4, 2.4) = 2.4, so its start stays
    // inside.
    if (hi > size)
        return std::max (size - labelMargin - hi, labelMargin - lo);
    // A box starting at -5 moves 7.4 to the right.
    if (lo < 0.0f)
        return labelMargin - lo;
    return 0.0f;
}
} // namespace

void SpectrumViewNVG::drawLabel (NVGcontext* ctx, float x, float y, const char* text, const int* color,
                                 int horizontalAlign, int verticalAlign)
{
    // Empty text is skipped before it is measured; drawText would skip it anyway.
    if (text == nullptr || text[0] == '\0')
        return;

    // The label's box as drawText would place it, in the layer's top-left coordinates.
    float box[4] {};
    nvgSave (ctx);
    nvgFontSize (ctx, fontSize);
    nvgFontFace (ctx, fontFace);
    nvgTextAlign (ctx, horizontalAlign | verticalAlign);
    // The box is measured in the layer's frame, with y flipped, which is the same frame that
    // shiftInside checks against width and height.
    nvgTextBounds (ctx, x, (float) height - y, text, nullptr, box);
    nvgRestore (ctx);

    const float dx = shiftInside (box[0], box[2], (float) width);
    // A positive vertical shift moves the box down on screen, which is a smaller y counted from
    // the bottom, hence the subtraction.
    const float dyDown = shiftInside (box[1], box[3], (float) height);
    drawText (ctx, x + dx, y - dyDown, text, color, horizontalAlign, verticalAlign);
}

void SpectrumViewNVG::drawText (NVGcontext* ctx, float x, float y, const char* text, const int* color,
                                int horizontalAlign, int verticalAlign)
{
    if (text == nullptr || text[0] == '\0')
        return;

    nvgSave (ctx);
    nvgFontSize (ctx, fontSize);
    nvgFontFace (ctx, fontFace);
    nvgFontBlur (ctx, 0.0f);
    nvgTextAlign (ctx, horizontalAlign | verticalAlign);
    nvgFillColor (ctx, colourFrom255 (color));
    // height - y turns a y that counts from the bottom into the layer's top-left frame.
    nvgText (ctx, x, (float) height - y, text, nullptr);
    nvgRestore (ctx);
}

void SpectrumViewNVG::drawAxis (NVGcontext* ctx, Axis* axis, bool horizontal, bool gridPass)
{
    if (axis == nullptr)
        return;

    const float W = (float) width;
    const float H = (float) height;

    nvgSave (ctx);
    nvgStrokeWidth (ctx, axis->strokeWidth);
    nvgStrokeColor (ctx, colourFrom255 (axis->gridColor));

    const int n = (int) axis->entries.size();
    // An axis without entries draws nothing; this return still restores the state saved above.
    if (n == 0)
    {
        nvgRestore (ctx);
        return;
    }

    const auto& entries = axis->entries;
    const int* labelColor = axis->labelColor;

    if (horizontal)
    {
        if (gridPass)
        {
            // Only the inner entries get grid lines; the first and last entries get labels only.
            for (int j = 1; j < n - 1; ++j)
            {
                // Grid x positions are cut to whole pixels: with W 300 and a position of 0.335,
                // the line is at 100.
                const float x = (float) (int) (entries[(size_t) j].position * W);
                nvgBeginPath (ctx);
                nvgMoveTo (ctx, x, H);
                nvgLineTo (ctx, x, 0.0f);
                nvgStroke (ctx);
            }
        }
        else
        {
            // The labels sit labelOffsetY of the height above the bottom, plus the margin, and are
            // bottom-aligned so that the text rises from that y.
            const float y = H * axis->labelOffsetY + labelMargin;

            // The first label is left-aligned and the last one right-aligned, each moved in by the
            // margin, so both end labels grow into the view; the middle ones are centred.
            drawLabel (ctx, entries[0].position * W + labelMargin, y, entries[0].text.c_str(), labelColor,
                       NVG_ALIGN_LEFT, NVG_ALIGN_BOTTOM);

            for (int j = 1; j < n - 1; ++j)
                drawLabel (ctx, entries[(size_t) j].position * W, y, entries[(size_t) j].text.c_str(), labelColor,
                           NVG_ALIGN_CENTER, NVG_ALIGN_BOTTOM);

            const auto& last = entries[(size_t) (n - 1)];
            drawLabel (ctx, last.position * W - labelMargin, y, last.text.c_str(), labelColor,
                       NVG_ALIGN_RIGHT, NVG_ALIGN_BOTTOM);
        }
    }
    else
    {
        const float offsetY = H * axis->labelOffsetY;

        if (gridPass)
        {
            for (int j = 1; j < n - 1; ++j)
            {
                // offsetY shifts the grid lines as well as the labels. With H 200, an offset of
                // 0.1 and a position of 0.5, yj is 120 and the line lies 80 pixels from the top.
                const float yj = offsetY + entries[(size_t) j].position * H;
                const float y = H - (float) (int) yj;
                nvgBeginPath (ctx);
                nvgMoveTo (ctx, 0.0f, y);
                nvgLineTo (ctx, W, y);
                nvgStroke (ctx);
            }
        }
        else
        {
            // Every vertical-axis label starts at the same x, labelOffsetX of the width plus the
            // margin.
            const float x = W * axis->labelOffsetX + labelMargin;

            // The first label stands above its line, the middle ones are centred on theirs and the
            // last one hangs below its line.
            drawLabel (ctx, x, offsetY + entries[0].position * H + 9.0f, entries[0].text.c_str(), labelColor,
                       NVG_ALIGN_LEFT, NVG_ALIGN_BOTTOM);

            // The middle labels are middle-aligned on their line's y, the same y at which the grid
            // pass draws that line.
            for (int j = 1; j < n - 1; ++j)
                drawLabel (ctx, x, offsetY + entries[(size_t) j].position * H, entries[(size_t) j].text.c_str(),
                           labelColor, NVG_ALIGN_LEFT, NVG_ALIGN_MIDDLE);

            const auto& last = entries[(size_t) (n - 1)];
            drawLabel (ctx, x, offsetY + last.position * H - 18.0f, last.text.c_str(), labelColor,
                       NVG_ALIGN_LEFT, NVG_ALIGN_BOTTOM);
        }
    }

    nvgRestore (ctx);
}
