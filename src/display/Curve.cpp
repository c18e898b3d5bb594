/*
 * Builds a curve's point arrays, with every point marked undefined, and manages its legend name in
 * a fixed-size, zero-terminated buffer.
 */
#include "Curve.h"

#include <algorithm>
#include <cstring>

Curve::Curve (int numPoints)
    : numValues (numPoints),
      xValues ((size_t) std::max (0, numPoints), UNDEFINED_VALUE),
      yValues ((size_t) std::max (0, numPoints), UNDEFINED_VALUE),
      scale (std::make_unique<Scale>())
{
}

Curve::~Curve() = default;

void Curve::clearValues()
{
    std::fill (xValues.begin(), xValues.end(), UNDEFINED_VALUE);
    std::fill (yValues.begin(), yValues.end(), UNDEFINED_VALUE);
}

void Curve::setName (const char* text)
{
    if (text == nullptr)
    {
        name.reset();
        return;
    }

    // The value-initialised buffer is all zeros, so the copied text is always terminated; a
    // 300-character name keeps its first 255 characters.
    std::unique_ptr<char[]> buffer (new char[nameBufferSize]());
    const size_t length = std::min (std::strlen (text), (size_t) nameBufferSize - 1);
    std::memcpy (buffer.get(), text, length);
    name = std::move (buffer);
}
