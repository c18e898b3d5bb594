#pragma once

#include "PluginProcessor.h"

#include "display/DenoiserSpectrum.h"
#include "display/SpectrumComponentGL.h"
#include "display/SpectrumViewNVG.h"
#include "editor/BitmapCheckBox.h"
#include "editor/BitmapCheckBoxAttachment.h"
#include "editor/CustomComboBox.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/HelpButton.h"
#include "editor/PlugNameComponent.h"
#include "editor/RotarySliderWithValue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The plug-in's window: a fixed 464 x 464 component holding the four knobs, three check boxes and
// the quality selector (each bound to one of the processor's parameters), a tooltip window, the
// product-name strip, the help button and the OpenGL spectrum display across the top 198 rows.
//
// Everything runs on the message thread except the sample-rate listener that the editor hands to
// the processor: prepareToPlay calls it on the host's thread, and it only posts the update.
class QXDenoiserAudioProcessorEditor : public juce::AudioProcessorEditor,
                                       public juce::Timer
{
public:
    explicit QXDenoiserAudioProcessorEditor (QXDenoiserAudioProcessor&);
    ~QXDenoiserAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // The host's scale factor is ignored: the editor never scales itself.
    void setScaleFactor (float newScale) override;
    void timerCallback() override;

    // How the help button's handler reaches the file system and the desktop. Every empty member
    // takes the default: createTarget = juce::File::createTempFile ("embedded_pdf.pdf"),
    // openDocument = juce::File::startAsProcess, reportFailure = the asynchronous "Error" /
    // "Failed to open the PDF." alert. Tests replace them; message thread only.
    struct ManualEnvironment
    {
        std::function<juce::File()> createTarget;
        std::function<bool (const juce::File&)> openDocument;
        std::function<void()> reportFailure;
    };
    static ManualEnvironment& manualEnvironment();

    // The help button's handler: writes the embedded manual to a new temporary file and opens it
    // with the desktop's default viewer; shows the alert when that fails. Keeps no state.
    static void openManual();

    // The embedded manual (a PDF document).
    static const void* getManualData() noexcept;
    static size_t getManualSize() noexcept;

private:
    friend struct EditorTestAccess;

    // The posted half of the sample-rate listener: retunes the frequency axis, the curves' x
    // range and the three smoothers for a new rate.
    void applySampleRateUpdate (double sampleRate, int numBins);

    QXDenoiserAudioProcessor& pluginProcessor;
    std::unique_ptr<CustomLookAndFeel> customLookAndFeel;
    juce::Image backgroundImage;

    std::unique_ptr<RotarySliderWithValue> ratioKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> ratioAttachment;
    std::unique_ptr<RotarySliderWithValue> thresholdKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> thresholdAttachment;
    std::unique_ptr<RotarySliderWithValue> transientBoostKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> transientBoostAttachment;
    std::unique_ptr<RotarySliderWithValue> residualNoiseKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> residualNoiseAttachment;

    BitmapCheckBox learnModeBox;
    std::unique_ptr<BitmapCheckBoxAttachment> learnModeAttachment;
    BitmapCheckBox noiseOnlyBox;
    std::unique_ptr<BitmapCheckBoxAttachment> noiseOnlyAttachment;
    BitmapCheckBox softDenoiseBox;
    std::unique_ptr<BitmapCheckBoxAttachment> softDenoiseAttachment;

    std::unique_ptr<CustomComboBox> qualityBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> qualityAttachment;

    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<PlugNameComponent> plugName;
    std::unique_ptr<HelpButton> helpButton;

    std::unique_ptr<DenoiserSpectrum> denoiserSpectrum;
    std::unique_ptr<SpectrumComponentGL> spectrumComponent;
    std::unique_ptr<SpectrumViewNVG> spectrumView;

    // The timer's copy of the handed-off spectra, given room for the largest spectra at
    // construction, so that nothing is allocated while the timer holds the hand-off's mutex.
    QXDenoiserAudioProcessor::DisplaySpectra displayCopy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QXDenoiserAudioProcessorEditor)
};
