#pragma once

#include "analysis/TunerModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The tuning's choices as menus: the instrument's key, the temperament (with
// a Scala file to load) and the tonic, each with a tick where the tuner
// stands. The plug-in's face and the program's Options menu show the same.
// Each choice is the host's parameter's, one change of its own. Message thread.
namespace TuningMenu
{
    // Item IDs from here on, clear of those of the menus they join.
    constexpr int firstItemId = 1000;

    // Adds the three as submenus "Instrument", "Temperament" and "Tonic".
    // Loading a file goes through chooseScalaFile. A choice made after the
    // owner (the window that shows the menu) has gone does nothing.
    void addTo (juce::PopupMenu& menu, TunerModel& tuner, juce::Component& owner, std::function<void()> chooseScalaFile);
}

// Asks for a Scala file and loads it into the tuner as the temperament
// chosen. A file the tuner refuses changes nothing, and its message is shown
// (or handed to onRefused, when set). Message thread.
class ScalaFileLoader final
{
public:
    explicit ScalaFileLoader (TunerModel& tuner);
    ~ScalaFileLoader();

    // The chooser opens and returns at once; the file is loaded when chosen.
    void choose();

    // Loads the file and chooses its temperament; the message of a refused
    // file, empty when it was taken.
    juce::String load (const juce::File& file);

    std::function<void (const juce::String& message)> onRefused;

    static constexpr auto refusedTitle = "This scale file cannot be used";

    // When the tuner already keeps as many files' temperaments as it can.
    static constexpr auto noRoomMessage = "the tuner keeps no more scale files until it is started again";

private:
    juce::String refuse (const juce::File& file, const juce::String& message);

    TunerModel& tuner;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::File lastFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalaFileLoader)
};
