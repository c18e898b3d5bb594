#pragma once

// A small immediate-mode vector-drawing layer for the spectrum display: a drawing context with a
// state stack, paths of straight segments, fills, strokes and text in embedded fonts.
//
// Coordinates are logical pixels, origin at the top-left corner, y downwards. A frame is begun
// with the logical size and the device pixel ratio; the back end hands the layer a juce::Graphics
// in device pixels and the layer scales by the ratio. Two back ends exist: the OpenGL one
// (VectorDrawingGL.h), which draws through JUCE's OpenGL renderer into the current framebuffer,
// and the image one below, which draws into a software juce::Image with JUCE's rasteriser.
//
// Drawing is immediate: every fill, stroke and text is drawn into the frame's graphics when it
// is called; ending the frame lets the back end flush and release its graphics.

#include <juce_graphics/juce_graphics.h>

struct NVGcontext;

// Context creation flags.
enum NVGcreateFlags
{
    // Anti-aliased edges computed by the layer itself, for targets without multisampling.
    // JUCE's rasterisers (software and OpenGL) always cover edges by their exact area, so with
    // this back end the flag is recorded but does not change the picture.
    NVG_ANTIALIAS = 1 << 0,
    // Overlapping parts of one stroke are covered only once. JUCE strokes by filling the
    // stroke's outline, which gives that result in every case.
    NVG_STENCIL_STROKES = 1 << 1
};

// Text alignment, horizontal and vertical flags combined with a bitwise or.
enum NVGalign
{
    NVG_ALIGN_LEFT = 1 << 0,     // x is the left edge of the text (the default)
    NVG_ALIGN_CENTER = 1 << 1,   // x is the horizontal centre
    NVG_ALIGN_RIGHT = 1 << 2,    // x is the right edge
    NVG_ALIGN_TOP = 1 << 3,      // y is the font's ascender line
    NVG_ALIGN_MIDDLE = 1 << 4,   // y is halfway between the ascender and the descender lines
    NVG_ALIGN_BOTTOM = 1 << 5,   // y is the font's descender line
    NVG_ALIGN_BASELINE = 1 << 6  // y is the baseline (the default)
};

// How the segments of a stroke meet.
enum NVGlineJoin
{
    NVG_JOIN_MITER = 0, // the default
    NVG_JOIN_ROUND = 1,
    NVG_JOIN_BEVEL = 2
};

// A colour as four floats from 0 to 1, not premultiplied.
struct NVGcolor
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

NVGcolor nvgRGBAf (float r, float g, float b, float a);
NVGcolor nvgRGBA (unsigned char r, unsigned char g, unsigned char b, unsigned char a);

// What a back end provides. renderBeginFrame returns the graphics of the frame, sized in device
// pixels (logical size x ratio), or null when the target cannot be drawn (the frame then draws
// nothing); the graphics stays valid until renderEndFrame. renderDelete frees userPtr.
struct NVGparams
{
    void* userPtr = nullptr;
    int flags = 0; // NVGcreateFlags
    juce::Graphics* (*renderBeginFrame) (void* userPtr, float width, float height, float devicePixelRatio) = nullptr;
    void (*renderEndFrame) (void* userPtr) = nullptr;
    void (*renderDelete) (void* userPtr) = nullptr;
};

// Creates a context on a back end; null if the parameters lack the frame callbacks.
NVGcontext* nvgCreateInternal (const NVGparams* params);
// Ends an open frame, lets the back end free its data and deletes the context.
void nvgDeleteInternal (NVGcontext* ctx);
// The flags the context was created with.
int nvgContextFlags (NVGcontext* ctx);

// The image back end: frames draw into target (kept by reference; it must outlive the context).
// The frame's graphics covers the whole image; nothing is cleared.
NVGcontext* nvgCreateImage (juce::Image& target, int flags);

// Registers a TrueType font from memory under name; returns its handle (0 upwards) or -1 if the
// data is no usable font. The layer keeps its own copy of the data; with freeData non-zero the
// caller's buffer is released with std::free once the copy is made.
int nvgCreateFontMem (NVGcontext* ctx, const char* name, unsigned char* data, int ndata, int freeData);
// Makes the typeface of some font data ahead, on the calling thread (the message thread), and
// keeps it for the process; a later nvgCreateFontMem with the same data then uses it without
// calling the system's font services. Returns false if the data is no usable font.
bool nvgPreloadFontMem (const unsigned char* data, int ndata);

// Frames.
void nvgBeginFrame (NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio);
void nvgEndFrame (NVGcontext* ctx);

// State: colours, stroke width, line join and text settings; the path is not part of it.
void nvgSave (NVGcontext* ctx);
void nvgRestore (NVGcontext* ctx);

// Paths. A segment needs a start: nvgLineTo before any nvgMoveTo of the path is ignored.
// Vertices with an infinite or not-a-number coordinate are ignored as well.
void nvgBeginPath (NVGcontext* ctx);
void nvgMoveTo (NVGcontext* ctx, float x, float y);
void nvgLineTo (NVGcontext* ctx, float x, float y);
void nvgRect (NVGcontext* ctx, float x, float y, float w, float h);
void nvgClosePath (NVGcontext* ctx);

// Paint settings.
void nvgFillColor (NVGcontext* ctx, NVGcolor color);
void nvgStrokeColor (NVGcontext* ctx, NVGcolor color);
void nvgStrokeWidth (NVGcontext* ctx, float width);
void nvgLineJoin (NVGcontext* ctx, int join);

// Text settings. The font size is the distance from the descender to the ascender line.
void nvgFontSize (NVGcontext* ctx, float size);
// Text is always drawn sharp: the display asks only for 0, and the value is only kept in the state.
void nvgFontBlur (NVGcontext* ctx, float blur);
// Selects a registered font by name; an unknown name selects none, and text is then not drawn.
void nvgFontFace (NVGcontext* ctx, const char* name);
void nvgTextAlign (NVGcontext* ctx, int align);

// Drawing of the current path (fill with the fill colour, non-zero winding; stroke with the
// stroke colour, width and join, butt ends) and of text in the fill colour. Outside a frame they
// draw nothing.
void nvgFill (NVGcontext* ctx);
void nvgStroke (NVGcontext* ctx);
// Draws the text from string to end (or to its terminator when end is null) and returns the x
// where a following text would start.
float nvgText (NVGcontext* ctx, float x, float y, const char* string, const char* end = nullptr);
// The box the same text would take, as nvgText would place it (also outside a frame): bounds gets
// { left, top, right, bottom }, from the ascender to the descender line and over the advance
// width; returns the advance width. Without a usable font or text the box is empty, at (x, y).
float nvgTextBounds (NVGcontext* ctx, float x, float y, const char* string, const char* end, float* bounds);
