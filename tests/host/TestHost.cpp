#include "TestHost.h"

namespace testhost
{
    namespace
    {
        // The bundles in the build tree: Quorvane.vst3/Contents/ARCH/Quorvane.so (or .vst3) and Quorvane.lv2/.
        juce::File vst3Bundle()
        {
            return juce::File (QUORVANE_VST3_BINARY_FOLDER).getParentDirectory().getParentDirectory();
        }

#if JUCE_PLUGINHOST_LV2
        juce::File lv2Folder()
        {
            return juce::File (QUORVANE_LV2_BUNDLE).getParentDirectory();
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

            format->findAllTypesForFile (found, vst3Bundle().getFullPathName());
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

    void closeEditor (juce::AudioPluginInstance& plugin, std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        if (editor != nullptr)
            plugin.editorBeingDeleted (editor.get());

        editor = nullptr;
    }
}
