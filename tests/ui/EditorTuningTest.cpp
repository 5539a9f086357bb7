#include "analysis/VelkaroAudioProcessor.h"
#include "support/HostListener.h"
#include "support/ParameterNamed.h"
#include "support/Pixels.h"
#include "support/ShownReading.h"
#include "ui/TuningMenu.h"
#include "ui/VelkaroAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <functional>

// The face with a temperament and a transposing instrument: the written
// note, the caption, the tuning's control and menu, and a Scala file loaded.
namespace
{
    struct TunedEditor
    {
        juce::ScopedJuceInitialiser_GUI gui;
        VelkaroAudioProcessor processor;
        ShownReading model { processor };
        std::unique_ptr<VelkaroAudioProcessorEditor> editor;

        TunedEditor()
        {
            editor = std::make_unique<VelkaroAudioProcessorEditor> (processor, model);
            editor->stopTimer();
        }

        // Converted to ARGB, as the default face is, so that the two can be compared pixel by
        // pixel.
        juce::Image face() { return editor->createComponentSnapshot (editor->getLocalBounds()).convertedToFormat (juce::Image::ARGB); }

        // The editor of a fresh processor at every default, showing the note this one shows.
        juce::Image defaultFace()
        {
            VelkaroAudioProcessor fresh;
            ShownReading same { fresh };
            same.reading = model.reading;
            same.reading.noteNumber = editor->getDisplayedReading().noteNumber;
            same.reading.tuning = {};
            VelkaroAudioProcessorEditor other (fresh, same);
            other.stopTimer();
            other.timerCallback();
            return other.createComponentSnapshot (other.getLocalBounds()).convertedToFormat (juce::Image::ARGB);
        }

        // A reading of the sounding note, made under the tuning as it stands.
        void publish (int note, float cents) { model.show (note, cents, 440.0f); }
    };

    // Pixels that differ between two pictures of the face, outside the given area.
    int differingOutside (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        // Both pictures must be the same size, since b is read at a's coordinates.
        auto count = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (! area.contains (x, y) && a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    ++count;

        return count;
    }

    // The menu item of that text in the submenu of that name.
    const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& submenu, const juce::String& text)
    {
        // Looks one level deep and returns the first match. The pointer is into the menu's own
        // item, so it is good only while that menu lives unchanged.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == submenu && it.getItem().subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator inner (*it.getItem().subMenu); inner.next();)
                    if (inner.getItem().text == text)
                        return &inner.getItem();

        return nullptr;
    }

}

// On a Bb instrument a sounding Bb is a written C, for the face and for a
// screen reader alike; the caption says what the tuning is, in its band
// alone, and goes when the tuning is back at its defaults.
TEST (EditorTuning, NamesTheWrittenNoteAndSaysTheTuningInItsBand)
{
    TunedEditor t;
    auto& editor = *t.editor;
    const auto band = TunerFace::captionBand (editor.getWidth(), editor.getHeight());
    EXPECT_EQ (editor.getTuningButton().getBounds(), band);
    EXPECT_EQ (editor.getTuningButton().getTitle(), "Tuning");
    EXPECT_EQ (editor.getTuningButton().getDescription(), "Concert pitch, equal temperament");

    t.publish (70, 2.0f);
    editor.timerCallback();
    EXPECT_EQ (TunerFace::noteText (editor.getDisplayedReading(), 1.0f), "Bb");
    EXPECT_EQ (differingPixels (t.face(), {}, t.defaultFace()), 0) << "at the defaults the face is as it was";

    // The key the host sets: the readings made under it name the note the
    // instrument writes.
    auto& instrument = rangedParameterNamed (t.processor, "Instrument");
    instrument.setValueNotifyingHost (instrument.convertTo0to1 (10.0f));
    editor.timerCallback();
    EXPECT_EQ (TunerFace::noteText (editor.getDisplayedReading(), 1.0f), "Bb") << "a reading made in concert pitch";
    t.publish (70, 2.0f);
    editor.timerCallback();
    EXPECT_EQ (TunerFace::noteText (editor.getDisplayedReading(), 1.0f), "C");
    EXPECT_EQ (editor.getDisplayedReading().centsOffset, 2.0f) << "the cents are the same";
    editor.getSpokenReading().speak();
    EXPECT_EQ (editor.getSpokenReading().getText(), "C, 2 cents sharp");
    EXPECT_EQ (editor.getCaption().instrument, "Bb instrument");
    EXPECT_EQ (editor.getCaption().temperament, "");

    auto& temperament = rangedParameterNamed (t.processor, "Temperament");
    auto& tonic = rangedParameterNamed (t.processor, "Tonic");
    temperament.setValueNotifyingHost (temperament.convertTo0to1 ((float) Tuning::werckmeisterIII));
    tonic.setValueNotifyingHost (tonic.convertTo0to1 (2.0f));
    editor.timerCallback();
    EXPECT_EQ (editor.getCaption().temperament, "Werckmeister III on D");
    EXPECT_EQ (editor.getTuningButton().getDescription(), "Bb instrument, Werckmeister III on D");

    const auto tuned = t.face();
    EXPECT_TRUE (keepForPeople (tuned, "editor-bb-instrument-werckmeister-on-d.png"));
    EXPECT_GT (differingPixels (tuned, {}, t.defaultFace()), 0) << "the caption shows";
    EXPECT_EQ (differingOutside (tuned, t.defaultFace(), band), 0) << "in its band alone";

    // Equal temperament leaves the tonic unsaid.
    temperament.setValueNotifyingHost (0.0f);
    instrument.setValueNotifyingHost (0.0f);
    t.publish (70, 2.0f);
    editor.timerCallback();
    EXPECT_TRUE (editor.getCaption().isEmpty());
    EXPECT_EQ (differingPixels (t.face(), {}, t.defaultFace()), 0) << "back at the defaults, the face is as it was";
}

// Each choice in the menu is one change of the host's parameter; a choice
// that arrives after the face has gone does nothing.
TEST (EditorTuning, EachChoiceOfTheMenuIsTheHostsChange)
{
    TunedEditor t;
    HostListener host;
    static_cast<juce::AudioProcessor&> (t.processor).addListener (&host);

    auto chosen = 0;
    juce::PopupMenu menu;
    TuningMenu::addTo (menu, t.processor, *t.editor, [&chosen] { ++chosen; });

    for (const auto& [submenu, text] : { std::pair { "Instrument", "Eb" }, { "Temperament", "Vallotti" }, { "Tonic", "F#" } })
    {
        const auto* item = findItem (menu, submenu, text);
        ASSERT_NE (item, nullptr) << submenu << " " << text;
        EXPECT_GE (item->itemID, TuningMenu::firstItemId);
        item->action();
    }

    EXPECT_EQ (host.heard.joinIntoString ("; "), "begin Instrument; Instrument Eb; end Instrument; begin Temperament; Temperament Vallotti; end Temperament; begin Tonic; Tonic F#; end Tonic");
    EXPECT_EQ (t.processor.getTuning().instrumentKey, 3);
    EXPECT_EQ (t.processor.getTuning().temperament, Tuning::vallotti);
    EXPECT_EQ (t.processor.getTuning().tonic, 6);

    findItem (menu, "Temperament", "Load a Scala file...")->action();
    EXPECT_EQ (chosen, 1);
    EXPECT_EQ (findItem (menu, "Instrument", "C (concert pitch)")->isTicked, true) << "the menu shows where the tuner stood when it opened";

    const auto* concert = findItem (menu, "Instrument", "C (concert pitch)");
    static_cast<juce::AudioProcessor&> (t.processor).removeListener (&host);
    t.editor = nullptr;
    concert->action();
    EXPECT_EQ (t.processor.getTuning().instrumentKey, 3) << "the face had gone";
}

// A Scala file loaded becomes the temperament chosen, and the face names it;
// a file refused says why and changes nothing.
TEST (EditorTuning, AScalaFileLoadedIsChosenAndARefusedOneChangesNothing)
{
    TunedEditor t;
    auto& loader = t.editor->getScalaFileLoader();
    juce::StringArray refusals;
    loader.onRefused = [&refusals] (const juce::String& message) { refusals.add (message); };

    const auto folder = juce::File::createTempFile ("scales");
    ASSERT_TRUE (folder.createDirectory());
    const auto good = folder.getChildFile ("young.scl");
    good.replaceWithText ("! young.scl\nYoung's well temperament\n12\n94.135\n196.090\n298.045\n392.180\n500.000\n592.180\n698.045\n796.090\n894.135\n998.045\n1090.225\n2/1\n");
    const auto bad = folder.getChildFile ("pelog.scl");
    bad.replaceWithText ("Pelog\n7\n120.0\n270.0\n540.0\n670.0\n785.0\n950.0\n1200.0\n");

    t.processor.chooseTonic (2);
    juce::MemoryBlock before;
    t.processor.getStateInformation (before);

    EXPECT_EQ (loader.load (bad), "The scale has 7 notes to the octave; the tuner takes scales of 12.");
    EXPECT_EQ (refusals, juce::StringArray ({ "The scale has 7 notes to the octave; the tuner takes scales of 12." }));
    juce::MemoryBlock after;
    t.processor.getStateInformation (after);
    EXPECT_EQ (after, before) << "nothing set changed";
    EXPECT_EQ (t.processor.getTuning().file, nullptr);

    EXPECT_EQ (loader.load (good), "");
    EXPECT_EQ (t.processor.getTuning().temperament, Tuning::fromFile);
    ASSERT_NE (t.processor.getTuning().file, nullptr);
    EXPECT_EQ (t.processor.getTuning().file->name, "Young's well temperament");
    EXPECT_NEAR (t.processor.getTuning().file->offsets[1], -5.865f, 1.0e-3f);

    t.editor->timerCallback();
    EXPECT_EQ (t.editor->getCaption().temperament, "Young's well temperament on D");

    juce::PopupMenu menu;
    TuningMenu::addTo (menu, t.processor, *t.editor, [] {});
    const auto* item = findItem (menu, "Temperament", "Young's well temperament");
    ASSERT_NE (item, nullptr) << "the file's temperament is in the menu";
    EXPECT_TRUE (item->isTicked);

    // A refused file after it leaves the loaded one chosen.
    EXPECT_NE (loader.load (folder.getChildFile ("none.scl")), "");
    EXPECT_EQ (t.processor.getTuning().file->name, "Young's well temperament");
    EXPECT_EQ (t.processor.getTuning().temperament, Tuning::fromFile);

    folder.deleteRecursively();
}
