#pragma once

#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
// The platform message loop step that MessageManager's own dispatch loop uses (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// What tests of the processor as JUCE's plug-in clients drive it share.
namespace qxtest
{
// The plug-in client type that processors made on this thread in its scope report as their
// wrapperType, set as JUCE's clients set it before they make the plug-in (createPluginFilterOfType:
// the LV2 client asks for wrapperType_LV2).
struct ScopedWrapperType
{
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    }
    ~ScopedWrapperType() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }

    ScopedWrapperType (const ScopedWrapperType&) = delete;
    ScopedWrapperType& operator= (const ScopedWrapperType&) = delete;
};

// One stereo block of silence through the callback, as a client's run.
inline void runSilentBlock (QXDenoiserAudioProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    p.processBlock (buffer, midi);
}

// A GUI runtime of its own for a test, this thread its message thread. A test of this
// executable that made a timer with no runtime around leaves JUCE's timer thread made but never
// started (it starts from a message that could not be posted), so what is left is cleared first.
struct ClearedRuntime
{
    ClearedRuntime() { juce::DeletedAtShutdown::deleteAll(); }
};
struct FreshGuiRuntime : ClearedRuntime
{
    juce::ScopedJuceInitialiser_GUI init;
};

// Runs the message loop on this thread until `done` holds (bounded by a guard of milliseconds).
inline void dispatchUntil (const std::function<bool()>& done, int guardMilliseconds = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (guardMilliseconds);
    while (! done() && std::chrono::steady_clock::now() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}
} // namespace qxtest
