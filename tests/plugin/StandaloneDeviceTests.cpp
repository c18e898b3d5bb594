// The audio device types that the Standalone's device manager offers on Linux: JACK (JUCE opens
// libjack when it is asked to, so a machine without JACK still starts) and ALSA.

#include "GuiTestSupport.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace
{
const auto* const guiEnvironment = ::testing::AddGlobalTestEnvironment (new gui_test::GuiEnvironment());

juce::StringArray deviceTypeNames()
{
    juce::AudioDeviceManager manager;
    juce::OwnedArray<juce::AudioIODeviceType> types;
    manager.createAudioDeviceTypes (types);
    juce::StringArray names;
    for (auto* type : types)
        names.add (type->getTypeName());
    return names;
}
} // namespace

TEST (StandaloneDevices, OffersJackAndAlsa)
{
    const auto names = deviceTypeNames();
    SCOPED_TRACE (names.joinIntoString (", ").toStdString());
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("ALSA"));
}
