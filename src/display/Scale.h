#pragma once

#include <memory>
#include <vector>

class FilterBank;

// The display's value mappings. Axes and curves name a mapping by its number; a mapping turns a
// value into a position between 0 and 1 along an axis. The mappings are static; a Scale object
// only carries the filter banks that a curve caches, one slot per bank type.
class Scale
{
public:
    // Stored as a 32-bit signed integer in curves and axes; numbers outside 0..13 are allowed
    // and treated as the identity.
    enum Type : int
    {
        LINEAR = 0,
        NORMALIZED = 1,
        DB = 2,
        LOG_FACTOR = 3,
        LOG10 = 4,
        LOG_E = 5,
        MEL = 6,
        MEL_ALT = 7,
        MEL_INV = 8,
        MEL_INV_ALT = 9,
        DB_INV = 10,
        LOW_ZOOM = 11,
        LN = 12,
        EXP = 13
    };

    static constexpr int numFilterBankSlots = 6;

    Scale();
    virtual ~Scale();

    Scale (const Scale&) = delete;
    Scale& operator= (const Scale&) = delete;

    // Maps one value (type, x, min, max).
    static float applyScale (Type type, float x, float minValue, float maxValue);
    // The mel mapping with the lower part of the range spread over more of the axis.
    static float normalizedToLowZoom (float x, float minValue, float maxValue);
    // For a scaled position u, the position between min and max of the natural value that maps
    // to u. Defined for the filter-bank types LINEAR, LOG_FACTOR, LOG10, LOG_E, MEL (MEL_ALT) and
    // LOW_ZOOM; every other type returns u unchanged.
    static float applyScaleInv (Type type, float u, float minValue, float maxValue);
    // Maps every element in place (LINEAR normalises like NORMALIZED here; zero spans give 0).
    static void applyScaleForEach (Type type, std::vector<float>* values, float minValue, float maxValue);

    // The filter-bank slot of a type (0..5), or -1 for a type without a bank.
    static int filterBankSlot (Type type);
    // The type of the bank held in a slot (slot 4 serves MEL and MEL_ALT and carries MEL).
    static Type filterBankSlotType (int slot);

    // Cached filter banks, owned, created lazily by the curve feeder; null until then.
    std::unique_ptr<FilterBank> filterBanks[numFilterBankSlots];
};
