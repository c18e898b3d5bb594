/*
 * Turns value and label text pairs into axis entries, placing each value by its fraction of the
 * axis range and passing that through the axis's scale type.
 */
#include "Axis.h"

#include "Scale.h"

#include <cstdlib>

void Axis::setData (char* (*pairs)[2], int n)
{
    if (n <= 0 || pairs == nullptr)
    {
        entries.clear();
        return;
    }

    entries.resize ((size_t) n);

    // Each value becomes (v - minValue) / (maxValue - minValue) before Scale::applyScale; for
    // example, 30 on a 0..60 axis gives 0.5.
    const float r = 1.0f / (maxValue - minValue);
    for (int i = 0; i < n; ++i)
    {
        const char* valueText = pairs[i][0];
        const char* labelText = pairs[i][1];
        const float v = valueText != nullptr ? (float) std::atof (valueText) : 0.0f;

        auto& entry = entries[(size_t) i];
        entry.text = labelText != nullptr ? labelText : "";
        entry.position = Scale::applyScale ((Scale::Type) scaleType, (v - minValue) * r, minValue, maxValue);
    }
}
