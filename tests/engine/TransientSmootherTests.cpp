#include <gtest/gtest.h>

#include "CMA2Smoother.h"
#include "CMASmoother.h"
#include "TransientLib.h"

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace
{
std::vector<float> oneToEight() { return { 1, 2, 3, 4, 5, 6, 7, 8 }; }

// The signal seen by the moving average: mirrored in front without repeating the first sample,
// mirrored behind the end repeating the last one.
float mirrored (const std::vector<float>& x, int i)
{
    const int n = (int) x.size();
    if (i < 0)
        return x[(size_t) -i];
    if (i >= n)
        return x[(size_t) (2 * n - 1 - i)];
    return x[(size_t) i];
}

// Straightforward centred average, summed in double.
std::vector<float> referenceAverage (const std::vector<float>& x, int w)
{
    const int n = (int) x.size(), h = w / 2;
    const int from = (w % 2 == 0) ? -h + 1 : -h;
    const int to = (w % 2 == 0) ? h : h - 1;
    std::vector<float> out ((size_t) n);
    for (int j = 0; j < n; ++j)
    {
        double sum = 0;
        for (int i = j + from; i <= j + to; ++i)
            sum += mirrored (x, i);
        out[(size_t) j] = (float) (sum / w);
    }
    return out;
}

std::vector<float> randomValues (int n, unsigned seed, float lo, float hi)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (lo, hi);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}
} // namespace

TEST (CMASmoother, CentredAverageOfOneToEight)
{
    struct Case
    {
        int width;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { 2, { 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.0f } },
        { 4, { 2.0f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.25f, 7.5f } },
        // Odd width: width - 1 samples summed, divided by the width.
        { 3, { 1.0f, 1.0f, 5.0f / 3, 7.0f / 3, 3.0f, 11.0f / 3, 13.0f / 3, 5.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        CMASmoother s;
        const auto src = oneToEight();
        std::vector<float> dst (8, -99.0f);
        ASSERT_TRUE (s.processOne (src.data(), dst.data(), 8, c.width));
        for (size_t i = 0; i < 8; ++i)
            EXPECT_NEAR (dst[i], c.expected[i], 1e-5f) << i;
    }
}

TEST (CMASmoother, RefusesWidthsItCannotMirror)
{
    // n < width: false and dst untouched. n == width would read one past the end of src for
    // the front mirror; width 0 or below has no average. All are refused the same way.
    struct Case
    {
        int n, width;
    };
    const Case cases[] = { { 3, 4 }, { 0, 1 }, { 7, 8 }, { 8, 8 }, { 8, 0 }, { 8, -3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "n " << c.n << " width " << c.width);
        CMASmoother s;
        const std::vector<float> src (8, 1.0f);
        std::vector<float> dst (8, -99.0f);
        EXPECT_FALSE (s.processOne (src.data(), dst.data(), c.n, c.width));
        EXPECT_EQ (dst, std::vector<float> (8, -99.0f));
    }
}

TEST (CMASmoother, MatchesDirectAverageOfMirroredSignal)
{
    const auto x = randomValues (300, 7, -1.0f, 3.0f);
    CMASmoother s; // one smoother reused across calls and widths, as the histograms use it
    for (int w : { 2, 3, 4, 5, 16, 75, 128, 299 })
    {
        SCOPED_TRACE (w);
        std::vector<float> dst (x.size());
        ASSERT_TRUE (s.processOne (x.data(), dst.data(), (int) x.size(), w));
        const auto ref = referenceAverage (x, w);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (dst[i], ref[i], 2e-4f) << i;
    }
}

// The running sum of the moving average's definition, step by step in single precision: where
// an infinity enters the window the average becomes infinite, and once it has left it NaN (the
// step inf - inf) for good; a NaN makes it NaN from where it enters. The smoother must give the
// same kind of value at every position, and in place the same values as into another buffer.
TEST (CMASmoother, NonFiniteValuesSpreadAsInTheRunningSum)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto runningSum = [] (const std::vector<float>& x, int w)
    {
        const int n = (int) x.size(), h = w / 2;
        std::vector<float> p ((size_t) (n + 3 * w), 0.0f);
        for (int j = 0; j < w; ++j)
            p[(size_t) (w + j)] = x[(size_t) (w - j)];
        for (int i = 0; i < n; ++i)
            p[(size_t) (2 * w + i)] = x[(size_t) i];
        for (int j = 0; j < w; ++j)
            p[(size_t) (2 * w + n + j)] = x[(size_t) (n - 1 - j)];
        const float r = (float) (1.0 / (double) w);
        std::vector<float> a ((size_t) (n + 3 * w - 2 * h));
        float sum = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = sum = sum + (p[i + (size_t) (2 * h)] - p[i]) * r;
        return std::vector<float> (a.begin() + h + w, a.begin() + h + w + n);
    };
    auto kind = [] (float v) { return std::isnan (v) ? 2 : std::isinf (v) ? 1 : 0; };

    struct Case
    {
        int width;
        std::vector<std::pair<int, float>> specials; // position, value
    };
    const Case cases[] = {
        { 8, { { 40, inf } } },            { 8, { { 3, inf } } },   { 8, { { 95, inf } } },
        { 16, { { 50, nan } } },           { 5, { { 20, inf }, { 24, inf } } },
        { 16, { { 30, inf }, { 70, nan } } }, { 2, { { 1, inf } } }, { 24, { { 99, nan } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        auto x = randomValues (100, 13, 0.0f, 2.0f);
        for (const auto& [position, value] : c.specials)
            x[(size_t) position] = value;

        const auto expected = runningSum (x, c.width);
        CMASmoother s;
        std::vector<float> dst (x.size());
        ASSERT_TRUE (s.processOne (x.data(), dst.data(), (int) x.size(), c.width));
        for (size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_EQ (kind (dst[i]), kind (expected[i])) << i;
            if (kind (expected[i]) == 0)
            {
                ASSERT_NEAR (dst[i], expected[i], 1e-4f) << i;
            }
        }

        auto inPlace = x;
        ASSERT_TRUE (s.processOne (inPlace.data(), inPlace.data(), (int) x.size(), c.width));
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE (inPlace[i] == dst[i] || (std::isnan (inPlace[i]) && std::isnan (dst[i]))) << i;
    }
}

TEST (CMA2Smoother, IsTwoPassesOfOneWidth)
{
    const auto x = randomValues (64, 3, 0.0f, 1.0f);
    CMA2Smoother two;
    std::vector<float> out (64);
    ASSERT_TRUE (two.process (x.data(), out.data(), 64, 8));
    EXPECT_EQ (two.passBuffer.size(), 64u);

    CMASmoother one;
    std::vector<float> a (64), b (64);
    ASSERT_TRUE (one.processOne (x.data(), a.data(), 64, 8));
    ASSERT_TRUE (one.processOne (a.data(), b.data(), 64, 8));
    EXPECT_EQ (out, b);

    std::vector<float> untouched (4, 5.0f);
    EXPECT_FALSE (two.process (x.data(), untouched.data(), 4, 8));
    EXPECT_EQ (untouched, std::vector<float> (4, 5.0f));
}

TEST (TransientLib, SmoothTransientsWithoutSmoothingOnlyClearsNegatives)
{
    // Factors of 0 or below, and factors whose width (count x factor / 4) is below 2 or not below
    // the count, leave the values as they are apart from clearing negatives.
    const std::vector<float> in { -1.0f, 2.0f, -0.5f, 4.0f, 0.0f, 6.0f, -7.0f, 8.0f };
    const std::vector<float> cleared { 0.0f, 2.0f, 0.0f, 4.0f, 0.0f, 6.0f, 0.0f, 8.0f };

    for (float factor : { 0.0f, -1.0f, 0.5f, 0.99f, 4.0f, 100.0f, 1e30f })
    {
        SCOPED_TRACE (factor);
        TransientLib lib;
        auto v = in;
        lib.smoothTransients (&v, factor);
        EXPECT_EQ (v, cleared);
    }

    TransientLib lib;
    std::vector<float> empty;
    lib.smoothTransients (&empty, 1.0f);
    EXPECT_TRUE (empty.empty());
}

TEST (TransientLib, SmoothTransientsUsesWidthOfAQuarterOfTheCountPerFactor)
{
    const auto x = randomValues (64, 11, -1.0f, 1.0f);

    struct Case
    {
        float factor;
        int width;
    };
    for (const Case c : { Case { 1.0f, 16 }, Case { 0.5f, 8 }, Case { 0.2f, 3 }, Case { 0.13f, 2 } })
    {
        SCOPED_TRACE (c.factor);
        TransientLib lib;
        auto v = x;
        lib.smoothTransients (&v, c.factor);

        CMA2Smoother two;
        std::vector<float> expected (64);
        ASSERT_TRUE (two.process (x.data(), expected.data(), 64, c.width));
        for (auto& e : expected)
            e = e < 0.0f ? 0.0f : e;
        EXPECT_EQ (v, expected);
    }
}
