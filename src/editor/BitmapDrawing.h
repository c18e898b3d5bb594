#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qx::bitmap
{
// Draws a picture stretched onto the component's local bounds (1:1 at the picture's own size).
// An invalid picture draws nothing.
void drawStretched (juce::Graphics& g, const juce::Image& image, int width, int height);

// Draws a picture scaled uniformly to fit the bounds and centred (aspect ratio kept).
void drawFittedCentred (juce::Graphics& g, const juce::Image& image, int width, int height);

// Decodes an embedded picture; an invalid image if it does not decode.
juce::Image load (const void* data, int size);
} // namespace qx::bitmap
