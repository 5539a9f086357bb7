#include "app/WindowPlacement.h"

namespace
{
    using Display = juce::Displays::Display;

    // Far beyond any real desktop, and far enough from the int limits that a
    // rectangle there can be measured without overflow.
    constexpr int furthestSavedCoordinate = 1 << 24;

    // The display that the rectangle overlaps most; on a tie (also when it
    // overlaps none) the later display wins, as with juce::Displays.
    const Display* displayForRect (const juce::Array<Display>& displays, juce::Rectangle<int> rect)
    {
        const Display* found = nullptr;
        auto largestArea = -1;

        for (auto& display : displays)
        {
            const auto overlap = display.totalArea.getIntersection (rect);
            const auto area = overlap.getWidth() * overlap.getHeight();

            if (area >= largestArea)
            {
                largestArea = area;
                found = &display;
            }
        }

        return found;
    }

    const Display* primaryDisplay (const juce::Array<Display>& displays)
    {
        for (auto& display : displays)
            if (display.isMain)
                return &display;

        return displays.isEmpty() ? nullptr : &displays.getReference (0);
    }
}

juce::Point<int> WindowPlacement::choosePosition (juce::Point<int> saved,
                                                  juce::Point<int> size,
                                                  const juce::Array<Display>& displays)
{
    if (displays.isEmpty())
        return {};

    if (saved.x != noSavedPosition && saved.y != noSavedPosition)
    {
        saved.x = juce::jlimit (-furthestSavedCoordinate, furthestSavedCoordinate, saved.x);
        saved.y = juce::jlimit (-furthestSavedCoordinate, furthestSavedCoordinate, saved.y);

        const auto user = displayForRect (displays, { saved.x, saved.y, size.x, size.y })->userArea;

        return { juce::jlimit (user.getX(), juce::jmax (user.getX(), user.getRight() - size.x), saved.x),
                 juce::jlimit (user.getY(), juce::jmax (user.getY(), user.getBottom() - size.y), saved.y) };
    }

    const auto user = primaryDisplay (displays)->userArea;

    return { user.getX() + user.getWidth() / 2 - size.x / 2,
             user.getY() + user.getHeight() / 2 - size.y / 2 };
}
