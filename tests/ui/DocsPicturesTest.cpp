#include "analysis/VelkaroAudioProcessor.h"
#include "support/Pixels.h"
#include "ui/VelkaroAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <functional>

// The pictures in the README and docs/ are the editor as it draws itself.
// This test fails when a committed picture no longer matches what the editor
// draws; `make pictures` draws them again (it runs this test with
// QUORVANE_DRAW_PICTURES set, which writes them instead of comparing).
namespace
{
    struct Picture
    {
        const char* file;
        std::function<void (VelkaroAudioProcessor&, VelkaroAudioProcessorEditor&)> setUp;
    };

    void tuningANote (VelkaroAudioProcessor& processor, VelkaroAudioProcessorEditor& editor)
    {
        processor.pitchDetected = true;
        processor.noteNumber = 69;
        processor.centsOffset = 6.0f;
        processor.detectedFrequency = 441.5f;
        editor.timerCallback();
    }

    void typingTheReference (VelkaroAudioProcessor& processor, VelkaroAudioProcessorEditor& editor)
    {
        tuningANote (processor, editor);
        editor.getReferenceControl().showEntryField ("442");
    }
}

TEST (DocsPictures, AreWhatTheEditorDraws)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File (QUORVANE_SOURCE_DIR).getChildFile ("docs/pictures");
    const auto drawing = juce::SystemStats::getEnvironmentVariable ("QUORVANE_DRAW_PICTURES", {}).isNotEmpty();

    const Picture pictures[] = {
        { "tuning-a-note.png", tuningANote },
        { "typing-the-reference.png", typingTheReference },
    };

    for (const auto& picture : pictures)
    {
        SCOPED_TRACE (picture.file);
        VelkaroAudioProcessor processor;
        std::unique_ptr<VelkaroAudioProcessorEditor> editor (dynamic_cast<VelkaroAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        editor->stopTimer();
        picture.setUp (processor, *editor);

        const auto drawn = editor->createComponentSnapshot (editor->getLocalBounds()).convertedToFormat (juce::Image::ARGB);
        const auto file = folder.getChildFile (picture.file);

        if (drawing)
        {
            folder.createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (drawn, out)) << file.getFullPathName();
            continue;
        }

        const auto committed = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (committed.isValid()) << file.getFullPathName() << " is missing: make pictures";
        ASSERT_EQ (committed.getBounds(), drawn.getBounds()) << file.getFullPathName() << " is not the editor's size: make pictures";
        EXPECT_EQ (differingPixels (committed.convertedToFormat (juce::Image::ARGB), {}, drawn), 0)
            << file.getFullPathName() << " is not what the editor draws now: make pictures";
    }
}
