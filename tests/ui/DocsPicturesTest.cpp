#include "analysis/VelkaroAudioProcessor.h"
#include "support/Pixels.h"
#include "support/ShownReading.h"
#include "ui/TunerFace.h"
#include "ui/VelkaroAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <functional>

// The pictures in the README and docs/ are the editor as it draws itself.
// This test fails when a committed picture no longer matches what the editor
// draws; `make pictures` draws them again (it runs this test with
// QUORVANE_DRAW_PICTURES set, which writes them instead of comparing).
namespace
{
    const juce::File picturesFolder = juce::File (QUORVANE_SOURCE_DIR).getChildFile ("docs/pictures");

    bool drawingPictures()
    {
        return juce::SystemStats::getEnvironmentVariable ("QUORVANE_DRAW_PICTURES", {}).isNotEmpty();
    }

    struct Picture
    {
        const char* file;
        std::function<void (ShownReading&, VelkaroAudioProcessorEditor&)> setUp;
    };

    void tuningANote (ShownReading& model, VelkaroAudioProcessorEditor& editor)
    {
        model.show (69, 6.0f, 441.5f);
        editor.timerCallback();
    }

    void typingTheReference (ShownReading& model, VelkaroAudioProcessorEditor& editor)
    {
        tuningANote (model, editor);
        editor.getReferenceControl().showEntryField ("442");
    }
}

TEST (DocsPictures, AreWhatTheEditorDraws)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& folder = picturesFolder;
    const auto drawing = drawingPictures();

    const Picture pictures[] = {
        { "tuning-a-note.png", tuningANote },
        { "typing-the-reference.png", typingTheReference },
    };

    for (const auto& picture : pictures)
    {
        SCOPED_TRACE (picture.file);
        VelkaroAudioProcessor processor;
        ShownReading model { processor };
        auto editor = std::make_unique<VelkaroAudioProcessorEditor> (processor, model);
        editor->stopTimer();
        picture.setUp (model, *editor);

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

// The picture of the plug-in in a host is a screenshot of jalv's window,
// taken by the end-to-end test PluginInJalv.IsPicturedForTheReadme while a
// tone plays. Its reading is live, but everything around it is the editor's
// own drawing: the face must lie somewhere in the window with each of those
// pixels what the editor draws now.
TEST (DocsPictures, ShowTheFaceInTheHostAsTheEditorDrawsIt)
{
    if (drawingPictures())
        GTEST_SKIP() << "the end-to-end test draws this picture";

    juce::ScopedJuceInitialiser_GUI gui;
    const auto file = picturesFolder.getChildFile ("plugin-in-jalv.png");
    const auto picture = juce::ImageFileFormat::loadFrom (file).convertedToFormat (juce::Image::ARGB);
    ASSERT_TRUE (picture.isValid()) << file.getFullPathName() << " is missing: make pictures";

    VelkaroAudioProcessor processor;
    std::unique_ptr<VelkaroAudioProcessorEditor> editor (dynamic_cast<VelkaroAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    editor->stopTimer();
    const auto drawn = editor->createComponentSnapshot (editor->getLocalBounds()).convertedToFormat (juce::Image::ARGB);

    const auto width = drawn.getWidth();
    const auto height = drawn.getHeight();
    const auto live = TunerFace::liveArea (width, height);
    const auto readout = TunerFace::piecesFor (width, height).readout;
    const auto unchanging = [&] (int x, int y) { return ! live.contains (x, y) && ! readout.contains (x, y); };

    EXPECT_TRUE (findPixels (picture, drawn, unchanging).has_value())
        << file.getFullPathName() << " does not hold the face the editor draws now: make pictures";
}
