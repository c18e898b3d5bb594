/*
 * Helpers for embedded pictures: decoding from memory, and drawing onto a width x height area
 * either stretched or uniformly fitted; an empty clip skips the drawing.
 */
#include "BitmapDrawing.h"

namespace qx::bitmap
{
void drawStretched (juce::Graphics& g, const juce::Image& image, int width, int height)
{
    if (! image.isValid())
        return;

    juce::AffineTransform transform;

    // A 20 x 10 picture on a 40 x 40 area scales by 2 across and by 4 down.
    if (image.getWidth() > 0 && image.getHeight() > 0)
        transform = juce::AffineTransform::scale ((float) width / (float) image.getWidth(),
                                                  (float) height / (float) image.getHeight());

    if (g.isClipEmpty())
        return;

    g.drawImageTransformed (image, transform);
}

void drawFittedCentred (juce::Graphics& g, const juce::Image& image, int width, int height)
{
    if (! image.isValid())
        return;

    juce::AffineTransform transform;

    if (image.getWidth() > 0 && image.getHeight() > 0)
    {
        // The smaller scale fits both sides: 20 x 10 on 40 x 40 takes scale 2, is drawn 40 x 20
        // and is moved down 10.
        const float scale = juce::jmin ((float) height / (float) image.getHeight(),
                                        (float) width / (float) image.getWidth());
        const float dx = ((float) width - (float) image.getWidth() * scale) * 0.5f;
        const float dy = ((float) height - (float) image.getHeight() * scale) * 0.5f;
        transform = juce::AffineTransform::scale (scale).translated (dx, dy);
    }

    if (g.isClipEmpty())
        return;

    g.drawImageTransformed (image, transform);
}

juce::Image load (const void* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}
} // namespace qx::bitmap
