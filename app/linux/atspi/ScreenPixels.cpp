/*
 * Turns logical areas into X screen pixels, and pixels back into logical points. Either way one
 * display is picked first, then its origin is taken off, its scale applied and its origin on the
 * other side added. Without a display the input comes back unchanged. The overloads without a
 * display list use the desktop's current one.
 */
#include "app/linux/atspi/ScreenPixels.h"

#include <cmath>

namespace atspi
{
    namespace
    {
        using Displays = juce::Array<juce::Displays::Display>;

        const juce::Displays::Display* mainOf (const Displays& displays)
        {
            for (const auto& d : displays)
                if (d.isMain)
                    return &d;

            return displays.isEmpty() ? nullptr : &displays.getReference (0);
        }

        // The display holding most of a logical area.
        const juce::Displays::Display* displayUnder (juce::Rectangle<int> area, const Displays& displays)
        {
            const juce::Displays::Display* found = nullptr;
            auto most = 0;

            for (const auto& d : displays)
            {
                const auto shared = d.totalArea.getIntersection (area);

                // The strict comparison lets the earlier display win a tie. An empty area, such as
                // one of no width, shares nothing with a display, so the one containing its corner
                // is taken instead.
                if (const auto size = shared.getWidth() * shared.getHeight(); size > most || (found == nullptr && d.totalArea.contains (area.getPosition())))
                {
                    most = size;
                    found = &d;
                }
            }

            return found != nullptr ? found : mainOf (displays);
        }

        // The display whose pixels hold a pixel of the X screen.
        const juce::Displays::Display* displayHolding (juce::Point<int> pixel, const Displays& displays)
        {
            for (const auto& d : displays)
                if ((d.totalArea.withZeroOrigin().toDouble() * d.scale + d.topLeftPhysical.toDouble()).contains (pixel.toDouble()))
                    return &d;

            return mainOf (displays);
        }
    }

    juce::Rectangle<int> toScreenPixels (juce::Rectangle<int> area, const Displays& displays)
    {
        const auto* display = displayUnder (area, displays);

        if (display == nullptr)
            return area;

        const auto scale = (float) display->scale;
        // At a scale of 2, with the display's origin at 1000 in points and 2000 in pixels, x =
        // 1010 becomes 10 * 2 + 2000 = 2020.
        const auto fromDisplay = (area - display->totalArea.getPosition()).toFloat() * scale;
        return fromDisplay.toNearestInt() + display->topLeftPhysical;
    }

    juce::Point<int> fromScreenPixels (juce::Point<int> pixel, const Displays& displays)
    {
        const auto* display = displayHolding (pixel, displays);

        if (display == nullptr)
            return pixel;

        const auto inDisplay = (pixel - display->topLeftPhysical).toDouble() / display->scale;
        // Rounding down keeps both pixels of a point together: 2020 and 2021 give 1010. A cast
        // would pull -0.5 up to 0 for a pixel left of the display.
        return juce::Point<int> ((int) std::floor (inDisplay.x), (int) std::floor (inDisplay.y)) + display->totalArea.getPosition();
    }

    juce::Rectangle<int> toScreenPixels (juce::Rectangle<int> area)
    {
        return toScreenPixels (area, juce::Desktop::getInstance().getDisplays().displays);
    }

    juce::Point<int> fromScreenPixels (juce::Point<int> pixel)
    {
        return fromScreenPixels (pixel, juce::Desktop::getInstance().getDisplays().displays);
    }
}
