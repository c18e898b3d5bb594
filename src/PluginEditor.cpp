#include "PluginEditor.h"

#include "BinaryData.h"
#include "editor/FontManager.h"

#include <cmath>

namespace
{
constexpr int editorSize = 464;

struct KnobSetup
{
    const char* parameterID;
    SliderSize size;
    double defaultValue;
    const char* tooltip;
};

struct CheckBoxSetup
{
    const char* parameterID;
    const char* tooltip;
};

float rawValue (juce::AudioProcessorValueTreeState& state, const char* parameterID, float fallback)
{
    if (auto* value = state.getRawParameterValue (parameterID))
        return value->load();

    return fallback;
}
} // namespace

//==============================================================================
QXDenoiserAudioProcessorEditor::QXDenoiserAudioProcessorEditor (QXDenoiserAudioProcessor& p)
    : AudioProcessorEditor (p),
      pluginProcessor (p)
{
    customLookAndFeel = std::make_unique<CustomLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (customLookAndFeel.get());

    // The image cache keys decoded pictures by the address of their data, so editors opened while
    // the cache still holds the background share one decoded copy.
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::temp_binary_data_0,
                                                       BinaryData::temp_binary_data_0Size);

    auto& state = pluginProcessor.parameters;

    const KnobSetup knobSetups[] = {
        { "ratio", LARGE, 100.0, "Ratio - Noise suppression ratio" },
        { "threshold", SMALL, 50.0, "Threshold - Noise suppression threshold" },
        { "transientBoost", SMALL, 0.0, "Transient Boost - Boost output transients" },
        { "residualNoise", SMALL, 0.0, "Residual Noise - Residual denoise threshold" },
    };
    std::unique_ptr<RotarySliderWithValue>* knobs[] = { &ratioKnob, &thresholdKnob, &transientBoostKnob,
                                                        &residualNoiseKnob };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>* knobAttachments[] = {
        &ratioAttachment, &thresholdAttachment, &transientBoostAttachment, &residualNoiseAttachment
    };

    for (size_t i = 0; i < std::size (knobSetups); ++i)
    {
        const auto& setup = knobSetups[i];
        auto& knob = *knobs[i];
        knob = std::make_unique<RotarySliderWithValue> ("%", setup.size);
        knob->setRange (0.0, 100.0, 0.1);
        knob->setDefaultValue (setup.defaultValue);
        knob->setTooltip (setup.tooltip);
        *knobAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            state, setup.parameterID, knob->slider);
        addAndMakeVisible (*knob);
    }

    const CheckBoxSetup boxSetups[] = {
        { "learnModeParamID", "Learn Mode - Learn the noise profile" },
        { "noiseOnlyParamID", "Noise Only - Output the suppressed noise instead of the signal" },
        { "softDenoiseParamID", "Soft Denoise - Automatically remove residual noise" },
    };
    BitmapCheckBox* boxes[] = { &learnModeBox, &noiseOnlyBox, &softDenoiseBox };
    std::unique_ptr<BitmapCheckBoxAttachment>* boxAttachments[] = { &learnModeAttachment, &noiseOnlyAttachment,
                                                                    &softDenoiseAttachment };

    for (size_t i = 0; i < std::size (boxSetups); ++i)
    {
        auto& box = *boxes[i];
        box.setTooltip (boxSetups[i].tooltip);
        *boxAttachments[i] = std::make_unique<BitmapCheckBoxAttachment> (state, boxSetups[i].parameterID, box);
        addAndMakeVisible (box);
    }

    qualityBox = std::make_unique<CustomComboBox>();
    qualityBox->addItem ("1 - Fast", 1);
    qualityBox->addItem ("2", 2);
    qualityBox->addItem ("3", 3);
    qualityBox->addItem ("4 - Best", 4);
    qualityBox->setTooltip ("Quality - Processing quality");
    qualityAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, "quality",
                                                                                                   *qualityBox);
    addAndMakeVisible (*qualityBox);

    // The tooltip window adds itself to the editor as a hidden, always-on-top child.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 500);

    plugName = std::make_unique<PlugNameComponent>();
    addAndMakeVisible (*plugName);

    helpButton = std::make_unique<HelpButton>();
    helpButton->setTooltip ("Help - Display Help");
    helpButton->onClick = [] { openManual(); };
    addAndMakeVisible (*helpButton);

    spectrumComponent = std::make_unique<SpectrumComponentGL>();
    addAndMakeVisible (*spectrumComponent);

    spectrumView = std::make_unique<SpectrumViewNVG>();
    denoiserSpectrum = std::make_unique<DenoiserSpectrum> (spectrumView.get());
    spectrumComponent->view = spectrumView.get();

    setSize (editorSize, editorSize);

    // The listener runs on whatever thread prepares the processor and only posts the update. The
    // posted call holds a safe pointer made here, on the message thread (copying it elsewhere
    // only counts a reference): an update that runs after this editor was deleted finds the
    // pointer cleared and does nothing.
    juce::Component::SafePointer<QXDenoiserAudioProcessorEditor> safeThis (this);
    QXDenoiserAudioProcessor::SampleRateChangeListener listener = [safeThis] (double sampleRate, int numBins)
    {
        juce::MessageManager::callAsync ([safeThis, sampleRate, numBins]
        {
            if (auto* editor = safeThis.getComponent())
                editor->applySampleRateUpdate (sampleRate, numBins);
        });
    };

    // The slot has a lock of its own, under which a preparation on another thread stores its new
    // rate and copies the listener. So a preparation either calls this listener or has stored its
    // rate before the slot is set, and the rate read after setting it is then the new one.
    pluginProcessor.setSampleRateChangeListener (std::move (listener));
    const double preparedRate = pluginProcessor.currentSampleRate.load();

    // The processor calls the listener only when a preparation brings a new rate, so an editor
    // opened after the processor was prepared would keep the display's 44,100 Hz tuning: catch up
    // at once with the rate of the last preparation. An update posted meanwhile runs after this.
    if (preparedRate > 0.0)
        applySampleRateUpdate (preparedRate, QXDenoiserAudioProcessor::fftSizeForSampleRate (preparedRate) / 2 + 1);

    displayCopy.reserve ((size_t) QXDenoiserAudioProcessor::largestDisplayBins);
    startTimer (33);
}

QXDenoiserAudioProcessorEditor::~QXDenoiserAudioProcessorEditor()
{
    // From here on no preparation copies this editor's listener. One that copied it just before
    // may still call its copy on the host's thread: the copy only posts the update, and every
    // update posted, before or after, is dropped by the safe pointer once the editor is gone.
    pluginProcessor.setSampleRateChangeListener ({});
    // The editor is made and deleted on the message thread, where its timer runs, so no tick of
    // it can be under way here.
    stopTimer();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // The members go in reverse order: the view before the spectrum component detaches its
    // OpenGL context, each attachment before its control, the look-and-feel last.
}

//==============================================================================
void QXDenoiserAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    if (backgroundImage.isValid())
        g.drawImageAt (backgroundImage, 0, 0);

    juce::AttributedString version;
    version.append ("7.0.2", FontManager::getInstance()->getFont ("Roboto-Bold", 13.0f),
                    juce::Colour (0xff939393));
    juce::TextLayout layout;
    layout.createLayout (version, (float) getWidth());
    const float layoutWidth = layout.getWidth();
    const float layoutHeight = layout.getHeight();
    layout.draw (g, { (float) getWidth() - layoutWidth - 48.0f, (float) getHeight() - layoutHeight - 7.0f,
                      layoutWidth, layoutHeight });

    // The residual-noise stage is not used while soft denoising is on; its knob follows at every
    // paint of the editor (the soft-denoise box's repaint paints the editor behind it).
    if (auto* softDenoise = pluginProcessor.parameters.getRawParameterValue ("softDenoiseParamID"))
        residualNoiseKnob->setEnabled (softDenoise->load() < 0.5f);
}

void QXDenoiserAudioProcessorEditor::resized()
{
    if (getWidth() != editorSize || getHeight() != editorSize)
    {
        // Back to the fixed size at the same position; that change places the children.
        setBounds (getX(), getY(), editorSize, editorSize);
        return;
    }

    ratioKnob->setBounds (172, 282, 72, 117);
    thresholdKnob->setBounds (263, 316, 72, 81);
    transientBoostKnob->setBounds (263, 218, 72, 81);
    residualNoiseKnob->setBounds (354, 316, 72, 81);
    learnModeBox.setBounds (32, 234, 20, 20);
    noiseOnlyBox.setBounds (32, 283, 20, 20);
    softDenoiseBox.setBounds (32, 332, 20, 20);
    qualityBox->setBounds (348, 255, 90, 20);
    plugName->setBounds (getWidth() / 2 - plugName->getWidth() / 2, getHeight() - plugName->getHeight() - 15,
                         plugName->getWidth(), plugName->getHeight());
    helpButton->setBounds (getWidth() - 34, getHeight() - 30, 20, 20);
    spectrumComponent->setBounds (0, 0, 464, 198);
}

void QXDenoiserAudioProcessorEditor::setScaleFactor (float)
{
}

//==============================================================================
void QXDenoiserAudioProcessorEditor::timerCallback()
{
    // Only the copies are made under the hand-off's lock, into storage reserved up front; the
    // filter banks and smoothing run after it, so the audio thread never waits for display work.
    const bool haveData = pluginProcessor.takeDisplayData (displayCopy);
    auto& signal = displayCopy.signal;
    auto& noise = displayCopy.noise;
    auto& profile = displayCopy.profile;

    if (haveData && denoiserSpectrum != nullptr)
    {
        auto& state = pluginProcessor.parameters;
        const bool learning = rawValue (state, "learnModeParamID", 0.0f) != 0.0f; // -0 counts as 0

        if (! learning)
        {
            // The threshold's gain, 0.4 t - 20 dB: t x 0.01 in single precision, the dB value in
            // double rounded to single, the factor and the exponential in single precision.
            const float t = rawValue (state, "threshold", 50.0f);
            const float fraction = (float) (t * 0.01);
            const float decibels = (float) ((double) fraction * 40.0 - 20.0);
            const float gain = std::exp (decibels * 0.115129255f);

            for (auto& value : profile)
                value *= gain;
        }

        denoiserSpectrum->signalSmooth->setValues (signal);

        if (learning)
        {
            denoiserSpectrum->noiseSmooth->histogram->reset (-1.0f);
            denoiserSpectrum->noiseSmooth->curve->clearValues();
        }
        else
        {
            denoiserSpectrum->noiseSmooth->setValues (noise);
        }

        denoiserSpectrum->noiseProfileSmooth->setValues (profile);
    }

    spectrumComponent->repaint();
}

void QXDenoiserAudioProcessorEditor::applySampleRateUpdate (double sampleRate, int numBins)
{
    if (denoiserSpectrum == nullptr)
        return;

    const float rate = (float) sampleRate;
    const float nyquist = 0.5f * rate;

    denoiserSpectrum->freqAxis->reset (numBins, rate);

    for (auto* curve : { denoiserSpectrum->signalCurve, denoiserSpectrum->noiseCurve,
                         denoiserSpectrum->noiseProfileCurve })
    {
        curve->xScaleType = Scale::LOG_FACTOR;
        curve->xMin = 0.0f;
        curve->xMax = nyquist;
    }

    const float samplesPerPeriod = 0.0014f * rate;
    const float smoothing = (float) std::exp (-2.0 * juce::MathConstants<double>::pi / (double) samplesPerPeriod);

    for (auto* smooth : { denoiserSpectrum->signalSmooth, denoiserSpectrum->noiseSmooth,
                          denoiserSpectrum->noiseProfileSmooth })
    {
        smooth->histogram->reset (smoothing);
        smooth->sampleRate = rate;
    }
}

//==============================================================================
QXDenoiserAudioProcessorEditor::ManualEnvironment& QXDenoiserAudioProcessorEditor::manualEnvironment()
{
    static ManualEnvironment environment;
    return environment;
}

const void* QXDenoiserAudioProcessorEditor::getManualData() noexcept
{
    return BinaryData::temp_binary_data_9;
}

size_t QXDenoiserAudioProcessorEditor::getManualSize() noexcept
{
    return (size_t) BinaryData::temp_binary_data_9Size;
}

void QXDenoiserAudioProcessorEditor::openManual()
{
    const auto& environment = manualEnvironment();

    // A name that does not exist yet: a random part, a dot and "embedded_pdf.pdf".
    const juce::File target = environment.createTarget ? environment.createTarget()
                                                        : juce::File::createTempFile ("embedded_pdf.pdf");

    {
        // Written next to the target first and moved onto it only when the whole document was
        // written: a failed or short write leaves no target (the sibling is deleted with the
        // temporary file), so the failure shows as the alert below instead of a broken document.
        juce::TemporaryFile temporary (target);
        bool written = false;

        {
            juce::FileOutputStream stream (temporary.getFile());

            if (stream.openedOk())
            {
                written = stream.write (getManualData(), getManualSize());
                stream.flush();
                written = written && stream.getStatus().wasOk();
            }
        }

        if (written)
            temporary.overwriteTargetFileWithTemporary();
    }

    bool opened = false;

    if (target.existsAsFile())
        opened = environment.openDocument ? environment.openDocument (target) : target.startAsProcess();

    if (! opened)
    {
        if (environment.reportFailure)
            environment.reportFailure();
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error",
                                                    "Failed to open the PDF.");
    }
}
