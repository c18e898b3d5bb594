/*
 * Decodes the embedded name picture once and sizes itself to it; paint fits and centres it in
 * whatever bounds it is given.
 */
#include "PlugNameComponent.h"

#include "BinaryData.h"
#include "BitmapDrawing.h"

PlugNameComponent::PlugNameComponent()
{
    auto decoded = qx::bitmap::load (BinaryData::temp_binary_data_10, BinaryData::temp_binary_data_10Size);

    if (decoded.isValid())
    {
        image = decoded;
        setSize (image.getWidth(), image.getHeight());
    }
    else
    {
        // A fixed size keeps the layout usable when decoding fails.
        setSize (100, 100);
    }
}

PlugNameComponent::~PlugNameComponent() = default;

void PlugNameComponent::paint (juce::Graphics& g)
{
    qx::bitmap::drawFittedCentred (g, image, getWidth(), getHeight());
}
