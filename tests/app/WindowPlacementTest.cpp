/*
 * Checks that a saved window position becomes one that fits a display, using hand-made display
 * lists so the result doesn't depend on the machine's screens. The table runs saved points through
 * choosePosition against two fixed screens and compares exact corners. Two single tests then cover
 * a screen smaller than the window and an empty display list.
 */
#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    juce::Displays::Display makeDisplay (juce::Rectangle<int> total, juce::Rectangle<int> user, bool isMain)
    {
        juce::Displays::Display display;
        display.totalArea = total;
        display.userArea = user;
        display.isMain = isMain;
        return display;
    }

    constexpr int none = WindowPlacement::noSavedPosition;
    const juce::Point<int> windowSize { 442, 408 };
}

struct PlacementCase
{
    const char* name;
    juce::Point<int> saved;
    juce::Point<int> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
// instead of its raw bytes.
static void PrintTo (const PlacementCase& row, std::ostream* os)
{
    *os << row.name;
}

class WindowPlacementTable : public ::testing::TestWithParam<PlacementCase>
{
};

// Two screens side by side: a 1920 × 1080 primary with a 40-pixel task bar at
// the bottom, and a smaller 1280 × 720 screen to its right.
TEST_P (WindowPlacementTable, ClampsIntoTheUserAreaOfTheChosenDisplay)
{
    // The order counts: points far from both screens are expected on the last one added. There the
    // largest corner is 3200 - 442 = 2758 across and 720 - 408 = 312 down.
    juce::Array<juce::Displays::Display> displays;
    displays.add (makeDisplay ({ 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, true));
    displays.add (makeDisplay ({ 1920, 0, 1280, 720 }, { 1920, 0, 1280, 720 }, false));

    const auto& row = GetParam();
    EXPECT_EQ (WindowPlacement::choosePosition (row.saved, windowSize, displays), row.expected);
}

// Adding the window size to the largest int would overflow a plain int, hence the extreme rows.
// Centring uses the user area, so y is 520 - 204 = 316. Row names become test names and must be
// unique, with only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Table,
    WindowPlacementTable,
    ::testing::Values (
        PlacementCase { "saved_inside_primary", { 100, 200 }, { 100, 200 } },
        PlacementCase { "saved_inside_second", { 2000, 50 }, { 2000, 50 } },
        PlacementCase { "partly_below_task_bar", { 300, 900 }, { 300, 1040 - 408 } },
        PlacementCase { "partly_off_right_of_second", { 3000, 600 }, { 3200 - 442, 720 - 408 } },
        PlacementCase { "wholly_off_screen_goes_to_last_display", { 5000, 5000 }, { 3200 - 442, 720 - 408 } },
        PlacementCase { "negative_position", { -300, -50 }, { 0, 0 } },
        PlacementCase { "largest_int_position", { std::numeric_limits<int>::max(), std::numeric_limits<int>::max() }, { 3200 - 442, 720 - 408 } },
        PlacementCase { "smallest_int_position", { std::numeric_limits<int>::min(), std::numeric_limits<int>::min() }, { 1920, 0 } },
        PlacementCase { "nothing_saved_centres_on_primary", { none, none }, { 960 - 221, 520 - 204 } },
        PlacementCase { "only_x_saved_centres", { 100, none }, { 960 - 221, 520 - 204 } }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (WindowPlacement, WindowLargerThanTheScreenKeepsItsCornerInside)
{
    // The room left is negative, 400 - 442 = -42 and 300 - 408 = -108, so the top left limit has
    // to win over the right and bottom ones.
    juce::Array<juce::Displays::Display> displays;
    displays.add (makeDisplay ({ 0, 0, 400, 300 }, { 0, 0, 400, 300 }, true));

    EXPECT_EQ (WindowPlacement::choosePosition ({ 50, 60 }, windowSize, displays), juce::Point<int> (0, 0));
}

TEST (WindowPlacement, NoDisplayPlacesAtTheOrigin)
{
    EXPECT_EQ (WindowPlacement::choosePosition ({ 100, 100 }, windowSize, {}), juce::Point<int> (0, 0));
}
