#include "TransientLib.h"

#include "CMA2Smoother.h"

#include <algorithm>

TransientLib::TransientLib() : smoother (std::make_unique<CMA2Smoother>()), pairSmoother (std::make_unique<CMA2Smoother>()) {}

TransientLib::~TransientLib() = default;

void TransientLib::smoothTransients (std::vector<float>* values, float factor)
{
    const int n = (int) values->size();

    if (factor > 0.0f)
    {
        smoothWork.resize ((std::size_t) n);

        // The width is truncated from single precision. A width of n or more cannot be smoothed
        // (the smoother refuses it), so such a width leaves the values as they are; checking it
        // in float first keeps the truncation in range for any factor.
        const float widthF = (float) n * factor * 0.25f;

        if (widthF >= 2.0f && widthF < (float) n)
        {
            const int width = (int) widthF;

            if (smoother->process (values->data(), smoothWork.data(), n, width))
                std::copy (smoothWork.begin(), smoothWork.end(), values->begin());
        }
    }

    for (auto& v : *values)
        v = v < 0.0f ? 0.0f : v;
}

void TransientLib::smoothTransientsPair (std::vector<float>* first, std::vector<float>* second, float factor)
{
    const int n = (int) first->size();
    if (second->size() != first->size())
    {
        smoothTransients (first, factor);
        smoothTransients (second, factor);
        return;
    }

    if (factor > 0.0f)
    {
        // As in smoothTransients: the width in single precision, truncated, below n. The second
        // passes write the values in place, negative averages already raised to 0.
        const float widthF = (float) n * factor * 0.25f;

        if (widthF >= 2.0f && widthF < (float) n)
        {
            const int width = (int) widthF;
            if (smoother->processTwo (*pairSmoother, first->data(), first->data(), second->data(), second->data(), n, width, true))
                return;
        }
    }

    for (auto* values : { first, second })
        for (auto& v : *values)
            v = v < 0.0f ? 0.0f : v;
}
