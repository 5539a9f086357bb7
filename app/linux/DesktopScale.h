#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The scale the desktop asks of its programs, for the program's window where
// the framework finds none of its own. The framework reads only the
// integral "Gdk/WindowScalingFactor" of XSettings, GNOME's and Ubuntu's
// settings, or the monitors' dots per inch (and those only when a window
// manager publishes its work area); most desktops say it instead in the X
// server's resources (Xft.dpi, often fractional: 144 is 1.5) or in GTK's
// environment (GDK_SCALE, GDK_DPI_SCALE). The plug-ins take the host's scale
// and never use this.
struct DesktopScale final
{
    // A desktop at 1 draws a point on a pixel; past 4 no display of today
    // has the pixels for the face.
    static constexpr double smallest = 1.0;
    static constexpr double largest = 4.0;

    // What Xft.dpi is at a scale of 1.
    static constexpr double unscaledDpi = 96.0;

    // What a desktop says, as text; empty when it says nothing.
    struct Settings
    {
        juce::String gdkScale; // GTK's whole window scale
        juce::String gdkDpiScale; // GTK's scale of text, fractional
        juce::String xResources; // the X server's resource string, "Xft.dpi:\t144" among others
    };

    // GDK_SCALE (a whole number) times GDK_DPI_SCALE when either is a
    // number, else Xft.dpi / 96, else 1; a value that is not a positive
    // number counts as unset, and the result is held within smallest..largest.
    static double fromSettings (const Settings& settings);

    // The value of Xft.dpi in a resource string, as text; empty without one.
    static juce::String xftDpiIn (const juce::String& xResources);

    // This process's environment and the resources of the X server on DISPLAY.
    static Settings read();

    // The framework's global scale that shows the desktop's scale on these
    // displays: the desktop's, when the framework found no scale of its own
    // on any of them (each display's scale is the global one times the
    // framework's own); else the current global one, unchanged, so that the
    // two never multiply.
    static float globalScaleFor (double desktopScale, const juce::Array<juce::Displays::Display>& displays, float currentGlobalScale);

    // Sets the framework's global scale from the desktop's, as above, before
    // any window opens. Message thread.
    static void apply();
};
