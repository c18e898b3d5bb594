// Reference copy of the engine's stage as it was when the golden hashes were recorded (transforms
// by juce::dsp::FFT), unchanged apart from the enclosing namespace. Built into the golden suite only.
#pragma once

#include <cstddef> // before qx_queue.h, which uses size_t
#include "OverlapAddProcessor.h"
#include "WienerSoftMasking.h"
#include "qx_queue.h"

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace reference
{

// First frame processor of a channel's OverlapAdd chain. While learning, it moves the noise
// profile 1 % per frame towards the frame's magnitudes and outputs, unchanged, the frame that
// would be output at that moment outside learning (as late: the histories advance). Otherwise
// it suppresses every bin against the profile scaled by the threshold (-20 to +20 dB), keeps
// 5-frame histories of the results, removes residual noise over those histories (output two
// hops late) or runs the Wiener soft mask (output three hops late), and mixes back (1 - ratio)
// of the removed noise, or outputs the removed noise alone.
//
// Use: construct with (fftSize, overlap), reconfigure (fftSize, overlap) before the first frame,
// and write every setter before each block. Nothing here takes a lock; setNativeNoiseCurve must
// not overlap processFFT.
class DenoiserProcessor : public OverlapAddProcessor
{
public:
    DenoiserProcessor (int fftSize, int overlap);
    ~DenoiserProcessor() override;

    // Frame step: replaces the half spectrum (fftSize / 2 + 1 bins) in place.
    void processFFT (std::vector<std::complex<float>>* spectrum) override;

    // New FFT size and overlap: the profile is reloaded from nativeNoiseCurve (fitted to the
    // bin count), the 5-frame histories are refilled with zero frames and the soft mask's history
    // is emptied.
    void reconfigure (int fftSize, int overlap);

    void setThreshold (float threshold);          // 0 to 1: profile scaled by -20 to +20 dB
    void setResNoiseThreshold (float threshold);  // 0 to 1; below 1e-15 the residual stage is off
    void setRatio (float ratio);                  // 0 to 1: share of the removed noise suppressed
    void setNoiseOnly (bool noiseOnly);
    void setLearning (bool learning);             // a rising edge zeroes the working profile
    void setSoftDenoise (bool softDenoise);       // also switches the soft mask's enabled

    // Each history becomes 5 zero frames of fftSize / 2 + 1 bins.
    void resetResNoiseHistory();

    // Stores the curve as it is (any length) and loads it, fitted to the bin count, as the
    // working profile; raises newDataForDisplay.
    void setNativeNoiseCurve (const std::vector<float>& curve);

    // fftSize / 2 + 1.
    int getNumBins() const { return fftSize / 2 + 1; }

    int fftSize = 0;
    int overlap = 0;
    std::vector<float> lastInputMagns;
    std::vector<float> lastNoiseMagns;
    // The block callback writes every setting before the first frame; the start value is the
    // "threshold" parameter's default of 50 %.
    float threshold = 0.5f;
    float resNoiseThreshold = 0.0f;
    bool softDenoise = true;
    std::unique_ptr<WienerSoftMasking> wienerSoftMasking;
    float ratio = 1.0f;
    bool noiseOnly = false;
    bool learning = false;
    std::vector<float> noiseProfile;
    std::vector<float> nativeNoiseCurve;
    qx_queue<std::vector<float>> magnHistory;
    qx_queue<std::vector<float>> noiseHistory;
    qx_queue<std::vector<float>> phaseHistory;
    std::vector<float> resLogMagns;
    std::vector<float> resKeptLogMagns;
    std::vector<float> resKernel;
    bool newDataForDisplay = false;

    // Per-frame work vectors, resized in place and reused.
    std::vector<float> magns;
    std::vector<float> phases;
    std::vector<float> noise;
    std::vector<float> learnMagns;
    std::vector<float> zeroFrame;
    std::vector<float> fullMagns;
    std::vector<std::complex<float>> mixSpectrum;
    std::vector<float> softMask;
    std::vector<float> softPhases;
    std::vector<float> scaledProfile;
    std::vector<std::complex<float>> softOutput;
    std::vector<float> resDecibels;
    std::vector<float> outMagns;

    // The residual stage needs the log-magnitude and decibel rows of all five history frames.
    // A frame's rows depend only on the frame, which does not change while it is in the history,
    // so with this on each frame's rows are computed once, the first time the stage sees the
    // frame, and reused until the frame leaves the history (same bits as recomputing). With it
    // off, all five rows are recomputed on every frame, and resLogMagns / resDecibels hold them
    // in frame order; with it on they hold them in cache-slot order (see resRowSlot).
    bool residualRowCache = true;

private:
    bool pushHistories();
    void removeResidualNoise();
    void computeResidualRows (int bins);
    void computeResidualRowsCached (int bins);
    void makeResidualKernel();
    void reserveWorkBuffers();

    // Row cache of the residual stage: slot s of resLogMagns / resDecibels holds the rows of the
    // frame with push number resRowFrame[s]; frame t of the history has push number
    // resPushCount - 5 + t and lives in slot (push number mod 5); resRowSlot[t] is the slot of
    // frame t during the current frame.
    int64_t resPushCount = 0;
    int64_t resRowFrame[5] = { -1, -1, -1, -1, -1 };
    int resRowBins = -1;
    int resRowSlot[5] = { 0, 1, 2, 3, 4 };

    // Weight sum of each bin's kernel columns inside the frame, for resWeightSumBins bins.
    std::vector<float> resWeightSums;
    int resWeightSumBins = -1;
};
} // namespace reference
