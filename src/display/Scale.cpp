/*
 * Maps values onto display and filter-bank scales. applyScale takes a value to its place on the
 * chosen scale; most types read x as a position in 0..1 of the range mn..mx, NORMALIZED reads a
 * value inside mn..mx, DB a magnitude, and LN and EXP a raw value. applyScaleInv takes a scaled
 * position back to 0..1 for the filter-bank types. applyScaleForEach applies the forward mapping
 * in place to a vector, computing the span's reciprocal once. filterBankSlot and
 * filterBankSlotType pair the filter-bank types with slots 0 to 5, with MEL and MEL_ALT sharing
 * slot 4.
 */
#include "Scale.h"

#include "FilterBank.h"

#include <algorithm>
#include <cmath>

namespace
{
// Bend of the logarithmic frequency mapping: nearly linear below 1/k (about 46 Hz).
constexpr float logFactorK = 0.021622777f;
// e^3.5 - 1, so that the LOG_E mapping takes 0 to 0 and 1 to 1.
constexpr double logEScale = 32.11545195869231;
constexpr double lowZoomFactor = 0.7500000186264513;
constexpr double lowZoomInvFactor = 2.999999925494195;
constexpr float dbToAmpFactor = 0.115129255f;
constexpr double lnToDb = 8.685889638065037;

// log10(1 + k v): the product in single precision, 1 + and log10 in double, rounded to single.
inline float logFactorTerm (float v)
{
    const float kv = logFactorK * v;
    return (float) std::log10 (1.0 + (double) kv);
}

inline float log10Term (float v)
{
    return (float) std::log10 (1.0 + (double) v);
}

// Mel value of v hertz: v/700 + 1 in double, log10 in single.
inline float mel (float v)
{
    const double t = (double) v / 700.0 + 1.0;
    return 2595.0f * std::log10 ((float) t);
}

// Hertz of a mel value: 10^ in single, -1 and *700 in double.
inline double melToHz (float m)
{
    const float p = std::pow (10.0f, m / 2595.0f);
    return 700.0 * ((double) p - 1.0);
}

// 20 log10 |x| as the single-precision natural logarithm times 20/ln(10) in double; magnitudes
// below 1e-15 count as the lower bound.
inline float magnitudeToDb (float x, float lowerBound)
{
    const float a = std::fabs (x);
    if ((double) a < 1e-15)
        return lowerBound;
    return (float) ((double) std::log (a) * lnToDb);
}

// Takes 0 to 0 and 1 to 1 and lifts the values between: 0.5 gives 0.5 / (1 - 0.75 × 0.5) = 0.8.
inline float lowZoomStep (float l)
{
    return (float) ((double) l / (1.0 - lowZoomFactor * (1.0 - (double) l)));
}

// Position u on the mel scale of mn..mx back to a 0..1 position of that range, by way of hertz.
inline float melInverse (float u, float mn, float mx)
{
    const float melMin = mel (mn);
    const float melMax = mel (mx);
    const double f = melToHz (melMin + u * (melMax - melMin));
    return (float) ((f - (double) mn) / ((double) mx - (double) mn));
}
} // namespace

Scale::Scale() = default;

Scale::~Scale() = default;

int Scale::filterBankSlot (Type type)
{
    switch (type)
    {
        case LINEAR:     return 0;
        case LOG_FACTOR: return 1;
        case LOG10:      return 2;
        case LOG_E:      return 3;
        case MEL:
        case MEL_ALT:    return 4;
        case LOW_ZOOM:   return 5;
        // Types with no filter bank get -1.
        default:         return -1;
    }
}

Scale::Type Scale::filterBankSlotType (int slot)
{
    // Slot order matches filterBankSlot; MEL_ALT comes back as MEL, and slots out of range come
    // back as LINEAR.
    static const Type slotTypes[numFilterBankSlots] = { LINEAR, LOG_FACTOR, LOG10, LOG_E, MEL, LOW_ZOOM };
    if (slot < 0 || slot >= numFilterBankSlots)
        return LINEAR;
    return slotTypes[slot];
}

float Scale::normalizedToLowZoom (float x, float mn, float mx)
{
    // LOW_ZOOM is the MEL mapping followed by lowZoomStep, so it too sends 0 to 0 and 1 to 1.
    return lowZoomStep (applyScale (MEL, x, mn, mx));
}

float Scale::applyScale (Type type, float x, float mn, float mx)
{
    switch (type)
    {
        case NORMALIZED:
            return (x - mn) / (mx - mn);

        case DB:
        {
            const float d = magnitudeToDb (x, mn);
            // mn and mx are dB bounds here; with -100 and 0, a magnitude of 0.01 is -40 dB and
            // gives 0.6, and anything below mn clamps to 0, including magnitudes under 1e-15.
            return std::max (0.0f, (d - mn) / (mx - mn));
        }

        case LOG_FACTOR:
        {
            // x is first taken to hertz in mn..mx; the result is 0 at mn and 1 at mx.
            const float y = mn + x * (mx - mn);
            const float a = logFactorTerm (mn);
            return (logFactorTerm (y) - a) / (logFactorTerm (mx) - a);
        }

        case LOG10:
        {
            const float y = mn + x * (mx - mn);
            const float a = log10Term (mn);
            return (log10Term (y) - a) / (log10Term (mx) - a);
        }

        // mn and mx are ignored: x is read directly as a 0..1 position.
        case LOG_E:
            return (float) (std::log (1.0 + logEScale * (double) x) / 3.5);

        case MEL:
        case MEL_ALT:
        {
            const float y = mn + x * (mx - mn);
            const float melMin = mel (mn);
            return (mel (y) - melMin) / (mel (mx) - melMin);
        }

        case MEL_INV:
        case MEL_INV_ALT:
            return melInverse (x, mn, mx);

        case DB_INV:
        {
            const float y = mn + x * (mx - mn);
            // x is taken into mn..mx before the exponential, so x = 0 gives the exponential of the
            // factor times mn.
            return std::exp (dbToAmpFactor * y);
        }

        case LOW_ZOOM:
            return normalizedToLowZoom (x, mn, mx);

        case LN:
            // The tiny offset keeps a zero input finite (about -80.6) instead of minus infinity.
            return (float) std::log ((double) x + 1e-35);

        case EXP:
            return std::exp (x);

        case LINEAR:
        default:
            return x;
    }
}

float Scale::applyScaleInv (Type type, float u, float mn, float mx)
{
    switch (type)
    {
        case LOG_FACTOR:
        {
            const float a = logFactorTerm (mn);
            const float c = logFactorTerm (mx);
            const float p = std::pow (10.0f, a + u * (c - a));
            // Undoes log10(1 + k f): 10 raised to the interpolated log, minus 1, divided by k
            // gives hertz, which is then normalized to mn..mx.
            const double f = ((double) p - 1.0) / (double) logFactorK;
            return (float) ((f - (double) mn) / ((double) mx - (double) mn));
        }

        case LOG10:
        {
            const float a = log10Term (mn);
            const float c = log10Term (mx);
            const float f = std::pow (10.0f, a + u * (c - a)) - 1.0f;
            return (f - mn) / (mx - mn);
        }

        case LOG_E:
            return (float) ((std::exp (3.5 * (double) u) - 1.0) / logEScale);

        case MEL:
        case MEL_ALT:
            return melInverse (u, mn, mx);

        case LOW_ZOOM:
        {
            // Undoes lowZoomStep (0.8 gives 0.8 / 1.6 = 0.5) before the mel inverse.
            const float l = (float) ((double) u / (1.0 + lowZoomInvFactor * (1.0 - (double) u)));
            return melInverse (l, mn, mx);
        }

        // Only the filter-bank types have an inverse; every other type returns u unchanged.
        case LINEAR:
        default:
            return u;
    }
}

void Scale::applyScaleForEach (Type type, std::vector<float>* values, float mn, float mx)
{
    if (values == nullptr)
        return;

    // The span of the scaled range; its reciprocal is computed once, and a span that is
    // (nearly) zero makes every result 0 instead of infinite.
    float span = 0.0f;
    // Types that need no span leave it at 0; their branches below never use recip.
    switch (type)
    {
        case LINEAR:
        case NORMALIZED:
        case DB:
        case MEL_INV:
        case MEL_INV_ALT:
            span = mx - mn;
            break;
        case LOG_FACTOR:
            span = logFactorTerm (mx) - logFactorTerm (mn);
            break;
        case LOG10:
            span = log10Term (mx) - log10Term (mn);
            break;
        case MEL:
        case MEL_ALT:
        case LOW_ZOOM:
            span = mel (mx) - mel (mn);
            break;
        case LOG_E:
        case DB_INV:
        case LN:
        case EXP:
            break;
        default:
            return; // unknown type numbers change nothing
    }

    // A negative span also counts as too small, so mx below mn yields zeros for the types that
    // multiply by recip.
    const float recip = ((double) span > 1e-15) ? 1.0f / span : 0.0f;

    for (float& v : *values)
    {
        switch (type)
        {
            case LINEAR:
            case NORMALIZED:
                v = (v - mn) * recip;
                break;

            case DB:
                v = std::max (0.0f, (magnitudeToDb (v, mn) - mn) * recip);
                break;

            case LOG_FACTOR:
                v = (logFactorTerm (mn + v * (mx - mn)) - logFactorTerm (mn)) * recip;
                break;

            case LOG10:
                v = (log10Term (mn + v * (mx - mn)) - log10Term (mn)) * recip;
                break;

            case LOG_E:
                // Same mapping as applyScale's LOG_E, with single-precision constants (1/3.5 as
                // 0.2857143); mn and mx play no part.
                v = std::log (1.0f + 32.115452f * v) * 0.2857143f;
                break;

            case MEL:
            case MEL_ALT:
                v = (mel (mn + v * (mx - mn)) - mel (mn)) * recip;
                break;

            case MEL_INV:
            case MEL_INV_ALT:
            {
                const float melMin = mel (mn);
                const double f = melToHz (melMin + v * (mel (mx) - melMin));
                // Multiplying by the reciprocal of mx - mn turns the hertz result into a 0..1
                // position of the range.
                v = (float) (f - (double) mn) * recip;
                break;
            }

            case DB_INV:
                v = std::exp (dbToAmpFactor * (mn + v * (mx - mn)));
                break;

            case LOW_ZOOM:
                // The inner expression is the MEL mapping, so this matches normalizedToLowZoom.
                v = lowZoomStep ((mel (mn + v * (mx - mn)) - mel (mn)) * recip);
                break;

            case LN:
                v = (float) std::log ((double) v + 1e-35);
                break;

            case EXP:
                v = std::exp (v);
                break;

            default:
                break;
        }
    }
}
