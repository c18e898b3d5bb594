#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "BitmapCheckBox.h"

// Binds a BitmapCheckBox to an on/off parameter of a parameter state, both ways: a click sets
// the parameter to 1 or 0, and a change of the parameter (host automation, a restored state, the
// box's own click) sets the box, on exactly when the value is above 0.5, without calling the
// box's onClick, so nothing echoes back into the parameter.
//
// Destroy the attachment before its box (declare the box first).
class BitmapCheckBoxAttachment : public juce::AudioProcessorValueTreeState::Listener,
                                 private juce::AsyncUpdater
{
public:
    BitmapCheckBoxAttachment (juce::AudioProcessorValueTreeState& state,
                              const juce::String& parameterID,
                              BitmapCheckBox& box);
    ~BitmapCheckBoxAttachment() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

private:
    void handleAsyncUpdate() override;

    juce::AudioProcessorValueTreeState& state;
    juce::String paramID;
    BitmapCheckBox& box;

    // parameterChanged runs on whichever thread changed the parameter. On the message thread the
    // box is set at once; from any other thread the new state is stored here and the box is set
    // by an AsyncUpdater callback on the message thread, which always applies the latest stored
    // state (several changes before it runs collapse into one update). The AsyncUpdater needs no
    // allocation per change and its pending callback is cancelled when the attachment is
    // destroyed; the listener is removed first, and the parameter state's listener lock makes
    // that removal wait for a call in progress on another thread.
    std::atomic<bool> latestTicked { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitmapCheckBoxAttachment)
};
