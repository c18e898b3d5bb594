#pragma once

#include "Scale.h"

#include <memory>
#include <vector>

// A bank of triangular filters whose band edges are evenly spaced on one scale type, mapping a
// linearly spaced spectrum (0 Hz to half the sample rate) onto a fixed number of points.
class FilterBank
{
public:
    class FilterBankObj
    {
    public:
        struct Filter
        {
            std::vector<float> weights; // one per input bin; only first..last can be non-zero
            int first = -1;
            int last = -1;
        };

        FilterBankObj() = default;
        virtual ~FilterBankObj() = default;

        int dataSize = 0;
        float sampleRate = 0.0f;
        int numFilters = 0;
        std::vector<Filter> filters;
    };

    explicit FilterBank (Scale::Type type);
    virtual ~FilterBank();

    FilterBank (const FilterBank&) = delete;
    FilterBank& operator= (const FilterBank&) = delete;

    // Builds numFilters filters for inputs of dataSize bins at the given sample rate.
    void createFilters (int dataSize, float sampleRate, int numFilters);
    // One output value per filter.
    void applyFilters (const std::vector<float>& input, std::vector<float>& output) const;

    FilterBankObj filterSet;
    FilterBankObj filterSet2; // a second set that stays empty
    Scale::Type type;
    std::unique_ptr<Scale> scale;
    std::vector<float> corners; // scratch for the exact-area integration
};
