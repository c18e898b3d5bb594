// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#pragma once

#include "CMASmoother.h"

#include <vector>

namespace reference
{

// Two passes of a centred moving average of one width: a smoother, roughly triangular kernel.
class CMA2Smoother
{
public:
    CMA2Smoother() = default;
    virtual ~CMA2Smoother() = default;

    // First pass src -> passBuffer, second pass passBuffer -> dst, both with one width and the
    // same smoother. Returns true when both passes ran; otherwise dst is not touched (a first
    // pass that ran leaves its result in passBuffer only).
    bool process (const float* src, float* dst, int n, int width);

    CMASmoother smoother;
    std::vector<float> passBuffer;
};
} // namespace reference
