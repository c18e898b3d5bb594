#include "FilterBank.h"

#include <algorithm>
#include <cmath>

FilterBank::FilterBank (Scale::Type bankType)
    : type (bankType),
      scale (std::make_unique<Scale>())
{
}

FilterBank::~FilterBank() = default;

namespace
{
// Value of the unit-height triangle (L, C, R) at p.
inline float triangleValue (float p, float L, float C, float R)
{
    if (p <= L || p >= R)
        return 0.0f;
    if (p <= C)
        return (p - L) / (C - L);
    return 1.0f - (p - C) / (R - C);
}
} // namespace

void FilterBank::createFilters (int dataSize, float sampleRate, int numFilters)
{
    const int D = std::max (0, dataSize);
    const int N = std::max (0, numFilters);

    filterSet.dataSize = dataSize;
    filterSet.sampleRate = sampleRate;
    filterSet.numFilters = numFilters;
    filterSet.filters.resize ((size_t) N);
    for (auto& filter : filterSet.filters)
    {
        filter.weights.assign ((size_t) D, 0.0f);
        filter.first = -1;
        filter.last = -1;
    }

    const double nyq = (double) sampleRate * 0.5;
    const float nyqF = (float) nyq;

    // Band-edge range in the scaled domain (0 to 1 for every bank type).
    const float lo = Scale::applyScale (type, 0.0f, 0.0f, nyqF);
    const float hi = Scale::applyScale (type, 1.0f, 0.0f, nyqF);
    const float top = Scale::applyScale (type, nyqF / nyqF, 0.0f, nyqF);
    const float S = lo + top * (hi - lo);

    // N + 2 band edges, evenly spaced on the scale, turned into fractional input bins.
    const int numEdges = N + 2;
    std::vector<float> bins ((size_t) numEdges);
    const double binsPerHz = ((double) D + 1.0) / nyq;
    for (int i = 0; i < numEdges; ++i)
    {
        const float e = ((float) i / (float) (numEdges - 1)) * S;
        const float edgeLo = Scale::applyScale (type, 0.0f, 0.0f, nyqF);
        const float edgeHi = Scale::applyScale (type, 1.0f, 0.0f, nyqF);
        const float u = (e - edgeLo) / (edgeHi - edgeLo);
        const float f = (float) ((double) Scale::applyScaleInv (type, u, 0.0f, nyqF) * nyq);
        bins[(size_t) i] = (float) ((double) f * binsPerHz);
    }

    corners.resize (5);

    for (int j = 0; j < N; ++j)
    {
        auto& filter = filterSet.filters[(size_t) j];
        float L = bins[(size_t) j];
        const float C = bins[(size_t) j + 1];
        float R = bins[(size_t) j + 2];

        // A base narrower than two bins is widened about its middle; the peak stays.
        if (D >= 2 && R - L < 2.0f)
        {
            const double g = (2.0 - (double) (R - L)) / 2.0;
            const float Lw = (float) ((double) L - g);
            const float Rw = (float) ((double) R + g);
            L = std::max (0.0f, Lw);
            R = Rw - std::min (Lw, 0.0f);
            const float maxBin = (float) (D - 1);
            if (R > maxBin)
            {
                L = L - (R - maxBin);
                R = maxBin;
            }
        }

        // Bin range of the filter, kept inside 0..D-1 so that no weight is written outside the
        // weight vector (a non-finite rate or a two-bin input would otherwise index before bin 0
        // or far beyond the end); a filter left with last < first keeps no weights.
        if (! std::isfinite (L) || ! std::isfinite (R))
        {
            filter.first = 0;
            filter.last = -1;
            continue;
        }
        double firstBin = std::floor ((double) L);
        double lastBin = std::ceil ((double) R);
        if (lastBin >= (double) D)
            lastBin = (double) D - 1.0;
        firstBin = std::clamp (firstBin, 0.0, (double) D);
        lastBin = std::max (lastBin, -1.0);
        filter.first = (int) firstBin;
        filter.last = (int) lastBin;
        if (filter.last < filter.first)
            continue;

        const double area = 0.5 * (double) (C - L) + 0.5 * (double) (R - C);

        for (int k = filter.first; k <= filter.last; ++k)
        {
            const float binLo = std::max (L, (float) k);
            const float binHi = std::min (R, (float) (k + 1));
            if (binLo > R || L > binHi)
                continue;

            // Exact area of the triangle over binLo..binHi, piecewise linear between the sorted
            // break points.
            corners[0] = L;
            corners[1] = C;
            corners[2] = R;
            corners[3] = binLo;
            corners[4] = binHi;
            std::sort (corners.begin(), corners.end());

            float sum = 0.0f;
            for (int a = 0; a < 4; ++a)
            {
                const float p0 = corners[(size_t) a];
                const float p1 = corners[(size_t) a + 1];
                if (! (p0 < binHi && p1 > binLo))
                    continue;
                const float v0 = triangleValue (p0, L, C, R);
                const float v1 = triangleValue (p1, L, C, R);
                const float vMin = std::min (v0, v1);
                const float vMax = std::max (v0, v1);
                sum += (float) ((double) (p1 - p0) * ((double) vMin + 0.5 * (double) (vMax - vMin)));
            }
            filter.weights[(size_t) k] += (float) ((double) sum / area);
        }
    }
}

void FilterBank::applyFilters (const std::vector<float>& input, std::vector<float>& output) const
{
    const int numFilters = std::max (0, filterSet.numFilters);
    output.assign ((size_t) numFilters, 0.0f);

    const int inputLength = (int) input.size();
    const int builtFilters = std::min (numFilters, (int) filterSet.filters.size());
    for (int j = 0; j < builtFilters; ++j)
    {
        const auto& filter = filterSet.filters[(size_t) j];
        const int weightCount = (int) filter.weights.size();
        float acc = 0.0f;
        for (int k = std::max (0, filter.first); k <= filter.last && k < inputLength && k < weightCount; ++k)
            acc += filter.weights[(size_t) k] * input[(size_t) k];
        output[(size_t) j] = acc;
    }
}
