#pragma once

#include "SpectrumView.h"
#include "VectorDrawing.h"

// A spectrum view that draws its axes and texts with the vector-drawing layer. Axis positions and
// text y coordinates count from the bottom of the view; they are flipped to the layer's top-left
// origin when drawn.
class SpectrumViewNVG : public SpectrumView
{
public:
    SpectrumViewNVG() = default;

    // Grid lines (gridPass true) or labels (gridPass false) of one axis; horizontal selects the
    // frequency layout (labels along the bottom, vertical grid lines), otherwise the amplitude
    // layout (labels along the left side, horizontal grid lines).
    void drawAxis (NVGcontext* ctx, Axis* axis, bool horizontal, bool gridPass);

    // One text at (x, y), y from the bottom of the view, font "Roboto-Bold" at size 12, in color
    // (RGBA 0..255), aligned by the two NVGalign flags. An empty text draws nothing.
    void drawText (NVGcontext* ctx, float x, float y, const char* text, const int* color,
                   int horizontalAlign, int verticalAlign);

    // An axis label: drawText, except that a label whose box would cross an edge of the view is
    // moved in, to the label margin from that edge, so that no label is cut.
    void drawLabel (NVGcontext* ctx, float x, float y, const char* text, const int* color,
                    int horizontalAlign, int verticalAlign);
};
