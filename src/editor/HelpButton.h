#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Two-picture push button (normal and mouse-over pictures) that calls onClick on the release
// of a click.
class HelpButton : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    HelpButton();
    ~HelpButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool isHovered() const noexcept { return hover; }

    std::function<void()> onClick;

private:
    juce::Image imageNormal;
    juce::Image imageHover;
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpButton)
};
