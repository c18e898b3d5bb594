#include "OpenGLNanoVGComponent.h"

#include "VectorDrawingGL.h"

#include <BinaryData.h>

#include <cstdio>

namespace
{
// The display font, registered with every drawing context under this name.
constexpr const char* displayFontName = "Roboto-Bold";
}

OpenGLNanoVGComponent::OpenGLNanoVGComponent()
    : openGLContext (std::make_unique<juce::OpenGLContext>())
{
    // The display font's typeface is made here, on the message thread; the render thread only
    // registers it with each new drawing context.
    nvgPreloadFontMem (reinterpret_cast<const unsigned char*> (BinaryData::temp_binary_data_11),
                       BinaryData::temp_binary_data_11Size);

    openGLContext->setRenderer (this);

    juce::OpenGLPixelFormat format (8, 8, 16, 8); // 8 bits per colour channel, 8 alpha, depth 16, stencil 8
    format.redBits = 8;
    format.greenBits = 8;
    format.blueBits = 8;
    format.alphaBits = 8;
    format.depthBufferBits = 16;
    format.stencilBufferBits = 8;
    format.accumulationBufferRedBits = 0;
    format.accumulationBufferGreenBits = 0;
    format.accumulationBufferBlueBits = 0;
    format.accumulationBufferAlphaBits = 0;
    format.multisamplingLevel = 4;
    openGLContext->setPixelFormat (format);
    openGLContext->setMultisamplingEnabled (false);

    // Component painting on and continuous repainting off are the framework's defaults: a frame
    // is drawn when the component is repainted, with the message-thread lock held. The OpenGL
    // version is the framework's default (legacy) profile.
    openGLContext->setComponentPaintingEnabled (true);
    openGLContext->setContinuousRepainting (false);

    openGLContext->attachTo (*this);
}

OpenGLNanoVGComponent::~OpenGLNanoVGComponent()
{
    // Detaching stops the rendering; the framework calls openGLContextClosing with the context
    // current, which releases the drawing context.
    openGLContext->detach();
    openGLContext.reset();
}

//==============================================================================
bool OpenGLNanoVGComponent::parseGLVersion (const char* version, int& major, int& minor)
{
    major = 0;
    minor = 0;
    if (version == nullptr)
        return false;

    int readMajor = 0, readMinor = 0;
    if (std::sscanf (version, "%d.%d", &readMajor, &readMinor) == 2)
    {
        major = readMajor;
        minor = readMinor;
    }
    return true;
}

bool OpenGLNanoVGComponent::isGLVersionUsable (const char* version)
{
    int major = 0, minor = 0;
    return parseGLVersion (version, major, minor) && major >= 2;
}

int OpenGLNanoVGComponent::drawingFlagsForSamples (int samples)
{
    return NVG_STENCIL_STROKES | (samples < 4 ? NVG_ANTIALIAS : 0);
}

juce::Rectangle<int> OpenGLNanoVGComponent::viewportFor (int width, int height, float scale)
{
    const float scaledWidth = (float) width * scale;
    const float scaledHeight = (float) height * scale;
    return { 0, 0, (int) scaledWidth, (int) scaledHeight };
}

float OpenGLNanoVGComponent::displayScaleFor (juce::Rectangle<int> bounds,
                                              const juce::Array<juce::Displays::Display>& displays)
{
    float scale = 1.0f;
    long long largest = -1;

    for (const auto& display : displays)
    {
        const auto common = display.totalArea.getIntersection (bounds);
        const auto area = (long long) common.getWidth() * (long long) common.getHeight();
        if (area >= largest)
        {
            largest = area;
            scale = (float) display.scale;
        }
    }
    return scale;
}

int OpenGLNanoVGComponent::createDisplayFont (NVGcontext* ctx)
{
    // The layer copies the font data; the embedded array is never freed.
    return nvgCreateFontMem (ctx, displayFontName,
                             reinterpret_cast<unsigned char*> (const_cast<char*> (BinaryData::temp_binary_data_11)),
                             BinaryData::temp_binary_data_11Size, 0);
}

//==============================================================================
void OpenGLNanoVGComponent::newOpenGLContextCreated()
{
    using namespace juce::gl;

    juce::gl::loadFunctions();
    juce::gl::loadExtensions();

    const auto* version = reinterpret_cast<const char*> (glGetString (GL_VERSION));
    glOk = isGLVersionUsable (version);
    if (! glOk)
        return;

    GLint samples = 0;
    glGetIntegerv (GL_SAMPLES, &samples);

    // A drawing context that cannot be made leaves nvgContext null: frames are then only
    // cleared, as for an unusable OpenGL version.
    nvgContext = nvgCreateGL2 (drawingFlagsForSamples ((int) samples));
    if (nvgContext == nullptr)
        return;

    createDisplayFont (nvgContext);
}

void OpenGLNanoVGComponent::renderOpenGL()
{
    using namespace juce::gl;

    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    const int width = getWidth();
    const int height = getHeight();
    const float scale = displayScaleFor (getScreenBounds(), juce::Desktop::getInstance().getDisplays().displays);

    const auto viewport = viewportFor (width, height, scale);
    glViewport (0, 0, viewport.getWidth(), viewport.getHeight());

    if (! glOk || nvgContext == nullptr)
        return;

    nvgBeginFrame (nvgContext, (float) width, (float) height, scale);
    drawNanoVGGraphics();
    nvgEndFrame (nvgContext);
}

void OpenGLNanoVGComponent::openGLContextClosing()
{
    if (glOk && nvgContext != nullptr)
        nvgDeleteGL2 (nvgContext);
    nvgContext = nullptr;
}

void OpenGLNanoVGComponent::drawNanoVGGraphics()
{
    auto* ctx = nvgContext;

    nvgBeginPath (ctx);
    nvgRect (ctx, 50.0f, 50.0f, 200.0f, 100.0f);
    nvgFillColor (ctx, nvgRGBAf (1.0f, 0.0f, 0.0f, 1.0f));
    nvgFill (ctx);

    nvgFontSize (ctx, 24.0f);
    nvgFontFace (ctx, displayFontName);
    nvgFillColor (ctx, nvgRGBAf (1.0f, 1.0f, 1.0f, 1.0f));
    nvgTextAlign (ctx, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    nvgText (ctx, 150.0f, 100.0f, "NanoVG (GL2)", nullptr);
}

void OpenGLNanoVGComponent::drawFrameWith (NVGcontext* ctx, float width, float height, float devicePixelRatio)
{
    if (ctx == nullptr)
        return;

    auto* const running = nvgContext;
    nvgContext = ctx;
    nvgBeginFrame (ctx, width, height, devicePixelRatio);
    drawNanoVGGraphics();
    nvgEndFrame (ctx);
    nvgContext = running;
}
