// The editor in a real window on an X server with OpenGL (run it under tests/with-xvfb.sh): the
// processor learns a noise profile from noise alone, then denoises tones in that noise while the
// editor shows them; a screenshot of the screen (ImageMagick's import) must show the three curves
// of the spectrum display in their colours. With QX_SCREENSHOT_OUT set, the editor's part of the
// screenshot is written to that PNG file.

#include "EditorTestSupport.h"

#include <cmath>
#include <dlfcn.h>

using A = EditorTestAccess;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

// Steady noise plus (optionally) three tones, the same on both channels.
class TestSignal
{
public:
    void fill (juce::AudioBuffer<float>& buffer, bool withTones)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            float sample = 0.05f * (random.nextFloat() * 2.0f - 1.0f);

            if (withTones)
            {
                const double t = (double) position / sampleRate;
                sample += (float) (0.20 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t)
                                   + 0.12 * std::sin (2.0 * juce::MathConstants<double>::pi * 1250.0 * t)
                                   + 0.08 * std::sin (2.0 * juce::MathConstants<double>::pi * 4100.0 * t));
            }

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, sample);
            ++position;
        }
    }

private:
    juce::Random random { 20261215 };
    juce::int64 position = 0;
};

// Dispatches messages (timer ticks, repaints) for about the given time while the audio runs one
// block per round, the way a host keeps both going.
void runFor (int milliseconds, QXDenoiserAudioProcessor& processor, TestSignal& signal, bool withTones)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    auto nextBlock = juce::Time::getMillisecondCounterHiRes();

    while (juce::Time::getMillisecondCounter() < end)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= nextBlock)
        {
            signal.fill (buffer, withTones);
            processor.processBlock (buffer, midi);
            nextBlock += 1000.0 * blockSize / sampleRate;
        }

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
}

// Counts the pixels of an area that lie within a tolerance of a colour.
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs ((int) p.getRed() - (int) colour.getRed()) <= tolerance
                && std::abs ((int) p.getGreen() - (int) colour.getGreen()) <= tolerance
                && std::abs ((int) p.getBlue() - (int) colour.getBlue()) <= tolerance)
                ++count;
        }
    return count;
}

// JUCE leaves X error handling to the host process. Xvfb runs no window manager, so a few of the
// window-manager atoms JUCE sets do not exist there; like a host, keep those errors from ending
// the process (libX11 is the library JUCE itself loads).
bool ignoreXErrorsLikeAHost()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr)
        return false;
    auto setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler"));
    if (setHandler == nullptr)
        return false;
    setHandler ([] (void*, void*) { return 0; });
    return true;
}

juce::Image takeScreenshot (const juce::File& file)
{
    juce::ChildProcess import;
    if (! import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        return {};
    import.waitForProcessToFinish (20000);
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace

TEST (EditorOnScreen, ShowsSignalNoiseAndProfileCurvesInTheirColours)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X server (run under tests/with-xvfb.sh)";

    ASSERT_TRUE (ignoreXErrorsLikeAHost());

    auto processor = std::make_unique<QXDenoiserAudioProcessor>();
    processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    // Raise the profile by 10 dB, so that the removed noise and the profile lie apart.
    auto* threshold = processor->parameters.getParameter ("threshold");
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (75.0f));

    std::unique_ptr<QXDenoiserAudioProcessorEditor> editor (
        static_cast<QXDenoiserAudioProcessorEditor*> (processor->createEditor()));
    editor->addToDesktop (0);
    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);

    TestSignal signal;
    auto* learn = processor->parameters.getParameter ("learnModeParamID");

    // Learn from noise alone, then play the tones in the same noise.
    learn->setValueNotifyingHost (1.0f);
    runFor (1500, *processor, signal, false);
    learn->setValueNotifyingHost (0.0f);
    runFor (2500, *processor, signal, true);

    const auto& spectrum = A::denoiserSpectrum (*editor);
    ASSERT_FALSE (spectrum.noiseProfileCurve->xValues.empty());

    const auto shotFile = juce::File::createTempFile ("editor_screenshot.png");
    // The render thread draws asynchronously: look again a few times until the picture is there.
    const juce::Rectangle<int> plot (70, 45, 394, 150); // the spectrum area below the legend
    const juce::Colour signalLine (64, 64, 255), signalFill (32, 32, 128), noiseLine (255, 255, 200),
        profileLine (255, 128, 0);
    juce::Image shot;
    int signalLinePixels = 0, signalFillPixels = 0, noisePixels = 0, profilePixels = 0;

    for (int attempt = 0; attempt < 10; ++attempt)
    {
        runFor (300, *processor, signal, true);
        shot = takeScreenshot (shotFile);
        ASSERT_TRUE (shot.isValid()) << "import -window root gave no picture";
        ASSERT_GE (shot.getWidth(), 464);
        ASSERT_GE (shot.getHeight(), 464);

        signalLinePixels = countNear (shot, plot, signalLine, 40);
        signalFillPixels = countNear (shot, plot, signalFill, 24);
        noisePixels = countNear (shot, plot, noiseLine, 40);
        profilePixels = countNear (shot, plot, profileLine, 40);

        if (signalLinePixels > 50 && signalFillPixels > 2000 && noisePixels > 50 && profilePixels > 50)
            break;
    }
    shotFile.deleteFile();

    EXPECT_GT (signalLinePixels, 50) << "signal line";
    EXPECT_GT (signalFillPixels, 2000) << "signal area";
    EXPECT_GT (noisePixels, 50) << "noise line";
    EXPECT_GT (profilePixels, 50) << "noise profile line";

    // The legend: three short lines from x 40 to 60 at y 12, 24 and 36 (the two 1.5 pixel lines
    // are spread over two rows by anti-aliasing, hence the wider tolerance).
    EXPECT_GT (countNear (shot, { 42, 10, 16, 5 }, signalLine, 40), 10);
    EXPECT_GT (countNear (shot, { 42, 22, 16, 5 }, noiseLine, 70), 10);
    EXPECT_GT (countNear (shot, { 42, 34, 16, 5 }, profileLine, 70), 10);

    // Below the display the software-painted part: black background, the version text.
    EXPECT_GT (countNear (shot, { 370, 440, 50, 20 }, juce::Colour (0xff939393), 30), 10);

    const auto out = juce::SystemStats::getEnvironmentVariable ("QX_SCREENSHOT_OUT", {});
    if (out.isNotEmpty())
    {
        const juce::File outFile (out);
        outFile.deleteFile();
        juce::FileOutputStream stream (outFile);
        ASSERT_TRUE (stream.openedOk()) << out;
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (shot.getClippedImage ({ 0, 0, 464, 464 }), stream));
    }

    editor.reset();
    processor.reset();
}
