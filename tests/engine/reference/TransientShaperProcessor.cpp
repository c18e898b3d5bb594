// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#include "TransientShaperProcessor.h"

#include "TransientLib.h"
#include "Utils.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace reference
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double twoPiShort = 6.283185307; // the turn used for the phase change between frames
constexpr float dbToFactor = 0.115129255f; // exp (dB x this) = 10^(dB / 20)

bool boostIsOff (float boost) { return std::abs ((double) boost) < 1e-15; }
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
    for (int i = 0; i <= half; ++i)
    {
        const std::complex<float> v = fullSpectrum[(std::size_t) i];
        magnitudes[(std::size_t) i] = Utils::magnitude (v.real(), v.imag());
        phases[(std::size_t) i] = atan2f (v.imag(), v.real());
    }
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
    lib.binPositions.assign (size, 0);

    // Time positions: the phase step from the previous element, unwrapped into one turn, is
    // the position d * n / 2pi in the frame. A step that rounds to a whole turn gives the
    // position n, and a non-finite phase gives no position at all; such an element is marked
    // -1 and dropped from both histograms, so no position outside 0 .. n - 1 is ever used.
    for (int k = 1; k < n; ++k)
    {
        float d = phases[(std::size_t) k] - phases[(std::size_t) (k - 1)];

        if (! std::isfinite (d))
        {
            lib.binPositions[(std::size_t) k] = -1;
            continue;
        }

        // Phases lie in -pi .. pi, so a finite step needs at most one or two turns.
        while (d < 0.0f)
            d = (float) ((double) d + twoPi);

        const float position = (float) ((double) (d * (float) n) / twoPi);
        lib.binPositions[(std::size_t) k] = (position >= 0.0f && position < (float) n) ? (int) position : -1;
    }

    const bool havePreviousPhases = prevPhases.size() == size;

    // The level of element k depends only on its magnitude, and an element above n/2 has the
    // magnitude of its twin n - k: each level is computed once, for elements 0 .. n/2, where
    // the magnitude is above the floor (the loop below skips the others before it reads one).
    levels.resize ((std::size_t) half + 1);
    for (int k = 0; k <= half; ++k)
    {
        const float m = std::abs (magnitudes[(std::size_t) k]);
        levels[(std::size_t) k] = m > 1e-15f ? (float) (std::log ((double) m) * 8.685889638065037) : 0.0f;
    }

    for (int k = 0; k < n; ++k)
    {
        const int position = lib.binPositions[(std::size_t) k];
        if (position < 0)
            continue;

        const float m = std::abs (magnitudes[(std::size_t) k]);
        if (! (m > 1e-15f))
            continue;

        const float level = levels[(std::size_t) (k > half ? n - k : k)];
        if (! (level > -64.0f))
            continue;

        const float levelWeight = (float) (((double) level + 64.0) * 0.015625) * 1.5f;

        // Phase change since the previous frame, folded into 0 .. pi and mapped onto 0 .. 0.5.
        // Without a finite pair of phases there is no change to read, and the weight stays 0.
        float phaseWeightOfBin = 0.0f;
        if (havePreviousPhases)
        {
            const float p = prevPhases[(std::size_t) k];
            float c = phases[(std::size_t) k];

            if (std::isfinite (p) && std::isfinite (c))
            {
                while (p > c)
                    c = (float) ((double) c + twoPiShort);

                // After the loop c >= p; a step already inside one turn is its own remainder,
                // exactly as fmod returns it.
                const double step = (double) c - (double) p;
                float r = (float) (step >= 0.0 && step < twoPiShort ? step : std::fmod (step, twoPiShort));
                if (r > 3.141592653589793)
                    r = (float) (twoPiShort - (double) r);

                phaseWeightOfBin = (float) ((double) r * 0.318309886) * 0.5f;
            }
        }

        lib.magnHistogram[(std::size_t) position] += levelWeight;
        lib.phaseHistogram[(std::size_t) position] += phaseWeightOfBin;
    }

    // The positions run backwards in time; turn both histograms round.
    std::reverse (lib.magnHistogram.begin(), lib.magnHistogram.end());
    std::reverse (lib.phaseHistogram.begin(), lib.phaseHistogram.end());

    const float smoothing = 1.0f - precision;
    lib.smoothTransients (&lib.magnHistogram, smoothing);
    lib.smoothTransients (&lib.phaseHistogram, smoothing);

    const float sizeScale = (float) n * 0.00048828125f;
    for (auto& v : lib.magnHistogram)
        v *= sizeScale;
    for (auto& v : lib.phaseHistogram)
        v *= sizeScale;

    // Level evidence always counts; phase evidence only where it exceeds the level evidence.
    const double levelShare = 1.0 - (double) phaseWeight;
    for (std::size_t i = 0; i < size; ++i)
    {
        const float magn = lib.magnHistogram[i];
        const float phase = lib.phaseHistogram[i];
        const float levelPart = magn * 0.5f;
        const float phasePart = std::max (0.0f, phase - magn) * phaseWeight;

        float t = (float) ((double) levelPart * levelShare + (double) phasePart);
        if (t < 0.0f)
            t = 0.0f;

        rawTransientness[i] = t;
    }

    transientness.resize (size);
    for (std::size_t i = 0; i < size; ++i)
        transientness[i] = rawTransientness[i] * 5.0f;

    prevPhases.assign (phases.begin(), phases.end());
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

    // The factor is a function of the gain's bits alone, and runs of samples share one gain
    // (where the transientness is capped, or 0): the exponential is taken once per run.
    uint32_t lastGainBits = 0;
    float lastFactor = 0.0f;
    bool haveFactor = false;

    for (std::size_t i = 0; i < size; ++i)
    {
        cappedTransientness[i] = std::min (cap, transientness[i]);
        gainDb[i] = cappedTransientness[i] * decibelsPerUnit;

        uint32_t gainBits;
        std::memcpy (&gainBits, &gainDb[i], sizeof (gainBits));
        if (! haveFactor || gainBits != lastGainBits)
        {
            lastFactor = std::exp (gainDb[i] * dbToFactor);
            lastGainBits = gainBits;
            haveFactor = true;
        }

        gainFactor[i] = lastFactor;
        (*frame)[i] *= gainFactor[i];
    }
}
} // namespace reference
