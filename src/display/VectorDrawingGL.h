#pragma once

#include "VectorDrawing.h"

// The OpenGL back end of the vector-drawing layer. Each frame draws through JUCE's OpenGL
// renderer (juce::createOpenGLGraphicsContext) into the framebuffer of the OpenGL context that
// is current on the calling thread, sized logical size x device pixel ratio (truncated). It needs
// OpenGL 2 or later (JUCE's renderer uses shaders). Without a current context a frame draws
// nothing.
//
// Create, draw and delete on the thread where that context is current; deleting releases the
// back end's own data only (JUCE keeps its shader programs with the OpenGL context).
NVGcontext* nvgCreateGL2 (int flags);
void nvgDeleteGL2 (NVGcontext* ctx);
