#pragma once

#include "VectorDrawing.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>

// A component whose whole content is drawn with OpenGL through the vector-drawing layer. It owns
// an OpenGL context attached to itself; each time rendering starts it creates a drawing context
// and registers the display font "Roboto-Bold" with it; every frame it clears the surface, sets
// the viewport for the scale of the display it is on, and wraps one drawing frame around
// drawNanoVGGraphics. Subclasses put their picture into that hook.
//
// paint is the framework's empty default: nothing is drawn through the software graphics.
class OpenGLNanoVGComponent : public juce::Component, private juce::OpenGLRenderer
{
public:
    OpenGLNanoVGComponent();
    ~OpenGLNanoVGComponent() override;

    // Whether the OpenGL version was found usable when rendering last started (true until then).
    bool isGLOk() const noexcept { return glOk; }
    // The drawing context of the running renderer, or null.
    NVGcontext* getNVGContext() const noexcept { return nvgContext; }
    juce::OpenGLContext& getOpenGLContext() noexcept { return *openGLContext; }

    // Draws one frame of this component's picture with another drawing context (for instance one
    // on a software image), of logical size width x height at the given pixel ratio. Call it on the
    // message thread: OpenGL frames are drawn while the message-thread lock is held, so none runs
    // meanwhile.
    void drawFrameWith (NVGcontext* ctx, float width, float height, float devicePixelRatio);

    // Registers the embedded display font with a drawing context under the name "Roboto-Bold";
    // returns the font's handle, or -1.
    static int createDisplayFont (NVGcontext* ctx);

    // The rules the renderer follows, as plain functions.
    // Reads "major.minor" from the start of a GL_VERSION string; both 0 when that fails.
    // Returns false when there is no string at all.
    static bool parseGLVersion (const char* version, int& major, int& minor);
    // True when there is a version string whose major version is 2 or more.
    static bool isGLVersionUsable (const char* version);
    // Flags of the drawing context: stencil strokes always, the layer's own edge anti-aliasing
    // when the framebuffer has fewer than 4 samples.
    static int drawingFlagsForSamples (int samples);
    // The viewport of a component of logical size width x height at a display scale.
    static juce::Rectangle<int> viewportFor (int width, int height, float scale);
    // The scale of the display holding the largest part of bounds (on a tie the later display in
    // the list); 1 without any display.
    static float displayScaleFor (juce::Rectangle<int> bounds, const juce::Array<juce::Displays::Display>& displays);

protected:
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // The picture, in logical pixels, origin top-left, y downwards; called inside a drawing
    // frame with nvgContext valid. The default draws a test picture: a red rectangle from
    // (50, 50) to (250, 150) and the white text "NanoVG (GL2)" centred on (150, 100).
    virtual void drawNanoVGGraphics();

    NVGcontext* nvgContext = nullptr; // owned; exists only while rendering runs

private:
    std::unique_ptr<juce::OpenGLContext> openGLContext;
    bool glOk = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenGLNanoVGComponent)
};
