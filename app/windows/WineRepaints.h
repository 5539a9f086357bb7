#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Under Wine the framework's windows repaint only when the display signals
// its vertical blank, which Wine never does: after the first paint nothing
// would be drawn again. While this object lives, pending repaints are painted
// at a display's rate instead. Real Windows never needs it: create it only
// when isRunningUnderWine().
class WineRepaints final : private juce::Timer
{
public:
    static constexpr int intervalMs = 16;

    WineRepaints();
    ~WineRepaints() override;

    static bool isRunningUnderWine();

private:
    //==============================================================================
    // Message thread.
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WineRepaints)
};
