#pragma once

// Finds the plug-in bundles in the build tree and loads them as a
// workstation does, through JUCE's hosting classes.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace testhost
{
    inline constexpr int largestBlock = 2048;

    class Host final
    {
    public:
        Host();

        // The plug-in of the given format ("VST3" or "LV2"), or nothing when it is not found.
        std::unique_ptr<juce::PluginDescription> describe (const juce::String& formatName);

        // A new instance, or nothing (with the reason in 'error').
        std::unique_ptr<juce::AudioPluginInstance> load (const juce::PluginDescription& description, double rate, juce::String& error);

    private:
        juce::AudioPluginFormatManager formats;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Host)
    };

    juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin);

    // A session of the plug-in's host, as its format saves it, that holds
    // these bytes as the plug-in's own state.
    juce::MemoryBlock sessionHolding (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& ownState);

    // An LV2 host's session whose text for the plug-in's own state is this,
    // whatever it is (the framework writes it in its own base 64).
    juce::MemoryBlock lv2SessionHoldingText (juce::AudioPluginInstance& plugin, const juce::String& stateText);

    // A host lets the plug-in know before it deletes the plug-in's editor.
    void closeEditor (juce::AudioPluginInstance& plugin, std::unique_ptr<juce::AudioProcessorEditor>& editor);

    // The test host as a small workstation on the audio server (arguments:
    // --workstation FORMAT): the plug-in of that format between the server's
    // input and output, its editor in a window. It reports on its standard
    // output and takes commands from its standard input: "reload" saves the
    // session, closes it and opens it again; "reopen-editor" closes the
    // editor's window and opens a new one; "close-editor" closes it, as a
    // person does who leaves the plug-in running; "resize WIDTH HEIGHT"
    // resizes the editor's window as a person drags its frame (each size the
    // editor takes, whoever chose it, is reported as "editor size WxH"); "set NAME TEXT" sets a parameter
    // as a host's generic control does; "restore HEX" restores the plug-in's
    // own state (in hexadecimal) as a session or a preset brings it; "parameters" lists the parameters. It ends when its input closes.
    int runWorkstation (int argc, char** argv);
}
