#pragma once

// Shared helpers of the editor tests: the GUI runtime, a bounded message pump, access to the
// editor's parts and a processor + editor pair.

#include <gtest/gtest.h>

#include "GuiTestSupport.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The editor's private parts, for the tests (the editor declares this a friend).
struct EditorTestAccess
{
    using Editor = QXDenoiserAudioProcessorEditor;

    static RotarySliderWithValue& ratioKnob (Editor& e) { return *e.ratioKnob; }
    static RotarySliderWithValue& thresholdKnob (Editor& e) { return *e.thresholdKnob; }
    static RotarySliderWithValue& transientBoostKnob (Editor& e) { return *e.transientBoostKnob; }
    static RotarySliderWithValue& residualNoiseKnob (Editor& e) { return *e.residualNoiseKnob; }
    static BitmapCheckBox& learnModeBox (Editor& e) { return e.learnModeBox; }
    static BitmapCheckBox& noiseOnlyBox (Editor& e) { return e.noiseOnlyBox; }
    static BitmapCheckBox& softDenoiseBox (Editor& e) { return e.softDenoiseBox; }
    static CustomComboBox& qualityBox (Editor& e) { return *e.qualityBox; }
    static juce::TooltipWindow& tooltipWindow (Editor& e) { return *e.tooltipWindow; }
    static PlugNameComponent& plugName (Editor& e) { return *e.plugName; }
    static HelpButton& helpButton (Editor& e) { return *e.helpButton; }
    static SpectrumComponentGL& spectrumComponent (Editor& e) { return *e.spectrumComponent; }
    static SpectrumViewNVG& spectrumView (Editor& e) { return *e.spectrumView; }
    static DenoiserSpectrum& denoiserSpectrum (Editor& e) { return *e.denoiserSpectrum; }
    static CustomLookAndFeel* customLookAndFeel (Editor& e) { return e.customLookAndFeel.get(); }
    static const juce::Image& backgroundImage (Editor& e) { return e.backgroundImage; }
    static void tick (Editor& e) { e.timerCallback(); }
};

namespace editor_test
{
using gui_test::GuiEnvironment;
using gui_test::pumpMessagesUntil;
using gui_test::pumpPendingMessages;


// A processor with its editor, as the host's wrapper makes them; the editor goes first.
struct EditorFixture
{
    EditorFixture()
        : processor (std::make_unique<QXDenoiserAudioProcessor>()),
          editor (static_cast<QXDenoiserAudioProcessorEditor*> (processor->createEditor()))
    {
    }

    ~EditorFixture()
    {
        editor.reset();
        processor.reset();
    }

    void setParameter (const char* id, float rawValue)
    {
        auto* parameter = processor->parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (rawValue));
    }

    float rawParameter (const char* id) { return processor->parameters.getRawParameterValue (id)->load(); }

    // Puts three spectra into the hand-off buffers as the audio callback does.
    void handOff (const std::vector<float>& signal, const std::vector<float>& noise, const std::vector<float>& profile)
    {
        const std::lock_guard<std::mutex> lock (processor->displayMutex);
        processor->displaySignal = signal;
        processor->displayNoise = noise;
        processor->displayNoiseProfile = profile;
        processor->displayDataReady = true;
    }

    std::unique_ptr<QXDenoiserAudioProcessor> processor;
    std::unique_ptr<QXDenoiserAudioProcessorEditor> editor;
};
} // namespace editor_test
