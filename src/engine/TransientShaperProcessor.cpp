#include "TransientShaperProcessor.h"

#include "CMA2Smoother.h"
#include "TransientLib.h"
#include "Utils.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include <emmintrin.h>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double twoPiShort = 6.283185307; // the turn used for the phase change between frames
constexpr double turnsPerRadian = 1.0 / twoPi; // a product in place of the quotient by 2pi
constexpr float dbToFactor = 0.115129255f; // exp (dB x this) = 10^(dB / 20)

bool boostIsOff (float boost) { return std::abs ((double) boost) < 1e-15; }

// The position of the phase step d in a frame of n samples, or -1 (see processFFT).
int positionOfStep (float d, int n)
{
    if (! std::isfinite (d))
        return -1;

    // Phases lie in -pi .. pi, so a finite step needs at most one or two turns.
    while (d < 0.0f)
        d = (float) ((double) d + twoPi);

    const float position = (float) ((double) (d * (float) n) * turnsPerRadian);
    return (position >= 0.0f && position < (float) n) ? (int) position : -1;
}

// positions[k] = positionOfStep (phases[k] - phases[k - 1], n) for k = 1 .. count - 1, in a form the
// compiler vectorises: the turns are added at most twice. Returns true if a step would need
// more (then the caller takes positionOfStep for every element).
QX_LOOP_BODY bool computePositionsLoop (const float* phases, int* positions, int count, int n)
{
    // In single precision throughout (eight lanes): a position differs from positionOfStep's
    // only where d n / 2pi lies within a rounding step of a whole number.
    const float last = (float) n;
    const float turn = (float) twoPi;
    const float perRadian = (float) turnsPerRadian;
    for (int k = 1; k < count; ++k)
    {
        // Every value is computed in every lane and then selected, so that the loop has no
        // branches (floating-point operations are not moved into a branch they were not in).
        float d = phases[k] - phases[k - 1];
        const float once = d + turn;
        d = d < 0.0f ? once : d;
        const float twice = d + turn;
        d = d < 0.0f ? twice : d;
        const float position = (d * last) * perRadian;
        const bool inside = (position >= 0.0f) & (position < last);
        // The clamped value converts safely in every lane; it is the position wherever inside.
        const float low = position > 0.0f ? position : 0.0f;
        const float clamped = low < last ? low : 0.0f;
        const int truncated = (int) clamped;
        // -2 marks a step still negative after two turns (see below).
        positions[k] = inside ? truncated : (d < 0.0f ? -2 : -1);
    }

    // A separate pass (a flag set in the loop above would keep it from vectorising).
    int unresolved = 0;
    for (int k = 1; k < count; ++k)
        unresolved += positions[k] == -2;
    return unresolved != 0;
}
QX_DISPATCHED_LOOP (computePositions, computePositionsLoop)

// The phase weight of one element from its previous and current phase.
float phaseWeightOf (float p, float c)
{
    if (! (std::isfinite (p) && std::isfinite (c)))
        return 0.0f;

    while (p > c)
        c = (float) ((double) c + twoPiShort);

    // After the loop c >= p; a step already inside one turn is its own remainder, exactly as
    // fmod returns it.
    const double step = (double) c - (double) p;
    float r = (float) (step >= 0.0 && step < twoPiShort ? step : std::fmod (step, twoPiShort));
    if (r > 3.141592653589793)
        r = (float) (twoPiShort - (double) r);

    return (float) ((double) r * 0.318309886) * 0.5f;
}

// weights[k] = the phase weight of previous[k] and current[k], in single precision, where the step
// lies within one turn after at most two turns added and one taken away, NaN elsewhere; returns
// true if any element is NaN (the caller then takes phaseWeightOf for those). Non-finite phases
// always end up there, and only they.
// The turn and the constants are those of phaseWeightOf rounded to single precision: the weight
// differs from phaseWeightOf's by a rounding step or two.
QX_LOOP_BODY bool computePhaseWeightsLoop (const float* previous, const float* current, float* weights, int n)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float turn = (float) twoPiShort;
    const float aboveHalfTurn = 3.14159274f; // the least float above pi
    for (int k = 0; k < n; ++k)
    {
        const float p = previous[k];
        float c = current[k];
        const float once = c + turn;
        c = p > c ? once : c;
        const float twice = c + turn;
        c = p > c ? twice : c;
        const float rawStep = c - p;
        // A step of a whole turn or more (up to two: the phases lie in -pi .. pi) is reduced by
        // one turn, as fmod reduces it.
        const float step = rawStep >= turn ? rawStep - turn : rawStep;
        const bool inTurn = (step >= 0.0f) & (step < turn);
        const float folded = turn - step;
        const float r = step >= aboveHalfTurn ? folded : step;
        const float weight = (r * 0.318309886f) * 0.5f;
        weights[k] = inTurn ? weight : nan;
    }

    // A separate pass (a flag set in the loop above would keep it from vectorising).
    int unresolved = 0;
    for (int k = 0; k < n; ++k)
        unresolved += weights[k] != weights[k];
    return unresolved != 0;
}
QX_DISPATCHED_LOOP (computePhaseWeights, computePhaseWeightsLoop)

// magnitudes[k] *= scale, and what the logarithm is taken of: the scaled magnitude where above
// the floor, else 1.
QX_LOOP_BODY void scaleMagnitudesLoop (float* magnitudes, float* levels, int count, float scale)
{
    for (int k = 0; k < count; ++k)
    {
        const float m = magnitudes[k] * scale;
        magnitudes[k] = m;
        const float a = std::abs (m);
        levels[k] = a > 1e-15f ? a : 1.0f;
    }
}
QX_DISPATCHED_LOOP (scaleMagnitudes, scaleMagnitudesLoop)

// weights[k] = ((level + 64) / 64) x 1.5 for an element whose magnitude is above 1e-15 and whose
// level is above -64 dB, else -1; levels[k] holds ln of the magnitude.
QX_LOOP_BODY void computeLevelWeightsLoop (const float* magnitudes, const float* logs, float* weights, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const float m = std::abs (magnitudes[k]);
        const float level = logs[k] * 8.68588964f;
        const bool counted = (m > 1e-15f) & (level > -64.0f);
        const float weight = ((level + 64.0f) * 0.015625f) * 1.5f;
        weights[k] = counted ? weight : -1.0f;
    }
}
QX_DISPATCHED_LOOP (computeLevelWeights, computeLevelWeightsLoop)

// Elements half + i = conjugate of elements half - i, for i = 1 .. half - 1, of interleaved
// complex values. Each value is moved as one 64-bit unit, its imaginary part's sign bit flipped
// (which is what negating it does), so that the compiler turns the reversed copy into whole-vector
// permutes.
QX_LOOP_BODY void mirrorConjugatesLoop (float* values, int half)
{
    constexpr uint64_t imaginarySign = 0x8000000000000000ull;
    for (int i = 1; i < half; ++i)
    {
        uint64_t v;
        std::memcpy (&v, values + 2 * (half - i), sizeof (v));
        v ^= imaginarySign;
        std::memcpy (values + 2 * (half + i), &v, sizeof (v));
    }
}
QX_DISPATCHED_LOOP (mirrorConjugates, mirrorConjugatesLoop)

// values[half + i] = -values[half - i] for i = 1 .. half - 1.
QX_LOOP_BODY void mirrorNegatedLoop (float* values, int half)
{
    for (int i = 1; i < half; ++i)
        values[half + i] = -values[half - i];
}
QX_DISPATCHED_LOOP (mirrorNegated, mirrorNegatedLoop)

// The weights that entry j of the histograms receives, for j = from .. to - 1 (see processFFT):
// those of element j and of element n - j + 1, which shares its position and has element j - 1's
// level and phase weights; each counts only where its level weight is not negative. targets[j] is
// the entry, turned round, or, where the position is not valid, the spare entry n.
QX_LOOP_BODY void computePairWeightsLoop (const int* positions, const float* levelWeights, const float* phaseWeights,
                                          float* levelPairs, float* phasePairs, int* targets, int from, int to, int n)
{
    for (int j = from; j < to; ++j)
    {
        // Every value is loaded and computed in every lane, then selected (no branches). A pair
        // without a valid position goes to the spare entry whatever its weights.
        const int position = positions[j];
        const float ownLevel = levelWeights[j], twinLevel = levelWeights[j - 1];
        const float ownPhase = phaseWeights[j], twinPhase = phaseWeights[j - 1];
        const bool ownCounted = ownLevel >= 0.0f;
        const bool twinCounted = twinLevel >= 0.0f;
        const float ownLevelAdd = ownCounted ? ownLevel : 0.0f;
        const float twinLevelAdd = twinCounted ? twinLevel : 0.0f;
        const float ownPhaseAdd = ownCounted ? ownPhase : 0.0f;
        const float twinPhaseAdd = twinCounted ? twinPhase : 0.0f;
        levelPairs[j] = ownLevelAdd + twinLevelAdd;
        phasePairs[j] = ownPhaseAdd + twinPhaseAdd;
        targets[j] = position >= 0 ? n - 1 - position : n;
    }
}
QX_DISPATCHED_LOOP (computePairWeights, computePairWeightsLoop)

// The sums of the two partial histograms (level and phase sums side by side, stride floats
// apart), entries 0 .. n - 1; the partial entries are cleared for the next frame (the spare entry
// n is never read and never needs clearing).
QX_LOOP_BODY void addPartialHistogramsLoop (float* partial, std::size_t stride, float* magn, float* phase, int n)
{
    float* a = partial;
    float* b = partial + stride;
    for (int i = 0; i < n; ++i)
    {
        magn[i] = a[2 * i] + b[2 * i];
        phase[i] = a[2 * i + 1] + b[2 * i + 1];
    }
    for (int i = 0; i < 2 * n; ++i)
    {
        a[i] = 0.0f;
        b[i] = 0.0f;
    }
}
QX_DISPATCHED_LOOP (addPartialHistograms, addPartialHistogramsLoop)

// The transientness before and after its final scaling by 5, from the histograms, which are
// first scaled by sizeScale in place.
QX_LOOP_BODY void combineEvidenceLoop (float* magnEvidence, float* phaseEvidence, float* raw, float* scaled, int n, float phaseWeight,
                                       float sizeScale)
{
    const float levelShare = 1.0f - phaseWeight;
    for (int i = 0; i < n; ++i)
    {
        const float magn = magnEvidence[i] * sizeScale;
        const float phase = phaseEvidence[i] * sizeScale;
        magnEvidence[i] = magn;
        phaseEvidence[i] = phase;
        const float levelPart = magn * 0.5f;
        const float excess = phase - magn;
        const float phasePart = (excess > 0.0f ? excess : 0.0f) * phaseWeight;

        const float sum = levelPart * levelShare + phasePart;
        const float t = sum < 0.0f ? 0.0f : sum;
        raw[i] = t;
        scaled[i] = t * 5.0f;
    }
}
QX_DISPATCHED_LOOP (combineEvidence, combineEvidenceLoop)
// The capped transientness, the gain in decibels and the exponent of the gain factor of every
// sample.
QX_LOOP_BODY void computeGainExponentsLoop (const float* transientness, float* capped, float* gainDb, float* exponents,
                                            std::size_t size, float cap, float decibelsPerUnit)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        const float t = transientness[i];
        const float c = t < cap ? t : cap; // std::min (cap, t): the cap unless t is below it
        const float g = c * decibelsPerUnit;
        capped[i] = c;
        gainDb[i] = g;
        exponents[i] = g * dbToFactor;
    }
}
QX_DISPATCHED_LOOP (computeGainExponents, computeGainExponentsLoop)

QX_LOOP_BODY void applyGainsLoop (float* frame, const float* factors, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        frame[i] *= factors[i];
}
QX_DISPATCHED_LOOP (applyGains, applyGainsLoop)
} // namespace

TransientShaperProcessor::TransientShaperProcessor (float sampleRateToUse)
    : sampleRate (sampleRateToUse), transientLib (std::make_unique<TransientLib>())
{
}

TransientShaperProcessor::~TransientShaperProcessor() = default;

void TransientShaperProcessor::setBoost (float newBoost) { boost = newBoost; }

void TransientShaperProcessor::setPhaseWeight (float weight) { phaseWeight = weight; }

void TransientShaperProcessor::processFFT (std::vector<std::complex<float>>* spectrum)
{
    if (boostIsOff (boost))
        return;

    const int numBins = (int) spectrum->size();
    const int n = 2 * (numBins - 1);

    // A spectrum of fewer than two bins has no frame behind it to shape.
    if (n < 2)
        return;

    const std::size_t size = (std::size_t) n;
    const int half = n / 2;

    // Full spectrum of the real frame, rebuilt from its non-negative half: the bins below the
    // Nyquist bin, then their conjugates mirrored above it. Element n/2, the Nyquist position,
    // is held at 0 + 0i in every frame: the half spectrum's last bin takes no part. Its zero
    // magnitude keeps it out of both histograms, and its phase 0 enters the phase steps of
    // elements n/2 and n/2 + 1.
    fullSpectrum.resize (size);
    std::copy (spectrum->begin(), spectrum->begin() + half, fullSpectrum.begin());
    fullSpectrum[(std::size_t) half] = std::complex<float> (0.0f, 0.0f);
    mirrorConjugates (reinterpret_cast<float*> (fullSpectrum.data()), half);

    // Magnitudes and phases of elements 0 .. n/2; every element above n/2 is the conjugate of
    // its twin n - k below, and the magnitude is even and the phase odd in the imaginary part
    // (for every sign of zero: atan2 (-0, x) is -atan2 (+0, x)), so its magnitude is the twin's
    // and its phase the twin's negated. The phases are taken with the cheaper 3.5-ulp arc
    // tangent: they enter the output only through whole time positions and phase-change
    // weights, both summed and smoothed over hundreds of entries.
    // Only the phases of the upper half are needed (they are kept for the next frame); the
    // magnitudes are those of elements 0 .. n/2, scaled by n/4.
    magnitudes.resize ((std::size_t) half + 1);
    // The phases and the previous frame's trade places at the end of the frame, so both keep
    // room for the largest frame seen.
    if (phases.capacity() < size || prevPhases.capacity() < size)
    {
        phases.reserve (size);
        prevPhases.reserve (size);
    }
    phases.resize (size);
    VectorMath::magnitudesAndCoarsePhases (fullSpectrum.data(), magnitudes.data(), phases.data(), (std::size_t) half + 1);
    mirrorNegated (phases.data(), half);

    const float magnitudeScale = (float) n / 4.0f;

    auto& lib = *transientLib;
    // Every element of rawTransientness is written below; it needs no clearing first.
    rawTransientness.resize (size);
    lib.magnHistogram.resize (size); // every entry is written below
    lib.phaseHistogram.resize (size);
    lib.binPositions.resize (size); // every entry is written below

    // Time positions: the phase step from the previous element, unwrapped into one turn, is
    // the position d * n / 2pi in the frame. A step that rounds to a whole turn gives the
    // position n, and a non-finite phase gives no position at all; such an element is marked
    // -1 and dropped from both histograms, so no position outside 0 .. n - 1 is ever used.
    //
    // Above n/2 + 1 the steps repeat those below, mirrored: with the phases of twins negated,
    // the step of element k, (-phase[n - k]) - (-phase[n - k + 1]), is exactly the step of
    // element n - k + 1, so its position is copied from there.
    const int direct = std::min (n - 1, half + 1);
    lib.binPositions[0] = 0;
    if (computePositions (phases.data(), lib.binPositions.data(), direct + 1, n))
        for (int k = 1; k <= direct; ++k)
            lib.binPositions[(std::size_t) k] = positionOfStep (phases[(std::size_t) k] - phases[(std::size_t) (k - 1)], n);
    for (int k = direct + 1; k < n; ++k)
        lib.binPositions[(std::size_t) k] = lib.binPositions[(std::size_t) (n - k + 1)];

    const bool havePreviousPhases = prevPhases.size() == size;

    // The level of element k depends only on its magnitude, and an element above n/2 has the
    // magnitude of its twin n - k: each level and its weight are computed once, for elements
    // 0 .. n/2, in single precision (the logarithm within a few ulp). An element whose
    // magnitude is at or below the floor, or whose level is at or below -64 dB, gets the
    // weight -1: it is left out of both histograms.
    levels.resize ((std::size_t) half + 1);
    levelWeights.resize ((std::size_t) half + 1);
    scaleMagnitudes (magnitudes.data(), levels.data(), half + 1, magnitudeScale);
    VectorMath::coarseLogarithms (levels.data(), levels.data(), levels.size());
    computeLevelWeights (magnitudes.data(), levels.data(), levelWeights.data(), half + 1);

    // Phase change since the previous frame, folded into 0 .. pi and mapped onto 0 .. 0.5.
    // Without a finite pair of phases there is no change to read, and the weight is 0. An element
    // above n/2 and its twin n - k have both phases negated: the same change the other way round,
    // which folds to the same weight, so the weights are computed for elements 0 .. n/2 only.
    phaseWeights.resize ((std::size_t) half + 1);
    if (havePreviousPhases)
    {
        if (computePhaseWeights (prevPhases.data(), phases.data(), phaseWeights.data(), half + 1))
            for (int k = 0; k <= half; ++k)
                if (std::isnan (phaseWeights[(std::size_t) k]))
                    phaseWeights[(std::size_t) k] = phaseWeightOf (prevPhases[(std::size_t) k], phases[(std::size_t) k]);
    }
    else
    {
        std::fill (phaseWeights.begin(), phaseWeights.end(), 0.0f);
    }

    // Element n - j + 1 (j = 2 .. n/2) lies at the position of element j (see above), and has the
    // level of element j - 1 and its phase weight: each entry position[j] receives the weights of
    // both elements, formed together, so only n/2 + 1 additions go into the histograms. An
    // element that is not counted adds 0; a pair without a valid position goes into a spare
    // entry n that is never read. The positions run backwards in time, so the weights go to
    // entry n - 1 - position, which is where turning the histograms round would move them.
    levelPairs.resize ((std::size_t) half + 1);
    phasePairs.resize ((std::size_t) half + 1);
    pairTargets.resize ((std::size_t) half + 1);
    for (int j = 0; j < std::min (2, half + 1); ++j)
    {
        const int position = lib.binPositions[(std::size_t) j];
        const float levelWeight = levelWeights[(std::size_t) j];
        const bool counted = position >= 0 && levelWeight >= 0.0f;
        levelPairs[(std::size_t) j] = counted ? levelWeight : 0.0f;
        phasePairs[(std::size_t) j] = counted ? phaseWeights[(std::size_t) j] : 0.0f;
        pairTargets[(std::size_t) j] = position >= 0 ? n - 1 - position : n;
    }
    computePairWeights (lib.binPositions.data(), levelWeights.data(), phaseWeights.data(), levelPairs.data(),
                        phasePairs.data(), pairTargets.data(), 2, half + 1, n);

    // The additions into one entry form a chain, and neighbouring elements often share a
    // position: two partial histograms, taken in turn, each holding the level and phase sums of
    // an entry side by side (one addition of both), are filled and then added up.
    const std::size_t partialStride = 2 * (size + 1);
    if (partialHistograms.size() != 2 * partialStride)
        partialHistograms.assign (2 * partialStride, 0.0f); // then cleared as they are added up
    float* partial = partialHistograms.data();
    const float* levelAdds = levelPairs.data();
    const float* phaseAdds = phasePairs.data();
    const int* targets = pairTargets.data();
    for (int j = 0; j <= half; ++j)
    {
        float* entry = partial + (std::size_t) (j & 1) * partialStride + 2 * (std::size_t) targets[j];
        const __m128 adds = _mm_unpacklo_ps (_mm_load_ss (levelAdds + j), _mm_load_ss (phaseAdds + j));
        const __m128 sum = _mm_add_ps (_mm_castpd_ps (_mm_load_sd ((const double*) entry)), adds);
        _mm_store_sd ((double*) entry, _mm_castps_pd (sum));
    }
    addPartialHistograms (partial, partialStride, lib.magnHistogram.data(), lib.phaseHistogram.data(), n);

    const float smoothing = 1.0f - precision;
    lib.smoothTransientsPair (&lib.magnHistogram, &lib.phaseHistogram, smoothing);

    // Both histograms are scaled by n/2048 as the evidence is combined (the scaled histograms
    // are written back).
    const float sizeScale = (float) n * 0.00048828125f;

    // Level evidence always counts; phase evidence only where it exceeds the level evidence.
    transientness.resize (size);
    combineEvidence (lib.magnHistogram.data(), lib.phaseHistogram.data(), rawTransientness.data(), transientness.data(),
                     n, phaseWeight, sizeScale);

    std::swap (prevPhases, phases);
}

void TransientShaperProcessor::restart (int fftSize)
{
    const std::size_t n = (std::size_t) std::max (0, fftSize);
    for (auto* v : { &magnitudes, &phases, &rawTransientness, &cappedTransientness, &gainDb, &gainFactor,
                     &transientness, &prevPhases, &levels, &levelWeights, &phaseWeights, &transientLib->magnHistogram,
                     &transientLib->phaseHistogram, &transientLib->smoothWork, &transientLib->smoother->passBuffer,
                     &transientLib->pairSmoothWork, &transientLib->pairSmoother->passBuffer })
        v->reserve (n);
    levelPairs.reserve (n / 2 + 1);
    phasePairs.reserve (n / 2 + 1);
    pairTargets.reserve (n / 2 + 1);
    partialHistograms.reserve (4 * (n + 1));
    fullSpectrum.reserve (n);
    transientLib->binPositions.reserve (n);
    // The smoother pads the values by three widths of at most a quarter of them.
    transientLib->smoother->smoother.paddedBuffer.reserve (4 * n);
    transientLib->smoother->smoother.averageBuffer.reserve (4 * n);
    transientLib->pairSmoother->smoother.paddedBuffer.reserve (4 * n);
    transientLib->pairSmoother->smoother.averageBuffer.reserve (4 * n);

    transientness.clear();
    prevPhases.clear();
}

void TransientShaperProcessor::processSamples (std::vector<float>* frame)
{
    if (boostIsOff (boost) || transientness.size() != frame->size())
        return;

    const std::size_t size = frame->size();

    // The ceiling of the usable transientness: 0.999 x 10^(-6 / (20 x boost)).
    const float cap = (float) (0.999 * (double) std::exp ((-6.0f / boost) * dbToFactor));
    const float decibelsPerUnit = boost * 50.0f;

    cappedTransientness.resize (size);
    gainDb.resize (size);
    gainFactor.resize (size);

    computeGainExponents (transientness.data(), cappedTransientness.data(), gainDb.data(), gainFactor.data(), size, cap,
                          decibelsPerUnit);
    VectorMath::exponentials (gainFactor.data(), gainFactor.data(), size);
    applyGains (frame->data(), gainFactor.data(), size);
}
