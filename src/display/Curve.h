#pragma once

#include "Scale.h"

#include <memory>
#include <vector>

// One drawable line of the spectrum view: legend, colours, axis scales and ranges, and its
// points already in view pixels (x from the left edge, y upwards from the bottom edge).
class Curve
{
public:
    // A point whose x or y is at or above this value is undefined and not drawn.
    static constexpr float UNDEFINED_VALUE = 1.0e16f;
    // Size of the legend-name buffer, terminator included.
    static constexpr int nameBufferSize = 256;

    explicit Curve (int numValues);
    virtual ~Curve();

    Curve (const Curve&) = delete;
    Curve& operator= (const Curve&) = delete;

    // Writes UNDEFINED_VALUE into every x and y; the lengths stay.
    void clearValues();

    // Gives the curve a legend entry: a zeroed buffer of nameBufferSize bytes holding the text,
    // cut to nameBufferSize - 1 characters. A null text removes the entry.
    void setName (const char* text);

    std::unique_ptr<char[]> name;         // legend text; null = no legend entry
    // RGBA 0..255. Every creator of a named curve sets it; an unnamed curve never shows it, so
    // it starts as opaque black only to be defined.
    int legendColor[4] = { 0, 0, 0, 255 };
    Scale::Type xScaleType = Scale::LINEAR;
    float xMin = 0.0f;
    float xMax = 1.0f;
    Scale::Type yScaleType = Scale::LINEAR;
    float yMin = 0.0f;
    float yMax = 1.0f;
    float lineColor[4] = { 0.0f, 0.0f, 0.0f, 1.0f }; // RGBA 0..1
    bool fill = false;
    float fillColor[4] = { 0.0f, 0.0f, 0.0f, 1.0f }; // RGBA 0..1
    float lineWidth = 1.5f;
    int numValues = 0;
    std::vector<float> xValues; // pixels from the left edge
    std::vector<float> yValues; // pixels above the bottom edge
    float viewWidth = 256.0f;
    float viewHeight = 256.0f;
    std::unique_ptr<Scale> scale; // holds this curve's filter-bank cache
};
