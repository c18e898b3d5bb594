#pragma once

#include <juce_graphics/juce_graphics.h>

// Process-wide registry of the typefaces compiled into the plug-in, filed by name.
// Created on first use with the four embedded fonts and never destroyed. Used on the message
// thread only (editor construction and painting), so it has no lock.
class FontManager
{
public:
    // The one instance of the process; the first call creates it and registers the fonts.
    static FontManager* getInstance();

    // Builds a typeface from size bytes of font data and files it under name (replacing any
    // earlier one). Data the system cannot turn into a typeface is not filed.
    void addFontFromBinary (const void* data, size_t size, const juce::String& name);

    // A font of the typeface filed under name (exact, case-sensitive) at the given height; for an
    // unknown name the default typeface at height 14, whatever height was asked for.
    juce::Font getFont (const juce::String& name, float height) const;

private:
    FontManager() = default;

    juce::HashMap<juce::String, juce::ReferenceCountedObjectPtr<juce::Typeface>> typefaces;

    static FontManager* _instance;
};
