#include "TestHost.h"

namespace testhost
{
    namespace
    {
        // A folder of the build tree, given relative to this program's.
        juce::File inBuildTree (const char* relativePath)
        {
            return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                .getParentDirectory()
                .getChildFile (juce::String (relativePath).replaceCharacter ('/', juce::File::getSeparatorChar()));
        }

        // What a host is given: the VST3 bundle, Quorvane.vst3/, or on Windows,
        // where JUCE's host takes a file, the binary within it,
        // Quorvane.vst3/Contents/x86_64-win/Quorvane.vst3.
        juce::File vst3Plugin()
        {
            const auto binaryFolder = inBuildTree (QUORVANE_VST3_BINARY_FOLDER);
            const auto bundle = binaryFolder.getParentDirectory().getParentDirectory();

#if JUCE_WINDOWS
            return binaryFolder.getChildFile (bundle.getFileName());
#else
            return bundle;
#endif
        }

#if JUCE_PLUGINHOST_LV2
        // The folder that holds the LV2 bundle, Quorvane.lv2/.
        juce::File lv2Folder()
        {
            return inBuildTree (QUORVANE_LV2_BUNDLE).getParentDirectory();
        }
#endif
    }

    Host::Host()
    {
        formats.addFormat (new juce::VST3PluginFormat());

#if JUCE_PLUGINHOST_LV2
        formats.addFormat (new juce::LV2PluginFormat());
#endif
    }

    std::unique_ptr<juce::PluginDescription> Host::describe (const juce::String& formatName)
    {
        juce::OwnedArray<juce::PluginDescription> found;

        for (auto* format : formats.getFormats())
        {
            if (format->getName() != formatName)
                continue;

#if JUCE_PLUGINHOST_LV2
            if (formatName == "LV2")
            {
                format->searchPathsForPlugins (juce::FileSearchPath (lv2Folder().getFullPathName()), false, false);
                format->findAllTypesForFile (found, QUORVANE_LV2_URI);
                continue;
            }
#endif

            format->findAllTypesForFile (found, vst3Plugin().getFullPathName());
        }

        return found.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription> (*found[0]);
    }

    std::unique_ptr<juce::AudioPluginInstance> Host::load (const juce::PluginDescription& description, double rate, juce::String& error)
    {
        return formats.createPluginInstance (description, rate, largestBlock, error);
    }

    juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        return state;
    }

    juce::MemoryBlock sessionHolding (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& ownState)
    {
        // A VST3 host keeps it as the component's state, in base 64 within
        // a document of its own.
        if (plugin.getPluginDescription().pluginFormatName == "VST3")
        {
            juce::XmlElement session ("VST3PluginState");
            session.createNewChildElement ("IComponent")->addTextElement (ownState.toBase64Encoding());
            juce::MemoryBlock bytes;
            juce::AudioProcessor::copyXmlToBinary (session, bytes);
            return bytes;
        }

        return lv2SessionHoldingText (plugin, ownState.toBase64Encoding());
    }

    // An LV2 host keeps it as a string property in a Turtle document: the
    // plug-in's current one is replaced.
    juce::MemoryBlock lv2SessionHoldingText (juce::AudioPluginInstance& plugin, const juce::String& stateText)
    {
        const auto saved = stateOf (plugin).toString();
        const juce::String property = "StateString> \"";
        const auto start = saved.indexOf (property) + property.length();
        const auto text = saved.substring (0, start) + stateText + saved.substring (saved.indexOf (start, "\""));
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() + 1 };
    }

    void closeEditor (juce::AudioPluginInstance& plugin, std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        if (editor != nullptr)
            plugin.editorBeingDeleted (editor.get());

        editor = nullptr;
    }
}
