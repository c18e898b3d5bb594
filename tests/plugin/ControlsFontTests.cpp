/*
 * Tests the FontManager singleton: a single instance, names resolving to their typefaces at the
 * requested height, case-sensitive lookup that falls back to the default sans-serif at height 14,
 * refusal of data that is not a font, and replacement when a name is registered again. Every test
 * shares the one process-wide instance, so registrations made in one test, such as "Replaced",
 * remain for the tests that follow. The last test checks that a Font already handed out keeps its
 * typeface when later lookups happen.
 */
#include "ControlsTestSupport.h"

#include "BinaryData.h"
#include "editor/FontManager.h"

namespace
{
// The default typeface, plain, at height 14: what an unknown name yields.
void expectDefaultAt14 (const juce::Font& font)
{
    // The fallback ignores the requested height, which the tests give as 30 or 20, and is never
    // bold.
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FALSE (font.isBold());
    EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
}
} // namespace

TEST (ControlsFonts, OneInstanceForTheProcess)
{
    auto* first = FontManager::getInstance();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (FontManager::getInstance(), first);
}

TEST (ControlsFonts, RegisteredNamesGiveTheirTypefaceAtTheAskedHeight)
{
    struct Case { const char* name; const char* family; const char* style; float height; };
    // Font-Bold and Font-Regular resolve to the Roboto family in its two styles.
    const Case cases[] = {
        { "Roboto-Bold", "Roboto", "Bold", 16.0f },
        { "Roboto-Bold", "Roboto", "Bold", 13.0f },
        { "OpenSans-ExtraBold", "Open Sans", "Extrabold", 19.0f },
        { "Font-Bold", "Roboto", "Bold", 21.0f },
        { "Font-Regular", "Roboto", "Regular", 9.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The height equals the requested one exactly, including the fractional 9.5.
        const auto font = FontManager::getInstance()->getFont (c.name, c.height);
        EXPECT_EQ (font.getTypefaceName(), c.family);
        EXPECT_EQ (font.getTypefaceStyle(), c.style);
        EXPECT_FLOAT_EQ (font.getHeight(), c.height);
        ASSERT_NE (font.getTypefacePtr(), nullptr);
        // Measuring a string shows the typeface provides usable glyph widths.
        EXPECT_GT (font.getStringWidthFloat ("45.0 %"), 0.0f);
    }
}

TEST (ControlsFonts, NamesAreCaseSensitiveAndUnknownNamesGiveTheDefaultAt14)
{
    // Only an exact registered name matches; other case, a family without its style, an empty name
    // and an unknown name all fall back.
    for (const char* name : { "roboto-bold", "ROBOTO-BOLD", "Roboto-bold", "opensans-extrabold", "Roboto", "", "Nope" })
    {
        SCOPED_TRACE (name);
        expectDefaultAt14 (FontManager::getInstance()->getFont (name, 30.0f));
    }
}

TEST (ControlsFonts, DataThatIsNoFontIsNotFiled)
{
    const char notAFont[] = "this is not a TrueType font, just some bytes of text";
    // Bytes that cannot be read as a typeface leave the name unregistered, so the lookup falls
    // back.
    FontManager::getInstance()->addFontFromBinary (notAFont, sizeof (notAFont), "Broken");
    expectDefaultAt14 (FontManager::getInstance()->getFont ("Broken", 20.0f));
}

TEST (ControlsFonts, ReRegisteringANameReplacesItsTypeface)
{
    auto* fonts = FontManager::getInstance();
    fonts->addFontFromBinary (BinaryData::temp_binary_data_8, (size_t) BinaryData::temp_binary_data_8Size, "Replaced");
    EXPECT_EQ (fonts->getFont ("Replaced", 12.0f).getTypefaceName(), "Open Sans");

    // The second registration under the same name replaces the first.
    fonts->addFontFromBinary (BinaryData::temp_binary_data_4, (size_t) BinaryData::temp_binary_data_4Size, "Replaced");
    EXPECT_EQ (fonts->getFont ("Replaced", 12.0f).getTypefaceName(), "Roboto");
    EXPECT_EQ (fonts->getFont ("Replaced", 12.0f).getTypefaceStyle(), "Regular");
}

TEST (ControlsFonts, AFontKeepsItsTypefaceAcrossLaterCalls)
{
    const auto kept = FontManager::getInstance()->getFont ("Roboto-Bold", 16.0f);
    const auto* typeface = kept.getTypefacePtr().get();

    for (int i = 0; i < 10; ++i)
        FontManager::getInstance()->getFont (i % 2 == 0 ? "OpenSans-ExtraBold" : "unknown", (float) (10 + i));

    // The same typeface pointer afterwards shows later calls do not swap or drop the typeface of a
    // Font already returned.
    EXPECT_EQ (kept.getTypefacePtr().get(), typeface);
    EXPECT_EQ (kept.getTypefaceName(), "Roboto");
    EXPECT_FLOAT_EQ (kept.getHeight(), 16.0f);
}
