#pragma once

// Differences between the JUCE version we build with (Debian's 7.0.5) and JUCE 8, kept in one
// place. Code elsewhere calls these helpers instead of naming the version-specific API.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>

namespace qx::compat
{
// A font of the given typeface (JUCE 8: juce::Font (juce::FontOptions (typeface))).
inline juce::Font fontWithTypeface (const juce::Typeface::Ptr& typeface)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typeface));
   #else
    return juce::Font (typeface);
   #endif
}

// The default typeface at a height and style (JUCE 8: juce::Font (juce::FontOptions (height, style))).
inline juce::Font defaultFont (float height, int styleFlags = juce::Font::plain)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags));
   #else
    return juce::Font (height, styleFlags);
   #endif
}
// A typeface made from font data in memory, or null when none can be made. JUCE 7's FreeType
// back end (Linux) dereferences a null face when FreeType cannot open the data, so there data
// without a TrueType / OpenType signature is refused before it reaches the framework.
inline juce::Typeface::Ptr typefaceFromMemory (const void* data, size_t size)
{
   #if JUCE_MAJOR_VERSION < 8 && (JUCE_LINUX || JUCE_BSD)
    static const char* const signatures[] = { "\x00\x01\x00\x00", "OTTO", "true", "typ1", "ttcf" };
    bool signed_ = false;

    if (data != nullptr && size >= 12)
        for (auto* signature : signatures)
            signed_ = signed_ || std::memcmp (data, signature, 4) == 0;

    if (! signed_)
        return nullptr;
   #endif
    return juce::Typeface::createSystemTypefaceFor (data, size);
}
// juce::String (value, decimals) as JUCE 8 writes it: for 1 to 6 decimals fixed notation with the
// last digit rounded half up on the magnitude. JUCE 7 formats through std::ostream, which breaks
// exact ties to even (7.125 gives "7.12"); here the digits are rounded half up instead.
inline juce::String stringWithDecimals (double value, int decimals)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::String (value, decimals);
   #else
    if (decimals < 1 || decimals > 6 || ! std::isfinite (value))
        return juce::String (value, decimals);

    // Far more digits than kept, so the first dropped digit is exact; half up means rounding
    // up exactly when that digit is 5 or more.
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream.setf (std::ios_base::fixed);
    stream.precision (80);
    stream << std::abs (value);
    const auto text = stream.str();
    const auto point = text.find ('.');

    std::string digits = text.substr (0, point) + text.substr (point + 1, (size_t) decimals);

    if (text[point + 1 + (size_t) decimals] >= '5')
    {
        auto i = digits.size();

        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';

        if (i == 0)
            digits.insert (digits.begin(), '1');
        else
            ++digits[i - 1];
    }

    const auto integerDigits = digits.size() - (size_t) decimals;
    auto result = digits.substr (0, integerDigits) + "." + digits.substr (integerDigits);

    if (std::signbit (value))
        result.insert (result.begin(), '-');

    return juce::String (result);
   #endif
}
} // namespace qx::compat
