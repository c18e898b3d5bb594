#pragma once

// What every GUI suite shares: one GUI runtime for the executable (this thread is the message
// thread) and bounded message pumping without any clock.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace juce
{
// The platform message loop step that MessageManager's own dispatch loop uses (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace gui_test
{
// One GUI runtime (message manager, desktop) for the executable; this thread is the message thread.
class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// Dispatches queued messages until the condition holds; gives up after a bounded number of
// dispatch rounds (no clock involved). Returns whether the condition holds.
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int maxRounds = 2000)
{
    for (int round = 0; round < maxRounds && ! condition(); ++round)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::yield();

    return condition();
}

// Runs every message already queued (and whatever they queue in turn, within the bound).
inline void pumpPendingMessages (int maxRounds = 200)
{
    for (int round = 0; round < maxRounds; ++round)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            return;
}
} // namespace gui_test
