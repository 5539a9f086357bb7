/*
 * Carries the standalone program from launch to exit. Startup checks for a display, then claims
 * the single instance, and only after that builds the window around the stored settings; if either
 * early step fails, it calls quit() with no window made. So shutdown(), later launches and quit
 * requests all have to accept a null mainWindow.
 */
#pragma once

#include "app/MainWindow.h"
#include "app/SettingsStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
    #include "app/linux/InstanceChannel.h"
    #include "app/linux/QuitSignals.h"
#elif JUCE_WINDOWS
    #include "app/windows/WineRepaints.h"
#endif

#include <memory>

#if JUCE_LINUX || JUCE_BSD
class AtspiBridge;
#endif

// The application object: opens the settings, creates the main window (which
// creates the audio side), answers later launches and quit requests, and
// shuts everything down in order.
class QuorvaneStandaloneApp final : public juce::JUCEApplication
{
public:
    static constexpr auto applicationName = "Quorvane";
    // While cancelAllModalComponents() still finds something to cancel, systemRequestedQuit()
    // calls itself again after this delay instead of quitting.
    static constexpr int modalRetryDelayMs = 100;
    static constexpr int failureStatus = 1;

    QuorvaneStandaloneApp();
    // Defined in the .cpp, where AtspiBridge is a complete type, as its unique_ptr needs for
    // deletion.
    ~QuorvaneStandaloneApp() override;

    //==============================================================================
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    void suspended() override;
    void resumed() override;
    void unhandledException (const std::exception* exception, const juce::String& sourceFile, int lineNumber) override;
    void memoryWarningReceived() override;
    bool backButtonPressed() override;

    //==============================================================================
    static juce::PropertiesFile::Options getStorageOptions();

private:
    //==============================================================================
    bool startPlatformLayers (const juce::String& commandLine);
#if JUCE_LINUX || JUCE_BSD
    // False only when another instance holds the lock; if no folder can hold it, this warns and
    // returns true, leaving instanceChannel null.
    bool claimSingleInstance (const juce::String& commandLine);
#endif
    void reportSettingsProblems();

    // Declared before mainWindow so that it outlives it: the window's PluginHolder is built on the
    // settings returned from here.
    SettingsStore appSettings { getStorageOptions() };
    std::unique_ptr<MainWindow> mainWindow;
#if JUCE_LINUX || JUCE_BSD
    std::unique_ptr<InstanceChannel> instanceChannel;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<AtspiBridge> accessibilityBridge;
#elif JUCE_WINDOWS
    std::unique_ptr<WineRepaints> wineRepaints;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneStandaloneApp)
};
