/*
 * Checks the static scale mappings that place values on plot axes, their inverses, the
 * whole-vector form and the mapping from scale types to filter-bank slots. applyScale takes a
 * value and a range and returns an axis position, applyScaleInv goes back from a position, and
 * applyScaleForEach maps a vector in place. The vector form is compared with the single-value form
 * for every type but LINEAR, which the vector form normalises over the range while applyScale
 * returns it unchanged.
 */
#include "FilterBank.h"
#include "Scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float nyquist = 22050.0f;

struct ForwardCase
{
    Scale::Type type;
    float x, mn, mx;
    double expected;
    double tolerance;
};

TEST (Scale, ForwardMappingsGiveKnownValues)
{
    // Worked cases: DB of 100 is 40 dB and gives 159/129 with no upper clamp; DB_INV at the middle
    // of -20..20 is 0 dB, a magnitude of 1; NORMALIZED gives (3 - 2) / (6 - 2) = 0.25. The LOG_E
    // results do not change with the range, and LINEAR and unknown types return x unchanged.
    const ForwardCase cases[] = {
        { Scale::LOG_FACTOR, 0.0f, 0.0f, nyquist, 0.0, 1e-7 },
        { Scale::LOG_FACTOR, 1.0f, 0.0f, nyquist, 1.0, 1e-7 },
        { Scale::LOG_FACTOR, 0.1f, 0.0f, nyquist, 0.62978, 1e-5 },
        { Scale::LOG_FACTOR, 0.5f, 0.0f, nyquist, 0.88798, 1e-5 },
        { Scale::DB, 1.0f, -119.0f, 10.0f, 119.0 / 129.0, 1e-6 },
        { Scale::DB, -1.0f, -119.0f, 10.0f, 119.0 / 129.0, 1e-6 },
        { Scale::DB, 100.0f, -119.0f, 10.0f, 159.0 / 129.0, 1e-5 }, // no upper clamp
        { Scale::DB, 1e-10f, -119.0f, 10.0f, 0.0, 0.0 },           // below the range: clamped to 0
        { Scale::LOG_E, 1.0f, 0.0f, 1.0f, 1.0, 1e-7 },
        { Scale::LOG_E, 1.0f, -50.0f, 3.0f, 1.0, 1e-7 },
        { Scale::LOG_E, 0.5f, 0.0f, 1.0f, 0.81046, 1e-5 },
        { Scale::LOG_E, 0.5f, 100.0f, 7.0f, 0.81046, 1e-5 },
        { Scale::LOG_E, 0.0f, 0.0f, 1.0f, 0.0, 0.0 },
        { Scale::MEL, 0.5f, 0.0f, nyquist, 0.80960, 1e-5 },
        { Scale::MEL_ALT, 0.5f, 0.0f, nyquist, 0.80960, 1e-5 },
        { Scale::LOW_ZOOM, 0.5f, 0.0f, nyquist, 0.94447, 1e-5 },
        { Scale::LOW_ZOOM, 0.0f, 0.0f, nyquist, 0.0, 1e-7 },
        { Scale::LOW_ZOOM, 1.0f, 0.0f, nyquist, 1.0, 1e-6 },
        { Scale::NORMALIZED, 3.0f, 2.0f, 6.0f, 0.25, 1e-7 },
        { Scale::LOG10, 0.0f, 0.0f, nyquist, 0.0, 1e-7 },
        { Scale::LOG10, 1.0f, 0.0f, nyquist, 1.0, 1e-7 },
        { Scale::LOG10, 0.5f, 0.0f, nyquist, std::log10 (11026.0) / std::log10 (22051.0), 1e-5 },
        { Scale::DB_INV, 0.5f, -20.0f, 20.0f, 1.0, 1e-6 },       // 0 dB
        { Scale::DB_INV, 0.0f, -20.0f, 20.0f, 0.1, 1e-6 },       // -20 dB
        { Scale::LN, 1.0f, 0.0f, 1.0f, 0.0, 1e-7 },
        { Scale::LN, std::exp (2.0f), 0.0f, 1.0f, 2.0, 1e-6 },
        { Scale::EXP, 1.0f, 0.0f, 1.0f, std::exp (1.0), 1e-6 },
        { Scale::LINEAR, 0.37f, 5.0f, 9.0f, 0.37f, 0.0 },
        { (Scale::Type) 20, 0.37f, 5.0f, 9.0f, 0.37f, 0.0 },
        { (Scale::Type) -1, -4.5f, 5.0f, 9.0f, -4.5f, 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (Scale::applyScale (c.type, c.x, c.mn, c.mx), c.expected, c.tolerance)
            << "type " << (int) c.type << " x " << c.x << " over " << c.mn << ".." << c.mx;
}

TEST (Scale, DecibelsOfTinyMagnitudesAreExactlyZero)
{
    // Zero, 1e-16 of either sign and the smallest denormal all give exactly 0, not a large
    // negative level.
    for (float magnitude : { 0.0f, 1e-16f, -1e-16f, std::numeric_limits<float>::denorm_min() })
        EXPECT_EQ (Scale::applyScale (Scale::DB, magnitude, -119.0f, 10.0f), 0.0f) << magnitude;
}

TEST (Scale, LogFactorMiddleOfTheAxisIsNearOneKilohertz)
{
    // Half way along the log-factor axis sits about 964.6 Hz of the 22050 Hz range.
    const float w = Scale::applyScaleInv (Scale::LOG_FACTOR, 0.5f, 0.0f, nyquist);
    EXPECT_NEAR (w * nyquist, 964.6, 0.1);
}

TEST (Scale, LowZoomSpreadsTheLowerMelRange)
{
    // l = 0.5 becomes about 0.8: l / (1 - 0.75 (1 - l)).
    const float l = Scale::applyScale (Scale::MEL, 0.3f, 0.0f, nyquist);
    const double expected = l / (1.0 - 0.7500000186264513 * (1.0 - l));
    // Both normalizedToLowZoom and the LOW_ZOOM mapping must agree with this formula applied to
    // the mel position.
    EXPECT_FLOAT_EQ (Scale::normalizedToLowZoom (0.3f, 0.0f, nyquist), (float) expected);
    EXPECT_FLOAT_EQ (Scale::applyScale (Scale::LOW_ZOOM, 0.3f, 0.0f, nyquist), (float) expected);
}

TEST (Scale, InverseMelUndoesMel)
{
    for (float x : { 0.0f, 0.1f, 0.25f, 0.5f, 0.9f, 1.0f })
    {
        const float m = Scale::applyScale (Scale::MEL, x, 0.0f, nyquist);
        // Both inverse mel types undo MEL to within 2e-6 at each sampled point.
        EXPECT_NEAR (Scale::applyScale (Scale::MEL_INV, m, 0.0f, nyquist), x, 2e-6) << x;
        EXPECT_NEAR (Scale::applyScale (Scale::MEL_INV_ALT, m, 0.0f, nyquist), x, 2e-6) << x;
    }
}

TEST (Scale, InverseRoundTripsForEveryFilterBankType)
{
    const Scale::Type types[] = { Scale::LINEAR, Scale::LOG_FACTOR, Scale::LOG10, Scale::LOG_E,
                                  Scale::MEL, Scale::MEL_ALT, Scale::LOW_ZOOM };
    for (Scale::Type type : types)
    {
        double worst = 0.0;
        // Over 1001 evenly spaced positions the largest round-trip error must stay within 1e-6,
        // and both axis ends must map back to 0 and 1.
        for (int i = 0; i <= 1000; ++i)
        {
            const float x = (float) i / 1000.0f;
            const float u = Scale::applyScale (type, x, 0.0f, nyquist);
            const float back = Scale::applyScaleInv (type, u, 0.0f, nyquist);
            worst = std::max (worst, std::fabs ((double) back - x));
        }
        EXPECT_LE (worst, 1e-6) << "type " << (int) type;
        EXPECT_NEAR (Scale::applyScaleInv (type, 1.0f, 0.0f, nyquist), 1.0, 1e-6) << "type " << (int) type;
        EXPECT_NEAR (Scale::applyScaleInv (type, 0.0f, 0.0f, nyquist), 0.0, 1e-6) << "type " << (int) type;
    }
}

TEST (Scale, ForEachNormalisesLinearAndHandlesZeroSpans)
{
    std::vector<float> v { 2.0f, 3.0f, 4.0f };
    // For LINEAR the vector form normalises over mn..mx: 2, 3 and 4 over 2..4 become 0, 0.5 and 1.
    Scale::applyScaleForEach (Scale::LINEAR, &v, 2.0f, 4.0f);
    EXPECT_EQ (v, (std::vector<float> { 0.0f, 0.5f, 1.0f }));

    // A zero span gives 0 for every type that divides by one, instead of inf or NaN.
    const Scale::Type spanTypes[] = { Scale::LINEAR, Scale::NORMALIZED, Scale::DB, Scale::LOG_FACTOR, Scale::LOG10,
                                      Scale::MEL, Scale::MEL_ALT, Scale::MEL_INV, Scale::MEL_INV_ALT, Scale::LOW_ZOOM };
    for (Scale::Type type : spanTypes)
    {
        std::vector<float> w { -3.0f, 0.0f, 5.0f, 1e6f };
        Scale::applyScaleForEach (type, &w, 5.0f, 5.0f);
        for (float value : w)
            EXPECT_EQ (value, 0.0f) << "type " << (int) type;
    }

    // Values outside the known types leave the vector as it was.
    for (int type : { 14, 99, -1, -7 })
    {
        const std::vector<float> original { -3.0f, 0.25f, 7.0f };
        std::vector<float> w = original;
        Scale::applyScaleForEach ((Scale::Type) type, &w, 0.0f, 1.0f);
        EXPECT_EQ (w, original) << "type " << type;
    }

    Scale::applyScaleForEach (Scale::DB, nullptr, 0.0f, 1.0f); // tolerated
}

TEST (Scale, ForEachAgreesWithSingleValueMapping)
{
    struct Range
    {
        Scale::Type type;
        float mn, mx;
        std::vector<float> inputs;
    };
    const std::vector<float> positions { 0.0f, 0.01f, 0.2f, 0.5f, 0.77f, 1.0f };
    const Range ranges[] = {
        { Scale::NORMALIZED, -3.0f, 9.0f, { -3.0f, 0.0f, 4.5f, 9.0f, 12.0f } },
        { Scale::DB, -119.0f, 10.0f, { 0.0f, 1e-16f, 1e-10f, 0.001f, 1.0f, -2.0f, 100.0f } },
        { Scale::LOG_FACTOR, 0.0f, nyquist, positions },
        { Scale::LOG10, 0.0f, nyquist, positions },
        { Scale::LOG_E, 0.0f, 1.0f, positions },
        { Scale::MEL, 0.0f, nyquist, positions },
        { Scale::MEL_ALT, 0.0f, nyquist, positions },
        { Scale::MEL_INV, 0.0f, nyquist, positions },
        { Scale::MEL_INV_ALT, 0.0f, nyquist, positions },
        { Scale::DB_INV, -119.0f, 10.0f, positions },
        { Scale::LOW_ZOOM, 0.0f, nyquist, positions },
        { Scale::LN, 0.0f, 1.0f, { 0.5f, 1.0f, 10.0f } },
        { Scale::EXP, 0.0f, 1.0f, { -1.0f, 0.0f, 2.0f } },
    };

    for (const auto& r : ranges)
    {
        std::vector<float> mapped = r.inputs;
        Scale::applyScaleForEach (r.type, &mapped, r.mn, r.mx);
        ASSERT_EQ (mapped.size(), r.inputs.size());
        for (size_t i = 0; i < mapped.size(); ++i)
        {
            const float single = Scale::applyScale (r.type, r.inputs[i], r.mn, r.mx);
            // The tolerance grows with the value for results above 1, such as DB above its range
            // or EXP.
            EXPECT_NEAR (mapped[i], single, 2e-6 * std::max (1.0f, std::fabs (single)))
                << "type " << (int) r.type << " input " << r.inputs[i];
        }
    }
}

TEST (Scale, FilterBankSlotsAndTheirTypes)
{
    struct SlotCase
    {
        Scale::Type type;
        int slot;
    };
    // MEL_ALT shares slot 4 with MEL, and types without a bank, such as NORMALIZED, DB, MEL_INV
    // and EXP, report -1.
    const SlotCase cases[] = { { Scale::LINEAR, 0 }, { Scale::LOG_FACTOR, 1 }, { Scale::LOG10, 2 },
                               { Scale::LOG_E, 3 }, { Scale::MEL, 4 }, { Scale::MEL_ALT, 4 },
                               { Scale::LOW_ZOOM, 5 }, { Scale::NORMALIZED, -1 }, { Scale::DB, -1 },
                               { Scale::MEL_INV, -1 }, { Scale::EXP, -1 }, { (Scale::Type) 40, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ (Scale::filterBankSlot (c.type), c.slot) << (int) c.type;

    const Scale::Type slotTypes[] = { Scale::LINEAR, Scale::LOG_FACTOR, Scale::LOG10, Scale::LOG_E, Scale::MEL, Scale::LOW_ZOOM };
    // Each slot index maps back to the bank type built there, listed in slot order.
    for (int slot = 0; slot < Scale::numFilterBankSlots; ++slot)
        EXPECT_EQ (Scale::filterBankSlotType (slot), slotTypes[slot]);

    // A new scale starts with every slot empty.
    Scale scale;
    for (const auto& bank : scale.filterBanks)
        EXPECT_EQ (bank, nullptr);
}
} // namespace
