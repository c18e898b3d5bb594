#pragma once

#include "CMASmoother.h"

#include <vector>

// Two passes of a centred moving average of one width: a smoother, roughly triangular kernel.
class CMA2Smoother
{
public:
    CMA2Smoother() = default;
    virtual ~CMA2Smoother() = default;

    // First pass src -> passBuffer, second pass passBuffer -> dst, both with one width and the
    // same smoother. Returns true when both passes ran; otherwise dst is not touched (a first
    // pass that ran leaves its result in passBuffer only). dst may be src itself.
    bool process (const float* src, float* dst, int n, int width);

    // process on two independent inputs, the first with this smoother, the second with the
    // other one, both passes side by side (the same results as two calls of process).
    // With clearNegatives, the second pass writes every average below 0 as 0.
    bool processTwo (CMA2Smoother& other, const float* srcA, float* dstA, const float* srcB, float* dstB, int n, int width,
                     bool clearNegatives = false);

    CMASmoother smoother;
    std::vector<float> passBuffer;
};
