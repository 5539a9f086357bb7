#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class VelkaroAudioProcessor;

// The tuning's choices as menus: the instrument's key, the temperament (with
// a Scala file to load) and the tonic, each with a tick where the processor
// stands. The plug-in's face and the program's Options menu show the same.
// Each choice is the host's parameter's, one change of its own. Message thread.
namespace TuningMenu
{
    // Item IDs from here on, clear of those of the menus they join.
    constexpr int firstItemId = 1000;

    // Adds the three as submenus "Instrument", "Temperament" and "Tonic".
    // Loading a file goes through chooseScalaFile. A choice made after the
    // owner (the window that shows the menu) has gone does nothing.
    void addTo (juce::PopupMenu& menu, VelkaroAudioProcessor& processor, juce::Component& owner, std::function<void()> chooseScalaFile);
}

// Asks for a Scala file and loads it into the processor as the temperament
// chosen. A file the tuner refuses changes nothing, and its message is shown
// (or handed to onRefused, when set). Message thread.
class ScalaFileLoader final
{
public:
    explicit ScalaFileLoader (VelkaroAudioProcessor& processor);
    ~ScalaFileLoader();

    // The chooser opens and returns at once; the file is loaded when chosen.
    void choose();

    // Loads the file and chooses its temperament; the message of a refused
    // file, empty when it was taken.
    juce::String load (const juce::File& file);

    std::function<void (const juce::String& message)> onRefused;

    static constexpr auto refusedTitle = "This scale file cannot be used";

private:
    VelkaroAudioProcessor& processor;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::File lastFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalaFileLoader)
};
