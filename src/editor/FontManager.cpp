#include "FontManager.h"

#include "BinaryData.h"
#include "JuceCompat.h"

FontManager* FontManager::_instance = nullptr;

FontManager* FontManager::getInstance()
{
    if (_instance != nullptr)
        return _instance;

    _instance = new FontManager();

    // "Font-Bold" and "Font-Regular" are Roboto Bold and Regular; "Roboto-Bold" is the same face
    // the spectrum display uses.
    _instance->addFontFromBinary (BinaryData::temp_binary_data_3, (size_t) BinaryData::temp_binary_data_3Size, "Font-Bold");
    _instance->addFontFromBinary (BinaryData::temp_binary_data_8, (size_t) BinaryData::temp_binary_data_8Size, "OpenSans-ExtraBold");
    _instance->addFontFromBinary (BinaryData::temp_binary_data_11, (size_t) BinaryData::temp_binary_data_11Size, "Roboto-Bold");
    _instance->addFontFromBinary (BinaryData::temp_binary_data_4, (size_t) BinaryData::temp_binary_data_4Size, "Font-Regular");

    return _instance;
}

void FontManager::addFontFromBinary (const void* data, size_t size, const juce::String& name)
{
    auto typeface = qx::compat::typefaceFromMemory (data, size);

    // On Linux the framework may hand back a typeface object even for data FreeType cannot
    // read; such a typeface has no family name, so it counts as "no typeface could be made".
    if (typeface == nullptr || typeface->getName().isEmpty())
        return;

    typefaces.set (name, typeface);
}

juce::Font FontManager::getFont (const juce::String& name, float height) const
{
    if (typefaces.contains (name))
    {
        auto typeface = typefaces[name];

        if (typeface != nullptr)
        {
            auto font = qx::compat::fontWithTypeface (typeface);
            font.setHeight (height);
            return font;
        }
    }

    return qx::compat::defaultFont (14.0f, juce::Font::plain);
}
