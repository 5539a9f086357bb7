#pragma once

#include "app/PluginHolder.h"
#include "ui/QuorvaneLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MainContentComponent;
class VelkaroAudioProcessor;

// The program's one window: the editor below the input-mute notice, an
// "Options" menu in the title bar, the audio settings dialog, and the
// position kept in the settings.
class MainWindow final : public juce::DocumentWindow
{
public:
    static constexpr auto windowXKey = "windowX";
    static constexpr auto windowYKey = "windowY";

    // The editor's size in the window, as "WIDTHxHEIGHT"; without it, the
    // face's own 440 by 350.
    static constexpr auto faceSizeKey = "faceSize";
    static constexpr auto audioSettingsTitle = "Audio/MIDI Settings";

    // The audio device is opened at this vertical blank after the window has
    // its peer: the first frame is painted at the first one, and sent to the
    // screen when JUCE looks for its completion at the second.
    static constexpr int vBlanksBeforeOpeningTheDevice = 3;

    enum MenuItem
    {
        audioSettingsItem = 1,
        resetToDefaultItem = 4,
        fullScreenItem = 5
    };

    static constexpr auto fullScreenText = "Full Screen";

    MainWindow (const juce::String& title, juce::Colour backgroundColour, std::unique_ptr<PluginHolder> holder);
    ~MainWindow() override;

    //==============================================================================
    void closeButtonPressed() override;
    void resized() override;

    // F11 switches full screen on and off; Escape leaves it.
    bool keyPressed (const juce::KeyPress& key) override;

    // The keyboard goes on to the tuner's face when the window gets it, so
    // that the first Tab reaches its first control.
    void focusGained (FocusChangeType cause) override;

    //==============================================================================
    // Puts the window's position and the face's size into the settings (the
    // application writes the file). Full screen, they are those the window
    // had before it.
    void storePosition();

    // The whole screen, with no title bar, or the window as it was.
    void setFullScreenFace (bool shouldBeFullScreen);
    bool isFullScreenFace() const;

    PluginHolder& getPluginHolder() noexcept { return *pluginHolder; }
    MainContentComponent* getMainContent() const noexcept { return content.get(); }

    // Opens the stored device set-up if that has not happened yet, and shows
    // the device selector with the input-mute switch in a dialog of its own.
    void showAudioSettingsDialog();

    // The Options menu: the audio settings, a reset, and the tuning's three
    // submenus (TuningMenu), which act on the tuner through the owner's life.
    static juce::PopupMenu createOptionsMenu (VelkaroAudioProcessor& tuner, juce::Component& owner, std::function<void()> chooseScalaFile, bool fullScreen = false);
    void handleMenuResult (int result);
    void resetToDefaultState();

private:
    //==============================================================================
    // Adds the window's frame and the notification bar around the editor's own constraints.
    class DecoratorConstrainer final : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit DecoratorConstrainer (MainWindow& window);

        void checkBounds (juce::Rectangle<int>& bounds,
                          const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits,
                          bool isStretchingTop,
                          bool isStretchingLeft,
                          bool isStretchingBottom,
                          bool isStretchingRight) override;

    private:
        MainWindow& owner;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecoratorConstrainer)
    };

    void showOptionsMenu();
    void setNewContent();
    void clearContent();
    void placeWindow();
    void applyFaceSize (juce::Point<int> size);
    static juce::Point<int> storedFaceSize (const juce::PropertySet& settings);
    void countFirstFrames();

    // The resizing corner's look, the face's.
    QuorvaneLookAndFeel cornerLookAndFeel;
    std::unique_ptr<PluginHolder> pluginHolder;
    std::unique_ptr<MainContentComponent> content;
    juce::TextButton optionsButton { "Options" };
    DecoratorConstrainer decoratorConstrainer { *this };
    std::unique_ptr<juce::VBlankAttachment> firstFrames;

    // The window's place and the face's size before full screen.
    juce::Point<int> windowedPosition;
    juce::Point<int> windowedFaceSize;
    int vBlanksSeen { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
