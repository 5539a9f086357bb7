/*
 * Builds the tuning's three submenus from one reading of the tuner, and brings a Scala file into
 * that tuner. Each menu entry carries its own action, so no code has to map a returned item ID
 * back to a choice. The entry that loads a file only calls the function handed in. A file then
 * passes through parsing, storing in the tuner and choosing, in that order, and a failure at
 * either of the first two ends in one shared refusal.
 */
#include "ui/TuningMenu.h"

#include "analysis/ScalaFile.h"

namespace
{
    // Takes the next ID by reference and advances it, so the numbering runs on across the
    // submenus: the first key gets 1000, the second 1001, and the first temperament follows the
    // last key.
    juce::PopupMenu::Item item (int& nextId, const juce::String& text, bool ticked, std::function<void()> action)
    {
        juce::PopupMenu::Item entry (text);
        entry.itemID = nextId++;
        entry.isTicked = ticked;
        entry.action = std::move (action);
        return entry;
    }
}

void TuningMenu::addTo (juce::PopupMenu& menu, TunerModel& tuner, juce::Component& owner, std::function<void()> chooseScalaFile)
{
    auto nextId = firstItemId;

    // A choice arrives after the menu has closed: by then the window that
    // showed it, and with it the tuner, may be gone.
    const auto whileTheOwnerLives = [safeOwner = juce::Component::SafePointer<juce::Component> (&owner)] (std::function<void()> action) {
        // Holds the owner weakly and the action by value, as both outlast this call. The action's
        // plain pointer to the tuner is followed only after this check, so the tuner must live at
        // least as long as the owner.
        return [safeOwner, action] {
            if (safeOwner != nullptr)
                action();
        };
    };

    // Each choice is the host's parameter's, one change of its own.
    const auto choosing = [&] (void (TunerModel::*choose) (int), int index) {
        return whileTheOwnerLives ([model = &tuner, choose, index] { (model->*choose) (index); });
    };

    const auto now = tuner.getTuning();

    juce::PopupMenu instrument;

    for (int key = 0; key < Tuning::notesPerOctave; ++key)
    {
        const auto name = key == 0 ? juce::String ("C (concert pitch)") : Tuning::instrumentKeyName (key);
        instrument.addItem (item (nextId, name, now.instrumentKey == key, choosing (&TunerModel::chooseInstrumentKey, key)));
    }

    juce::PopupMenu temperament;

    for (int choice = 0; choice < Tuning::builtInCount; ++choice)
        temperament.addItem (item (nextId, Tuning::builtIn (choice).name, now.temperament == choice, choosing (&TunerModel::chooseTemperament, choice)));

    temperament.addSeparator();

    // A loaded file stays on offer while a built-in temperament is in use, then without a tick.
    if (now.file != nullptr)
        temperament.addItem (item (nextId, now.file->name, now.temperament == Tuning::fromFile, choosing (&TunerModel::chooseTemperament, Tuning::fromFile)));

    temperament.addItem (item (nextId, "Load a Scala file...", false, whileTheOwnerLives (std::move (chooseScalaFile))));

    juce::PopupMenu tonic;

    for (int note = 0; note < Tuning::notesPerOctave; ++note)
        tonic.addItem (item (nextId, Tuning::pitchClassName (note), now.tonic == note, choosing (&TunerModel::chooseTonic, note)));

    menu.addSubMenu ("Instrument", instrument);
    menu.addSubMenu ("Temperament", temperament);
    menu.addSubMenu ("Tonic", tonic);
}

//==============================================================================
ScalaFileLoader::ScalaFileLoader (TunerModel& tunerToUse)
    : tuner (tunerToUse)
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

    // Kept in a member because the launch returns before the person has chosen; a local chooser
    // would be destroyed with its dialog still open.
    chooser = std::make_unique<juce::FileChooser> ("Load a Scala scale file", folder, "*.scl", useSystemChooser);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, [this] (const juce::FileChooser& chosen) {
        // A cancelled dialog gives an empty file, which leaves the folder and the tuning as they
        // were.
        if (const auto file = chosen.getResult(); file != juce::File())
        {
            // Set before loading, so a refused file's folder is remembered too.
            lastFolder = file.getParentDirectory();
            load (file);
        }
    });
}

// Hands the message back so that a caller can report and return in one statement. Only the message
// box adds the file's name; onRefused gets the bare message.
juce::String ScalaFileLoader::refuse (const juce::File& file, const juce::String& message)
{
    if (onRefused != nullptr)
        onRefused (message);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, refusedTitle, file.getFileName() + ": " + message);

    return message;
}

juce::String ScalaFileLoader::load (const juce::File& file)
{
    const auto result = ScalaFile::load (file);

    if (! result.temperament.has_value())
        return refuse (file, result.error);

    // Stored before it is chosen: when the tuner has no room, the temperament in use stays chosen.
    if (! tuner.setFileTemperament (*result.temperament))
        return refuse (file, noRoomMessage);

    tuner.chooseTemperament (Tuning::fromFile);
    return {};
}
