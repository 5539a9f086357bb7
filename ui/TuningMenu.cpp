/*
 * Builds the tuning submenus and carries each pick through to the processor's parameters. Ticks
 * are read from the processor while the menu is built, so a menu shows the state at that moment
 * and has to be built again for the next showing. A pick runs the action stored in its item, which
 * checks that the owner still exists and then changes one parameter as a complete gesture. Loading
 * a scale takes a longer path: the chooser hands its file to the loader, which gives the parsed
 * temperament to the processor and then selects it through that same kind of gesture.
 */
#include "ui/TuningMenu.h"

#include "analysis/ScalaFile.h"
#include "analysis/VelkaroAudioProcessor.h"

namespace
{
    // One change of the host's parameter, as a person's choice is.
    void chooseAsThePerson (ChoiceParameter& parameter, int index)
    {
        parameter.beginChangeGesture();
        parameter.setChoiceNotifyingHost (index);
        parameter.endChangeGesture();
    }

    // Takes nextId by reference, so numbering runs on through all the submenus and no two items
    // share an ID: the first key gets 1000, the second 1001.
    juce::PopupMenu::Item item (int& nextId, const juce::String& text, bool ticked, std::function<void()> action)
    {
        juce::PopupMenu::Item entry (text);
        entry.itemID = nextId++;
        entry.isTicked = ticked;
        entry.action = std::move (action);
        return entry;
    }
}

void TuningMenu::addTo (juce::PopupMenu& menu, VelkaroAudioProcessor& processor, juce::Component& owner, std::function<void()> chooseScalaFile)
{
    auto nextId = firstItemId;

    // A choice arrives after the menu has closed: by then the window that
    // showed it, and with it the processor, may be gone.
    const auto whileTheOwnerLives = [safeOwner = juce::Component::SafePointer<juce::Component> (&owner)] (std::function<void()> action) {
        // The SafePointer turns null when the owner is deleted, so a late action is dropped before
        // it touches what it captured.
        return [safeOwner, action] {
            if (safeOwner != nullptr)
                action();
        };
    };

    const auto choosing = [&] (ChoiceParameter& parameter, int index) {
        // Held by address, as the local reference is gone by the time the item is picked; the
        // owner check guards its use.
        return whileTheOwnerLives ([chosen = &parameter, index] { chooseAsThePerson (*chosen, index); });
    };

    juce::PopupMenu instrument;

    for (int key = 0; key < Tuning::notesPerOctave; ++key)
    {
        const auto name = key == 0 ? juce::String ("C (concert pitch)") : Tuning::instrumentKeyName (key);
        instrument.addItem (item (nextId, name, processor.instrumentKey.load() == key, choosing (processor.getInstrumentParameter(), key)));
    }

    juce::PopupMenu temperament;

    for (int choice = 0; choice < Tuning::builtInCount; ++choice)
        temperament.addItem (item (nextId, Tuning::builtIn (choice).name, processor.temperament.load() == choice, choosing (processor.getTemperamentParameter(), choice)));

    temperament.addSeparator();

    // Offered only once a file's temperament is there to choose. The IDs after it shift by one,
    // which does no harm since the actions carry the choice.
    if (const auto* file = processor.getFileTemperament())
        temperament.addItem (item (nextId, file->name, processor.temperament.load() == Tuning::fromFile, choosing (processor.getTemperamentParameter(), Tuning::fromFile)));

    temperament.addItem (item (nextId, "Load a Scala file...", false, whileTheOwnerLives (std::move (chooseScalaFile))));

    juce::PopupMenu tonic;

    for (int note = 0; note < Tuning::notesPerOctave; ++note)
        tonic.addItem (item (nextId, Tuning::pitchClassName (note), processor.tonic.load() == note, choosing (processor.getTonicParameter(), note)));

    menu.addSubMenu ("Instrument", instrument);
    menu.addSubMenu ("Temperament", temperament);
    menu.addSubMenu ("Tonic", tonic);
}

//==============================================================================
ScalaFileLoader::ScalaFileLoader (VelkaroAudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

ScalaFileLoader::~ScalaFileLoader() = default;

void ScalaFileLoader::choose()
{
    // The framework's own chooser on Linux, which the screen reader's bridge
    // reaches like the rest of the tuner; the system's on Windows.
    static constexpr bool useSystemChooser =
#if JUCE_WINDOWS
        true;
#else
        false;
#endif

    // In the folder of the last file chosen, or the person's home at first.
    const auto folder = lastFolder.isDirectory() ? lastFolder : juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // Kept in a member because launchAsync() returns while the chooser is still open, and a local
    // one would be destroyed with it.
    chooser = std::make_unique<juce::FileChooser> ("Load a Scala scale file", folder, "*.scl", useSystemChooser);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, [this] (const juce::FileChooser& chosen) {
        // A cancelled chooser yields an empty File, which leaves folder and tuning as they were.
        if (const auto file = chosen.getResult(); file != juce::File())
        {
            // Set before loading, so even a refused file's folder is where the next chooser opens.
            lastFolder = file.getParentDirectory();
            load (file);
        }
    });
}

juce::String ScalaFileLoader::load (const juce::File& file)
{
    const auto result = ScalaFile::load (file);

    if (! result.temperament.has_value())
    {
        if (onRefused != nullptr)
            onRefused (result.error);
        else
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, refusedTitle, file.getFileName() + ": " + result.error);

        return result.error;
    }

    // The temperament goes in before the parameter points to it, so the choice never selects the
    // file loaded earlier.
    processor.setFileTemperament (*result.temperament);
    chooseAsThePerson (processor.getTemperamentParameter(), Tuning::fromFile);
    return {};
}
