/*
 * Plays a hosted plug-in live between the audio device's input and output, and lets lines of text
 * drive it. runWorkstation() has JUCE start a WorkstationApp, which makes the Workstation and then
 * a thread that reads standard input. The thread only posts: each line is performed on the message
 * thread, where the plug-in, its editor and the window are also made and destroyed. open() builds
 * these from the plug-in outwards and close() takes them down from the window inwards, so nothing
 * outlives what it refers to. What the plug-in changes comes back through the listener callbacks,
 * whose reports are posted to the same message thread.
 */
#include "TestHost.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <iostream>
#include <string>
#include <thread>

namespace testhost
{
    namespace
    {
        // One line to whoever runs the workstation (message thread).
        void report (const juce::String& line)
        {
            // The flush in std::endl matters when the output is a pipe: whoever waits for this
            // line gets it at once, not when a buffer fills.
            std::cout << line << std::endl;
        }

        // The frame around the plug-in's editor. It does not own the editor, so it has to be
        // destroyed before the editor is.
        class EditorWindow final : public juce::DocumentWindow
        {
        public:
            explicit EditorWindow (juce::AudioProcessorEditor& editor)
                : juce::DocumentWindow ("Quorvane in the test host", juce::Colours::black, 0)
            {
                // With true, the window takes the editor's size now and follows it later, which is
                // how the "resize" command can act on the editor alone.
                setContentNonOwned (&editor, true);
                setVisible (true);
            }

            // The workstation's own keys (its transport, its shortcuts):
            // whatever reaches its window is reported. Tab hands the
            // keyboard to the plug-in's window, as workstations do.
            bool keyPressed (const juce::KeyPress& key) override
            {
                report ("host key: " + key.getTextDescription());

                if (key.isKeyCode (juce::KeyPress::tabKey))
                    if (auto traverser = createKeyboardFocusTraverser())
                        if (auto* plugInsWindow = traverser->getDefaultComponent (this))
                            plugInsWindow->grabKeyboardFocus();

                // Each key counts as handled, so it goes no further than this window.
                return true;
            }

        private:
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorWindow)
        };

        // The audio server's devices only: a workstation on JACK, with no
        // detour through ALSA's default device (which may itself be JACK's).
        class JackDevices final : public juce::AudioDeviceManager
        {
        public:
            JackDevices() = default;

            void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
            {
                // JUCE returns null here when it is built without JACK; the list of types then
                // stays empty and no device can open. The array owns the type it is given.
                if (auto* jack = juce::AudioIODeviceType::createAudioIODeviceType_JACK())
                    types.add (jack);
            }

        private:
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDevices)
        };

        // Each size the plug-in's editor takes in the workstation's window,
        // whoever chose it (the workstation, or the plug-in's own corner).
        class SizeReporter final : public juce::ComponentListener
        {
        public:
            SizeReporter() = default;

            void componentMovedOrResized (juce::Component& editor, bool, bool wasResized) override
            {
                if (wasResized)
                    report ("editor size " + juce::String (editor.getWidth()) + "x" + juce::String (editor.getHeight()));
            }

        private:
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SizeReporter)
        };

        // Holds one plug-in with its player, editor and window, and listens to it. A null plugin
        // means that nothing is loaded, a null editor that no editor is open; perform() checks
        // these before it acts.
        class Workstation final : private juce::AudioProcessorListener
        {
        public:
            explicit Workstation (const juce::String& formatName)
                : description (host.describe (formatName))
            {
                constexpr int inputs = 1;
                constexpr int outputs = 1;
                const auto error = devices.initialise (inputs, outputs, nullptr, false);

                // Returning early leaves plugin null, which isRunning() shows to the application.
                if (description == nullptr || devices.getCurrentAudioDevice() == nullptr)
                {
                    report ("no plug-in or no audio device: " + error);
                    return;
                }

                // The player is attached before it has a plug-in, so it already knows the device's
                // rate and block size when open() gives it one to prepare.
                devices.addAudioCallback (&player);
                open ({});
            }

            ~Workstation() override
            {
                // The callback is removed by hand because player is declared after devices and so
                // is destroyed before it: the device must not call a player that is gone. After a
                // failed start close() does nothing.
                close();
                devices.removeAudioCallback (&player);
            }

            bool isRunning() const noexcept { return plugin != nullptr; }

            // Message thread. A command whose plug-in or editor is absent falls through to the
            // last branch and is reported as not understood, just like an unknown word.
            void perform (const juce::String& command)
            {
                if (command == "reload" && plugin != nullptr)
                {
                    // The state is copied out first, since close() destroys the instance that
                    // holds it.
                    const auto session = stateOf (*plugin);
                    close();
                    open (session);
                }
                else if (command == "reopen-editor" && plugin != nullptr)
                {
                    closeWindow();
                    openWindow();
                }
                else if (command == "close-editor" && plugin != nullptr)
                {
                    closeWindow();
                    report ("editor closed");
                }
                else if (command.startsWith ("resize ") && editor != nullptr)
                {
                    // "resize WIDTH HEIGHT": the person drags the workstation's
                    // window to that size, and the plug-in's editor within it.
                    const auto size = juce::StringArray::fromTokens (command.fromFirstOccurrenceOf (" ", false, false), false);
                    // For "resize 800 600" the tokens are "800" and "600". The window follows its
                    // content, and sizeReporter reports the size the editor ends up with.
                    editor->setSize (size[0].getIntValue(), size[1].getIntValue());
                }
                else if (command.startsWith ("set ") && plugin != nullptr)
                {
                    setParameter (command.fromFirstOccurrenceOf (" ", false, false));
                }
                else if (command.startsWith ("restore ") && plugin != nullptr)
                {
                    // The plug-in's own state in hexadecimal, as a session or a preset holds it.
                    juce::MemoryBlock state;
                    state.loadFromHexString (command.fromFirstOccurrenceOf (" ", false, false));
                    // A hosted instance expects the state in its host's own wrapping, so the raw
                    // bytes are wrapped for the plug-in's format first. The instance and its
                    // editor stay open throughout.
                    const auto session = sessionHolding (*plugin, state);
                    plugin->setStateInformation (session.getData(), (int) session.getSize());
                    report ("restored");
                }
                else if (command == "parameters" && plugin != nullptr)
                {
                    // Parameter values are normalised, so the texts for 0 and 1 are the two ends
                    // of the range as the plug-in words them.
                    for (auto* parameter : plugin->getParameters())
                        report ("parameter " + parameter->getName (64) + " in " + parameter->getLabel() + ": " + parameter->getText (0.0f, 64) + " to "
                                + parameter->getText (1.0f, 64) + ", default " + parameter->getText (parameter->getDefaultValue(), 64)
                                + (parameter->isAutomatable() ? ", automatable" : ""));
                }
                else
                {
                    report ("not understood: " + command);
                }
            }

        private:
            // "NAME TEXT": the host's generic control for the parameter NAME
            // set to what TEXT means, as a person types it there.
            void setParameter (const juce::String& nameAndText)
            {
                // The name ends at the first space and the text keeps the rest: "Mix 50 %" gives
                // "Mix" and "50 %".
                const auto name = nameAndText.upToFirstOccurrenceOf (" ", false, false);
                const auto text = nameAndText.fromFirstOccurrenceOf (" ", false, false);

                for (auto* parameter : plugin->getParameters())
                {
                    if (parameter->getName (64) == name)
                    {
                        // The gesture brackets the change, as when a person holds a control. This
                        // object listens to the plug-in, so the begin, the change and the end come
                        // back as reports, printed after this command returns.
                        parameter->beginChangeGesture();
                        parameter->setValueNotifyingHost (parameter->getValueForText (text));
                        parameter->endChangeGesture();
                        return;
                    }
                }

                report ("no parameter " + name);
            }

            // Needs a description and a current audio device, which the constructor checks before
            // the first call. An empty session means a new instance with its defaults. If loading
            // fails, plugin stays null: at the start the application then quits, after a "reload"
            // it keeps reading commands.
            void open (const juce::MemoryBlock& session)
            {
                juce::String error;
                plugin = host.load (*description, devices.getCurrentAudioDevice()->getCurrentSampleRate(), error);

                if (plugin == nullptr)
                {
                    report ("not loaded: " + error);
                    return;
                }

                // The state goes in before the listener and the player are attached, so changes
                // notified during the restore are not reported and no block is played with the
                // state from before it.
                if (! session.isEmpty())
                    plugin->setStateInformation (session.getData(), (int) session.getSize());

                plugin->addListener (this);
                player.setProcessor (plugin.get());
                report ("opened");
                openWindow();
            }

            void close()
            {
                if (plugin == nullptr)
                    return;

                // The order matters: the editor goes while its plug-in still exists, and the
                // player lets go of the plug-in before it is deleted, so the audio thread cannot
                // be inside it.
                closeWindow();
                player.setProcessor (nullptr);
                plugin->removeListener (this);
                plugin = nullptr;
                report ("closed");
            }

            void openWindow()
            {
                // Called with no editor open, after a start or a close. A plug-in without an
                // editor gives null, and then there is no window either.
                editor.reset (plugin->createEditorIfNeeded());

                if (editor != nullptr)
                {
                    window = std::make_unique<EditorWindow> (*editor);
                    editor->addComponentListener (&sizeReporter);
                    report ("editor shown");
                    // The listener was added after the editor had its first size, so that size is
                    // reported by hand.
                    sizeReporter.componentMovedOrResized (*editor, false, true);
                }
            }

            // Does no harm when no editor is open. The window goes first because it still points
            // to the editor as its content.
            void closeWindow()
            {
                if (editor != nullptr)
                    editor->removeComponentListener (&sizeReporter);

                window = nullptr;
                closeEditor (*plugin, editor);
            }

            //==============================================================================
            // Where a workstation records automation and undo, and marks its
            // session as modified. Plug-ins may call from their audio thread:
            // the reports are made on the message thread.
            void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float value) override
            {
                // The line is put together at once, so it shows the value of this change and not a
                // later one; only the printing waits.
                const auto* parameter = processor->getParameters()[index];
                reportLater ("parameter changed: " + parameter->getName (64) + " " + parameter->getText (value, 64));
            }

            void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor, int index) override
            {
                reportLater ("gesture begins: " + processor->getParameters()[index]->getName (64));
            }

            void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor, int index) override
            {
                reportLater ("gesture ends: " + processor->getParameters()[index]->getName (64));
            }

            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
            {
                // Other changes, such as a new latency, are not reported.
                if (details.nonParameterStateChanged)
                    reportLater ("state changed");
            }

            static void reportLater (const juce::String& line)
            {
                // The line is captured by value and nothing of the Workstation is, so a waiting
                // report does not depend on it.
                juce::MessageManager::callAsync ([line] { report (line); });
            }

            //==============================================================================
            Host host;
            // The order of these members counts: description is made with host, and destruction
            // runs upwards from window, so the editor goes before sizeReporter and plugin.
            JackDevices devices;
            juce::AudioProcessorPlayer player;
            std::unique_ptr<juce::PluginDescription> description;
            std::unique_ptr<juce::AudioPluginInstance> plugin;
            SizeReporter sizeReporter;
            std::unique_ptr<juce::AudioProcessorEditor> editor;
            std::unique_ptr<EditorWindow> window;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Workstation)
        };

        // A workstation is an application of its own: JUCE then sets up the
        // display as the plug-in expects of its host (threads, error handlers).
        class WorkstationApp final : public juce::JUCEApplication
        {
        public:
            WorkstationApp() = default;

            const juce::String getApplicationName() override { return "quorvane-host"; }
            const juce::String getApplicationVersion() override { return "1"; }
            bool moreThanOneInstanceAllowed() override { return true; }

            void initialise (const juce::String&) override
            {
                const auto arguments = getCommandLineParameterArray();
                // The format is the argument after the flag: in "--workstation LV2" the flag is at
                // 0 and the format at 1.
                workstation = std::make_unique<Workstation> (arguments[arguments.indexOf ("--workstation") + 1]);

                if (! workstation->isRunning())
                {
                    setApplicationReturnValue (1);
                    quit();
                    return;
                }

                // Commands arrive on standard input; when it closes, the workstation ends.
                commands = std::thread ([this] {
                    // Posted calls run in order, so the commands read before the input closed are
                    // performed before the quit posted after them.
                    for (std::string line; std::getline (std::cin, line);)
                        juce::MessageManager::callAsync ([this, line] { workstation->perform (line); });

                    juce::MessageManager::callAsync ([] { quit(); });
                });
            }

            void shutdown() override
            {
                // The thread uses this object, so it must have ended before the application goes.
                // After a failed start it was never begun and is not joinable.
                if (commands.joinable())
                    commands.join();

                // Deleted here, not with the application's members, so that the plug-in and its
                // window go while JUCE is still running.
                workstation = nullptr;
            }

        private:
            std::unique_ptr<Workstation> workstation;
            std::thread commands;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkstationApp)
        };
    }

    int runWorkstation (int argc, char** argv)
    {
        // JUCE's main calls this function to make the application, then runs its message loop. The
        // result is the exit code: 1 when the Workstation could not start.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new WorkstationApp(); };
        return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    }
}
