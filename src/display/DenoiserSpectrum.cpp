/*
 * Builds the denoiser's spectrum display and attaches it to the given view: two axes with their
 * label builders, and three curves (signal, noise, noise profile), each filled by its own
 * smoothing feeder. The constructor hands both axes and all three curves to the view and sizes
 * each curve to the view's width and height at that moment. Everything starts at 44100 Hz with a
 * 2048-sample buffer and spans -119 to 10 dB. The destructor deletes every object made here.
 */
#include "DenoiserSpectrum.h"

namespace
{
// The point count of each curve and of each feeder.
constexpr int numCurvePoints = 256;
constexpr float minDB = -119.0f;
constexpr float maxDB = 10.0f;
// These are starting values; every frequency range begins at half this rate, 22050 Hz.
constexpr float startSampleRate = 44100.0f;
constexpr int startBufferSize = 2048;

// exp(-2 pi / (0.0014 x 44100)) and exp(-2 pi / (0.0005 x 44100)).
constexpr float spectrumSmoothing = 0.9032387f;
constexpr float profileSmoothing = 0.7520506f;

void setColour (int* target, int r, int g, int b, int a)
{
    target[0] = r;
    target[1] = g;
    target[2] = b;
    target[3] = a;
}

void setColour (float* target, float r, float g, float b, float a)
{
    target[0] = r;
    target[1] = g;
    target[2] = b;
    target[3] = a;
}

void configureAxis (Axis& axis, int scaleType, float minValue, float maxValue)
{
    axis.scaleType = scaleType;
    axis.minValue = minValue;
    axis.maxValue = maxValue;
    setColour (axis.gridColor, 48, 48, 48, 255);
    setColour (axis.labelColor, 255, 255, 255, 255);
    axis.strokeWidth = 1.25f;
}

Curve* makeCurve (const char* name, float r, float g, float b)
{
    auto* curve = new Curve (numCurvePoints);
    curve->setName (name);
    // Every curve gets the same grey legend text; only the line colour differs between them.
    setColour (curve->legendColor, 170, 170, 170, 255);
    curve->xScaleType = Scale::LOG_FACTOR;
    curve->xMin = 0.0f;
    curve->xMax = startSampleRate * 0.5f;
    curve->yScaleType = Scale::DB;
    curve->yMin = minDB;
    curve->yMax = maxDB;
    setColour (curve->lineColor, r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    return curve;
}

SmoothCurveDB* makeFeeder (Curve* curve, float smoothing)
{
    // Each feeder is made with the same point count, dB range and starting rate as the curve it
    // fills.
    return new SmoothCurveDB (curve, smoothing, numCurvePoints, 0.0f, minDB, maxDB, startSampleRate);
}
} // namespace

DenoiserSpectrum::DenoiserSpectrum (SpectrumViewNVG* spectrumView)
    : view (spectrumView)
{
    frequencyAxis = new Axis();
    freqAxis = new FreqAxis();
    amplitudeAxis = new Axis();
    ampAxis = new AmpAxis();

    view->horizontalAxis = frequencyAxis;
    view->verticalAxis = amplitudeAxis;

    // Frequency axis along the bottom.
    freqAxis->axis = frequencyAxis;
    freqAxis->bufferSize = startBufferSize;
    freqAxis->sampleRate = startSampleRate;
    frequencyAxis->labelOffsetX = 0.0f;
    frequencyAxis->labelOffsetY = 0.0f;
    configureAxis (*frequencyAxis, Scale::LOG_FACTOR, 0.0f, startSampleRate * 0.5f);
    freqAxis->update();
    freqAxis->reset (startBufferSize, startSampleRate);

    // Amplitude axis along the left side; its labels sit 4 pixels in at the editor's width of 464.
    ampAxis->minDB = minDB;
    ampAxis->maxDB = maxDB;
    ampAxis->axis = amplitudeAxis;
    // 4 / 464 is about 0.0086 of the view width.
    amplitudeAxis->labelOffsetX = 4.0f / 464.0f;
    amplitudeAxis->labelOffsetY = 0.0f;
    configureAxis (*amplitudeAxis, Scale::LINEAR, minDB, maxDB);
    ampAxis->update();

    // The three curves and their feeders.
    signalCurve = makeCurve ("signal", 64.0f, 64.0f, 255.0f);
    // Only the signal curve is filled, in its own blue at about half opacity (127/255), and it has
    // a thicker line.
    signalCurve->fill = true;
    setColour (signalCurve->fillColor, 64.0f / 255.0f, 64.0f / 255.0f, 1.0f, 127.0f / 255.0f);
    signalCurve->lineWidth = 2.0f;
    signalSmooth = makeFeeder (signalCurve, spectrumSmoothing);

    noiseCurve = makeCurve ("noise", 255.0f, 255.0f, 200.0f);
    noiseSmooth = makeFeeder (noiseCurve, spectrumSmoothing);

    noiseProfileCurve = makeCurve ("noise profile", 255.0f, 128.0f, 0.0f);
    noiseProfileSmooth = makeFeeder (noiseProfileCurve, profileSmoothing);

    // The curves take the view's size as it is now and are added to the view in this order:
    // signal, noise, noise profile.
    for (auto* curve : { signalCurve, noiseCurve, noiseProfileCurve })
    {
        curve->viewWidth = (float) view->width;
        curve->viewHeight = (float) view->height;
        view->addCurve (curve);
    }
}

DenoiserSpectrum::~DenoiserSpectrum()
{
    // The view was given pointers to both axes and all three curves, so it must not use them once
    // this destructor has run.
    delete freqAxis;
    delete ampAxis;
    delete frequencyAxis;
    delete amplitudeAxis;
    delete signalCurve;
    delete signalSmooth;
    delete noiseCurve;
    delete noiseSmooth;
    delete noiseProfileCurve;
    delete noiseProfileSmooth;
}
