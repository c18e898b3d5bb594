#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Two-picture toggle: flips on every click (any mouse button, wherever it is released) and
// reports the new state through onClick. setTicked changes the state without calling onClick.
class BitmapCheckBox : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    BitmapCheckBox();
    ~BitmapCheckBox() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Stores the state and repaints, if it differs; never calls onClick.
    void setTicked (bool shouldBeTicked);
    bool isTicked() const noexcept { return ticked; }

    std::function<void (bool)> onClick;

private:
    juce::Image imageOff;
    juce::Image imageOn;
    bool ticked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitmapCheckBox)
};
