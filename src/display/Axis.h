#pragma once

#include <string>
#include <vector>

// One axis of the spectrum view: label entries at normalised positions, the value range and the
// scale type that places values, colours, label offsets and the grid-line width. It does not
// draw itself.
class Axis
{
public:
    struct Entry
    {
        float position = 0.0f; // 0 = left/bottom end of the view, 1 = right/top end
        std::string text;
    };

    Axis() = default;
    virtual ~Axis() = default;

    // Replaces the entries by n entries built from n pairs {value text, label text}.
    void setData (char* (*pairs)[2], int n);

    std::vector<Entry> entries;
    int scaleType = 0; // a Scale::Type number
    float minValue = 0.0f;
    float maxValue = 1.0f;
    int gridColor[4] = { 0, 0, 0, 0 };  // RGBA 0..255
    int labelColor[4] = { 0, 0, 0, 0 }; // RGBA 0..255
    float labelOffsetX = 0.0f; // fraction of the view width
    float labelOffsetY = 0.0f; // fraction of the view height
    float strokeWidth = 1.0f;
};
