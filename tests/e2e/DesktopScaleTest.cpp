#include "AccessibilityBench.h"
#include "FaceShots.h"
#include "Harness.h"

#include "analysis/VelkaroAudioProcessor.h"
#include "support/Pixels.h"
#include "ui/VelkaroAudioProcessorEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace e2e;

// The program on a desktop that asks for a scale the framework does not read
// itself: its window as many times as large on the X screen, the face drawn
// at the screen's pixels, and the mouse and a screen reader's client finding
// the controls where they show.
namespace
{
    constexpr auto appName = "Quorvane";
    constexpr auto unitButton = "Read-out in cents";
    constexpr auto unitButtonPressed = "Read-out in hertz";

    // A screen with room for the window at 2.
    constexpr int screenWidth = 1920, screenHeight = 1080;

    // The window in points, as at a scale of 1: the framework's 1-pixel
    // border and 26-pixel title bar, and the input-mute notice of a first
    // start, around the 440 × 350 editor.
    constexpr int windowWidth = 442, windowHeight = 408;
    const juce::Point<int> editorInWindow { 1, 27 + 30 };
    constexpr int resizerSize = 18;

    struct ScaledDesktop
    {
        const char* name;
        double scale;
        const char* xftDpi; // for xrdb; null: none
        std::map<std::string, std::string> environment;
    };

    std::ostream& operator<< (std::ostream& out, const ScaledDesktop& d)
    {
        return out << d.name;
    }

    int pixels (double points, double scale)
    {
        return juce::roundToInt (points * scale);
    }

    // The editor of a first start as it draws itself at this scale: what
    // the window must show of it, pixel for pixel. Where the scale puts
    // its edges inside pixels (1.5), the controls, drawn anew at their own
    // place, blend differently there: only the face around them is
    // compared then.
    struct ExpectedEditor
    {
        juce::Image pixels;
        juce::RectangleList<int> compared;
    };

    ExpectedEditor editorAt (double scale)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        VelkaroAudioProcessor processor;
        VelkaroAudioProcessorEditor editor (processor, processor);
        ExpectedEditor expected { editor.createComponentSnapshot (editor.getLocalBounds(), true, (float) scale), {} };
        expected.compared.add (expected.pixels.getBounds());

        if (scale != std::floor (scale))
            for (auto* child : editor.getChildren())
                if (child->isVisible())
                    expected.compared.subtract ((child->getBounds().toDouble() * scale).getSmallestIntegerContainer().expanded (1));

        // The window's resizing corner lies over the editor's.
        const juce::Rectangle<int> corner { windowWidth - resizerSize - editorInWindow.x, windowHeight - resizerSize - editorInWindow.y, resizerSize, resizerSize };
        expected.compared.subtract ((corner.toDouble() * scale).getSmallestIntegerContainer());

        return expected;
    }

    int pixelsUnlike (const juce::Image& shot, juce::Point<int> origin, const ExpectedEditor& expected)
    {
        auto count = 0;

        for (const auto& area : expected.compared)
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    count += shot.getPixelAt (origin.x + x, origin.y + y).getARGB() != expected.pixels.getPixelAt (x, y).getARGB() ? 1 : 0;

        return count;
    }
}

class AppOnAScaledDesktop : public ::testing::TestWithParam<ScaledDesktop>
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile ("home");
        home.createDirectory();
    }

    void TearDown() override
    {
        home.deleteRecursively();
    }

    juce::File home;
};

TEST_P (AppOnAScaledDesktop, ShowsItsWindowAtTheScreensPixelsSharpAndWhereItsControlsAre)
{
    const auto& desktop = GetParam();
    const auto scale = desktop.scale;
    TestBench bench (TestBench::Audio::none, { screenWidth, screenHeight });
    AccessibilityBench session { bench };

    // As the desktop's settings daemon does at login.
    if (desktop.xftDpi != nullptr)
    {
        const auto resources = home.getChildFile ("resources");
        resources.replaceWithText (juce::String ("Xft.dpi:\t") + desktop.xftDpi + "\n");
        ASSERT_EQ (runCommandWithStatus ({ "xrdb", "-display", bench.display(), "-merge", resources.getFullPathName().toStdString() }).exitCode, 0);
    }

    auto environment = session.environment();
    environment.insert (desktop.environment.begin(), desktop.environment.end());
    App app (bench, home, QUORVANE_APP_PATH, environment);
    ASSERT_TRUE (app.waitForWindow());
    ASSERT_TRUE (app.waitUntilPainted (app.windowId()));

    // As large as the scale makes its points, in the middle of the screen.
    const auto geometry = app.geometry();
    EXPECT_EQ (geometry.width, pixels (windowWidth, scale));
    EXPECT_EQ (geometry.height, pixels (windowHeight, scale));
    EXPECT_NEAR (geometry.x, (screenWidth - geometry.width) / 2, scale);
    EXPECT_NEAR (geometry.y, (screenHeight - geometry.height) / 2, scale);

    // The face as the editor draws itself at the scale, not a picture of
    // it at 1 enlarged: at the first paint, or at a repaint soon after.
    const auto expected = editorAt (scale);
    const juce::Point<int> origin { pixels (editorInWindow.x, scale), pixels (editorInWindow.y, scale) };
    const auto shotFile = screenshotFolder().getChildFile (juce::String ("desktop-scale-") + desktop.name + ".png");
    auto differing = -1;

    waitUntil ([&] {
        differing = pixelsUnlike (photograph (app.windowId(), shotFile), origin, expected);
        return differing == 0;
    });

    EXPECT_EQ (differing, 0) << "pixels of the face unlike the editor's own drawing at " << scale << ", in " << shotFile.getFullPathName();
    keepForPeople (expected.pixels, (juce::String ("desktop-scale-") + desktop.name + "-expected.png").toRawUTF8());

    // A screen reader's client is told where the window and the controls
    // are in the screen's pixels, and a click there presses the control.
    auto tree = session.treeWhen (appName, [] (const juce::var& t) { return t["children"][0]["extents"].isArray(); });
    const auto frame = screenAreaOf (tree["children"][0]);
    EXPECT_EQ (frame.toString(), juce::Rectangle<int> (geometry.x, geometry.y, geometry.width, geometry.height).toString());

    ASSERT_TRUE (session.click (app, appName, unitButton));
    EXPECT_TRUE (session.waitForShowing (appName, unitButtonPressed).isObject()) << "the click at the control's extents pressed it";

    // Its close button, as large as the rest, ends it; the position kept is in points.
    app.clickCloseButton (scale);
    EXPECT_EQ (app.waitForExit(), std::optional<int> (0));
    const auto settings = readSettings (home);
    ASSERT_TRUE (settings.count ("windowX") == 1 && settings.count ("windowY") == 1);
    EXPECT_NEAR (std::stoi (settings.at ("windowX")), geometry.x / scale, 1.0);
    EXPECT_NEAR (std::stoi (settings.at ("windowY")), geometry.y / scale, 1.0);
}

INSTANTIATE_TEST_SUITE_P (
    Desktops,
    AppOnAScaledDesktop,
    ::testing::Values (ScaledDesktop { "1.5", 1.5, "144", {} },
                       ScaledDesktop { "2", 2.0, nullptr, { { "GDK_SCALE", "2" } } }),
    [] (const ::testing::TestParamInfo<ScaledDesktop>& desktopInfo) { return juce::String (desktopInfo.param.name).replace (".", "_").toStdString(); });
