#include "app/QuorvaneStandaloneApp.h"

#include "app/CommandLine.h"

#if JUCE_LINUX || JUCE_BSD
    #include "app/linux/AtspiBridge.h"
    #include "app/linux/DesktopScale.h"
    #include "app/linux/Idling.h"
#endif

#include <cstdio>

namespace
{
    constexpr auto settingsSuffix = ".settings";
#if JUCE_LINUX || JUCE_BSD
    constexpr auto instanceFolderName = "instance";
    constexpr auto temporaryFolderPath = "/tmp";
#endif
    constexpr juce::uint32 fallbackWindowColour = 0xff000000;
}

//==============================================================================
QuorvaneStandaloneApp::QuorvaneStandaloneApp() = default;

QuorvaneStandaloneApp::~QuorvaneStandaloneApp()
{
#if JUCE_LINUX || JUCE_BSD
    accessibilityBridge = nullptr;
#endif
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

#if JUCE_LINUX || JUCE_BSD
    // Before the window opens: its size and place are worked out in the
    // points of the desktop's scale.
    DesktopScale::apply();

    if (! idleOnTheMessageLoop())
        std::fputs ("Quorvane: the framework's timers run on their own thread\n", stderr);
#endif

    if (! startPlatformLayers (commandLine))
    {
        quit();
        return;
    }

    auto holder = std::make_unique<PluginHolder> (appSettings.getUserSettings());

    const auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto colour = lookAndFeel.isColourSpecified (juce::ResizableWindow::backgroundColourId)
                            ? lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId)
                            : juce::Colour (fallbackWindowColour);

    mainWindow = std::make_unique<MainWindow> (getApplicationName(), colour, std::move (holder));
    mainWindow->setVisible (true);

#if JUCE_LINUX || JUCE_BSD
    accessibilityBridge = std::make_unique<AtspiBridge>();
#endif

    reportSettingsProblems();
}

// A damaged settings file, or settings that cannot be saved: one line each on
// stderr, and a notice over the window for whoever started the tuner from a menu.
void QuorvaneStandaloneApp::reportSettingsProblems()
{
    const auto problems = appSettings.getProblems();

    if (problems.isEmpty())
        return;

    for (const auto& problem : problems)
        std::fprintf (stderr, "Quorvane: %s\n", problem.toRawUTF8());

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                            TRANS ("Quorvane settings"),
                                            problems.joinIntoString ("\n\n"),
                                            {},
                                            mainWindow.get());
}

// Returns false when another instance of this user already runs: it has been
// told about this launch, and this process ends without a window.
bool QuorvaneStandaloneApp::startPlatformLayers (const juce::String& commandLine)
{
#if JUCE_LINUX || JUCE_BSD
    if (! claimSingleInstance (commandLine))
        return false;

    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
#else
    juce::ignoreUnused (commandLine);
#endif

#if JUCE_WINDOWS
    if (WineRepaints::isRunningUnderWine())
        wineRepaints = std::make_unique<WineRepaints>();
#endif

    return true;
}

#if JUCE_LINUX || JUCE_BSD
bool QuorvaneStandaloneApp::claimSingleInstance (const juce::String& commandLine)
{
    const auto settingsFolder = getStorageOptions().getDefaultFile().getParentDirectory();
    const juce::File temporaryFolder (temporaryFolderPath);

    // The settings folder may be unusable (read-only, or a file in its place):
    // a private folder of the session's, or of the temporary folder, keeps the
    // promise then. If another user has taken every name there, a new one
    // with a name nobody can guess does.
    juce::Array<juce::File> folders { settingsFolder.getChildFile (instanceFolderName) };
    folders.addArray (InstanceChannel::fallbackFolders (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}), temporaryFolder));

    auto outcome = InstanceChannel::Claim::unusable;
    auto channel = InstanceChannel::claimFirstUsable (folders, temporaryFolder, outcome);

    switch (outcome)
    {
        case InstanceChannel::Claim::claimed:
            instanceChannel = std::move (channel);
            instanceChannel->onMessage = [this] (const juce::String& message) {
                const auto prefix = getApplicationName() + "/";

                if (message.startsWith (prefix))
                    anotherInstanceStarted (message.substring (prefix.length()));
            };
            return true;

        case InstanceChannel::Claim::heldElsewhere:
            if (! channel->sendToRunningInstance (getApplicationName() + "/" + commandLine))
            {
                std::fputs ("Quorvane: another Quorvane is running but does not answer; it may be stopped or hung.\n", stderr);
                setApplicationReturnValue (failureStatus);
            }

            return false;

        case InstanceChannel::Claim::unusable:
            break;
    }

    std::fprintf (stderr,
                  "Quorvane: neither %s nor a private folder in %s can hold the single-instance lock; more than one Quorvane may run.\n",
                  settingsFolder.getChildFile (instanceFolderName).getFullPathName().toRawUTF8(),
                  temporaryFolder.getFullPathName().toRawUTF8());
    return true;
}
#endif

// The settings file is written here, and only here: the processor's state
// went into the settings when the quit was asked for (systemRequestedQuit);
// the window's position, the device set-up and the input mute follow, and
// the file is written before anything is torn down: closing the audio
// device is the one step that waits on a driver, and whatever it does then,
// nothing is lost.
void QuorvaneStandaloneApp::shutdown()
{
    if (mainWindow != nullptr)
    {
        mainWindow->storePosition();
        mainWindow->getPluginHolder().storeAudioDeviceState();
    }

    const auto saved = appSettings.saveIfNeeded();

#if JUCE_LINUX || JUCE_BSD
    accessibilityBridge = nullptr;
#endif
    mainWindow = nullptr;

    if (! saved)
    {
        std::fprintf (stderr, "Quorvane: the settings could not be saved to %s.\n", appSettings.getUserFile().getFullPathName().toRawUTF8());
        setApplicationReturnValue (failureStatus);
    }

#if JUCE_LINUX || JUCE_BSD
    quitSignals = nullptr;
    instanceChannel = nullptr;
#elif JUCE_WINDOWS
    wineRepaints = nullptr;
#endif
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

// The window's close button and the window manager's close request arrive
// here too. The processor's state is taken as the quit is asked for, again at
// each retry while dialogs close; shutdown() writes it.
void QuorvaneStandaloneApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder().storePluginState();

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
namespace
{
    // Answers --help, --version or a bad command line, and ends: no window,
    // no settings, no word to a running instance.
    class CommandLineAnswer final : public juce::JUCEApplication
    {
    public:
        CommandLineAnswer (CommandLine::Action actionToTake, const juce::StringArray& argumentsGiven)
            : action (actionToTake)
            , arguments (argumentsGiven)
        {
        }

        const juce::String getApplicationName() override { return QuorvaneStandaloneApp::applicationName; }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            if (action == CommandLine::Action::usageError)
            {
                std::fputs ((CommandLine::complaint (arguments) + CommandLine::usage()).toRawUTF8(), stderr);
                setApplicationReturnValue (CommandLine::usageErrorStatus);
            }
            else
            {
                const auto answer = action == CommandLine::Action::help ? CommandLine::usage() : CommandLine::version();
                std::fputs (answer.toRawUTF8(), stdout);
                std::fflush (stdout);
            }

            quit();
        }

        void shutdown() override {}

    private:
        const CommandLine::Action action;
        const juce::StringArray arguments;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandLineAnswer)
    };
}

// The framework's standalone entry asks for the application through this,
// before anything else of ours runs.
juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    const auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();

    if (const auto action = CommandLine::parse (arguments); action != CommandLine::Action::run)
        return new CommandLineAnswer (action, arguments);

    return new QuorvaneStandaloneApp();
}
