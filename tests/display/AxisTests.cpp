/*
 * Checks how Axis turns value and label text into positioned entries and how FreqAxis and AmpAxis
 * fill an Axis they are linked to through its axis pointer. FreqAxis::reset sets the axis range to
 * 0 through half the sample rate and fills 39 entries from the freqsFull2 and labelsFull2 tables,
 * blanking labels above the highest bin frequency. AmpAxis::update writes 11 decibel levels from
 * -160 to 40 in steps of 20, blanking those outside minDB..maxDB. Both classes do nothing when no
 * Axis is linked.
 */
#include "AmpAxis.h"
#include "Axis.h"
#include "FreqAxis.h"
#include "Scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Reference position on the log-factor scale: 0 at 0 Hz and 1 at maxHz. For 1000 Hz with maxHz
// 22050 it gives log10 (22.62) / log10 (477.78) = 1.3546 / 2.6792 ≈ 0.5056, the value the table
// test expects.
float frequencyPosition (float hz, float maxHz)
{
    const double k = 0.021622776985168457;
    return (float) (std::log10 (1.0 + k * hz) / std::log10 (1.0 + k * maxHz));
}

// A FreqAxis linked to its own Axis on the log-factor scale over 0 to 22050. A later reset
// overwrites maxValue with half the sample rate.
struct FrequencyAxisFixture
{
    FrequencyAxisFixture()
    {
        freqAxis.axis = &axis;
        axis.scaleType = Scale::LOG_FACTOR;
        axis.minValue = 0.0f;
        axis.maxValue = 22050.0f;
    }

    Axis axis;
    FreqAxis freqAxis;
};

TEST (Axis, DefaultsAndConstructionValues)
{
    Axis axis;
    EXPECT_TRUE (axis.entries.empty());
    EXPECT_EQ (axis.scaleType, 0);
    EXPECT_EQ (axis.minValue, 0.0f);
    EXPECT_EQ (axis.maxValue, 1.0f);
    EXPECT_EQ (axis.strokeWidth, 1.0f);
    EXPECT_EQ (axis.labelOffsetX, 0.0f);
    EXPECT_EQ (axis.labelOffsetY, 0.0f);
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ (axis.gridColor[c], 0);
        EXPECT_EQ (axis.labelColor[c], 0);
    }

    FreqAxis freq;
    EXPECT_EQ (freq.axis, nullptr);
    EXPECT_EQ (freq.bufferSize, 2048);
    EXPECT_EQ (freq.sampleRate, 44100.0f);
    EXPECT_EQ (freq.scaleType, 3);
    EXPECT_EQ (freq.maxFrequency, -1.0f);

    AmpAxis amp;
    EXPECT_EQ (amp.axis, nullptr);
    EXPECT_EQ (amp.minDB, -60.0f);
    EXPECT_EQ (amp.maxDB, 0.0f);
    EXPECT_EQ (amp.labelStyle, 0);
}

TEST (Axis, SetDataPlacesValuesReadFromTheirText)
{
    Axis axis;
    axis.scaleType = Scale::LINEAR;
    axis.minValue = 0.0f;
    axis.maxValue = 200000.0f;

    // Positions come from each value's text through atof, divided by the 0 to 200000 range: "-5e3"
    // gives -5000 / 200000 = -0.025 and "junk" gives 0. Labels are copied as given, including
    // empty and blank ones.
    char v0[] = "123457", l0[] = "a", v1[] = "-5e3", l1[] = "", v2[] = "junk", l2[] = " ";
    char* pairs[3][2] = { { v0, l0 }, { v1, l1 }, { v2, l2 } };
    axis.setData (pairs, 3);
    ASSERT_EQ (axis.entries.size(), 3u);
    EXPECT_FLOAT_EQ (axis.entries[0].position, 123457.0f * (1.0f / 200000.0f));
    EXPECT_EQ (axis.entries[0].text, "a");
    EXPECT_FLOAT_EQ (axis.entries[1].position, -0.025f); // outside the view, kept
    EXPECT_EQ (axis.entries[1].text, "");
    EXPECT_EQ (axis.entries[2].position, 0.0f); // atof of a non-number is 0
    EXPECT_EQ (axis.entries[2].text, " ");

    // Each call replaces the entries as a whole.
    axis.setData (pairs, 1);
    ASSERT_EQ (axis.entries.size(), 1u);
    axis.setData (pairs, 0);
    EXPECT_TRUE (axis.entries.empty());
}

TEST (FreqAxis, LabelsAreShownUpToTheHighestFrequency)
{
    struct Case
    {
        int bufferSize;
        float sampleRate;
        double maxHz;
        const char* lastShown;
        const char* firstBlank;
    };
    // maxHz is the highest bin frequency, (bufferSize / 2) * sampleRate / bufferSize. It falls
    // just below half the rate when bufferSize is odd. lastShown is the highest table label at or
    // below it, and firstBlank is the next label above it.
    const Case cases[] = {
        { 2048, 44100.0f, 22050.0, "20KHz", "40KHz" },
        { 1025, 44100.0f, 22028.488, "20KHz", "40KHz" },
        { 2049, 96000.0f, 47976.57, "40KHz", "80KHz" },
        { 4097, 192000.0f, 95976.57, "80KHz", "100Khz" },
    };

    for (const auto& c : cases)
    {
        FrequencyAxisFixture f;
        f.freqAxis.reset (c.bufferSize, c.sampleRate);
        EXPECT_EQ (f.freqAxis.bufferSize, c.bufferSize);
        EXPECT_EQ (f.freqAxis.sampleRate, c.sampleRate);
        EXPECT_EQ (f.axis.minValue, 0.0f);
        EXPECT_EQ (f.axis.maxValue, 0.5f * c.sampleRate);
        // Integer division of bufferSize: 1025 gives 512 * (44100 / 1025) ≈ 22028.49, so 20 kHz is
        // still shown.
        const float maxHz = (float) (c.bufferSize / 2) * (c.sampleRate / (float) c.bufferSize);
        EXPECT_NEAR (maxHz, c.maxHz, 0.01);

        ASSERT_EQ (f.axis.entries.size(), 39u);
        bool seenLast = false, seenBlank = false;
        for (int i = 0; i < 39; ++i)
        {
            const float hz = FreqAxis::freqsFull2[i];
            const std::string expected = hz <= maxHz ? FreqAxis::labelsFull2[i] : "";
            EXPECT_EQ (f.axis.entries[(size_t) i].text, expected) << c.sampleRate << " entry " << i;
            if (std::string (FreqAxis::labelsFull2[i]) == c.lastShown)
            {
                EXPECT_EQ (f.axis.entries[(size_t) i].text, c.lastShown);
                seenLast = true;
            }
            if (std::string (FreqAxis::labelsFull2[i]) == c.firstBlank)
            {
                EXPECT_EQ (f.axis.entries[(size_t) i].text, "");
                seenBlank = true;
            }
            // Positions use the axis range, which is half the sample rate, not maxHz. A blanked
            // entry keeps its position.
            EXPECT_NEAR (f.axis.entries[(size_t) i].position, frequencyPosition (hz, 0.5f * c.sampleRate), 2e-6)
                << c.sampleRate << " entry " << i;
        }
        EXPECT_TRUE (seenLast && seenBlank);
        EXPECT_EQ (f.axis.entries[9].text, "100Hz");
    }
}

TEST (FreqAxis, TableAndPositionsAt44k)
{
    const std::pair<int, const char*> labelled[] = { { 9, "100Hz" }, { 13, "500Hz" }, { 18, "1KHz" },
                                                     { 19, "2KHz" }, { 22, "5KHz" }, { 27, "10KHz" },
                                                     { 28, "20KHz" }, { 30, "40KHz" }, { 34, "80KHz" },
                                                     { 36, "100Khz" }, { 37, "200KHz" } };
    int labelCount = 0;
    for (int i = 0; i < 39; ++i)
        if (FreqAxis::labelsFull2[i][0] != '\0')
            ++labelCount;
    EXPECT_EQ (labelCount, 11);
    for (const auto& [index, text] : labelled)
        EXPECT_STREQ (FreqAxis::labelsFull2[index], text);
    EXPECT_EQ (FreqAxis::freqsFull2[0], 10.0f);
    EXPECT_EQ (FreqAxis::freqsFull2[38], 300000.0f);

    FrequencyAxisFixture f;
    f.freqAxis.reset (2048, 44100.0f);
    EXPECT_NEAR (f.axis.entries[18].position, 0.5056, 1e-4); // 1 kHz
    EXPECT_NEAR (f.axis.entries[9].position, 0.1866, 1e-4);  // 100 Hz
    EXPECT_NEAR (f.axis.entries[28].position, 0.9842, 1e-4); // 20 kHz
    // The last table frequency, 300 kHz, lies far beyond 22050, and its entry is kept with a
    // position above 1.
    EXPECT_GT (f.axis.entries[38].position, 1.0f);            // beyond the view, kept
}

TEST (FreqAxis, FrequencyEqualToTheMaximumKeepsItsLabel)
{
    FrequencyAxisFixture f;
    const float freqs[] = { -1.0f, 0.0f, 19999.998f, 20000.0f, 20000.002f };
    const char* labels[] = { "neg", "zero", "below", "at", "above" };
    f.freqAxis.updateAxis (5, freqs, labels, 20000.0f);
    ASSERT_EQ (f.axis.entries.size(), 5u);
    // A label is kept only for 0 <= hz <= maxHz. Unlike AmpAxis, FreqAxis blanks with an empty
    // string rather than " ".
    const char* expected[] = { "", "zero", "below", "at", "" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (f.axis.entries[(size_t) i].text, expected[i]) << i;
}

TEST (FreqAxis, PositionComesFromThePercentGText)
{
    FrequencyAxisFixture f;
    f.axis.scaleType = Scale::LINEAR;
    f.axis.maxValue = 200000.0f;
    // "%g" keeps six significant digits: 123456.7 is written, and placed, as 123457.
    const float freqs[] = { 123456.7f, 300000.0f };
    const char* labels[] = { "x", "y" };
    f.freqAxis.updateAxis (2, freqs, labels, 1e9f);
    char text[64];
    std::snprintf (text, sizeof (text), "%g", (double) freqs[0]);
    EXPECT_STREQ (text, "123457");
    EXPECT_FLOAT_EQ (f.axis.entries[0].position, 123457.0f * (1.0f / 200000.0f));
    EXPECT_NE (f.axis.entries[0].position, 123456.7f * (1.0f / 200000.0f));
    // 300000 / 200000 = 1.5: no entry is clamped to the view.
    EXPECT_FLOAT_EQ (f.axis.entries[1].position, 1.5f);
}

TEST (FreqAxis, LongLabelsAreCutToTheBuffer)
{
    FrequencyAxisFixture f;
    const std::string longLabel (1000, 'L');
    const float freqs[] = { 100.0f };
    const char* labels[] = { longLabel.c_str() };
    f.freqAxis.updateAxis (1, freqs, labels, 22050.0f);
    ASSERT_EQ (f.axis.entries.size(), 1u);
    // Labels are copied into a buffer of textBufferSize chars, so at most textBufferSize - 1 of
    // them remain before the terminator.
    EXPECT_EQ (f.axis.entries[0].text, std::string ((size_t) FreqAxis::textBufferSize - 1, 'L'));
}

TEST (FreqAxis, WithoutAnAxisOnlyTheSettingsChange)
{
    FreqAxis freq;
    freq.reset (4096, 96000.0f);
    EXPECT_EQ (freq.bufferSize, 4096);
    EXPECT_EQ (freq.sampleRate, 96000.0f);
    // reset still stores the settings, and update and updateAxis must return without touching an
    // axis when axis is nullptr.
    freq.update();
    const float freqs[] = { 1.0f };
    const char* labels[] = { "a" };
    freq.updateAxis (1, freqs, labels, 10.0f); // nothing to hand the entries to
}

TEST (FreqAxis, ZoomedModeLeavesTheLabels)
{
    FrequencyAxisFixture f;
    f.freqAxis.reset (2048, 44100.0f);
    const auto before = f.axis.entries.size();
    // maxFrequency is -1 by default. Once it is set to a positive value, update keeps the labels
    // that reset wrote.
    f.freqAxis.maxFrequency = 50.0f;
    f.freqAxis.update();
    EXPECT_EQ (f.axis.entries.size(), before);
}

TEST (AmpAxis, DecibelGridWithBlanksOutsideTheRange)
{
    Axis axis;
    axis.scaleType = Scale::LINEAR;
    axis.minValue = -119.0f;
    axis.maxValue = 10.0f;
    AmpAxis amp;
    amp.axis = &axis;
    amp.minDB = -119.0f;
    amp.maxDB = 10.0f;
    amp.update();

    const char* expected[] = { " ", " ", " ", "-100dB", "-80dB", "-60dB", "-40dB", "-20dB", "0dB", " ", " " };
    ASSERT_EQ (axis.entries.size(), 11u);
    for (int i = 0; i < 11; ++i)
    {
        // Level i is -160 + 20 i, placed at (v - minValue) / (maxValue - minValue). For example,
        // -100 dB gives 19 / 129 ≈ 0.147, and -120 dB, below minDB -119, keeps its position with a
        // blank " " label.
        const double v = -160.0 + 20.0 * i;
        EXPECT_EQ (axis.entries[(size_t) i].text, expected[i]) << v;
        EXPECT_NEAR (axis.entries[(size_t) i].position, (v + 119.0) / 129.0, 1e-6) << v;
    }
}

TEST (AmpAxis, BoundsEqualToALevelKeepItsLabel)
{
    struct Case
    {
        float minDB, maxDB;
        std::vector<std::string> labels;
    };
    // A level exactly at minDB or maxDB keeps its label, as -120 and 20 do in the first row. When
    // the range holds no level, as with 50 to 60, all 11 entries are blank.
    const Case cases[] = {
        { -120.0f, 20.0f, { " ", " ", "-120dB", "-100dB", "-80dB", "-60dB", "-40dB", "-20dB", "0dB", "20dB", " " } },
        { -160.0f, 40.0f, { "-160dB", "-140dB", "-120dB", "-100dB", "-80dB", "-60dB", "-40dB", "-20dB", "0dB", "20dB", "40dB" } },
        { -60.0f, 0.0f, { " ", " ", " ", " ", " ", "-60dB", "-40dB", "-20dB", "0dB", " ", " " } },
        { 50.0f, 60.0f, std::vector<std::string> (11, " ") },
    };
    for (const auto& c : cases)
    {
        Axis axis;
        AmpAxis amp;
        amp.axis = &axis;
        amp.minDB = c.minDB;
        amp.maxDB = c.maxDB;
        amp.update();
        ASSERT_EQ (axis.entries.size(), 11u);
        for (size_t i = 0; i < 11; ++i)
            EXPECT_EQ (axis.entries[i].text, c.labels[i]) << c.minDB << ".." << c.maxDB << " entry " << i;
    }

    // With no axis linked, update has nothing to fill and must simply return.
    AmpAxis detached;
    detached.update(); // no axis: nothing to do
}
} // namespace
