// The editor's display feed: the timer that takes the hand-off buffers and feeds the three curves,
// and the sample-rate listener with its posted update.

#include "EditorTestSupport.h"

#include <cmath>

using editor_test::EditorFixture;
using A = EditorTestAccess;

namespace
{
constexpr int numBins = 1025;

// A spectrum with levels between about -60 and -43 dB, well inside the display's range whether it
// is raised or lowered by 20 dB.
std::vector<float> testSpectrum (float scale)
{
    std::vector<float> values ((size_t) numBins);
    for (int i = 0; i < numBins; ++i)
        values[(size_t) i] = scale * 0.001f * (float) (1 + i % 7);
    return values;
}

// A display set of its own, laid out like the editor's, fed directly: the reference that the
// editor's curves are compared with.
struct ReferenceDisplay
{
    ReferenceDisplay()
    {
        view.width = 464;
        view.height = 198;
        spectrum = std::make_unique<DenoiserSpectrum> (&view);
    }

    SpectrumViewNVG view;
    std::unique_ptr<DenoiserSpectrum> spectrum;
};

// Largest and smallest difference (editor - reference) of the normalised decibel averages over
// the points where the reference lies clearly above the display's floor.
struct AverageDifference
{
    float minimum = 1.0e9f, maximum = -1.0e9f;
    int points = 0;
};

AverageDifference differenceOf (const SmoothCurveDB& actual, const SmoothCurveDB& reference)
{
    AverageDifference d;
    const auto& a = actual.histogram->average;
    const auto& r = reference.histogram->average;
    EXPECT_EQ (a.size(), r.size());
    for (size_t i = 0; i < std::min (a.size(), r.size()); ++i)
    {
        if (r[i] < 0.3f)
            continue;
        d.minimum = std::min (d.minimum, a[i] - r[i]);
        d.maximum = std::max (d.maximum, a[i] - r[i]);
        ++d.points;
    }
    return d;
}

bool allUndefined (const Curve& curve)
{
    for (size_t i = 0; i < curve.xValues.size(); ++i)
        if (curve.xValues[i] != Curve::UNDEFINED_VALUE || curve.yValues[i] != Curve::UNDEFINED_VALUE)
            return false;
    return ! curve.xValues.empty();
}

bool anyDefined (const Curve& curve)
{
    for (size_t i = 0; i < curve.xValues.size(); ++i)
        if (curve.xValues[i] < Curve::UNDEFINED_VALUE && curve.yValues[i] < Curve::UNDEFINED_VALUE)
            return true;
    return false;
}
} // namespace

TEST (EditorDisplayFeed, ThresholdScalesTheProfileByItsGainBeforeDecibels)
{
    // Threshold t gives 0.4 t - 20 dB: x0.1, x1 and x10 for 0, 50 and 100; the decibel average
    // of the profile curve moves by that many dB out of the display's 129 dB range.
    struct Case
    {
        float threshold;
        float expectedDB;
    };
    const Case cases[] = { { 0.0f, -20.0f }, { 50.0f, 0.0f }, { 100.0f, 20.0f }, { 25.0f, -10.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.threshold);
        EditorFixture f;
        f.setParameter ("threshold", c.threshold);
        ReferenceDisplay reference;

        const auto signal = testSpectrum (2.0f);
        const auto noise = testSpectrum (0.5f);
        const auto profile = testSpectrum (1.0f);

        // Enough ticks for both running averages to settle on the fed levels.
        for (int tick = 0; tick < 200; ++tick)
        {
            f.handOff (signal, noise, profile);
            A::tick (*f.editor);
            reference.spectrum->signalSmooth->setValues (signal);
            reference.spectrum->noiseSmooth->setValues (noise);
            reference.spectrum->noiseProfileSmooth->setValues (profile);
        }

        auto& spectrum = A::denoiserSpectrum (*f.editor);
        const float expected = c.expectedDB / 129.0f;

        const auto profileDiff = differenceOf (*spectrum.noiseProfileSmooth, *reference.spectrum->noiseProfileSmooth);
        EXPECT_GT (profileDiff.points, 100);
        EXPECT_NEAR (profileDiff.minimum, expected, 1e-3f);
        EXPECT_NEAR (profileDiff.maximum, expected, 1e-3f);

        // Signal and noise are fed as they come.
        const auto signalDiff = differenceOf (*spectrum.signalSmooth, *reference.spectrum->signalSmooth);
        EXPECT_GT (signalDiff.points, 100);
        EXPECT_NEAR (signalDiff.minimum, 0.0f, 1e-5f);
        EXPECT_NEAR (signalDiff.maximum, 0.0f, 1e-5f);
        const auto noiseDiff = differenceOf (*spectrum.noiseSmooth, *reference.spectrum->noiseSmooth);
        EXPECT_GT (noiseDiff.points, 100);
        EXPECT_NEAR (noiseDiff.minimum, 0.0f, 1e-5f);
        EXPECT_NEAR (noiseDiff.maximum, 0.0f, 1e-5f);
        EXPECT_TRUE (anyDefined (*spectrum.noiseCurve));

        // The tick took the data and lowered the flag.
        const std::lock_guard<std::mutex> lock (f.processor->displayMutex);
        EXPECT_FALSE (f.processor->displayDataReady);
    }
}

TEST (EditorDisplayFeed, LearningClearsTheNoiseCurveAndFeedsTheProfileUnscaled)
{
    EditorFixture f;
    f.setParameter ("threshold", 100.0f); // would be x10 outside learning
    ReferenceDisplay reference;
    auto& spectrum = A::denoiserSpectrum (*f.editor);

    const auto signal = testSpectrum (2.0f);
    const auto noise = testSpectrum (0.5f);
    const auto profile = testSpectrum (1.0f);

    // Some feeding before learning, so that the noise curve has points to lose.
    f.handOff (signal, noise, profile);
    A::tick (*f.editor);
    ASSERT_TRUE (anyDefined (*spectrum.noiseCurve));

    f.setParameter ("learnModeParamID", 1.0f);
    for (int tick = 0; tick < 200; ++tick)
    {
        f.handOff (signal, noise, profile);
        A::tick (*f.editor);
        reference.spectrum->noiseProfileSmooth->setValues (profile);

        ASSERT_TRUE (allUndefined (*spectrum.noiseCurve)) << "tick " << tick;
        // The noise average is back at its default value; its coefficient is kept.
        for (auto v : spectrum.noiseSmooth->histogram->average)
            ASSERT_EQ (v, spectrum.noiseSmooth->histogram->defaultValue);
    }
    EXPECT_NEAR (spectrum.noiseSmooth->histogram->smoothCoeff, 0.9032387f, 1e-6f);

    const auto profileDiff = differenceOf (*spectrum.noiseProfileSmooth, *reference.spectrum->noiseProfileSmooth);
    EXPECT_GT (profileDiff.points, 100);
    EXPECT_NEAR (profileDiff.minimum, 0.0f, 1e-5f);
    EXPECT_NEAR (profileDiff.maximum, 0.0f, 1e-5f);

    // The first tick with data after learning feeds the noise curve again.
    f.setParameter ("learnModeParamID", 0.0f);
    f.handOff (signal, noise, profile);
    A::tick (*f.editor);
    EXPECT_TRUE (anyDefined (*spectrum.noiseCurve));
}

TEST (EditorDisplayFeed, ATickWithoutNewDataKeepsTheCurves)
{
    EditorFixture f;
    auto& spectrum = A::denoiserSpectrum (*f.editor);

    f.handOff (testSpectrum (2.0f), testSpectrum (0.5f), testSpectrum (1.0f));
    A::tick (*f.editor);

    const auto signalY = spectrum.signalCurve->yValues;
    const auto noiseY = spectrum.noiseCurve->yValues;
    const auto profileY = spectrum.noiseProfileCurve->yValues;
    const auto average = spectrum.signalSmooth->histogram->average;

    for (int tick = 0; tick < 5; ++tick)
        A::tick (*f.editor);

    EXPECT_EQ (spectrum.signalCurve->yValues, signalY);
    EXPECT_EQ (spectrum.noiseCurve->yValues, noiseY);
    EXPECT_EQ (spectrum.noiseProfileCurve->yValues, profileY);
    EXPECT_EQ (spectrum.signalSmooth->histogram->average, average);
}

TEST (EditorDisplayFeed, TheTimerRunsEvery33Milliseconds)
{
    EditorFixture f;
    EXPECT_TRUE (f.editor->isTimerRunning());
    EXPECT_EQ (f.editor->getTimerInterval(), 33);
}

namespace
{
void expectTunedFor (QXDenoiserAudioProcessorEditor& editor, float rate, int bins, float coefficient)
{
    auto& spectrum = A::denoiserSpectrum (editor);
    EXPECT_EQ (spectrum.frequencyAxis->minValue, 0.0f);
    EXPECT_EQ (spectrum.frequencyAxis->maxValue, 0.5f * rate);
    EXPECT_EQ (spectrum.freqAxis->sampleRate, rate);
    EXPECT_EQ (spectrum.freqAxis->bufferSize, bins);

    for (auto* curve : { spectrum.signalCurve, spectrum.noiseCurve, spectrum.noiseProfileCurve })
    {
        EXPECT_EQ (curve->xScaleType, Scale::LOG_FACTOR);
        EXPECT_EQ (curve->xMin, 0.0f);
        EXPECT_EQ (curve->xMax, 0.5f * rate);
    }

    // All three smoothers, the profile's included, take the same coefficient.
    for (auto* smooth : { spectrum.signalSmooth, spectrum.noiseSmooth, spectrum.noiseProfileSmooth })
    {
        EXPECT_NEAR (smooth->histogram->smoothCoeff, coefficient, 2e-7f);
        EXPECT_EQ (smooth->sampleRate, rate);
        for (auto v : smooth->histogram->average)
            ASSERT_EQ (v, smooth->histogram->defaultValue);
    }
}
} // namespace

TEST (EditorDisplayFeed, APostedSampleRateUpdateRetunesAxisCurvesAndSmoothers)
{
    struct Case
    {
        double rate;
        int bins;
        float coefficient;
    };
    const Case cases[] = { { 96000.0, 2049, 0.9543260f }, { 44100.0, 1025, 0.90323865f }, { 48000.0, 1025, 0.9107382f } };

    EditorFixture f;
    auto& spectrum = A::denoiserSpectrum (*f.editor);
    f.processor->setPlayConfigDetails (2, 2, 44100.0, 512);

    // Start from another rate, so that every case is a change of rate for the processor.
    f.processor->prepareToPlay (32000.0, 512);
    editor_test::pumpPendingMessages();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        // Some data first, so that the restart of the averages shows.
        f.handOff (testSpectrum (2.0f), testSpectrum (0.5f), testSpectrum (1.0f));
        A::tick (*f.editor);

        f.processor->prepareToPlay (c.rate, 512);
        // The listener only posted the update: nothing has changed yet.
        EXPECT_NE (spectrum.frequencyAxis->maxValue, 0.5f * (float) c.rate);

        ASSERT_TRUE (editor_test::pumpMessagesUntil ([&] {
            return spectrum.frequencyAxis->maxValue == 0.5f * (float) c.rate; }));
        expectTunedFor (*f.editor, (float) c.rate, c.bins, c.coefficient);
    }
}

TEST (EditorDisplayFeed, AnEditorOpenedAfterPreparationStartsAtTheCurrentRate)
{
    auto processor = std::make_unique<QXDenoiserAudioProcessor>();
    processor->setPlayConfigDetails (2, 2, 96000.0, 512);
    processor->prepareToPlay (96000.0, 512);

    std::unique_ptr<QXDenoiserAudioProcessorEditor> editor (
        static_cast<QXDenoiserAudioProcessorEditor*> (processor->createEditor()));
    expectTunedFor (*editor, 96000.0f, 2049, 0.9543260f);

    editor.reset();
    processor.reset();
}

TEST (EditorDisplayFeed, NoListenerCallReachesADestroyedEditor)
{
    EditorFixture f;
    f.processor->setPlayConfigDetails (2, 2, 44100.0, 512);
    EXPECT_TRUE ((bool) f.processor->sampleRateChangeListener);

    // An update posted while the editor exists, run after it was destroyed, does nothing.
    f.processor->prepareToPlay (96000.0, 512);
    f.editor.reset();
    editor_test::pumpPendingMessages();

    // The destroyed editor cleared the listener: a new rate calls nothing.
    EXPECT_FALSE ((bool) f.processor->sampleRateChangeListener);
    f.processor->prepareToPlay (48000.0, 512);
    editor_test::pumpPendingMessages();

    // A new editor registers again and follows the next change.
    f.editor.reset (static_cast<QXDenoiserAudioProcessorEditor*> (f.processor->createEditor()));
    expectTunedFor (*f.editor, 48000.0f, 1025, 0.9107382f);
    f.processor->prepareToPlay (96000.0, 512);
    ASSERT_TRUE (editor_test::pumpMessagesUntil ([&] {
        return A::denoiserSpectrum (*f.editor).frequencyAxis->maxValue == 48000.0f; }));
    expectTunedFor (*f.editor, 96000.0f, 2049, 0.9543260f);
}
