#include "app/QuorvaneStandaloneApp.h"

#include <cstdio>

namespace
{
    constexpr auto settingsSuffix = ".settings";
    constexpr auto instanceFolderName = "instance";
    constexpr juce::uint32 fallbackWindowColour = 0xff000000;
}

//==============================================================================
QuorvaneStandaloneApp::QuorvaneStandaloneApp()
{
    appSettings.setStorageParameters (getStorageOptions());
}

QuorvaneStandaloneApp::~QuorvaneStandaloneApp()
{
    mainWindow = nullptr;
}

juce::PropertiesFile::Options QuorvaneStandaloneApp::getStorageOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = settingsSuffix;
    return options;
}

const juce::String QuorvaneStandaloneApp::getApplicationName() { return applicationName; }
const juce::String QuorvaneStandaloneApp::getApplicationVersion() { return JucePlugin_VersionString; }

bool QuorvaneStandaloneApp::moreThanOneInstanceAllowed()
{
#if JUCE_LINUX || JUCE_BSD
    // The framework's lock here is one file for the whole machine and its
    // message to the running instance never arrives; InstanceChannel keeps
    // one instance per user instead.
    return true;
#else
    return false;
#endif
}

//==============================================================================
void QuorvaneStandaloneApp::initialise (const juce::String& commandLine)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::fputs ("Quorvane: cannot open a display; is an X server running and DISPLAY set?\n", stderr);
        setApplicationReturnValue (1);
        quit();
        return;
    }

    if (! startPlatformLayers (commandLine))
    {
        quit();
        return;
    }

    auto* userSettings = appSettings.getUserSettings();

    auto holder = std::make_unique<PluginHolder> (*userSettings);

    const auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto colour = lookAndFeel.isColourSpecified (juce::ResizableWindow::backgroundColourId)
                            ? lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId)
                            : juce::Colour (fallbackWindowColour);

    mainWindow = std::make_unique<MainWindow> (getApplicationName(), colour, std::move (holder));
    mainWindow->setVisible (true);
}

// Returns false when another instance of this user already runs: it has been
// told about this launch, and this process ends without a window.
bool QuorvaneStandaloneApp::startPlatformLayers (const juce::String& commandLine)
{
#if JUCE_LINUX || JUCE_BSD
    const auto settingsFolder = getStorageOptions().getDefaultFile().getParentDirectory();
    instanceChannel = std::make_unique<InstanceChannel> (settingsFolder.getChildFile (instanceFolderName));

    if (! instanceChannel->claim())
    {
        instanceChannel->sendToRunningInstance (getApplicationName() + "/" + commandLine);
        instanceChannel = nullptr;
        return false;
    }

    instanceChannel->onMessage = [this] (const juce::String& message) {
        const auto prefix = getApplicationName() + "/";

        if (message.startsWith (prefix))
            anotherInstanceStarted (message.substring (prefix.length()));
    };

    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
#else
    juce::ignoreUnused (commandLine);
#endif

    return true;
}

void QuorvaneStandaloneApp::shutdown()
{
    mainWindow = nullptr;
    appSettings.saveIfNeeded();

    quitSignals = nullptr;
    instanceChannel = nullptr;
}

//==============================================================================
void QuorvaneStandaloneApp::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow == nullptr)
        return;

    mainWindow->setVisible (true);
    mainWindow->toFront (true);
    mainWindow->grabKeyboardFocus();
}

void QuorvaneStandaloneApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder().savePluginState();

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (modalRetryDelayMs,
                                     [] {
                                         if (auto* app = juce::JUCEApplicationBase::getInstance())
                                             app->systemRequestedQuit();
                                     });
        return;
    }

    quit();
}

void QuorvaneStandaloneApp::suspended() {}
void QuorvaneStandaloneApp::resumed() {}
void QuorvaneStandaloneApp::unhandledException (const std::exception*, const juce::String&, int) {}
void QuorvaneStandaloneApp::memoryWarningReceived() {}
bool QuorvaneStandaloneApp::backButtonPressed() { return false; }

//==============================================================================
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new QuorvaneStandaloneApp();
}
