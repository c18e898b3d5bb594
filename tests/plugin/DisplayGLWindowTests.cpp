// The OpenGL component in a real window (run under Xvfb with Mesa): rendering starts, the
// default test picture reaches the framebuffer, and the drawing context is released while the
// OpenGL context is current when the component goes away.

#include "DisplayTestSupport.h"

#include "display/DenoiserSpectrum.h"
#include "display/SpectrumComponentGL.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

namespace juce
{
// The platform message loop step that MessageManager's own dispatch loop uses (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// A plug-in's windows live in the host's process, and JUCE leaves X error handling to the host.
// Xvfb runs no window manager, so some of the window-manager atoms JUCE sets are missing there;
// like a host, the test keeps such errors from ending the process. libX11 is the one JUCE loads.
void ignoreXErrorsLikeAHost()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE (x11, nullptr);
    auto setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler"));
    ASSERT_NE (setHandler, nullptr);
    setHandler ([] (void*, void*) { return 0; });
}

// These tests need an X server: CTest runs them through tests/with-xvfb.sh. Without a display
// that opens (the plain run of the suite; the test command names one that cannot) they are
// skipped.
bool haveXDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()
           && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// Dispatches messages until the condition holds or a bounded number of rounds have passed.
bool pumpUntil (const std::function<bool()>& condition, int maxRounds = 4000)
{
    for (int round = 0; round < maxRounds && ! condition(); ++round)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
    return condition();
}

struct Observations
{
    std::mutex lock;
    int frames = 0;
    bool glOk = false;
    bool hadDrawingContext = false;
    int flags = -1;
    int viewportWidth = 0, viewportHeight = 0;
    std::vector<juce::uint8> pixels; // RGBA rows of the framebuffer, bottom row first
    bool closingWithCurrentContext = false;
    bool closed = false;
    bool drawingContextGoneAfterClosing = false;
};

// A component's picture, with a read-back of the framebuffer after every frame.
template <class Base>
class Probe : public Base
{
public:
    explicit Probe (Observations& o) : seen (o) {}

protected:
    using Base::getHeight;
    using Base::getWidth;
    using Base::getNVGContext;
    using Base::isGLOk;

    void renderOpenGL() override
    {
        Base::renderOpenGL();

        using namespace juce::gl;
        GLint viewport[4] = {};
        glGetIntegerv (GL_VIEWPORT, viewport);
        glFinish();

        std::vector<juce::uint8> pixels ((size_t) (getWidth() * getHeight() * 4));
        glPixelStorei (GL_PACK_ALIGNMENT, 1);
        glReadPixels (0, 0, getWidth(), getHeight(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

        std::lock_guard<std::mutex> guard (seen.lock);
        ++seen.frames;
        seen.glOk = isGLOk();
        seen.hadDrawingContext = getNVGContext() != nullptr;
        seen.flags = nvgContextFlags (getNVGContext());
        seen.viewportWidth = viewport[2];
        seen.viewportHeight = viewport[3];
        seen.pixels = std::move (pixels);
    }

    void openGLContextClosing() override
    {
        const bool current = juce::OpenGLContext::getCurrentContext() != nullptr;
        Base::openGLContextClosing();

        std::lock_guard<std::mutex> guard (seen.lock);
        seen.closingWithCurrentContext = current;
        seen.closed = true;
        seen.drawingContextGoneAfterClosing = getNVGContext() == nullptr;
    }

private:
    Observations& seen;
};

juce::Colour framebufferPixel (const Observations& o, int width, int height, int x, int y)
{
    const auto row = height - 1 - y;
    const auto* p = o.pixels.data() + ((size_t) row * (size_t) width + (size_t) x) * 4;
    return juce::Colour (p[0], p[1], p[2], p[3]);
}

juce::Image framebufferImage (const Observations& o, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, framebufferPixel (o, width, height, x, y));
    return image;
}

// Shows the component in a window until two frames have been read back; then removes it.
template <class Component>
void showUntilRendered (Component& component, Observations& seen, int width, int height)
{
    component.setBounds (40, 40, width, height);
    component.addToDesktop (0); // no title bar: Xvfb runs no window manager
    component.setVisible (true);

    const bool rendered = pumpUntil ([&]
    {
        component.repaint();
        std::lock_guard<std::mutex> guard (seen.lock);
        return seen.frames >= 2;
    });
    EXPECT_TRUE (rendered) << "no OpenGL frame was rendered";
}
} // namespace

TEST (DisplayGLWindow, RendersTheDefaultPictureAndReleasesItsContextWhileCurrent)
{
    if (! haveXDisplay())
        GTEST_SKIP() << "needs an X display (CTest runs it through tests/with-xvfb.sh)";
    ignoreXErrorsLikeAHost();
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);

    constexpr int width = 300, height = 200;
    Observations seen;
    {
        auto component = std::make_unique<Probe<OpenGLNanoVGComponent>> (seen);
        showUntilRendered (*component, seen, width, height);
        ASSERT_FALSE (HasFailure());

        {
            std::lock_guard<std::mutex> guard (seen.lock);
            EXPECT_TRUE (seen.glOk);
            EXPECT_TRUE (seen.hadDrawingContext);
            EXPECT_EQ (seen.flags & NVG_STENCIL_STROKES, NVG_STENCIL_STROKES);
            EXPECT_EQ (seen.viewportWidth, width);
            EXPECT_EQ (seen.viewportHeight, height);
            ASSERT_EQ (seen.pixels.size(), (size_t) (width * height * 4));

            display_test::savePictureIfAsked (framebufferImage (seen, width, height), "gl-window-framebuffer");

            // Red inside the rectangle (clear of the text), black outside it.
            for (auto [x, y] : { std::pair { 60, 60 }, std::pair { 240, 140 }, std::pair { 100, 75 } })
            {
                const auto c = framebufferPixel (seen, width, height, x, y);
                EXPECT_TRUE (c.getRed() > 250 && c.getGreen() < 5 && c.getBlue() < 5)
                    << x << "," << y << " " << c.toDisplayString (true);
            }
            for (auto [x, y] : { std::pair { 20, 20 }, std::pair { 280, 180 }, std::pair { 150, 170 } })
            {
                const auto c = framebufferPixel (seen, width, height, x, y);
                EXPECT_TRUE (c.getRed() < 5 && c.getGreen() < 5 && c.getBlue() < 5)
                    << x << "," << y << " " << c.toDisplayString (true);
            }

            // The white text lies centred on (150, 100) inside the rectangle.
            int minX = width, maxX = -1, minY = height, maxY = -1;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (display_test::isBright (framebufferPixel (seen, width, height, x, y)))
                    {
                        minX = std::min (minX, x);
                        maxX = std::max (maxX, x);
                        minY = std::min (minY, y);
                        maxY = std::max (maxY, y);
                    }
            ASSERT_GE (maxX, 0) << "no text in the framebuffer";
            EXPECT_NEAR ((minX + maxX + 1) * 0.5, 150.0, 2.5);
            EXPECT_GT (minX, 50);
            EXPECT_LT (maxX, 250);
            EXPECT_GT (minY, 80);
            EXPECT_LT (maxY, 120);
        }

        component->removeFromDesktop();
        pumpUntil ([&] { std::lock_guard<std::mutex> guard (seen.lock); return seen.closed; }, 400);
    }

    std::lock_guard<std::mutex> guard (seen.lock);
    EXPECT_TRUE (seen.closed);
    EXPECT_TRUE (seen.closingWithCurrentContext);
    EXPECT_TRUE (seen.drawingContextGoneAfterClosing);
}

TEST (DisplayGLWindow, SpectrumPictureReachesTheFramebufferAsInSoftware)
{
    if (! haveXDisplay())
        GTEST_SKIP() << "needs an X display (CTest runs it through tests/with-xvfb.sh)";
    ignoreXErrorsLikeAHost();
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);

    constexpr int width = 464, height = 198;
    Observations seen;
    Probe<SpectrumComponentGL> component (seen);
    SpectrumViewNVG view;
    DenoiserSpectrum spectrum (&view);
    component.view = &view;

    // A flat filled "signal" 100 pixels above the bottom and a flat "noise" line 50 above it.
    for (auto [curve, y] : { std::pair { spectrum.signalCurve, 100.0f }, std::pair { spectrum.noiseCurve, 50.0f } })
        for (size_t k = 0; k < curve->xValues.size(); ++k)
        {
            curve->xValues[k] = (float) k * (float) (width - 1) / 255.0f;
            curve->yValues[k] = y;
        }

    showUntilRendered (component, seen, width, height);
    ASSERT_FALSE (HasFailure());

    std::lock_guard<std::mutex> guard (seen.lock);
    ASSERT_EQ (seen.pixels.size(), (size_t) (width * height * 4));
    const auto gl = framebufferImage (seen, width, height);
    display_test::savePictureIfAsked (gl, "gl-spectrum-framebuffer");

    // The same picture drawn in software: JUCE's two rasterisers differ only on edge pixels.
    display_test::SoftwareCanvas canvas (width, height);
    component.drawFrameWith (canvas.ctx, (float) width, (float) height, 1.0f);

    int far = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto a = gl.getPixelAt (x, y), b = canvas.image.getPixelAt (x, y);
            if (std::abs (a.getRed() - b.getRed()) > 40 || std::abs (a.getGreen() - b.getGreen()) > 40
                || std::abs (a.getBlue() - b.getBlue()) > 40)
                ++far;
        }
    EXPECT_LT (far, width * height / 100) << far << " pixels differ widely";

    // Landmarks: the bottom rule, the legend's first line, the fill and the noise line over it.
    EXPECT_NEAR (gl.getPixelAt (200, 197).getRed(), 147, 3);
    EXPECT_NEAR (gl.getPixelAt (200, 196).getRed(), 147, 3);
    EXPECT_EQ (gl.getPixelAt (50, 11), juce::Colour (64, 64, 255));
    EXPECT_NEAR (gl.getPixelAt (310, 123).getBlue(), 127, 4);
    EXPECT_GT (gl.getPixelAt (310, 147).getRed(), 180);
}
