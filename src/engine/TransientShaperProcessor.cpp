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

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double twoPiShort = 6.283185307; // the turn used for the phase change between frames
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

    const float position = (float) ((double) (d * (float) n) / twoPi);
    return (position >= 0.0f && position < (float) n) ? (int) position : -1;
}

// positions[k] = positionOfStep (phases[k] - phases[k - 1], n) for k = 1 .. count - 1, in a form the
// compiler vectorises: the turns are added at most twice. Returns true if a step would need
// more (then the caller takes positionOfStep for every element).
QX_LOOP_BODY bool computePositionsLoop (const float* phases, int* positions, int count, int n)
{
    const float last = (float) n;
    for (int k = 1; k < count; ++k)
    {
        // Every value is computed in every lane and then selected, so that the loop has no
        // branches (floating-point operations are not moved into a branch they were not in).
        float d = phases[k] - phases[k - 1];
        const float once = (float) ((double) d + twoPi);
        d = d < 0.0f ? once : d;
        const float twice = (float) ((double) d + twoPi);
        d = d < 0.0f ? twice : d;
        const float position = (float) ((double) (d * last) / twoPi);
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

// weights[k] = phaseWeightOf (previous[k], current[k]) where the step lies within one turn after
// at most two turns added, NaN elsewhere; returns true if any element is NaN (the caller then
// takes phaseWeightOf for those). Non-finite phases always end up there.
QX_LOOP_BODY bool computePhaseWeightsLoop (const float* previous, const float* current, float* weights, int n)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int k = 0; k < n; ++k)
    {
        const float p = previous[k];
        float c = current[k];
        const float once = (float) ((double) c + twoPiShort);
        c = p > c ? once : c;
        const float twice = (float) ((double) c + twoPiShort);
        c = p > c ? twice : c;
        const double step = (double) c - (double) p;
        const bool inTurn = (step >= 0.0) & (step < twoPiShort);
        float r = (float) step;
        const float folded = (float) (twoPiShort - (double) r);
        r = r > 3.141592653589793 ? folded : r;
        const float weight = (float) ((double) r * 0.318309886) * 0.5f;
        weights[k] = inTurn ? weight : nan;
    }

    // A separate pass (a flag set in the loop above would keep it from vectorising).
    int unresolved = 0;
    for (int k = 0; k < n; ++k)
        unresolved += weights[k] != weights[k];
    return unresolved != 0;
}
QX_DISPATCHED_LOOP (computePhaseWeights, computePhaseWeightsLoop)

// weights[k] = ((level + 64) / 64) x 1.5 for an element whose magnitude is above 1e-15 and whose
// level is above -64 dB, else -1; levels[k] holds ln of the magnitude.
QX_LOOP_BODY void computeLevelWeightsLoop (const float* magnitudes, const float* logs, float* weights, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const float m = std::abs (magnitudes[k]);
        const float level = (float) ((double) logs[k] * 8.685889638065037);
        const bool counted = (m > 1e-15f) & (level > -64.0f);
        const float weight = (float) (((double) level + 64.0) * 0.015625) * 1.5f;
        weights[k] = counted ? weight : -1.0f;
    }
}
QX_DISPATCHED_LOOP (computeLevelWeights, computeLevelWeightsLoop)

// The transientness before and after its final scaling by 5.
QX_LOOP_BODY void combineEvidenceLoop (const float* magnEvidence, const float* phaseEvidence, float* raw, float* scaled, int n, float phaseWeight)
{
    const double levelShare = 1.0 - (double) phaseWeight;
    for (int i = 0; i < n; ++i)
    {
        const float magn = magnEvidence[i];
        const float levelPart = magn * 0.5f;
        const float excess = phaseEvidence[i] - magn;
        const float phasePart = (excess > 0.0f ? excess : 0.0f) * phaseWeight;

        const float sum = (float) ((double) levelPart * levelShare + (double) phasePart);
        const float t = sum < 0.0f ? 0.0f : sum;
        raw[i] = t;
        scaled[i] = t * 5.0f;
    }
}
QX_DISPATCHED_LOOP (combineEvidence, combineEvidenceLoop)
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
    for (int i = 0; i < half; ++i)
        fullSpectrum[(std::size_t) i] = (*spectrum)[(std::size_t) i];
    fullSpectrum[(std::size_t) half] = std::complex<float> (0.0f, 0.0f);
    for (int i = 1; i < half; ++i)
        fullSpectrum[(std::size_t) (half + i)] = std::conj (fullSpectrum[(std::size_t) (half - i)]);

    // Magnitudes and phases of elements 0 .. n/2; every element above n/2 is the conjugate of
    // its twin n - k below, and hypotf is even and atan2f odd in the imaginary part (for every
    // sign of zero: atan2f (-0, x) is -atan2f (+0, x)), so its magnitude is the twin's and its
    // phase the twin's negated: the same bits hypotf and atan2f would give for the element.
    magnitudes.resize (size);
    phases.resize (size);
    VectorMath::magnitudesAndPhases (fullSpectrum.data(), magnitudes.data(), phases.data(), (std::size_t) half + 1);
    for (int i = 1; i < half; ++i)
    {
        magnitudes[(std::size_t) (half + i)] = magnitudes[(std::size_t) (half - i)];
        phases[(std::size_t) (half + i)] = -phases[(std::size_t) (half - i)];
    }

    const float magnitudeScale = (float) n / 4.0f;
    for (auto& m : magnitudes)
        m *= magnitudeScale;

    auto& lib = *transientLib;
    // Every element of rawTransientness is written below; it needs no clearing first.
    rawTransientness.resize (size);
    lib.magnHistogram.assign (size, 0.0f);
    lib.phaseHistogram.assign (size, 0.0f);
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
    // 0 .. n/2. The logarithm is taken in single precision (within 1 ulp) and scaled in double.
    // An element whose magnitude is at or below the floor, or whose level is at or below
    // -64 dB, gets the weight -1: it is left out of both histograms.
    levels.resize ((std::size_t) half + 1);
    levelWeights.resize ((std::size_t) half + 1);
    for (int k = 0; k <= half; ++k)
    {
        const float m = std::abs (magnitudes[(std::size_t) k]);
        levels[(std::size_t) k] = m > 1e-15f ? m : 1.0f;
    }
    VectorMath::logarithms (levels.data(), levels.data(), levels.size());
    computeLevelWeights (magnitudes.data(), levels.data(), levelWeights.data(), half + 1);

    // Phase change since the previous frame, folded into 0 .. pi and mapped onto 0 .. 0.5.
    // Without a finite pair of phases there is no change to read, and the weight is 0.
    phaseWeights.resize (size);
    if (havePreviousPhases)
    {
        if (computePhaseWeights (prevPhases.data(), phases.data(), phaseWeights.data(), n))
            for (std::size_t k = 0; k < size; ++k)
                if (std::isnan (phaseWeights[k]))
                    phaseWeights[k] = phaseWeightOf (prevPhases[k], phases[k]);
    }
    else
    {
        std::fill (phaseWeights.begin(), phaseWeights.end(), 0.0f);
    }

    // The positions run backwards in time: the histograms are filled turned round, entry
    // n - 1 - position, which is where the turning would move each sum.
    float* magnEntries = lib.magnHistogram.data() + (n - 1);
    float* phaseEntries = lib.phaseHistogram.data() + (n - 1);
    //
    // Whether an element counts is data (branches on it would be mispredicted): the counted
    // elements are listed first, without branches, in their order, and then added up in that
    // order, so every entry receives the same additions in the same order.
    countedElements.resize (size);
    countedWeights.resize (size);
    const int* positions = lib.binPositions.data();
    int* listed = countedElements.data();
    float* listedWeights = countedWeights.data();
    int count = 0;
    auto list = [&] (int k, float levelWeight)
    {
        listed[count] = k;
        listedWeights[count] = levelWeight;
        count += (positions[k] >= 0) & (levelWeight >= 0.0f);
    };
    for (int k = 0; k <= half; ++k)
        list (k, levelWeights[(std::size_t) k]);
    for (int k = half + 1; k < n; ++k)
        list (k, levelWeights[(std::size_t) (n - k)]);

    for (int i = 0; i < count; ++i)
    {
        const int k = listed[i];
        const int position = positions[k];
        magnEntries[-position] += listedWeights[i];
        phaseEntries[-position] += phaseWeights[(std::size_t) k];
    }

    const float smoothing = 1.0f - precision;
    lib.smoothTransientsPair (&lib.magnHistogram, &lib.phaseHistogram, smoothing);

    const float sizeScale = (float) n * 0.00048828125f;
    for (auto& v : lib.magnHistogram)
        v *= sizeScale;
    for (auto& v : lib.phaseHistogram)
        v *= sizeScale;

    // Level evidence always counts; phase evidence only where it exceeds the level evidence.
    transientness.resize (size);
    combineEvidence (lib.magnHistogram.data(), lib.phaseHistogram.data(), rawTransientness.data(), transientness.data(),
                     n, phaseWeight);

    prevPhases.assign (phases.begin(), phases.end());
}

void TransientShaperProcessor::restart (int fftSize)
{
    const std::size_t n = (std::size_t) std::max (0, fftSize);
    for (auto* v : { &magnitudes, &phases, &rawTransientness, &cappedTransientness, &gainDb, &gainFactor,
                     &transientness, &prevPhases, &levels, &levelWeights, &phaseWeights, &transientLib->magnHistogram,
                     &transientLib->phaseHistogram, &transientLib->smoothWork, &transientLib->smoother->passBuffer,
                     &transientLib->pairSmoothWork, &transientLib->pairSmoother->passBuffer, &countedWeights })
        v->reserve (n);
    fullSpectrum.reserve (n);
    transientLib->binPositions.reserve (n);
    countedElements.reserve (n);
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

    for (std::size_t i = 0; i < size; ++i)
    {
        cappedTransientness[i] = std::min (cap, transientness[i]);
        gainDb[i] = cappedTransientness[i] * decibelsPerUnit;
        gainFactor[i] = gainDb[i] * dbToFactor;
    }

    VectorMath::exponentials (gainFactor.data(), gainFactor.data(), size);

    for (std::size_t i = 0; i < size; ++i)
        (*frame)[i] *= gainFactor[i];
}
