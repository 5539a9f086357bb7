#include "app/linux/DesktopScale.h"

#include <gtest/gtest.h>

// What the program takes of the desktop's scale settings, and when the
// framework's own scale leaves it alone.
namespace
{
    struct SettingsCase
    {
        const char* gdkScale;
        const char* gdkDpiScale;
        const char* xResources;
        double scale;
    };

    std::ostream& operator<< (std::ostream& out, const SettingsCase& c)
    {
        return out << "GDK_SCALE '" << c.gdkScale << "', GDK_DPI_SCALE '" << c.gdkDpiScale << "', resources '" << juce::String (c.xResources).replace ("\n", "\\n").replace ("\t", "\\t") << "'";
    }

    // xrdb's own form: one "name:\tvalue" line for each resource.
    constexpr auto dpi144 = "Xcursor.size:\t24\nXft.dpi:\t144\nXft.antialias:\t1\n";
    constexpr auto dpi192 = "Xft.dpi:\t192\n";

    class DesktopScaleSettings : public ::testing::TestWithParam<SettingsCase>
    {
    };

    juce::Displays::Display displayAt (double scale)
    {
        juce::Displays::Display d;
        d.totalArea = { 0, 0, 1920, 1080 };
        d.isMain = true;
        d.scale = scale;
        return d;
    }
}

TEST_P (DesktopScaleSettings, GiveTheScaleADesktopAsksFor)
{
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ (DesktopScale::fromSettings ({ c.gdkScale, c.gdkDpiScale, c.xResources }), c.scale);
}

INSTANTIATE_TEST_SUITE_P (
    Table,
    DesktopScaleSettings,
    ::testing::Values (
        // Nothing said: the framework's points are pixels.
        SettingsCase { "", "", "", 1.0 },
        // The X server's resources, fractional or whole, spaced as people write them.
        SettingsCase { "", "", dpi144, 1.5 },
        SettingsCase { "", "", dpi192, 2.0 },
        SettingsCase { "", "", "Xft.dpi: 120", 1.25 },
        SettingsCase { "", "", "  Xft.dpi :\t96.0\n", 1.0 },
        // GTK's environment before the resources, and its two factors together.
        SettingsCase { "2", "", dpi144, 2.0 },
        SettingsCase { "2", "1.25", "", 2.5 },
        SettingsCase { "", "1.5", dpi192, 1.5 },
        SettingsCase { " 3 ", "", "", 3.0 },
        // What is not a positive number counts as unsaid, and the next setting holds.
        SettingsCase { "1.5", "", dpi192, 2.0 },
        SettingsCase { "two", "", dpi144, 1.5 },
        SettingsCase { "0", "", dpi144, 1.5 },
        SettingsCase { "-2", "", "", 1.0 },
        SettingsCase { "", "1.2.3", dpi144, 1.5 },
        SettingsCase { "", ".", "", 1.0 },
        SettingsCase { "", "", "Xft.dpi:\tlarge\n", 1.0 },
        SettingsCase { "", "", "Xft.dpi:\t0\n", 1.0 },
        SettingsCase { "", "", "Xft.dpiScale:\t2\nXft.dpi:\t144\n", 1.5 },
        SettingsCase { "", "", "Xft.dpi2:\t192\n", 1.0 },
        SettingsCase { "", "", "Xft.dpi:\n", 1.0 },
        // Below 1 and far above anything a display shows, held to the range.
        SettingsCase { "", "", "Xft.dpi:\t72\n", DesktopScale::smallest },
        SettingsCase { "", "0.5", "", DesktopScale::smallest },
        SettingsCase { "", "", "Xft.dpi:\t9600\n", DesktopScale::largest },
        SettingsCase { "64", "", "", DesktopScale::largest },
        SettingsCase { "99999999999999999999", "", "", DesktopScale::largest }));

// Ours only where the framework found no scale: each display's scale is the
// global one times the framework's own, so applying both would multiply.
TEST (DesktopScale, IsTheGlobalScaleOnlyWhereTheFrameworkFoundNone)
{
    EXPECT_FLOAT_EQ (DesktopScale::globalScaleFor (1.5, { displayAt (1.0) }, 1.0f), 1.5f);
    EXPECT_FLOAT_EQ (DesktopScale::globalScaleFor (2.0, { displayAt (1.0), displayAt (1.0) }, 1.0f), 2.0f);

    // The framework's 2 on a display (from XSettings, say) stands.
    EXPECT_FLOAT_EQ (DesktopScale::globalScaleFor (1.5, { displayAt (2.0) }, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (DesktopScale::globalScaleFor (1.5, { displayAt (1.0), displayAt (2.0) }, 1.0f), 1.0f);

    // Already applied: the displays carry the global scale alone.
    EXPECT_FLOAT_EQ (DesktopScale::globalScaleFor (1.5, { displayAt (1.5) }, 1.5f), 1.5f);

    // No display: nothing to scale.
    EXPECT_FLOAT_EQ (DesktopScale::globalScaleFor (2.0, {}, 1.0f), 1.0f);
}
