/*
 * Keeps a per-bin running average of magnitudes in normalised decibels. addValues turns each
 * magnitude into dB, rescales it so that minDB gives 0 and maxDB gives 1, and blends it into
 * average; reset refills average with defaultValue.
 */
#include "SmoothAvgHistogramDB.h"

#include <algorithm>
#include <cmath>

SmoothAvgHistogramDB::SmoothAvgHistogramDB (int size, float coeff, float startValue, float lowDB, float highDB)
    : average ((size_t) std::max (0, size), startValue),
      smoothCoeff (coeff),
      defaultValue (startValue),
      minDB (lowDB),
      maxDB (highDB)
{
}

void SmoothAvgHistogramDB::reset (float newSmoothCoeff)
{
    if (newSmoothCoeff > 0.0f)
        smoothCoeff = newSmoothCoeff;
    std::fill (average.begin(), average.end(), defaultValue);
}

void SmoothAvgHistogramDB::addValues (const std::vector<float>& values)
{
    if (values.size() != average.size())
        return;

    const size_t n = values.size();
    normalized.resize (n);

    const float r = 1.0f / (maxDB - minDB);
    for (size_t i = 0; i < n; ++i)
    {
        const float a = std::fabs (values[i]);
        float d;
        // Magnitudes below 1e-15, zero among them, take minDB, so the log is never taken of 0.
        if ((double) a < 1e-15)
            d = minDB;
        else
            d = (float) ((double) std::log (a) * 8.685889638065037);
        normalized[i] = (d - minDB) * r;
    }

    // Each value keeps smoothCoeff of its old average: with coeff 0.9, an old average of 0.5 and a
    // new value of 1, the result is 0.55.
    const double rest = 1.0 - (double) smoothCoeff;
    for (size_t i = 0; i < n; ++i)
    {
        const float kept = smoothCoeff * average[i];
        average[i] = (float) ((double) kept + rest * (double) normalized[i]);
    }
}
