#pragma once

// Shared helpers of the controls tests: the GUI runtime for the whole executable, a message pump,
// synthetic mouse events, pixel checks and a small processor with on/off and percent parameters.

#include <gtest/gtest.h>

#include "GuiTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>


namespace controls_test
{
using gui_test::GuiEnvironment;
using gui_test::pumpMessagesUntil;
using gui_test::pumpPendingMessages;


// A mouse event at a position in the component's own coordinates.
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> position, int clicks = 1,
                                      juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, position, now, clicks, false);
}

// Paints the component (and its children) into a transparent ARGB image of its size.
inline juce::Image paintToImage (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

// Whether two colours are within a tolerance per channel (anti-aliasing, premultiplication).
inline ::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance = 6)
{
    const int d = juce::jmax (std::abs ((int) actual.getAlpha() - (int) expected.getAlpha()),
                              std::abs ((int) actual.getRed() - (int) expected.getRed()),
                              std::abs ((int) actual.getGreen() - (int) expected.getGreen()),
                              std::abs ((int) actual.getBlue() - (int) expected.getBlue()));
    if (d <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is not near "
                                         << expected.toDisplayString (true);
}

// A processor with the three on/off parameters and a percent parameter, for binding tests.
class BindingTestProcessor : public juce::AudioProcessor
{
public:
    BindingTestProcessor()
        : parameters (*this, nullptr, "PARAMETERS", createLayout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "learnModeParamID", 700 }, "Learn Mode", false));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "noiseOnlyParamID", 700 }, "Noise Only", false));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "softDenoiseParamID", 700 }, "Soft Denoise", true));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "level", 700 }, "Level",
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f), 0.0f));
        return layout;
    }

    const juce::String getName() const override { return "BindingTest"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;
};
} // namespace controls_test
