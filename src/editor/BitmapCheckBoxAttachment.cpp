/*
 * Keeps a BitmapCheckBox and a parameter in step. The constructor seeds the box from the parameter
 * and routes its clicks into the parameter, and parameterChanged brings each later change back to
 * the box.
 */
#include "BitmapCheckBoxAttachment.h"

BitmapCheckBoxAttachment::BitmapCheckBoxAttachment (juce::AudioProcessorValueTreeState& stateToUse,
                                                    const juce::String& parameterID,
                                                    BitmapCheckBox& boxToUse)
    : state (stateToUse),
      paramID (parameterID),
      box (boxToUse)
{
    auto* parameter = state.getParameter (paramID);

    state.addParameterListener (paramID, this);

    // The editor binds only existing on/off parameters; an unknown identifier leaves the box
    // off rather than dereferencing nothing.
    const bool on = parameter != nullptr && parameter->getValue() > 0.5f;
    latestTicked.store (on);
    box.setTicked (on);

    box.onClick = [this] (bool ticked)
    {
        if (auto* p = state.getParameter (paramID))
        {
            const float value = ticked ? 1.0f : 0.0f;
            p->setValue (value);
            // Notifying listeners calls parameterChanged, which sets the box to the state it
            // already has, so setTicked returns without a repaint.
            p->sendValueChangedMessageToListeners (value);
        }
    };
}

BitmapCheckBoxAttachment::~BitmapCheckBoxAttachment()
{
    state.removeParameterListener (paramID, this);
}

void BitmapCheckBoxAttachment::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID != paramID)
        return;

    const bool on = newValue > 0.5f;
    latestTicked.store (on);

    if (juce::MessageManager::existsAndIsCurrentThread())
        box.setTicked (on);
    else
        triggerAsyncUpdate();
}

void BitmapCheckBoxAttachment::handleAsyncUpdate()
{
    box.setTicked (latestTicked.load());
}
