// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#include "DenoiserProcessor.h"

#include "Utils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace reference
{

namespace
{
constexpr int historyLength = 5;
constexpr int centreFrame = historyLength / 2;

inline std::complex<float> polarForm (float rho, float theta) { return Utils::polarForm (rho, theta); }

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
    mixSpectrum.reserve (n);
    softMask.reserve (n);
    softOutput.reserve (n);
    softPhases.reserve (n);
    resLogMagns.reserve (historyLength * n);
    resDecibels.reserve (historyLength * n);
    resKeptLogMagns.reserve (historyLength * n);
    resWeightSums.reserve (n);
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
    magnHistory.set_fixed_size (false);
    magnHistory.clear();
    noiseHistory.set_fixed_size (false);
    noiseHistory.clear();
    phaseHistory.set_fixed_size (false);
    phaseHistory.clear();

    zeroFrame.assign ((size_t) std::max (0, getNumBins()), 0.0f);

    for (int k = 0; k < historyLength; ++k)
    {
        magnHistory.push_back (zeroFrame);
        noiseHistory.push_back (zeroFrame);
        phaseHistory.push_back (zeroFrame);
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

    // 3. Threshold rule against the profile scaled by -20 .. +20 dB. Nothing is removed from a
    // learning frame: it goes through the histories with its own magnitudes kept, zero removed
    // noise and its phases, like any other frame.
    if (learning)
    {
        noise.assign (magns.size(), 0.0f);
    }
    else if (noiseProfile.size() == numBins && noise.size() == magns.size())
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
            float kept = (float) (((double) m + 1.0) / ((double) p + 1.0) - 1.0);
            if (kept < 0.0f)
                kept = 0.0f;
            float removed = m - kept;
            if (removed < 0.0f)
                removed = 0.0f;
            magns[i] = kept;
            noise[i] = removed;
        }
    }

    // 4. and 5. Histories, then the residual stage on the frame two hops back; a learning frame
    // takes that frame as it is.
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
    fullMagns.resize (magns.size());
    for (size_t i = 0; i < magns.size(); ++i)
        fullMagns[i] = magns[i] + (i < noise.size() ? noise[i] : 0.0f);

    if (wienerSoftMasking->enabled)
    {
        mixSpectrum.resize (fullMagns.size());
        for (size_t i = 0; i < fullMagns.size(); ++i)
            mixSpectrum[i] = polarForm (fullMagns[i], i < phases.size() ? phases[i] : 0.0f);

        softMask.resize (magns.size());
        for (size_t i = 0; i < magns.size(); ++i)
        {
            const float sum = magns[i] + (i < noise.size() ? noise[i] : 0.0f);
            softMask[i] = (double) sum > 1e-15 ? magns[i] / sum : 0.0f;
        }

        // A learning frame only pushes its line; it forms no gain.
        wienerSoftMasking->processFrame (mixSpectrum, softMask, learning ? nullptr : &softOutput);
    }
    else
    {
        // A disabled mask reads neither the mask nor the powers, and the mixture of a line
        // is read only if the line is still in the history, as its centre, when the mask is
        // switched on: the line keeps the magnitudes and phases, and the mask forms the same
        // polar form from them then. The output is left alone, as processFrame leaves it.
        wienerSoftMasking->pushUnmasked (fullMagns, phases);
    }

    if (softDenoise)
    {
        // A learning frame outputs the centre line's mixture without any gain.
        if (learning)
            wienerSoftMasking->centreMixture (&softOutput);
        Utils::complexToMagnPhase (&magns, &softPhases, softOutput);
        phases = softPhases;
    }

    // A learning frame outputs, unchanged, the frame that would be output now outside learning:
    // the centre line's mixture, or the centre frame's kept magnitudes plus its removed noise;
    // the noise mixed back or output alone is the working profile.
    if (learning)
    {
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
        for (size_t i = 0; i < magns.size(); ++i)
        {
            const double removed = i < noise.size() ? (double) noise[i] : 0.0;
            outMagns[i] = (float) ((1.0 - (double) ratio) * removed + (double) magns[i]);
        }
    }

    // An output magnitude is never negative: the residual stage's removed noise can come out a
    // rounding step below 0 where the profile is 0, and a negative (or negatively signed zero)
    // magnitude would turn the bin, and with it the whole time frame, into NaN. Every other
    // output magnitude is non-negative already and keeps its bits; NaN stays NaN.
    for (auto& v : outMagns)
        if (v <= 0.0f)
            v = 0.0f;

    lastNoiseMagns = noise;

    x.resize (outMagns.size());
    for (size_t i = 0; i < outMagns.size(); ++i)
        x[i] = polarForm (outMagns[i], i < phases.size() ? phases[i] : 0.0f);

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

    for (int t = 0; t < magnHistory.size(); ++t)
    {
        const std::vector<float>& a = magnHistory.at (t);
        for (size_t i = 0; i < n; ++i)
            resLogMagns[(size_t) t * n + i] = (float) std::log ((double) a[i] + 1.0);
    }

    resDecibels.resize (historyLength * n);
    for (size_t k = 0; k < historyLength * n; ++k)
        resDecibels[k] = logMagnToDecibels (resLogMagns[k]);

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

        const std::vector<float>& a = magnHistory.at (t);
        float* logRow = resLogMagns.data() + (size_t) slot * n;
        float* dbRow = resDecibels.data() + (size_t) slot * n;
        for (size_t i = 0; i < n; ++i)
        {
            logRow[i] = (float) std::log ((double) a[i] + 1.0);
            dbRow[i] = logMagnToDecibels (logRow[i]);
        }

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
    for (int i = 0; i < bins; ++i)
    {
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
    magns = centreMagns;
    phases = centrePhases;
    for (size_t i = 0; i < n; ++i)
    {
        // exp (+-0) - 1 is exactly +0: a silenced (or silent) bin needs no exponential.
        if (kept[i] == 0.0f)
        {
            magns[i] = 0.0f;
            continue;
        }

        float m = std::exp (kept[i]) - 1.0f;
        if (m < 0.0f)
            m = 0.0f;
        magns[i] = m;
    }

    // 8. The removed noise adds what this stage silenced.
    phases = centrePhases;
    noise = centreNoise;
    for (size_t i = 0; i < n; ++i)
        noise[i] = (centreMagns[i] - magns[i]) + noise[i];
}
} // namespace reference
