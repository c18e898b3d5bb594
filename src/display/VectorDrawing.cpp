/*
 * Implements a small NanoVG-style drawing interface on top of JUCE's Graphics. An NVGcontext holds
 * a stack of draw states, a path built by move, line and close calls, the fonts registered with
 * it, and the Graphics of the open frame, which a back end supplies through callbacks in
 * NVGparams. Drawing reaches pixels only between nvgBeginFrame and nvgEndFrame; outside a frame,
 * or when the back end gives no Graphics, state and path calls still work but fill, stroke and
 * text draw nothing. nvgCreateImage supplies a back end that paints into a juce::Image. Typefaces
 * come from a process-wide cache keyed by the font data's bytes.
 */
#include "VectorDrawing.h"

#include "JuceCompat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
 #include <ft2build.h>
 #include FT_FREETYPE_H
#endif

namespace
{
// One entry of the save/restore stack: the fill and stroke paint, the stroke width and join, and
// the font settings.
struct DrawState
{
    NVGcolor fillColor { 1.0f, 1.0f, 1.0f, 1.0f };
    NVGcolor strokeColor { 0.0f, 0.0f, 0.0f, 1.0f };
    float strokeWidth = 1.0f;
    int lineJoin = NVG_JOIN_MITER;
    float fontSize = 16.0f;
    float fontBlur = 0.0f;
    // -1 means no font; text draws nothing until nvgFontFace finds a registered name.
    int fontId = -1;
    int textAlign = NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE;
};

// A name bound to a typeface in one context; its index in the context's list is the id that
// nvgCreateFontMem returns.
struct RegisteredFont
{
    std::string name;
    juce::Typeface::Ptr typeface;
};

// Widest stroke the layer draws; wider requests are drawn at this width.
constexpr float maxStrokeWidth = 200.0f;
// Deepest state stack; further saves are ignored (and so are their restores).
constexpr int maxStates = 32;

// JUCE's FreeType typefaces (Linux, BSD) crash on data that FreeType cannot open, so there the
// data is tried with FreeType before a typeface is made of it.
bool isUsableFontData (const void* data, size_t size)
{
   #if JUCE_LINUX || JUCE_BSD
    // The probe opens face 0 from memory with its own FreeType instance, keeps only whether that
    // open succeeded, and releases both the face and the instance.
    FT_Library library = nullptr;
    if (FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    const bool usable = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, 0, &face) == 0;
    if (face != nullptr)
        FT_Done_Face (face);
    FT_Done_FreeType (library);
    return usable;
   #else
    juce::ignoreUnused (data, size);
    return true;
   #endif
}

juce::Colour toColour (NVGcolor c)
{
    // Channels are clamped to 0..1, so a colour (1.2, -0.1, 0.5, 1) draws as (1, 0, 0.5, 1).
    auto clamp01 = [] (float v) { return juce::jlimit (0.0f, 1.0f, v); };
    return juce::Colour::fromFloatRGBA (clamp01 (c.r), clamp01 (c.g), clamp01 (c.b), clamp01 (c.a));
}

// JUCE's rasterisers need finite coordinates; a vertex with an infinite or not-a-number
// coordinate is left out of the path.
bool isFinitePoint (float x, float y)
{
    return std::isfinite (x) && std::isfinite (y);
}

juce::PathStrokeType::JointStyle toJointStyle (int join)
{
    switch (join)
    {
        case NVG_JOIN_ROUND: return juce::PathStrokeType::curved;
        case NVG_JOIN_BEVEL: return juce::PathStrokeType::beveled;
        // Any join value other than round or bevel draws mitered.
        default:             return juce::PathStrokeType::mitered;
    }
}
} // namespace

// The states vector is never empty: it starts with one entry, nvgRestore keeps the first entry and
// nvgBeginFrame resets the vector to one default state.
struct NVGcontext
{
    NVGparams params;
    std::vector<DrawState> states { DrawState() };
    std::vector<RegisteredFont> fonts;

    juce::Path path;
    bool hasSubPath = false;      // a move-to started the current sub-path
    bool subPathClosed = false;   // the current sub-path was closed; a line-to starts again at its start
    juce::Point<float> subPathStart;

    juce::Graphics* graphics = nullptr; // the open frame's graphics, in logical pixels
    bool frameOpen = false;

    DrawState& state() { return states.back(); }
};

NVGcolor nvgRGBAf (float r, float g, float b, float a)
{
    return NVGcolor { r, g, b, a };
}

NVGcolor nvgRGBA (unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    // Converts channels from 0..255 to 0..1: nvgRGBA(255, 128, 0, 255) gives (1, about 0.502, 0,
    // 1).
    return NVGcolor { r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f };
}

NVGcontext* nvgCreateInternal (const NVGparams* params)
{
    // Both frame callbacks are required because nvgBeginFrame and nvgEndFrame call them without
    // checking; renderDelete may be null.
    if (params == nullptr || params->renderBeginFrame == nullptr || params->renderEndFrame == nullptr)
        return nullptr;

    auto* ctx = new NVGcontext();
    // The parameters are copied, and nvgDeleteInternal later passes their userPtr to renderDelete.
    ctx->params = *params;
    return ctx;
}

void nvgDeleteInternal (NVGcontext* ctx)
{
    if (ctx == nullptr)
        return;

    // An open frame is ended first, so the back end's end callback runs before its delete
    // callback.
    if (ctx->frameOpen)
        nvgEndFrame (ctx);

    if (ctx->params.renderDelete != nullptr)
        ctx->params.renderDelete (ctx->params.userPtr);

    delete ctx;
}

int nvgContextFlags (NVGcontext* ctx)
{
    return ctx != nullptr ? ctx->params.flags : 0;
}

//==============================================================================
// Image back end.
namespace
{
// The image back end's user data: the target image, held by reference so it must outlive the
// context, and the Graphics of the open frame.
struct ImageTarget
{
    explicit ImageTarget (juce::Image& im) : image (im) {}
    juce::Image& image;
    std::unique_ptr<juce::Graphics> graphics;
};

juce::Graphics* imageBeginFrame (void* userPtr, float, float, float)
{
    auto* target = static_cast<ImageTarget*> (userPtr);
    // A null image yields no Graphics, so that frame draws nothing.
    if (! target->image.isValid())
        return nullptr;
    // A new Graphics is made each frame; the size and ratio arguments are ignored here, and
    // nvgBeginFrame applies the ratio itself.
    target->graphics = std::make_unique<juce::Graphics> (target->image);
    return target->graphics.get();
}

void imageEndFrame (void* userPtr)
{
    // Releases the frame's Graphics after nvgEndFrame has restored its state.
    static_cast<ImageTarget*> (userPtr)->graphics.reset();
}

void imageDelete (void* userPtr)
{
    delete static_cast<ImageTarget*> (userPtr);
}
} // namespace

NVGcontext* nvgCreateImage (juce::Image& target, int flags)
{
    NVGparams params;
    params.userPtr = new ImageTarget (target);
    params.flags = flags;
    params.renderBeginFrame = imageBeginFrame;
    params.renderEndFrame = imageEndFrame;
    params.renderDelete = imageDelete;

    auto* ctx = nvgCreateInternal (&params);
    // The image user data is deleted here if no context was made, because only a context would
    // call imageDelete.
    if (ctx == nullptr)
        imageDelete (params.userPtr);
    return ctx;
}

//==============================================================================
namespace
{
// Typefaces made from font data, kept for the whole process and found again by the data's
// content. Contexts are created on the OpenGL render thread, while the message thread may be
// making typefaces of its own through the same system font services (FreeType on Linux, which
// must not open faces on two threads at once); a typeface made ahead on the message thread
// (nvgPreloadFontMem) lets the render thread register the font without those services.
struct TypefaceCache
{
    // A private copy of the font bytes, which serves as the lookup key, and the typeface made from
    // them.
    struct Entry
    {
        juce::MemoryBlock data;
        juce::Typeface::Ptr typeface;
    };

    // findOrMake holds this lock for both the lookup and the making, so typefaces are never made
    // here on two threads at once.
    std::mutex lock;
    std::vector<Entry> entries;

    static TypefaceCache& get()
    {
        static TypefaceCache cache;
        return cache;
    }

    juce::Typeface::Ptr find (const void* data, size_t size)
    {
        // A linear search by size, then by bytes; identical data registered under different names
        // shares one typeface.
        for (const auto& e : entries)
            if (e.data.getSize() == size && std::memcmp (e.data.getData(), data, size) == 0)
                return e.typeface;
        return nullptr;
    }

    juce::Typeface::Ptr findOrMake (const void* data, size_t size)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (auto typeface = find (data, size))
            return typeface;

        // Data that fails the probe is not cached, so every later call with it probes again.
        if (! isUsableFontData (data, size))
            return nullptr;

        // JUCE copies the font data into the typeface it makes.
        auto typeface = juce::Typeface::createSystemTypefaceFor (data, size);
        // Only a typeface that was actually made is cached; a null result leaves no entry.
        if (typeface != nullptr)
            entries.push_back ({ juce::MemoryBlock (data, size), typeface });
        return typeface;
    }
};
} // namespace

bool nvgPreloadFontMem (const unsigned char* data, int ndata)
{
    // Returns whether a typeface now exists for the data; a repeated call with the same bytes only
    // finds the cached entry.
    if (data == nullptr || ndata <= 0)
        return false;
    return TypefaceCache::get().findOrMake (data, (size_t) ndata) != nullptr;
}

int nvgCreateFontMem (NVGcontext* ctx, const char* name, unsigned char* data, int ndata, int freeData)
{
    if (ctx == nullptr || name == nullptr || data == nullptr || ndata <= 0)
        return -1;

    // The typeface is found or made before the caller's buffer may be freed below; the cache keeps
    // its own copy of the bytes.
    auto typeface = TypefaceCache::get().findOrMake (data, (size_t) ndata);

    // With freeData set, the buffer is released with std::free even when no typeface results, so
    // it must come from malloc.
    if (freeData != 0)
        std::free (data);

    if (typeface == nullptr)
        return -1;

    // Names are not checked for duplicates; nvgFontFace takes the first match, so a later font
    // with the same name is never selected.
    ctx->fonts.push_back ({ name, typeface });
    return (int) ctx->fonts.size() - 1;
}

//==============================================================================
void nvgBeginFrame (NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio)
{
    if (ctx == nullptr)
        return;

    // Beginning while a frame is open ends that frame first, so the back end always sees begin and
    // end in pairs.
    if (ctx->frameOpen)
        nvgEndFrame (ctx);

    // Each frame starts with one default state and an empty path; saves left over from the last
    // frame are dropped.
    ctx->states.assign (1, DrawState());
    nvgBeginPath (ctx);

    // The frame counts as open even if the back end returns no Graphics, so nvgEndFrame still
    // calls the end callback.
    ctx->frameOpen = true;
    ctx->graphics = ctx->params.renderBeginFrame (ctx->params.userPtr, windowWidth, windowHeight, devicePixelRatio);

    if (ctx->graphics != nullptr)
    {
        // The state is saved so that nvgEndFrame can undo the ratio transform; with a ratio of 2,
        // the point (10, 5) lands on device pixel (20, 10).
        ctx->graphics->saveState();
        if (devicePixelRatio > 0.0f && devicePixelRatio != 1.0f)
            ctx->graphics->addTransform (juce::AffineTransform::scale (devicePixelRatio));
    }
}

void nvgEndFrame (NVGcontext* ctx)
{
    if (ctx == nullptr || ! ctx->frameOpen)
        return;

    // The Graphics state is restored before the back end's end callback, which for images destroys
    // the Graphics.
    if (ctx->graphics != nullptr)
        ctx->graphics->restoreState();

    ctx->graphics = nullptr;
    ctx->frameOpen = false;
    ctx->params.renderEndFrame (ctx->params.userPtr);
}

//==============================================================================
void nvgSave (NVGcontext* ctx)
{
    if (ctx == nullptr)
        return;
    if ((int) ctx->states.size() >= maxStates)
        return;
    // The new top starts as a copy of the current state, so changes made after a save are undone
    // by a restore.
    ctx->states.push_back (ctx->state());
}

void nvgRestore (NVGcontext* ctx)
{
    // The first entry is never popped, so restores beyond the saves do nothing.
    if (ctx == nullptr || ctx->states.size() <= 1)
        return;
    ctx->states.pop_back();
}

//==============================================================================
void nvgBeginPath (NVGcontext* ctx)
{
    if (ctx == nullptr)
        return;
    ctx->path.clear();
    ctx->hasSubPath = false;
    ctx->subPathClosed = false;
}

void nvgMoveTo (NVGcontext* ctx, float x, float y)
{
    if (ctx == nullptr)
        return;
    if (! isFinitePoint (x, y))
    {
        ctx->hasSubPath = false; // the segments that would follow have no usable start
        return;
    }
    // Every move starts a new sub-path and clears the closed flag; its point is kept so that a
    // line after a close can start there again.
    ctx->path.startNewSubPath (x, y);
    ctx->hasSubPath = true;
    ctx->subPathClosed = false;
    ctx->subPathStart = { x, y };
}

void nvgLineTo (NVGcontext* ctx, float x, float y)
{
    // Without a finite move first, lines are dropped: after moveTo(NaN, 0), lineTo(5, 5) adds
    // nothing.
    if (ctx == nullptr || ! ctx->hasSubPath || ! isFinitePoint (x, y))
        return;

    // After a close, the next line starts a fresh sub-path at the closed one's start, so it is
    // drawn from that start rather than from the last point.
    if (ctx->subPathClosed)
    {
        ctx->path.startNewSubPath (ctx->subPathStart);
        ctx->subPathClosed = false;
    }

    ctx->path.lineTo (x, y);
}

void nvgRect (NVGcontext* ctx, float x, float y, float w, float h)
{
    if (ctx == nullptr)
        return;
    // Built from move, line and close so that non-finite corners follow the same rules as any
    // other path.
    nvgMoveTo (ctx, x, y);
    nvgLineTo (ctx, x, y + h);
    nvgLineTo (ctx, x + w, y + h);
    nvgLineTo (ctx, x + w, y);
    nvgClosePath (ctx);
}

void nvgClosePath (NVGcontext* ctx)
{
    // Closing twice, or closing with no sub-path, does nothing.
    if (ctx == nullptr || ! ctx->hasSubPath || ctx->subPathClosed)
        return;
    ctx->path.closeSubPath();
    ctx->subPathClosed = true;
}

//==============================================================================
void nvgFillColor (NVGcontext* ctx, NVGcolor color)
{
    if (ctx != nullptr)
        ctx->state().fillColor = color;
}

void nvgStrokeColor (NVGcontext* ctx, NVGcolor color)
{
    if (ctx != nullptr)
        ctx->state().strokeColor = color;
}

void nvgStrokeWidth (NVGcontext* ctx, float width)
{
    if (ctx != nullptr)
        ctx->state().strokeWidth = width;
}

void nvgLineJoin (NVGcontext* ctx, int join)
{
    if (ctx != nullptr)
        ctx->state().lineJoin = join;
}

void nvgFontSize (NVGcontext* ctx, float size)
{
    if (ctx != nullptr)
        ctx->state().fontSize = size;
}

void nvgFontBlur (NVGcontext* ctx, float blur)
{
    if (ctx != nullptr)
        ctx->state().fontBlur = blur;
}

void nvgFontFace (NVGcontext* ctx, const char* name)
{
    if (ctx == nullptr)
        return;

    // An unknown or null name leaves fontId at -1, after which text draws nothing and
    // nvgTextBounds returns a zero-size box at the point.
    ctx->state().fontId = -1;
    if (name == nullptr)
        return;

    for (size_t i = 0; i < ctx->fonts.size(); ++i)
    {
        // The first registered font with an equal name wins.
        if (ctx->fonts[i].name == name)
        {
            ctx->state().fontId = (int) i;
            return;
        }
    }
}

void nvgTextAlign (NVGcontext* ctx, int align)
{
    if (ctx != nullptr)
        ctx->state().textAlign = align;
}

//==============================================================================
void nvgFill (NVGcontext* ctx)
{
    // The path is kept after drawing, so a fill followed by a stroke draws the same path twice.
    if (ctx == nullptr || ctx->graphics == nullptr || ctx->path.isEmpty())
        return;

    auto& g = *ctx->graphics;
    g.setColour (toColour (ctx->state().fillColor));
    g.fillPath (ctx->path);
}

void nvgStroke (NVGcontext* ctx)
{
    if (ctx == nullptr || ctx->graphics == nullptr || ctx->path.isEmpty())
        return;

    const auto& st = ctx->state();
    // Widths above 200 are drawn at 200: nvgStrokeWidth(500) strokes at 200.
    const auto width = std::min (st.strokeWidth, maxStrokeWidth);
    if (! (width > 0.0f)) // zero, negative and not-a-number widths draw nothing
        return;

    auto& g = *ctx->graphics;
    g.setColour (toColour (st.strokeColor));
    // Butt caps end open lines exactly at their end points; the joints follow the state's
    // lineJoin.
    g.strokePath (ctx->path, juce::PathStrokeType (width, toJointStyle (st.lineJoin), juce::PathStrokeType::butt));
}

namespace
{
// A line of text placed by the context's font and alignment: its font, text, left edge, baseline
// and advance width. Not valid when the context has no usable font or the text is empty.
struct TextLayout
{
    bool valid = false;
    juce::Font font;
    juce::String text;
    float left = 0.0f;
    float baseline = 0.0f;
    float width = 0.0f;
};

TextLayout layOutText (NVGcontext* ctx, float x, float y, const char* string, const char* end)
{
    TextLayout layout;
    if (ctx == nullptr || string == nullptr)
        return layout;

    // A null end means the string runs to its terminating zero; otherwise end points one past the
    // last byte.
    if (end == nullptr)
        end = string + std::strlen (string);
    if (end <= string)
        return layout;

    const auto& st = ctx->state();
    // The font id must index this context's list and the size must be positive; otherwise the
    // layout stays invalid.
    if (st.fontId < 0 || st.fontId >= (int) ctx->fonts.size() || ! (st.fontSize > 0.0f))
        return layout;

    layout.font = qx::compat::fontWithTypeface (ctx->fonts[(size_t) st.fontId].typeface);
    layout.font.setHeight (st.fontSize);

    layout.text = juce::String::fromUTF8 (string, (int) (end - string));
    layout.width = layout.font.getStringWidthFloat (layout.text);

    layout.left = x;
    // Right alignment takes precedence over centre if both bits are set; with neither, x is the
    // left edge. A text 40 wide, centred at x 100, starts at 80.
    if ((st.textAlign & NVG_ALIGN_RIGHT) != 0)
        layout.left = x - layout.width;
    else if ((st.textAlign & NVG_ALIGN_CENTER) != 0)
        layout.left = x - layout.width * 0.5f;

    // Baseline from the vertical alignment; JUCE's font height is ascent + descent.
    const auto ascent = layout.font.getAscent();
    const auto descent = layout.font.getDescent();
    layout.baseline = y;
    // With neither top, middle nor bottom set, y is the baseline. With an ascent of 9 and a
    // descent of 3, middle alignment puts the baseline at y + 3.
    if ((st.textAlign & NVG_ALIGN_TOP) != 0)
        layout.baseline = y + ascent;
    else if ((st.textAlign & NVG_ALIGN_MIDDLE) != 0)
        layout.baseline = y + (ascent - descent) * 0.5f;
    else if ((st.textAlign & NVG_ALIGN_BOTTOM) != 0)
        layout.baseline = y - descent;

    layout.valid = true;
    return layout;
}
} // namespace

float nvgText (NVGcontext* ctx, float x, float y, const char* string, const char* end)
{
    const auto layout = layOutText (ctx, x, y, string, end);
    if (! layout.valid)
        return x;

    // The layout and the returned advance are worked out even without a Graphics, so text can be
    // measured outside a frame.
    if (ctx->graphics != nullptr)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (layout.font, layout.text, layout.left, layout.baseline);
        ctx->graphics->setColour (toColour (ctx->state().fillColor));
        glyphs.draw (*ctx->graphics);
    }

    // Returns the x where the text ends, from which a following text can continue.
    return layout.left + layout.width;
}

float nvgTextBounds (NVGcontext* ctx, float x, float y, const char* string, const char* end, float* bounds)
{
    const auto layout = layOutText (ctx, x, y, string, end);
    // The box is left, top, right, bottom in layer coordinates, from the baseline minus the ascent
    // down to the baseline plus the descent. An invalid layout gives a zero-size box at (x, y) and
    // a width of 0.
    const float box[4] = { layout.valid ? layout.left : x,
                           layout.valid ? layout.baseline - layout.font.getAscent() : y,
                           layout.valid ? layout.left + layout.width : x,
                           layout.valid ? layout.baseline + layout.font.getDescent() : y };
    if (bounds != nullptr)
        std::copy (box, box + 4, bounds);
    return layout.valid ? layout.width : 0.0f;
}
