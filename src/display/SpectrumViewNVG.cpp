#include "SpectrumViewNVG.h"

namespace
{
NVGcolor colourFrom255 (const int* c)
{
    return nvgRGBAf ((float) c[0] / 255.0f, (float) c[1] / 255.0f, (float) c[2] / 255.0f, (float) c[3] / 255.0f);
}

constexpr float labelMargin = 2.4f; // pixels between a label and the view edge
} // namespace

void SpectrumViewNVG::drawText (NVGcontext* ctx, float x, float y, const char* text, const int* color,
                                int horizontalAlign, int verticalAlign)
{
    if (text == nullptr || text[0] == '\0')
        return;

    nvgSave (ctx);
    nvgFontSize (ctx, 12.0f);
    nvgFontFace (ctx, "Roboto-Bold");
    nvgFontBlur (ctx, 0.0f);
    nvgTextAlign (ctx, horizontalAlign | verticalAlign);
    nvgFillColor (ctx, colourFrom255 (color));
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
            for (int j = 1; j < n - 1; ++j)
            {
                const float x = (float) (int) (entries[(size_t) j].position * W);
                nvgBeginPath (ctx);
                nvgMoveTo (ctx, x, H);
                nvgLineTo (ctx, x, 0.0f);
                nvgStroke (ctx);
            }
        }
        else
        {
            const float y = H * axis->labelOffsetY + labelMargin;

            drawText (ctx, entries[0].position * W + labelMargin, y, entries[0].text.c_str(), labelColor,
                      NVG_ALIGN_LEFT, NVG_ALIGN_BOTTOM);

            for (int j = 1; j < n - 1; ++j)
                drawText (ctx, entries[(size_t) j].position * W, y, entries[(size_t) j].text.c_str(), labelColor,
                          NVG_ALIGN_CENTER, NVG_ALIGN_BOTTOM);

            const auto& last = entries[(size_t) (n - 1)];
            drawText (ctx, last.position * W - labelMargin, y, last.text.c_str(), labelColor,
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
            const float x = W * axis->labelOffsetX + labelMargin;

            // The first label stands above its line, the middle ones are centred on theirs and the
            // last one hangs below its line.
            drawText (ctx, x, offsetY + entries[0].position * H + 9.0f, entries[0].text.c_str(), labelColor,
                      NVG_ALIGN_LEFT, NVG_ALIGN_BOTTOM);

            for (int j = 1; j < n - 1; ++j)
                drawText (ctx, x, offsetY + entries[(size_t) j].position * H, entries[(size_t) j].text.c_str(),
                          labelColor, NVG_ALIGN_LEFT, NVG_ALIGN_MIDDLE);

            const auto& last = entries[(size_t) (n - 1)];
            drawText (ctx, x, offsetY + last.position * H - 18.0f, last.text.c_str(), labelColor,
                      NVG_ALIGN_LEFT, NVG_ALIGN_BOTTOM);
        }
    }

    nvgRestore (ctx);
}
