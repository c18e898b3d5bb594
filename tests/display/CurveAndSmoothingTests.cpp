/*
 * Checks the display's curve container and its decibel averaging helper through their public
 * fields. The Curve tests cover the defaults of a new curve, clearing values without resizing and
 * the bounded name buffer. The SmoothAvgHistogramDB tests feed magnitude vectors through addValues
 * and read back the per-bin normalised decibels and the running average. The worked numbers use a
 * range of -119..10 dB, so a magnitude of 1 (0 dB) normalises to 119/129 ≈ 0.92248.
 */
#include "Curve.h"
#include "SmoothAvgHistogramDB.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
TEST (Curve, NewCurveHasUndefinedPointsAndDefaults)
{
    Curve curve (256);
    ASSERT_EQ (curve.xValues.size(), 256u);
    ASSERT_EQ (curve.yValues.size(), 256u);
    for (size_t i = 0; i < 256; ++i)
    {
        EXPECT_EQ (curve.xValues[i], Curve::UNDEFINED_VALUE);
        EXPECT_EQ (curve.yValues[i], Curve::UNDEFINED_VALUE);
    }
    EXPECT_EQ ((double) Curve::UNDEFINED_VALUE, 1.0000000272564224e16);
    EXPECT_EQ (curve.numValues, 256);
    EXPECT_EQ (curve.name, nullptr);
    EXPECT_FALSE (curve.fill);
    EXPECT_EQ (curve.lineWidth, 1.5f);
    EXPECT_EQ (curve.xScaleType, Scale::LINEAR);
    EXPECT_EQ (curve.yScaleType, Scale::LINEAR);
    EXPECT_EQ (curve.xMin, 0.0f);
    EXPECT_EQ (curve.xMax, 1.0f);
    EXPECT_EQ (curve.yMin, 0.0f);
    EXPECT_EQ (curve.yMax, 1.0f);
    EXPECT_EQ (curve.viewWidth, 256.0f);
    EXPECT_EQ (curve.viewHeight, 256.0f);
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ (curve.lineColor[c], c == 3 ? 1.0f : 0.0f);
        EXPECT_EQ (curve.fillColor[c], c == 3 ? 1.0f : 0.0f);
    }
    ASSERT_NE (curve.scale, nullptr);
    for (const auto& bank : curve.scale->filterBanks)
        EXPECT_EQ (bank, nullptr);
}

TEST (Curve, ClearValuesKeepsLengths)
{
    Curve curve (4);
    curve.xValues = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    curve.yValues = { 0.5f, 0.25f };
    // clearValues works on each vector's current size, not on the 4 given to the constructor, so
    // the 5 and 2 entries set here stay 5 and 2, all undefined.
    curve.clearValues();
    EXPECT_EQ (curve.xValues, std::vector<float> (5, Curve::UNDEFINED_VALUE));
    EXPECT_EQ (curve.yValues, std::vector<float> (2, Curve::UNDEFINED_VALUE));
}

TEST (Curve, NameIsABoundedTerminatedBuffer)
{
    Curve curve (256);
    curve.setName ("noise profile");
    ASSERT_NE (curve.name, nullptr);
    EXPECT_STREQ (curve.name.get(), "noise profile");
    // The rest of the buffer is zeroed.
    for (int i = (int) std::strlen ("noise profile"); i < Curve::nameBufferSize; ++i)
        EXPECT_EQ (curve.name[(size_t) i], '\0');

    const std::string longText (1000, 'x');
    curve.setName (longText.c_str());
    // A 1000-character name keeps only nameBufferSize - 1 characters, which leaves room for the
    // terminator.
    EXPECT_EQ (std::strlen (curve.name.get()), (size_t) Curve::nameBufferSize - 1);

    curve.setName ("");
    ASSERT_NE (curve.name, nullptr); // an empty name is still a legend entry
    EXPECT_STREQ (curve.name.get(), "");

    // Passing null drops the buffer entirely, unlike the empty string above.
    curve.setName (nullptr);
    EXPECT_EQ (curve.name, nullptr);
}

TEST (SmoothAvgHistogramDB, StartsAtTheDefaultValue)
{
    SmoothAvgHistogramDB smoother (256, 0.9f, 0.25f, -119.0f, 10.0f);
    // average starts filled with the default value at the given length, while normalized stays
    // empty until the first addValues.
    EXPECT_EQ (smoother.average, std::vector<float> (256, 0.25f));
    EXPECT_TRUE (smoother.normalized.empty());
    EXPECT_EQ (smoother.smoothCoeff, 0.9f);
    EXPECT_EQ (smoother.defaultValue, 0.25f);
    EXPECT_EQ (smoother.minDB, -119.0f);
    EXPECT_EQ (smoother.maxDB, 10.0f);
}

TEST (SmoothAvgHistogramDB, AveragesNormalisedDecibels)
{
    SmoothAvgHistogramDB smoother (256, 0.9f, 0.0f, -119.0f, 10.0f);
    const std::vector<float> ones (256, 1.0f);

    // First step with coefficient 0.9 from a default of 0: 0.9 * 0 + 0.1 * 0.92248 = 0.092248.
    smoother.addValues (ones);
    for (size_t i = 0; i < 256; ++i)
    {
        EXPECT_NEAR (smoother.normalized[i], 119.0 / 129.0, 1e-6);
        EXPECT_NEAR (smoother.average[i], 0.092248, 1e-6);
    }

    // Second step: 0.9 * 0.092248 + 0.1 * 0.92248 ≈ 0.17527, so the average creeps toward 119/129.
    smoother.addValues (ones);
    for (float value : smoother.average)
        EXPECT_NEAR (value, 0.9 * 0.0922481 + 0.0922481, 1e-6); // ~0.17527
    EXPECT_NEAR (smoother.average[0], 0.17527, 1e-5);
}

TEST (SmoothAvgHistogramDB, NormalisationIsNotClamped)
{
    struct Case
    {
        float magnitude;
        double expected;
    };
    // Worked decibels: 1e-10 is -200 dB and gives -81/129, and 100 is 40 dB and gives 159/129. The
    // sign of a magnitude is ignored.
    const Case cases[] = {
        { 1e-10f, (-200.0 + 119.0) / 129.0 }, // below the range: negative
        { 100.0f, (40.0 + 119.0) / 129.0 },    // above the range: over 1
        { -1.0f, 119.0 / 129.0 },              // magnitudes count by absolute value
        { 1e-16f, 0.0 },                       // below 1e-15: the lower bound
        { 0.0f, 0.0 },
        { std::numeric_limits<float>::denorm_min(), 0.0 },
    };
    SmoothAvgHistogramDB smoother ((int) std::size (cases), 0.5f, 0.0f, -119.0f, 10.0f);
    std::vector<float> input;
    for (const auto& c : cases)
        input.push_back (c.magnitude);
    smoother.addValues (input);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_NEAR (smoother.normalized[i], cases[i].expected, 1e-5) << cases[i].magnitude;
        // With coefficient 0.5 and default 0, one step leaves exactly half of each normalised
        // value in the average.
        EXPECT_NEAR (smoother.average[i], 0.5 * cases[i].expected, 1e-5) << cases[i].magnitude;
    }
    EXPECT_EQ (smoother.normalized[3], 0.0f);
}

TEST (SmoothAvgHistogramDB, WrongLengthChangesNothing)
{
    SmoothAvgHistogramDB smoother (256, 0.9f, 0.0f, -119.0f, 10.0f);
    smoother.addValues (std::vector<float> (256, 1.0f));
    const auto average = smoother.average;
    const auto normalized = smoother.normalized;

    // An empty, one-short or one-long input is ignored as a whole: neither the average nor the
    // last normalised values move.
    for (size_t length : { (size_t) 0, (size_t) 255, (size_t) 257 })
    {
        smoother.addValues (std::vector<float> (length, 10.0f));
        EXPECT_EQ (smoother.average, average) << length;
        EXPECT_EQ (smoother.normalized, normalized) << length;
    }
}

TEST (SmoothAvgHistogramDB, ResetRestartsAndOnlyPositiveCoefficientsReplace)
{
    struct Case
    {
        float argument;
        float coefficientAfter;
    };
    // Zero and negative arguments keep the constructed 0.9, and only 0.5 replaces it. Every case
    // restores the average to the default 0.125.
    const Case cases[] = { { -1.0f, 0.9f }, { 0.0f, 0.9f }, { 0.5f, 0.5f } };
    for (const auto& c : cases)
    {
        SmoothAvgHistogramDB smoother (8, 0.9f, 0.125f, -119.0f, 10.0f);
        smoother.addValues (std::vector<float> (8, 1.0f));
        ASSERT_NE (smoother.average[0], 0.125f);
        smoother.reset (c.argument);
        EXPECT_EQ (smoother.smoothCoeff, c.coefficientAfter) << c.argument;
        EXPECT_EQ (smoother.average, std::vector<float> (8, 0.125f)) << c.argument;
    }
}

TEST (SmoothAvgHistogramDB, StepReachesOneMinusCoefficientPower)
{
    // Repeating 1.0 with coefficient 0.5 from 0 gives 0.5, 0.75, 0.875 and 0.9375 of 119/129, that
    // is (1 - 0.5^n) times the target.
    SmoothAvgHistogramDB smoother (1, 0.5f, 0.0f, -119.0f, 10.0f);
    for (int n = 1; n <= 4; ++n)
    {
        smoother.addValues ({ 1.0f });
        EXPECT_NEAR (smoother.average[0], (1.0 - std::pow (0.5, n)) * 119.0 / 129.0, 1e-6) << n;
    }
}
} // namespace
