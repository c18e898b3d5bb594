/*
 * Checks how a filter bank reduces a spectrum of input bins to a fixed number of bands laid out
 * along a frequency scale, and how SmoothCurveDB feeds such bands into a curve. The bank tests
 * rebuild the band edges independently with edgeBins, then compare each filter's first..last
 * window and weight sum against them; filter j runs from edge j to edge j + 2. The SmoothCurveDB
 * tests go through setValues: the spectrum is reduced by a bank kept in the curve's scale, turned
 * into normalised decibels, smoothed and written as view coordinates into the curve's point
 * arrays.
 */
#include "Curve.h"
#include "FilterBank.h"
#include "Scale.h"
#include "SmoothCurveDB.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace
{
// D is the number of input bins, rate the sample rate in hertz and N the number of bands each bank
// builds.
constexpr int D = 1025;
constexpr float rate = 44100.0f;
constexpr int N = 256;

// Band edges in fractional input bins, placed as the bank places them.
std::vector<float> edgeBins (Scale::Type type, int dataSize, float sampleRate, int numFilters)
{
    // numFilters bands need numFilters + 2 edges. Edge i sits at u = i / (n - 1), which the
    // inverse mapping turns into a fraction of Nyquist, then hertz, then a fractional bin with
    // dataSize + 1 bins across Nyquist. For D = 1025 and N = 256 there are 258 edges, the second
    // at u = 1/257, about 1.1236 Hz or bin 0.05228, and the last at bin 1026.
    const double nyq = sampleRate * 0.5;
    const int n = numFilters + 2;
    std::vector<float> bins;
    for (int i = 0; i < n; ++i)
    {
        const float u = (float) i / (float) (n - 1);
        const float f = (float) (Scale::applyScaleInv (type, u, 0.0f, (float) nyq) * nyq);
        bins.push_back ((float) (f * ((dataSize + 1.0) / nyq)));
    }
    return bins;
}

double weightSum (const FilterBank::FilterBankObj::Filter& filter)
{
    // The area of a filter; the tests expect 1 for every filter that lies wholly inside the input.
    return std::accumulate (filter.weights.begin(), filter.weights.end(), 0.0);
}

class LogFactorBank : public ::testing::Test
{
protected:
    // Every test in this fixture sees a log-factor bank built for 1025 bins at 44.1 kHz with 256
    // bands.
    void SetUp() override { bank.createFilters (D, rate, N); }
    const FilterBank::FilterBankObj::Filter& filter (int j) const { return bank.filterSet.filters[(size_t) j]; }

    FilterBank bank { Scale::LOG_FACTOR };
};

TEST_F (LogFactorBank, BandEdgesInHertzAndBins)
{
    const float e1 = 1.0f / 257.0f;
    EXPECT_NEAR (e1, 0.0038911, 1e-7);
    const double f1 = Scale::applyScaleInv (Scale::LOG_FACTOR, e1, 0.0f, 22050.0f) * 22050.0;
    EXPECT_NEAR (f1, 1.1236, 1e-4);
    EXPECT_NEAR (Scale::applyScaleInv (Scale::LOG_FACTOR, 1.0f, 0.0f, 22050.0f) * 22050.0, 22050.0, 0.05);

    const auto bins = edgeBins (Scale::LOG_FACTOR, D, rate, N);
    ASSERT_EQ (bins.size(), 258u);
    EXPECT_EQ (bins[0], 0.0f);
    EXPECT_NEAR (bins[1], 0.05228, 1e-5);
    EXPECT_NEAR (bins[257], 1026.0, 1e-3);
}

TEST_F (LogFactorBank, BuildStoresItsKeyAndOneWeightPerBin)
{
    EXPECT_EQ (bank.filterSet.dataSize, D);
    EXPECT_EQ (bank.filterSet.sampleRate, rate);
    EXPECT_EQ (bank.filterSet.numFilters, N);
    // Besides the build key, each filter keeps a full-length weight vector and a first..last
    // window inside 0..D - 1, and every weight outside that window is zero.
    ASSERT_EQ (bank.filterSet.filters.size(), (size_t) N);
    for (const auto& f : bank.filterSet.filters)
    {
        ASSERT_EQ (f.weights.size(), (size_t) D);
        ASSERT_LE (0, f.first);
        ASSERT_LE (f.first, f.last);
        ASSERT_LT (f.last, D);
        for (int k = 0; k < D; ++k)
        {
            if (k < f.first || k > f.last)
            {
                ASSERT_EQ (f.weights[(size_t) k], 0.0f);
            }
        }
    }
    // Only the first filter set is filled; the second stays empty and the corners list holds five
    // entries.
    EXPECT_TRUE (bank.filterSet2.filters.empty());
    EXPECT_EQ (bank.filterSet2.dataSize, 0);
    EXPECT_EQ (bank.corners.size(), 5u);
}

TEST_F (LogFactorBank, FirstFilterIsWidenedToTwoBins)
{
    // The first edges lie far less than two bins apart, so the band is widened to two bins and
    // kept at or above bin 0, giving the window 0..2. Its area splits as 0.7433 and 0.2567, and
    // bin 2 gets no weight.
    const auto& f = filter (0);
    EXPECT_EQ (f.first, 0);
    EXPECT_EQ (f.last, 2);
    EXPECT_NEAR (f.weights[0], 0.7433, 1e-4);
    EXPECT_NEAR (f.weights[1], 0.2567, 1e-4);
    EXPECT_EQ (f.weights[2], 0.0f);
    EXPECT_NEAR (weightSum (f), 1.0, 1e-6);
}

TEST_F (LogFactorBank, WidenedFilterKeepsItsPeak)
{
    const auto bins = edgeBins (Scale::LOG_FACTOR, D, rate, N);
    EXPECT_NEAR (bins[50], 4.9943, 1e-4);
    EXPECT_NEAR (bins[51], 5.1679, 1e-4);
    EXPECT_NEAR (bins[52], 5.3458, 1e-4);

    // Widened to about 4.1701 .. 6.1701 with the peak at 5.1679.
    const auto& f = filter (50);
    // Edges 50..52 span only about 0.35 bins, so filter 50 is widened; the window runs from
    // floor(4.1701) = 4 to ceil(6.1701) = 7, and bin 7 gets weight 0.
    EXPECT_EQ (f.first, 4);
    EXPECT_EQ (f.last, 7);
    EXPECT_NEAR (f.weights[4], 0.3451, 1e-4);
    EXPECT_NEAR (f.weights[5], 0.6404, 1e-4);
    EXPECT_NEAR (f.weights[6], 0.0144, 1e-4);
    EXPECT_EQ (f.weights[7], 0.0f);
    EXPECT_NEAR (weightSum (f), 1.0, 1e-6);
}

TEST_F (LogFactorBank, LowFiltersAreWidenedAndHighOnesKeepTheirBands)
{
    const auto bins = edgeBins (Scale::LOG_FACTOR, D, rate, N);
    for (int j = 0; j < N; ++j)
    {
        // A filter is narrow when its outer edges lie less than two bins apart; with this layout
        // that holds for filters 0 through 122 and for no higher one.
        const bool narrow = bins[(size_t) j + 2] - bins[(size_t) j] < 2.0f;
        EXPECT_EQ (narrow, j <= 122) << "filter " << j;
        const auto& f = filter (j);
        if (! narrow)
        {
            // An unwidened filter takes the floor of its lower edge and the ceiling of its upper
            // edge, capped at the last input bin.
            EXPECT_EQ (f.first, (int) std::floor (bins[(size_t) j])) << j;
            EXPECT_EQ (f.last, std::min (D - 1, (int) std::ceil (bins[(size_t) j + 2]))) << j;
        }
        else
        {
            // A widened band spans exactly two bins: at most four bins carry its weights.
            EXPECT_LE (f.last - f.first, 3) << j;
            EXPECT_GE (f.last - f.first, 2) << j;
        }
        // Filter 255 is left out because its upper edge at bin 1026 lies past the last bin.
        if (j < 255)
        {
            EXPECT_NEAR (weightSum (f), 1.0, 2e-6) << "filter " << j;
        }
    }
}

TEST_F (LogFactorBank, MiddleFilterSumsToOne)
{
    const auto& f = filter (200);
    EXPECT_EQ (f.first, 259);
    EXPECT_EQ (f.last, 273);
    EXPECT_NEAR (weightSum (f), 1.0, 1e-6);
}

TEST_F (LogFactorBank, LastFilterLosesThePartBeyondTheLastBin)
{
    // Edges 255..257 run to bin 1026 but the window stops at 1024, so the weight beyond it is
    // dropped and the sum falls to 0.99915.
    const auto& f = filter (255);
    EXPECT_EQ (f.first, 977);
    EXPECT_EQ (f.last, 1024);
    EXPECT_NEAR (weightSum (f), 0.99915, 1e-5);
}

TEST_F (LogFactorBank, ApplyIsOneMultiplyAddPerWeightedBin)
{
    std::vector<float> input ((size_t) D);
    for (int k = 0; k < D; ++k)
        input[(size_t) k] = 0.5f + 0.001f * (float) k;
    // output starts with one stray value; applyFilters resizes it to N entries and overwrites each
    // of them.
    std::vector<float> output { 7.0f };
    bank.applyFilters (input, output);
    ASSERT_EQ (output.size(), (size_t) N);
    for (int j = 0; j < N; ++j)
    {
        const auto& f = filter (j);
        float expected = 0.0f;
        for (int k = f.first; k <= f.last; ++k)
            expected += f.weights[(size_t) k] * input[(size_t) k];
        // Exact equality is expected from summing weight times input over first..last in ascending
        // bin order.
        EXPECT_EQ (output[(size_t) j], expected) << j;
    }

    // A shorter input only reaches the bins it has.
    std::vector<float> shortInput (10, 1.0f);
    bank.applyFilters (shortInput, output);
    ASSERT_EQ (output.size(), (size_t) N);
    // Filter 0 lies within bins 0..2, all inside the 10 given, so it still sums to 1; filter 255
    // reaches none of them and gives 0.
    EXPECT_NEAR (output[0], 1.0f, 1e-6);
    EXPECT_EQ (output[255], 0.0f);
}

TEST (FilterBank, LinearBankEdgesAreEvenlySpaced)
{
    FilterBank bank (Scale::LINEAR);
    bank.createFilters (D, rate, N);
    const auto bins = edgeBins (Scale::LINEAR, D, rate, N);
    for (int i = 0; i < 258; ++i)
        EXPECT_NEAR (bins[(size_t) i], i / 257.0 * 1026.0, 1e-3) << i;
    for (int j : { 130, 200, 254 })
    {
        EXPECT_EQ (bank.filterSet.filters[(size_t) j].first, (int) std::floor (bins[(size_t) j])) << j;
        EXPECT_EQ (bank.filterSet.filters[(size_t) j].last, std::min (D - 1, (int) std::ceil (bins[(size_t) j + 2]))) << j;
        EXPECT_NEAR (weightSum (bank.filterSet.filters[(size_t) j]), 1.0, 1e-6) << j;
    }
}

TEST (FilterBank, EveryBankTypeBuildsSafeFilters)
{
    // Unusual inputs (empty, one or two bins, non-finite or zero rates) never index outside the
    // weight vectors and leave no filter with weights outside first..last.
    const Scale::Type types[] = { Scale::LINEAR, Scale::LOG_FACTOR, Scale::LOG10, Scale::LOG_E, Scale::MEL, Scale::LOW_ZOOM };
    const int sizes[] = { 0, 1, 2, 3, 1025 };
    const float rates[] = { 44100.0f, 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 1e-30f };
    // 6 types by 5 sizes by 6 rates gives 180 builds, each asked for 16 filters.
    for (Scale::Type type : types)
        for (int size : sizes)
            for (float sr : rates)
            {
                FilterBank bank (type);
                bank.createFilters (size, sr, 16);
                // The filter count follows the request even when the input is empty or the rate is
                // zero, negative or not finite.
                ASSERT_EQ (bank.filterSet.filters.size(), 16u);
                for (const auto& f : bank.filterSet.filters)
                {
                    ASSERT_EQ (f.weights.size(), (size_t) size);
                    // A window with last < first marks a filter with no weights, so its bounds are
                    // not range-checked.
                    if (f.last >= f.first)
                    {
                        ASSERT_GE (f.first, 0);
                        ASSERT_LT (f.last, size);
                    }
                }
                std::vector<float> out;
                bank.applyFilters (std::vector<float> ((size_t) size, 1.0f), out);
                ASSERT_EQ (out.size(), 16u);
            }

    // With a normal rate and three bins the widened low filters are shifted inside 0..2 and keep
    // their whole area; the upper ones reach past the last bin and lose a part, never gain.
    FilterBank small (Scale::LOG_FACTOR);
    small.createFilters (3, 44100.0f, 8);
    EXPECT_NEAR (weightSum (small.filterSet.filters[0]), 1.0, 1e-5);
    for (const auto& f : small.filterSet.filters)
    {
        EXPECT_GT (weightSum (f), 0.0);
        EXPECT_LE (weightSum (f), 1.0 + 1e-5);
    }

    // An empty input keeps no weights: last < first for every filter.
    FilterBank empty (Scale::LOG_FACTOR);
    empty.createFilters (0, 44100.0f, N);
    for (const auto& f : empty.filterSet.filters)
        EXPECT_LT (f.last, f.first);
}

// ---------------------------------------------------------------------------------------------

struct FedCurve
{
    explicit FedCurve (Scale::Type xType = Scale::LOG_FACTOR, float yMin = -119.0f, float yMax = 10.0f)
    {
        // Sets the curve up as a spectrum display: x on the given scale over 0..22050 Hz, y in
        // decibels over yMin..yMax, and a view size with a fractional part.
        curve.xScaleType = xType;
        curve.xMax = 22050.0f;
        curve.yScaleType = Scale::DB;
        curve.yMin = yMin;
        curve.yMax = yMax;
        curve.viewWidth = 464.7f;
        curve.viewHeight = 198.9f;
    }

    Curve curve { 256 };
    // The smoother gets coefficient 0.9 and 256 points, a decibel range of -119..10 and a sample
    // rate of 44100 Hz, as the construction test checks.
    SmoothCurveDB smooth { &curve, 0.9f, 256, 0.0f, -119.0f, 10.0f, 44100.0f };
};

TEST (SmoothCurveDB, ConstructionWiresTheSmoother)
{
    FedCurve fed;
    EXPECT_EQ (fed.smooth.curve, &fed.curve);
    EXPECT_EQ (fed.smooth.sampleRate, 44100.0f);
    EXPECT_EQ (fed.smooth.minDB, -119.0f);
    EXPECT_EQ (fed.smooth.maxDB, 10.0f);
    ASSERT_NE (fed.smooth.histogram, nullptr);
    EXPECT_EQ (fed.smooth.histogram->average.size(), 256u);
    EXPECT_EQ (fed.smooth.histogram->smoothCoeff, 0.9f);
    EXPECT_EQ (fed.smooth.histogram->minDB, -119.0f);
    EXPECT_EQ (fed.smooth.histogram->maxDB, 10.0f);
}

TEST (SmoothCurveDB, SpectrumOfOnesGivesEvenPointsAtTheSmoothedLevel)
{
    FedCurve fed;
    // 1025 ones pass through 256 filters of area 1, so each band is 1.0, or 0 dB, which normalises
    // to 119/129; one smoothing step from 0 leaves 0.092248 of the view height.
    fed.smooth.setValues (std::vector<float> ((size_t) D, 1.0f));

    const auto& xs = fed.curve.xValues;
    const auto& ys = fed.curve.yValues;
    ASSERT_EQ (xs.size(), 256u);
    ASSERT_EQ (ys.size(), 256u);
    const float W = 464.0f, H = 198.0f; // view size truncated
    // Points are spread evenly over the truncated width: point i sits at 464 * i / 255.
    for (size_t i = 0; i < 256; ++i)
        EXPECT_NEAR (xs[i], W * (double) i / 255.0, 2e-3) << i;
    EXPECT_EQ (xs[0], 0.0f);
    EXPECT_NEAR (xs[255], W, 1e-3);
    for (size_t i = 0; i < 255; ++i)
        EXPECT_NEAR (ys[i], 0.092248 * H, 1e-4) << i;
    // The last band sums to 0.99915, about -0.0074 dB. That lowers its normalised level by about
    // 5.7e-5 and its smoothed level by a tenth of that, giving 0.092242.
    EXPECT_NEAR (ys[255], 0.092242 * H, 1e-4);

    // The log-factor x scale keeps its bank in slot 1 of the curve's scale.
    ASSERT_NE (fed.curve.scale->filterBanks[1], nullptr);
    EXPECT_EQ (fed.curve.scale->filterBanks[1]->type, Scale::LOG_FACTOR);
}

TEST (SmoothCurveDB, BankIsBuiltOnceAndRebuiltInPlaceOnKeyChanges)
{
    FedCurve fed;
    const std::vector<float> spectrum ((size_t) D, 1.0f);
    fed.smooth.setValues (spectrum);
    FilterBank* bank = fed.curve.scale->filterBanks[1].get();
    ASSERT_NE (bank, nullptr);

    // A marker weight survives a feed with the same key: the bank was not rebuilt.
    bank->filterSet.filters[100].weights[0] = 123.0f;
    fed.smooth.setValues (spectrum);
    EXPECT_EQ (fed.curve.scale->filterBanks[1].get(), bank);
    EXPECT_EQ (bank->filterSet.filters[100].weights[0], 123.0f);

    // A new sample rate rebuilds the same bank object.
    fed.smooth.sampleRate = 48000.0f;
    // The bank pointer stays the same, and only its filter set is rebuilt for the new rate.
    fed.smooth.setValues (spectrum);
    EXPECT_EQ (fed.curve.scale->filterBanks[1].get(), bank);
    EXPECT_EQ (bank->filterSet.sampleRate, 48000.0f);
    EXPECT_EQ (bank->filterSet.filters[100].weights[0], 0.0f);

    // So does a new input length.
    bank->filterSet.filters[100].weights[0] = 123.0f;
    // 2049 bins rebuild the filters with weight vectors of the new length.
    fed.smooth.setValues (std::vector<float> (2049, 1.0f));
    EXPECT_EQ (bank->filterSet.dataSize, 2049);
    EXPECT_EQ (bank->filterSet.filters[100].weights.size(), 2049u);
    EXPECT_EQ (bank->filterSet.filters[100].weights[0], 0.0f);

    // A not-a-number rate never matches, so it rebuilds every time.
    fed.smooth.sampleRate = std::numeric_limits<float>::quiet_NaN();
    fed.smooth.setValues (spectrum);
    bank->filterSet.filters[100].weights[0] = 123.0f;
    fed.smooth.setValues (spectrum);
    EXPECT_NE (bank->filterSet.filters[100].weights[0], 123.0f);
}

TEST (SmoothCurveDB, EachXTypeUsesItsOwnSlot)
{
    struct Case
    {
        Scale::Type xType;
        int slot;
        Scale::Type bankType;
    };
    // MEL_ALT shares the mel bank in slot 4, while MEL_INV and the unknown value 42 get the linear
    // bank in slot 0.
    const Case cases[] = { { Scale::LINEAR, 0, Scale::LINEAR }, { Scale::LOG_FACTOR, 1, Scale::LOG_FACTOR },
                           { Scale::LOG10, 2, Scale::LOG10 }, { Scale::LOG_E, 3, Scale::LOG_E },
                           { Scale::MEL, 4, Scale::MEL }, { Scale::MEL_ALT, 4, Scale::MEL },
                           { Scale::LOW_ZOOM, 5, Scale::LOW_ZOOM },
                           // A type without a bank of its own is spaced linearly.
                           { Scale::MEL_INV, 0, Scale::LINEAR }, { (Scale::Type) 42, 0, Scale::LINEAR } };
    for (const auto& c : cases)
    {
        FedCurve fed (c.xType);
        fed.smooth.setValues (std::vector<float> ((size_t) D, 1.0f));
        for (int s = 0; s < Scale::numFilterBankSlots; ++s)
            EXPECT_EQ (fed.curve.scale->filterBanks[s] != nullptr, s == c.slot) << (int) c.xType << " slot " << s;
        EXPECT_EQ (fed.curve.scale->filterBanks[c.slot]->type, c.bankType);
        // Every bank gives area-1 bands for a flat input, so all but the last point land on the
        // same level.
        for (size_t i = 0; i < 255; ++i)
            ASSERT_NEAR (fed.curve.yValues[i], 0.092248 * 198.0, 1e-3) << (int) c.xType << " point " << i;
    }
}

TEST (SmoothCurveDB, LinearCurveOfMatchingLengthIsUnfiltered)
{
    FedCurve fed (Scale::LINEAR);
    std::vector<float> spectrum (256);
    for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = std::pow (10.0f, -5.0f + 0.02f * (float) i);
    // With a linear x scale and as many values as points, no bank is built and each value maps
    // straight to its point: 20 log10 of the magnitude, normalised over -119..10, one tenth of
    // that after the first smoothing step, times 198.
    fed.smooth.setValues (spectrum);
    for (const auto& bank : fed.curve.scale->filterBanks)
        EXPECT_EQ (bank, nullptr);
    for (size_t i = 0; i < spectrum.size(); ++i)
    {
        const double db = 20.0 * std::log10 ((double) spectrum[i]);
        EXPECT_NEAR (fed.curve.yValues[i], 0.1 * (db + 119.0) / 129.0 * 198.0, 2e-3) << i;
    }

    // 1025 values on a linear curve go through the linear bank.
    fed.smooth.setValues (std::vector<float> ((size_t) D, 1.0f));
    ASSERT_NE (fed.curve.scale->filterBanks[0], nullptr);
    EXPECT_EQ (fed.curve.scale->filterBanks[0]->filterSet.dataSize, D);
}

TEST (SmoothCurveDB, ARangeOtherThanTheSmoothersIsRescaled)
{
    FedCurve direct (Scale::LINEAR, -119.0f, 10.0f);
    FedCurve rescaled (Scale::LINEAR, -120.0f, 10.0f);
    std::vector<float> spectrum (256);
    for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = std::pow (10.0f, -6.0f + 0.03f * (float) i);
    direct.smooth.setValues (spectrum);
    rescaled.smooth.setValues (spectrum);

    // The rescaled curve reads the smoother's own average, which is still normalised over
    // -119..10.
    const auto& average = rescaled.smooth.histogram->average;
    for (size_t i = 0; i < spectrum.size(); ++i)
    {
        EXPECT_NEAR (direct.curve.yValues[i], average[i] * 198.0f, 1e-4) << i;
        // The expected value turns that average back into a level over the smoother's -119..10
        // span and re-normalises it over the curve's -120..10 span, floored at 0; the curve whose
        // range matches needs no such step.
        const double a = std::exp (0.115129255 * (-119.0 + average[i] * 129.0));
        const double expected = std::max (0.0, (20.0 * std::log10 (a) + 120.0) / 130.0) * 198.0;
        EXPECT_NEAR (rescaled.curve.yValues[i], expected, 2e-3) << i;
    }
}

TEST (SmoothCurveDB, EmptyInputGivesTheLowerBound)
{
    FedCurve fed;
    // An empty spectrum still builds the log-factor bank, with no weights in any filter, and every
    // point is set to y = 0.
    fed.smooth.setValues ({});
    ASSERT_EQ (fed.curve.yValues.size(), 256u);
    for (float y : fed.curve.yValues)
        EXPECT_EQ (y, 0.0f);
    for (const auto& f : fed.curve.scale->filterBanks[1]->filterSet.filters)
        EXPECT_LT (f.last, f.first);
}

TEST (SmoothCurveDB, PointCountFollowsTheSmoother)
{
    Curve curve (256);
    curve.viewWidth = 100.0f;
    curve.viewHeight = 50.0f;
    curve.xScaleType = Scale::LOG_FACTOR;
    curve.yScaleType = Scale::DB;
    curve.yMin = -119.0f;
    curve.yMax = 10.0f;

    struct Case
    {
        int points;
        std::vector<float> xs;
    };
    // x positions divide the 100-unit view width into points - 1 equal steps; a single point sits
    // at 0.
    const Case cases[] = { { 1, { 0.0f } }, { 2, { 0.0f, 100.0f } }, { 5, { 0.0f, 25.0f, 50.0f, 75.0f, 100.0f } } };
    for (const auto& c : cases)
    {
        // Each new smoother writes into the same curve and rebuilds the bank for its own point
        // count.
        SmoothCurveDB smooth (&curve, 0.9f, c.points, 0.0f, -119.0f, 10.0f, 44100.0f);
        smooth.setValues (std::vector<float> ((size_t) D, 1.0f));
        EXPECT_EQ (curve.xValues, c.xs) << c.points;
        EXPECT_EQ (curve.yValues.size(), (size_t) c.points);
        EXPECT_EQ (curve.scale->filterBanks[1]->filterSet.numFilters, c.points);
    }
}
} // namespace
