/*
 * Turns one magnitude spectrum into curve points. The bins are reduced to the histogram's point
 * count through a filter bank cached in the curve's Scale, or copied when the x scale is LINEAR
 * and the counts match. The points are then averaged over time in normalised dB and converted back
 * to magnitudes, unless the curve's y axis already shows exactly that dB range. Finally they are
 * mapped by the y scale and scaled to the curve's pixel size.
 */
#include "SmoothCurveDB.h"

#include "FilterBank.h"

#include <algorithm>
#include <cmath>

SmoothCurveDB::SmoothCurveDB (Curve* target, float smoothFactor, int numValues, float defaultValue,
                              float lowDB, float highDB, float rate)
    : minDB (lowDB),
      maxDB (highDB),
      histogram (std::make_unique<SmoothAvgHistogramDB> (numValues, smoothFactor, defaultValue, lowDB, highDB)),
      curve (target),
      sampleRate (rate)
{
}

void SmoothCurveDB::setValues (const std::vector<float>& magnitudes)
{
    if (curve == nullptr)
        return;

    const int N = (int) histogram->average.size();
    const int D = (int) magnitudes.size();
    values.assign (magnitudes.begin(), magnitudes.end());

    const Scale::Type tx = curve->xScaleType;
    // The histogram ignores a set whose length differs from N, so only equal lengths may skip the
    // bank.
    if (tx == Scale::LINEAR && D == N)
    {
        filtered.assign (values.begin(), values.end());
    }
    else
    {
        // An x type without a filter-bank slot is spaced linearly (the LINEAR bank): the
        // display never configures one, and a linear mapping keeps such a curve meaningful.
        int slot = Scale::filterBankSlot (tx);
        if (slot < 0)
            slot = 0;

        // The bank lives in the curve's Scale, so every feeder that uses that Scale shares it and
        // rebuilds it when the sizes or the rate change.
        auto& bank = curve->scale->filterBanks[slot];
        if (bank == nullptr)
            bank = std::make_unique<FilterBank> (Scale::filterBankSlotType (slot));

        // Exact comparison: a not-a-number rate always differs and so always rebuilds.
        if (D != bank->filterSet.dataSize || ! (sampleRate == bank->filterSet.sampleRate)
            || N != bank->filterSet.numFilters)
            bank->createFilters (D, sampleRate, N);

        bank->applyFilters (values, filtered);
    }

    values.assign (filtered.begin(), filtered.end());

    // In this case the normalised average already is the y position, so both the conversion back
    // to magnitude and the y mapping are skipped.
    const bool direct = curve->yScaleType == Scale::DB
                        && std::fabs ((double) curve->yMin - (double) minDB) < 1e-15
                        && std::fabs ((double) curve->yMax - (double) maxDB) < 1e-15;

    histogram->addValues (values);

    const auto& average = histogram->average;
    smoothed.resize (average.size());
    if (direct)
    {
        std::copy (average.begin(), average.end(), smoothed.begin());
    }
    else
    {
        const float hMin = histogram->minDB;
        const float hMax = histogram->maxDB;
        // Undoes the normalisation back to dB, then exp(dB * ln10 / 20) gives the magnitude: -20
        // dB gives 0.1.
        for (size_t i = 0; i < average.size(); ++i)
            smoothed[i] = std::exp (0.115129255f * (hMin + average[i] * (hMax - hMin)));
    }

    curve->clearValues();

    const size_t M = smoothed.size();
    auto& xs = curve->xValues;
    xs.resize (M);
    // The points are spread evenly over the width. With M = 5 the step is 0.25 and x runs 0, 0.25,
    // 0.5, 0.75, 1; a single point sits at 0.
    const float step = M < 2 ? 0.0f : (float) (1.0 / (double) (M - 1));
    // The width is cut to whole pixels first: a view 300.7 wide scales by 300.
    const float width = (float) (int) curve->viewWidth;
    float x = 0.0f;
    for (size_t i = 0; i < M; ++i)
    {
        if (i > 0)
            x += step;
        xs[i] = x * width;
    }

    auto& ys = curve->yValues;
    ys.assign (smoothed.begin(), smoothed.end());
    if (! direct)
        Scale::applyScaleForEach (curve->yScaleType, &ys, curve->yMin, curve->yMax);
    const float height = (float) (int) curve->viewHeight;
    for (float& y : ys)
        y *= height;
}
