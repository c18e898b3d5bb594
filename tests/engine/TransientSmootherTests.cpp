#include <gtest/gtest.h>

#include "CMA2Smoother.h"
#include "CMASmoother.h"
#include "TransientLib.h"

#include <random>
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
