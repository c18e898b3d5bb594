#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The product-name strip. Sizes itself to its picture (176 x 14), or 100 x 100 if the picture
// does not decode; paints the picture fitted and centred.
class PlugNameComponent : public juce::Component
{
public:
    PlugNameComponent();
    ~PlugNameComponent() override;

    void paint (juce::Graphics&) override;

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlugNameComponent)
};
