/*
 * Works out the desktop's scale from GTK's environment variables and the X server's resources, and
 * makes it JUCE's global scale. apply gathers the texts with read, turns them into a number in
 * fromSettings and lets globalScaleFor decide whether it may replace the current scale. Only read
 * and apply touch the system; the other methods depend on their arguments alone.
 */
#include "app/linux/DesktopScale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

// Xlib after the framework's headers: its macros (None, Bool, Status)
// would otherwise clash with names inside them.
#include <X11/Xlib.h>

namespace
{
    constexpr auto xftDpiName = "Xft.dpi";
    constexpr auto digits = "0123456789";

    // A positive number, fractional or whole as allowed; nothing otherwise.
    std::optional<double> positiveNumber (const juce::String& text, bool wholeOnly)
    {
        const auto trimmed = text.trim();
        const auto allowed = juce::String (digits) + (wholeOnly ? "" : ".");

        // getDoubleValue would accept a number with rubbish after it, so the text is checked
        // first: "1.2.3", "-2" and "1e3" are refused, and "1.5" too when only whole numbers count.
        if (trimmed.isEmpty() || ! trimmed.containsOnly (allowed) || trimmed.containsOnly (".")
            || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.'))
            return std::nullopt;

        const auto value = trimmed.getDoubleValue();

        // Catches "0", which passes the check of characters.
        if (! std::isfinite (value) || value <= 0.0)
            return std::nullopt;

        return value;
    }

    juce::String xResourcesOfTheDisplay()
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return {};

        // Copied before the display is closed, because Xlib frees its string with it.
        const juce::String resources (juce::CharPointer_UTF8 (XResourceManagerString (display)));
        XCloseDisplay (display);
        return resources;
    }
}

juce::String DesktopScale::xftDpiIn (const juce::String& xResources)
{
    for (const auto& line : juce::StringArray::fromLines (xResources))
    {
        const auto entry = line.trimStart();

        // Only blanks may stand between name and colon, so a longer name that begins alike does
        // not match. The first match wins.
        if (entry.startsWith (xftDpiName) && entry.substring ((int) std::strlen (xftDpiName)).trimStart().startsWithChar (':'))
            return entry.fromFirstOccurrenceOf (":", false, false).trim();
    }

    return {};
}

double DesktopScale::fromSettings (const Settings& settings)
{
    const auto windowScale = positiveNumber (settings.gdkScale, true);
    const auto textScale = positiveNumber (settings.gdkDpiScale, false);
    std::optional<double> scale;

    // One valid variable is enough to ignore Xft.dpi: 2 and 0.75 give 1.5, and 2 alone gives 2.
    if (windowScale.has_value() || textScale.has_value())
        scale = windowScale.value_or (1.0) * textScale.value_or (1.0);
    else if (const auto dpi = positiveNumber (xftDpiIn (settings.xResources), false))
        scale = *dpi / unscaledDpi;

    // 72 dpi gives 0.75, raised to 1; a GDK_SCALE of 5 is lowered to 4.
    return juce::jlimit (smallest, largest, scale.value_or (smallest));
}

DesktopScale::Settings DesktopScale::read()
{
    return { juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}),
             juce::SystemStats::getEnvironmentVariable ("GDK_DPI_SCALE", {}),
             xResourcesOfTheDisplay() };
}

float DesktopScale::globalScaleFor (double desktopScale, const juce::Array<juce::Displays::Display>& displays, float currentGlobalScale)
{
    // Dividing out the global scale leaves the framework's own: 3 under a global scale of 2 is
    // 1.5, so the framework has scaled. It also lets apply run again with the same outcome.
    const auto frameworkScaled = std::any_of (displays.begin(), displays.end(), [currentGlobalScale] (const juce::Displays::Display& d) {
        return ! juce::approximatelyEqual (d.scale / (double) currentGlobalScale, 1.0);
    });

    // Without displays nothing shows whether the framework scaled, so the current scale stays.
    return displays.isEmpty() || frameworkScaled ? currentGlobalScale : (float) desktopScale;
}

void DesktopScale::apply()
{
    auto& desktop = juce::Desktop::getInstance();
    const auto current = desktop.getGlobalScaleFactor();
    const auto wanted = globalScaleFor (fromSettings (read()), desktop.getDisplays().displays, current);

    if (! juce::approximatelyEqual (wanted, current))
        desktop.setGlobalScaleFactor (wanted);
}
