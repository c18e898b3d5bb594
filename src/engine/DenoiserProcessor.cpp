#include "DenoiserProcessor.h"

#include "Utils.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int historyLength = 5;
constexpr int centreFrame = historyLength / 2;

inline std::complex<float> polarForm (float rho, float theta) { return Utils::polarForm (rho, theta); }

// out[i] = polarForm (magnitudes[i], phases[i]) for every magnitude (out has their count); a bin
// beyond the phases given takes the phase 0.
void polarForms (const std::vector<float>& magnitudes, const std::vector<float>& phases, std::vector<std::complex<float>>& out)
{
    const size_t n = magnitudes.size();
    const size_t withPhase = std::min (n, phases.size());
    VectorMath::polarForms (magnitudes.data(), phases.data(), out.data(), withPhase);
    for (size_t i = withPhase; i < n; ++i)
        out[i] = polarForm (magnitudes[i], 0.0f);
}

// Copies source into destination cut or padded with zeros to n values.
void copyFitted (std::vector<float>& destination, const std::vector<float>& source, int n)
{
    const size_t count = (size_t) std::max (0, n);
    const size_t kept = std::min (count, source.size());
    destination.resize (count);
    std::copy (source.begin(), source.begin() + (std::ptrdiff_t) kept, destination.begin());
    std::fill (destination.begin() + (std::ptrdiff_t) kept, destination.end(), 0.0f);
}

// Pushes one frame onto a 5-frame history. Returns false while the history holds fewer than
// 5 frames after the push.
bool pushFrame (qx_queue<std::vector<float>>& history, const std::vector<float>& frame)
{
    if (history.size() == historyLength)
    {
        history.set_fixed_size (true);
        history.push_pop (frame);
        return true;
    }

    history.push_back (frame);
    if (history.size() > historyLength)
        history.pop_front();

    return history.size() >= historyLength;
}

// Decibels of a log-magnitude; at or below 1e-15 (and NaN) counts as -119 dB.
inline float logMagnToDecibels (float logMagn)
{
    const float v = std::fabs (logMagn);
    if (v > 1e-15f)
        return (float) (8.685889638065037 * (double) std::log (v));
    return -119.0f;
}

// Each bin's own magnitude only where it is above the floor (1 elsewhere, whose logarithm is
// not used).
QX_LOOP_BODY void prepareDecibelOperandsLoop (const float* logRow, float* operands, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const float v = std::fabs (logRow[i]);
        operands[i] = v > 1e-15f ? v : 1.0f;
    }
}
QX_DISPATCHED_LOOP (prepareDecibelOperands, prepareDecibelOperandsLoop)

QX_LOOP_BODY void finishDecibelsLoop (const float* logRow, float* dbRow, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const float v = std::fabs (logRow[i]);
        const float db = (float) (8.685889638065037 * (double) dbRow[i]);
        dbRow[i] = v > 1e-15f ? db : -119.0f;
    }
}
QX_DISPATCHED_LOOP (finishDecibels, finishDecibelsLoop)

// The log-magnitude row ln (1 + a) (the sum in double precision) and its decibel row of one
// frame; a log-magnitude at or below 1e-15 (and NaN) counts as -119 dB. The logarithms are
// taken by the vector kernels.
void computeRows (const float* a, float* logRow, float* dbRow, size_t n)
{
    VectorMath::logsOfOnePlus (a, logRow, n);
    prepareDecibelOperands (logRow, dbRow, n);
    VectorMath::logarithms (dbRow, dbRow, n);
    finishDecibels (logRow, dbRow, n);
}

// The residual rule for the centre bins from..to - 1, all of whose five columns lie inside the
// frame: the same sums, in the same order, as the bin-by-bin loop, computed in every lane and
// then selected.
QX_LOOP_BODY void silenceInnerBinsLoop (const float* k, const float* d0, const float* d1, const float* d2, const float* d3, const float* d4,
                       const float* centreLog, const float* weightSums, float thresholdDb, float* kept, int from, int to)
{
    for (int i = from; i < to; ++i)
    {
        float total = 0.0f;
        for (int j = 0; j < 5; ++j)
        {
            const int b = i - 2 + j;
            total += k[j] * d0[b] + k[5 + j] * d1[b] + k[10 + j] * d2[b] + k[15 + j] * d3[b] + k[20 + j] * d4[b];
        }

        const float weightSum = weightSums[i];
        const float divided = total / weightSum;
        const float undivided = total / 1.0f;
        const float mean = weightSum > 0.0f ? divided : undivided;
        const float value = centreLog[i];
        // A zero value stays as it is (it is never evaluated); NaN is not zero.
        kept[i] = (value != 0.0f) & (thresholdDb > mean) ? 0.0f : value;
    }
}
QX_DISPATCHED_LOOP (silenceInnerBins, silenceInnerBinsLoop)

// magns[i] = expf (kept[i]) - 1, raised to 0 if negative, and exactly 0 where kept[i] is zero.
QX_LOOP_BODY void magnitudesFromExponentialsLoop (const float* kept, const float* exponentials, float* magns, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const float m = exponentials[i] - 1.0f;
        const float raised = m < 0.0f ? 0.0f : m;
        magns[i] = kept[i] == 0.0f ? 0.0f : raised;
    }
}
QX_DISPATCHED_LOOP (magnitudesFromExponentials, magnitudesFromExponentialsLoop)
} // namespace

DenoiserProcessor::DenoiserProcessor (int fftSize_, int overlap_)
    : fftSize (fftSize_),
      overlap (overlap_),
      wienerSoftMasking (std::make_unique<WienerSoftMasking> (fftSize_, overlap_))
{
    resetResNoiseHistory();
    reserveWorkBuffers();
    newDataForDisplay = false;
}

DenoiserProcessor::~DenoiserProcessor()
{
    wienerSoftMasking.reset();
}

void DenoiserProcessor::reconfigure (int fftSize_, int overlap_)
{
    fftSize = fftSize_;
    overlap = overlap_;
    copyFitted (noiseProfile, nativeNoiseCurve, getNumBins());
    resetResNoiseHistory();
    wienerSoftMasking->fftSize = fftSize_;
    wienerSoftMasking->overlap = overlap_;
    wienerSoftMasking->history.resize (0);
    reserveWorkBuffers();
}

void DenoiserProcessor::reserveWorkBuffers()
{
    // The soft mask's and the residual stage's buffers are first used when the feature is first
    // switched on, in the audio callback: they get room for this bin count now. Sizes and
    // contents stay as they are; the kernel is the same constant table whenever it is made.
    const size_t n = (size_t) std::max (0, getNumBins());
    // The learnt curve, the profile and the display copies: learning switched on (the profile
    // emptied) and the first learnt frame (the curve copied) then reuse this storage.
    nativeNoiseCurve.reserve (std::max (n, nativeNoiseCurve.size()));
    for (auto* v : { &noiseProfile, &lastInputMagns, &lastNoiseMagns, &magns, &phases, &noise, &learnMagns,
                     &fullMagns, &scaledProfile, &outMagns })
        v->reserve (n);
    mixSpectrum.reserve (n);
    softMask.reserve (n);
    softOutput.reserve (n);
    softPhases.reserve (n);
    resLogMagns.reserve (historyLength * n);
    resDecibels.reserve (historyLength * n);
    resKeptLogMagns.reserve (historyLength * n);
    resWeightSums.reserve (n);
    resExponentials.reserve (n);
    if (resKernel.size() != 25)
        makeResidualKernel();
    wienerSoftMasking->reserveBins ((int) n);
}

void DenoiserProcessor::setThreshold (float value) { threshold = value; }

void DenoiserProcessor::setResNoiseThreshold (float value) { resNoiseThreshold = value; }

void DenoiserProcessor::setRatio (float value) { ratio = value; }

void DenoiserProcessor::setNoiseOnly (bool value) { noiseOnly = value; }

void DenoiserProcessor::setLearning (bool value)
{
    // Learning starts from an empty profile; nativeNoiseCurve keeps the old curve until the
    // first learnt frame replaces it.
    if (value && ! learning)
        noiseProfile.assign ((size_t) std::max (0, getNumBins()), 0.0f);

    learning = value;
}

void DenoiserProcessor::setSoftDenoise (bool value)
{
    softDenoise = value;
    wienerSoftMasking->enabled = value;
}

void DenoiserProcessor::resetResNoiseHistory()
{
    zeroFrame.assign ((size_t) std::max (0, getNumBins()), 0.0f);

    // Each history becomes 5 zero frames, oldest first. They are kept in ring mode, the mode a
    // full history runs in: the frames are overwritten in place and keep their storage, so a
    // reset in the audio callback (a change of quality) allocates nothing.
    for (auto* history : { &magnHistory, &noiseHistory, &phaseHistory })
    {
        history->resize (historyLength);
        for (int k = 0; k < historyLength; ++k)
            history->at (k) = zeroFrame;
    }

    // The five zero frames count as pushes 0 .. 4; no cached residual row is valid any more.
    resPushCount = historyLength;
    std::fill (std::begin (resRowFrame), std::end (resRowFrame), (int64_t) -1);
}

void DenoiserProcessor::setNativeNoiseCurve (const std::vector<float>& curve)
{
    if (&curve != &nativeNoiseCurve)
        nativeNoiseCurve = curve;

    copyFitted (noiseProfile, nativeNoiseCurve, getNumBins());
    newDataForDisplay = true;
}

bool DenoiserProcessor::pushHistories()
{
    const bool magnFull = pushFrame (magnHistory, magns);
    ++resPushCount;
    if (! magnFull)
        return false;

    if (! pushFrame (noiseHistory, noise))
        return false;

    return pushFrame (phaseHistory, phases);
}

void DenoiserProcessor::processFFT (std::vector<std::complex<float>>* spectrum)
{
    std::vector<std::complex<float>>& x = *spectrum;

    // Every frame vector of this object holds fftSize / 2 + 1 bins; a spectrum of another size
    // (a chain whose FFT size differs from the one given here) passes through untouched.
    if ((int) x.size() != getNumBins())
        return;

    const size_t numBins = x.size();

    // 1. Learning: the profile moves 1 % of the way towards this frame's magnitudes.
    if (learning)
    {
        learnMagns.resize (numBins);
        for (size_t i = 0; i < numBins; ++i)
            learnMagns[i] = Utils::magnitude (x[i].real(), x[i].imag());

        for (size_t i = 0; i < noiseProfile.size(); ++i)
        {
            const double m = i < numBins ? (double) learnMagns[i] : 0.0;
            noiseProfile[i] = (float) ((double) noiseProfile[i] * 0.99 + m * (1.0 - 0.99));
        }

        nativeNoiseCurve = noiseProfile;
    }

    // 2. Analysis.
    Utils::complexToMagnPhase (&magns, &phases, x);
    lastInputMagns = magns;
    noise = noiseProfile;
    if (noise.size() != magns.size())
        noise.assign (magns.size(), 0.0f);

    // A learning frame goes through the same histories as any other frame, so that the output
    // stays the latency late while learning and across both switches: nothing in flight is
    // skipped when learning starts, and when it ends the histories hold the frames of the
    // learning, not frames from before it. The profile is still being learnt, so nothing is
    // removed from a learning frame: it enters the 5-frame histories as kept magnitudes equal to
    // its own, zero removed noise and its phases, and the soft mask's history as its own mixture
    // with all of its power counted as signal (mask 1). For every frame in the histories, learnt
    // or not, kept magnitudes plus removed noise (and a soft mask line's mixture) give the input
    // frame's magnitudes back, to a rounding step. A learning frame outputs that, unchanged, for
    // the frame that would be output now outside learning: the centre frame of the 5-frame
    // histories (two hops back), or with soft denoise the soft mask's centre line (three hops
    // back); no residual stage and no gain. After learning, the frames of the learning reach the output as frames
    // from which nothing was removed (the residual stage and the gain's averages treat them so).
    if (learning)
        noise.assign (magns.size(), 0.0f);
    else
    {
        // 3. Threshold rule against the profile scaled by -20 .. +20 dB.
        if (noiseProfile.size() == numBins && noise.size() == magns.size())
        {
            scaledProfile = noise;

            const float levelDb = (float) ((double) threshold * 40.0 - 20.0);
            const float g = std::exp (levelDb * 0.115129255f);
            for (auto& p : scaledProfile)
                p *= g;

            for (size_t i = 0; i < magns.size(); ++i)
            {
                const float m = magns[i];
                const float p = scaledProfile[i];
                // Branch-free (the loop vectorises): negative values become 0, NaN stays.
                const float quotient = (float) (((double) m + 1.0) / ((double) p + 1.0) - 1.0);
                const float kept = quotient < 0.0f ? 0.0f : quotient;
                const float difference = m - kept;
                magns[i] = kept;
                noise[i] = difference < 0.0f ? 0.0f : difference;
            }
        }
    }

    // 4. and 5. Histories, then the residual stage on the frame two hops back (a learning frame
    // passes that frame as it is).
    if (pushHistories() && ! softDenoise)
    {
        if (learning || (double) resNoiseThreshold < 1e-15)
        {
            magns = magnHistory.at (centreFrame);
            phases = phaseHistory.at (centreFrame);
            noise = noiseHistory.at (centreFrame);
        }
        else
        {
            removeResidualNoise();
        }
    }

    // 6. Soft mask; its history advances on every frame, its output is used only while soft
    // denoise is on.
    // A bin beyond the noise's count adds 0 (the loops over both run without that test).
    const size_t bothCount = std::min (magns.size(), noise.size());
    fullMagns.resize (magns.size());
    for (size_t i = 0; i < bothCount; ++i)
        fullMagns[i] = magns[i] + noise[i];
    for (size_t i = bothCount; i < magns.size(); ++i)
        fullMagns[i] = magns[i] + 0.0f;

    if (wienerSoftMasking->enabled)
    {
        mixSpectrum.resize (fullMagns.size());
        polarForms (fullMagns, phases, mixSpectrum);

        softMask.resize (magns.size());
        for (size_t i = 0; i < magns.size(); ++i)
        {
            const float sum = fullMagns[i];
            const float share = magns[i] / sum;
            softMask[i] = (double) sum > 1e-15 ? share : 0.0f;
        }

        // A learning frame forms no gain: it outputs the centre line as it is (below).
        wienerSoftMasking->processFrame (mixSpectrum, softMask, learning ? nullptr : &softOutput);
    }
    else
    {
        // A disabled mask reads neither the mask nor the powers, and the mixture of a line is
        // read only if the line is still in the history, as its centre, when the mask is
        // switched on: the line keeps the magnitudes and phases, and the mask forms the same
        // polar form from them then. The output is left alone, as processFrame leaves it.
        wienerSoftMasking->pushUnmasked (fullMagns, phases);
    }

    if (softDenoise)
    {
        if (learning)
            wienerSoftMasking->centreMixture (&softOutput);
        Utils::complexToMagnPhase (&magns, &softPhases, softOutput);
        phases = softPhases;
    }

    if (learning)
    {
        // The frame being output, unchanged: with soft denoise the centre line's mixture (its
        // magnitudes are in magns already), otherwise the centre frame's kept magnitudes plus
        // its removed noise. The noise mixed back or output alone is the working profile, with
        // that frame's phases.
        if (! softDenoise)
            magns = fullMagns;
        noise = noiseProfile;
        if (noise.size() != magns.size())
            noise.assign (magns.size(), 0.0f);
    }

    // 7. Output: the kept magnitudes plus (1 - ratio) of the removed noise, or the noise alone.
    if (noiseOnly)
    {
        outMagns = noise;
    }
    else
    {
        outMagns.resize (magns.size());
        const double share = 1.0 - (double) ratio;
        const size_t bothCount = std::min (magns.size(), noise.size());
        for (size_t i = 0; i < bothCount; ++i)
            outMagns[i] = (float) (share * (double) noise[i] + (double) magns[i]);
        for (size_t i = bothCount; i < magns.size(); ++i)
            outMagns[i] = (float) (share * 0.0 + (double) magns[i]);
    }

    // An output magnitude is never negative: the residual stage's removed noise can come out a
    // rounding step below 0 where the profile is 0, and a negative (or negatively signed zero)
    // magnitude would turn the bin, and with it the whole time frame, into NaN. Every other
    // output magnitude is non-negative already and keeps its bits; NaN stays NaN.
    for (auto& v : outMagns)
        v = v <= 0.0f ? 0.0f : v;

    lastNoiseMagns = noise;

    x.resize (outMagns.size());
    polarForms (outMagns, phases, x);

    newDataForDisplay = true;
}

void DenoiserProcessor::makeResidualKernel()
{
    resKernel.assign (25, 0.0f);
    resWeightSumBins = -1;

    for (int t = 0; t < 5; ++t)
    {
        for (int j = 0; j < 5; ++j)
        {
            const int squared = (t - 2) * (t - 2) + (j - 2) * (j - 2);
            const float d = std::sqrt ((float) squared);
            if ((double) d > 3.0)
                continue;
            resKernel[(size_t) (t * 5 + j)] = std::cos ((float) ((double) d * 1.5707963267948966 / 3.0));
        }
    }
}

void DenoiserProcessor::computeResidualRows (int bins)
{
    // Every row of every history frame, recomputed for this frame.
    const size_t n = (size_t) bins;
    resLogMagns.resize ((size_t) magnHistory.size() * n);

    resDecibels.resize (historyLength * n);
    for (int t = 0; t < magnHistory.size(); ++t)
        computeRows (magnHistory.at (t).data(), resLogMagns.data() + (size_t) t * n, resDecibels.data() + (size_t) t * n, n);

    for (int t = 0; t < historyLength; ++t)
        resRowSlot[t] = t;

    // The rows are now in frame order, not in cache order.
    std::fill (std::begin (resRowFrame), std::end (resRowFrame), (int64_t) -1);
}

void DenoiserProcessor::computeResidualRowsCached (int bins)
{
    // A frame's rows depend only on the frame, which does not change while it is in the
    // history: compute them once, in the slot its push number selects.
    const size_t n = (size_t) bins;

    if (resRowBins != bins || resLogMagns.size() != historyLength * n || resDecibels.size() != historyLength * n)
    {
        resLogMagns.resize (historyLength * n);
        resDecibels.resize (historyLength * n);
        std::fill (std::begin (resRowFrame), std::end (resRowFrame), (int64_t) -1);
        resRowBins = bins;
    }

    for (int t = 0; t < historyLength; ++t)
    {
        const int64_t frameNumber = resPushCount - historyLength + t;
        const int slot = (int) (frameNumber % historyLength);
        resRowSlot[t] = slot;

        if (resRowFrame[slot] == frameNumber)
            continue;

        computeRows (magnHistory.at (t).data(), resLogMagns.data() + (size_t) slot * n, resDecibels.data() + (size_t) slot * n, n);

        resRowFrame[slot] = frameNumber;
    }
}

void DenoiserProcessor::removeResidualNoise()
{
    const int bins = (int) magns.size();
    const size_t n = (size_t) bins;

    const std::vector<float>& centreMagns = magnHistory.at (centreFrame);
    const std::vector<float>& centreNoise = noiseHistory.at (centreFrame);
    const std::vector<float>& centrePhases = phaseHistory.at (centreFrame);

    // Every frame of the neighbourhood must have the frame's bin count; otherwise the centre
    // frame passes as it is.
    bool sizesMatch = magnHistory.size() == historyLength && centreNoise.size() == n && centrePhases.size() == n;
    for (int t = 0; sizesMatch && t < historyLength; ++t)
        sizesMatch = magnHistory.at (t).size() == n;

    if (! sizesMatch)
    {
        magns = centreMagns;
        phases = centrePhases;
        noise = centreNoise;
        return;
    }

    // 1., 4. Log-magnitude and decibel rows of the five frames.
    if (residualRowCache)
        computeResidualRowsCached (bins);
    else
        computeResidualRows (bins);

    // 2.
    resKeptLogMagns.assign (historyLength * n, 0.0f);

    // 3.
    if (resKernel.size() != 25)
        makeResidualKernel();

    // 5.
    const float thresholdDb = (float) ((double) resNoiseThreshold * 200.0 - 200.0);

    const float* k = resKernel.data();
    const float* d0 = resDecibels.data() + (size_t) resRowSlot[0] * n;
    const float* d1 = resDecibels.data() + (size_t) resRowSlot[1] * n;
    const float* d2 = resDecibels.data() + (size_t) resRowSlot[2] * n;
    const float* d3 = resDecibels.data() + (size_t) resRowSlot[3] * n;
    const float* d4 = resDecibels.data() + (size_t) resRowSlot[4] * n;
    const float* centreLog = resLogMagns.data() + (size_t) resRowSlot[centreFrame] * n;
    float* kept = resKeptLogMagns.data() + (size_t) centreFrame * n;

    // The weight sum of a bin depends only on which of its five columns lie inside the frame,
    // so it is computed once per bin count (and kernel), with the same additions in the same
    // order as the bin's own loop would make them.
    if (resWeightSumBins != bins || resWeightSums.size() != n)
    {
        resWeightSums.resize (n);
        for (int i = 0; i < bins; ++i)
        {
            float weightSum = 0.0f;
            for (int j = 0; j < 5; ++j)
            {
                const int b = i - 2 + j;
                if (b < 0 || b >= bins)
                    continue;
                weightSum += k[j] + k[5 + j] + k[10 + j] + k[15 + j] + k[20 + j];
            }
            resWeightSums[(size_t) i] = weightSum;
        }
        resWeightSumBins = bins;
    }

    // 6. Silence every centre bin whose weighted neighbourhood lies below the threshold level.
    // Bins with all five columns inside the frame go through the branch-free loop; the two
    // bins at either edge take the loop below, which leaves out the columns outside.
    const int inner = bins >= 5 ? bins - 4 : 0;
    if (inner > 0)
        silenceInnerBins (k, d0, d1, d2, d3, d4, centreLog, resWeightSums.data(), thresholdDb, kept, 2, bins - 2);

    for (int i = 0; i < bins; ++i)
    {
        if (inner > 0 && i == 2)
            i = bins - 2;

        const float value = centreLog[i];
        kept[i] = value;
        if (value == 0.0f)
            continue;

        float total = 0.0f;
        const float weightSum = resWeightSums[(size_t) i];

        for (int j = 0; j < 5; ++j)
        {
            const int b = i - 2 + j;
            if (b < 0 || b >= bins)
                continue;

            total += k[j] * d0[b] + k[5 + j] * d1[b] + k[10 + j] * d2[b] + k[15 + j] * d3[b] + k[20 + j] * d4[b];
        }

        const float mean = weightSum > 0.0f ? total / weightSum : total / 1.0f;
        if (thresholdDb > mean)
            kept[i] = 0.0f;
    }

    // 7. Back to magnitudes.
    // exp (+-0) - 1 is exactly +0: a silenced (or silent) bin gets 0 whatever its exponential.
    magns = centreMagns;
    phases = centrePhases;
    resExponentials.resize (n);
    VectorMath::exponentials (kept, resExponentials.data(), n);
    magnitudesFromExponentials (kept, resExponentials.data(), magns.data(), n);

    // 8. The removed noise adds what this stage silenced.
    phases = centrePhases;
    noise = centreNoise;
    for (size_t i = 0; i < n; ++i)
        noise[i] = (centreMagns[i] - magns[i]) + noise[i];
}
