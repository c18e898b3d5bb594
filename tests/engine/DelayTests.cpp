/*
 * Checks the Delay line by feeding ramps through processSamples, which overwrites each block in
 * place with the delayed samples. The tests cover a whole-sample delay, changes of delay made with
 * setDelay between blocks (growing, shrinking, and across the ring's wrap), fractional delays, and
 * a delay of zero.
 */
#include <gtest/gtest.h>

#include "Delay.h"

namespace
{
std::vector<float> run (Delay& d, std::vector<float> in)
{
    d.processSamples (&in);
    return in;
}

std::vector<float> ramp (float from, float to)
{
    std::vector<float> v;
    for (float x = from; x <= to; x += 1.0f)
        v.push_back (x);
    return v;
}
} // namespace

TEST (Delay, WholeDelayOutputsZerosThenTheInput)
{
    Delay d (4.0f);
    // The line holds one slot more than the delay, so a delay of 4 gives 5 slots.
    EXPECT_EQ (d.line.size(), 5u);
    EXPECT_EQ (run (d, ramp (1, 8)), (std::vector<float> { 0, 0, 0, 0, 1, 2, 3, 4 }));

    // Same delay again: contents and indices stay.
    const auto line = d.line;
    const auto r = d.readIndex, w = d.writeIndex;
    d.setDelay (4.0f);
    EXPECT_EQ (d.line, line);
    EXPECT_EQ (d.readIndex, r);
    EXPECT_EQ (d.writeIndex, w);

    // An empty block leaves the line untouched.
    std::vector<float> empty;
    d.processSamples (&empty);
    EXPECT_EQ (d.readIndex, r);
    EXPECT_EQ (d.writeIndex, w);
}

TEST (Delay, GrowingRepeatsTheLastInput)
{
    Delay d (4.0f);
    run (d, ramp (1, 8));
    d.setDelay (6.0f);
    EXPECT_EQ (d.line.size(), 7u);
    // Growing from 4 to 6 inserts two copies of the last input, 8. Inputs 5 to 8 come out first,
    // then 8 twice more, then the new inputs 9 onward.
    EXPECT_EQ (run (d, ramp (9, 15)), (std::vector<float> { 5, 6, 7, 8, 8, 8, 9 }));
    EXPECT_EQ (run (d, ramp (16, 17)), (std::vector<float> { 10, 11 }));
}

TEST (Delay, ShrinkingDropsTheInputsInBetween)
{
    Delay d (6.0f);
    EXPECT_EQ (run (d, ramp (1, 8)), (std::vector<float> { 0, 0, 0, 0, 0, 0, 1, 2 }));
    d.setDelay (4.0f);
    EXPECT_EQ (d.line.size(), 5u);
    // Shrinking from 6 to 4 drops inputs 7 and 8. The output goes 3, 4, 5, 6 and then straight to
    // 9.
    EXPECT_EQ (run (d, ramp (9, 15)), (std::vector<float> { 3, 4, 5, 6, 9, 10, 11 }));
}

TEST (Delay, GrowAndShrinkAcrossTheRingWrap)
{
    // Changes at every ring position keep the read position one after the write position.
    for (int fed = 0; fed < 12; ++fed)
    {
        Delay d (5.0f);
        run (d, std::vector<float> ((size_t) fed, 1.0f));
        for (float newDelay : { 9.0f, 3.0f, 3.0f, 1.0f, 7.0f })
        {
            d.setDelay (newDelay);
            const auto n = (int64_t) d.line.size();
            // After each change the read position sits one slot after the write position, modulo
            // the current line length.
            EXPECT_EQ ((d.writeIndex + 1) % n, d.readIndex) << "fed " << fed << " delay " << newDelay;
        }
    }
}

TEST (Delay, FractionalAndZeroDelays)
{
    Delay half (2.5f);
    EXPECT_EQ (half.line.size(), 4u);
    const auto out = run (half, ramp (1, 8));
    // 0.5 x input 3 samples before + 0.5 x input 2 samples before
    EXPECT_EQ (out[2], 0.5f);
    // For a delay of 2.5, out[3] is 0.5 times input 1 plus 0.5 times input 2, which gives 1.5.
    EXPECT_EQ (out[3], 1.5f);
    EXPECT_EQ (out[7], 5.5f);

    Delay quarter (10.25f);
    auto q = run (quarter, ramp (1, 20));
    EXPECT_FLOAT_EQ (q[19], 0.75f * 9.0f + 0.25f * 10.0f);

    Delay zero (0.0f);
    EXPECT_EQ (zero.line.size(), 2u);
    // On its line of 2 slots, a delay of 0 still outputs each input one sample later.
    EXPECT_EQ (run (zero, ramp (1, 4)), (std::vector<float> { 0, 1, 2, 3 }));
}
