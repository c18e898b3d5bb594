#pragma once

// Shared helpers of the display drawing tests: the GUI runtime, software rendering of a spectrum
// picture with the vector-drawing layer, and pixel measurements.

#include <gtest/gtest.h>

#include "GuiTestSupport.h"

#include "JuceCompat.h"
#include "display/OpenGLNanoVGComponent.h"
#include "display/VectorDrawing.h"

#include <BinaryData.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace display_test
{
using gui_test::GuiEnvironment;

// Registered once for the whole executable.
inline const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment());

// A black software image with a drawing context on it that knows the display font.
struct SoftwareCanvas
{
    SoftwareCanvas (int w, int h, int flags = NVG_STENCIL_STROKES | NVG_ANTIALIAS)
        : image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType())
    {
        clear();
        ctx = nvgCreateImage (image, flags);
        fontId = OpenGLNanoVGComponent::createDisplayFont (ctx);
    }

    ~SoftwareCanvas() { nvgDeleteInternal (ctx); }

    SoftwareCanvas (const SoftwareCanvas&) = delete;
    SoftwareCanvas& operator= (const SoftwareCanvas&) = delete;

    void clear() { image.clear (image.getBounds(), juce::Colours::black); }

    juce::Image image;
    NVGcontext* ctx = nullptr;
    int fontId = -1;
};

// The display font at a height, as JUCE lays it out.
inline juce::Font displayFont (float height)
{
    auto font = qx::compat::fontWithTypeface (juce::Typeface::createSystemTypefaceFor (
        BinaryData::temp_binary_data_11, (size_t) BinaryData::temp_binary_data_11Size));
    font.setHeight (height);
    return font;
}

inline juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

// The bounding box of the pixels inside area that satisfy the predicate (empty if none).
inline juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area,
                                       const std::function<bool (juce::Colour)>& isInk)
{
    area = area.getIntersection (image.getBounds());
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isInk (image.getPixelAt (x, y)))
            {
                minX = std::min (minX, x);
                minY = std::min (minY, y);
                maxX = std::max (maxX, x);
                maxY = std::max (maxY, y);
            }
    if (maxX < 0)
        return {};
    return { minX, minY, maxX - minX + 1, maxY - minY + 1 };
}

// Number of pixels where two images of the same size differ.
inline int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

inline bool isBright (juce::Colour c)
{
    return c.getRed() > 128 && c.getGreen() > 128 && c.getBlue() > 128;
}

// Writes a picture for a person to look at when DISPLAY_TEST_PICTURES names a folder.
inline void savePictureIfAsked (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("DISPLAY_TEST_PICTURES", {});
    if (folder.isEmpty())
        return;
    juce::File file = juce::File (folder).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace display_test
