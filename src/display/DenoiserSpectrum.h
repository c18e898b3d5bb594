#pragma once

#include "AmpAxis.h"
#include "Axis.h"
#include "Curve.h"
#include "FreqAxis.h"
#include "SmoothCurveDB.h"
#include "SpectrumViewNVG.h"

// The denoiser's spectrum display content: the frequency and amplitude axes with their label
// builders, and the three curves "signal" (input spectrum, filled), "noise" (removed noise) and
// "noise profile", each with the feeder that maps spectra onto it. Built for 44,100 Hz and
// 2048-point frames; the curves are added to the view in that order. Everything but the view is
// owned. Create, feed and destroy on the message thread.
class DenoiserSpectrum
{
public:
    explicit DenoiserSpectrum (SpectrumViewNVG* view);
    virtual ~DenoiserSpectrum();

    DenoiserSpectrum (const DenoiserSpectrum&) = delete;
    DenoiserSpectrum& operator= (const DenoiserSpectrum&) = delete;

    SpectrumViewNVG* view = nullptr; // not owned
    AmpAxis* ampAxis = nullptr;
    Axis* frequencyAxis = nullptr; // the view's horizontal axis
    FreqAxis* freqAxis = nullptr;
    Axis* amplitudeAxis = nullptr; // the view's vertical axis
    Curve* signalCurve = nullptr;
    SmoothCurveDB* signalSmooth = nullptr;
    Curve* noiseCurve = nullptr;
    SmoothCurveDB* noiseSmooth = nullptr;
    Curve* noiseProfileCurve = nullptr;
    SmoothCurveDB* noiseProfileSmooth = nullptr;
};
