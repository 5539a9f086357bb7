#pragma once

#include <juce_events/juce_events.h>

// Runs the message loop until the condition holds, or until a generous
// ceiling has passed; returns whether it holds. A loaded machine makes a test
// slower, never wrong.
template <typename Condition>
bool dispatchUntil (Condition&& condition, int ceilingMs = 20000)
{
    constexpr int stepMs = 10;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ceilingMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (stepMs);
    }

    return true;
}
