/*
 * Supplies the OpenGL frame callbacks of the vector-drawing layer. nvgCreateGL2 allocates a
 * GLTarget as the context's user data. Each frame, glBeginFrame builds a fresh JUCE OpenGL
 * renderer, and a Graphics on it, for the context current on the calling thread. glEndFrame
 * destroys both again, and glDelete frees the GLTarget when the context is deleted.
 */
#include "VectorDrawingGL.h"

#include <juce_opengl/juce_opengl.h>

#include <memory>

namespace
{
struct GLTarget
{
    std::unique_ptr<juce::LowLevelGraphicsContext> renderer;
    std::unique_ptr<juce::Graphics> graphics;
};

juce::Graphics* glBeginFrame (void* userPtr, float width, float height, float devicePixelRatio)
{
    auto* target = static_cast<GLTarget*> (userPtr);
    auto* context = juce::OpenGLContext::getCurrentContext();
    if (context == nullptr)
        return nullptr;

    // The size is truncated: a width of 100.5 at ratio 1.5 gives 150 device pixels, and a result
    // of zero or less skips the frame.
    const auto pixelWidth = (int) (width * devicePixelRatio);
    const auto pixelHeight = (int) (height * devicePixelRatio);
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return nullptr;

    target->renderer = juce::createOpenGLGraphicsContext (*context, pixelWidth, pixelHeight);
    if (target->renderer == nullptr)
        return nullptr;

    target->graphics = std::make_unique<juce::Graphics> (*target->renderer);
    return target->graphics.get();
}

void glEndFrame (void* userPtr)
{
    auto* target = static_cast<GLTarget*> (userPtr);
    // The Graphics refers to the renderer, so it must go first.
    target->graphics.reset();
    target->renderer.reset(); // flushes the frame's drawing into the framebuffer
}

void glDelete (void* userPtr)
{
    delete static_cast<GLTarget*> (userPtr);
}
} // namespace

NVGcontext* nvgCreateGL2 (int flags)
{
    NVGparams params;
    params.userPtr = new GLTarget();
    params.flags = flags;
    params.renderBeginFrame = glBeginFrame;
    params.renderEndFrame = glEndFrame;
    params.renderDelete = glDelete;

    auto* ctx = nvgCreateInternal (&params);
    // The layer did not take the user data, so it is freed here.
    if (ctx == nullptr)
        glDelete (params.userPtr);
    return ctx;
}

void nvgDeleteGL2 (NVGcontext* ctx)
{
    nvgDeleteInternal (ctx);
}
