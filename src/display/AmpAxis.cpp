#include "AmpAxis.h"

#include <cstdio>

void AmpAxis::update()
{
    if (axis == nullptr || labelStyle != 0)
        return; // only the 20 dB grid exists; another style leaves the axis as it is

    static const float levels[numEntries] = { -160.0f, -140.0f, -120.0f, -100.0f, -80.0f, -60.0f,
                                              -40.0f, -20.0f, 0.0f, 20.0f, 40.0f };
    static const char* const labels[numEntries] = { "-160dB", "-140dB", "-120dB", "-100dB", "-80dB", "-60dB",
                                                    "-40dB", "-20dB", "0dB", "20dB", "40dB" };

    char texts[numEntries][2][textBufferSize] = {};
    char* pairs[numEntries][2];
    for (int i = 0; i < numEntries; ++i)
    {
        const float v = levels[i];
        pairs[i][0] = texts[i][0];
        pairs[i][1] = texts[i][1];
        std::snprintf (texts[i][0], textBufferSize, "%g", (double) v);
        // Out-of-range levels keep their entry with a single blank, so the count stays fixed.
        std::snprintf (texts[i][1], textBufferSize, "%s", (v < minDB || v > maxDB) ? " " : labels[i]);
    }

    axis->setData (pairs, numEntries);
}
