#include "support/PrintedSize.h"
#include "support/ShownReading.h"
#include "support/WrappedProcessor.h"
#include "ui/VelkaroAudioProcessorEditor.h"

#include <gtest/gtest.h>

// A plug-in's editor keeps its size in the session through the model: each
// size the host or the person gives it, none before; it opens at the size
// kept and follows a restored one. The program's window keeps its own.
namespace
{
    using Wrapper = juce::AudioProcessor::WrapperType;

    struct SizedEditor
    {
        explicit SizedEditor (Wrapper wrapper)
            : processor (processorMadeBy (wrapper))
        {
        }

        void open()
        {
            editor = nullptr;
            editor = std::make_unique<VelkaroAudioProcessorEditor> (*processor, model);
            editor->stopTimer();
        }

        EditorSize size() const { return { editor->getWidth(), editor->getHeight() }; }

        juce::MemoryBlock state() const
        {
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            return block;
        }

        juce::ScopedJuceInitialiser_GUI gui;
        std::unique_ptr<VelkaroAudioProcessor> processor;
        ShownReading model { *processor };
        std::unique_ptr<VelkaroAudioProcessorEditor> editor;
    };
}

TEST (EditorSize, APlugInsEditorKeepsItsSizesInTheSession)
{
    for (const auto wrapper : { Wrapper::wrapperType_VST3, Wrapper::wrapperType_LV2 })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        SizedEditor f (wrapper);
        const auto unresized = f.state();
        f.open();
        EXPECT_EQ (f.size(), (EditorSize { 440, 350 }));
        EXPECT_EQ (f.model.changes, 0) << "its first size is no resize";
        EXPECT_EQ (f.processor->getEditorSize(), std::nullopt);

        f.editor->setSize (880, 700);
        EXPECT_EQ (f.processor->getEditorSize(), (EditorSize { 880, 700 }));
        f.editor->setSize (660, 525);
        EXPECT_EQ (f.processor->getEditorSize(), (EditorSize { 660, 525 }));

        // The next editor opens at it, and tells nothing until resized.
        const auto changes = f.model.changes;
        f.open();
        EXPECT_EQ (f.size(), (EditorSize { 660, 525 }));
        EXPECT_EQ (f.model.changes, changes);

        // A session restored while it is open: it takes the session's size at
        // its next poll; a session without one leaves it as it is.
        SizedEditor saved (wrapper);
        saved.processor->setEditorSize ({ 1100, 875 });
        const auto session = saved.state();
        f.processor->setStateInformation (session.getData(), (int) session.getSize());
        f.editor->timerCallback();
        EXPECT_EQ (f.size(), (EditorSize { 1100, 875 }));
        EXPECT_EQ (f.processor->getEditorSize(), (EditorSize { 1100, 875 }));

        f.processor->setStateInformation (unresized.getData(), (int) unresized.getSize());
        f.editor->timerCallback();
        EXPECT_EQ (f.size(), (EditorSize { 1100, 875 }));
        EXPECT_EQ (f.state(), unresized) << "the session restored, as it was";
    }
}

// The program's editor, resized, tells the model nothing: the state stays
// the five bytes the program keeps in its settings file.
TEST (EditorSize, TheProgramsEditorLeavesTheStateAlone)
{
    for (const auto wrapper : { Wrapper::wrapperType_Standalone, Wrapper::wrapperType_Undefined })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        SizedEditor f (wrapper);
        const auto before = f.state();
        f.open();
        f.editor->setSize (880, 700);
        EXPECT_EQ (f.model.changes, 0);
        EXPECT_EQ (f.processor->getEditorSize(), std::nullopt);
        EXPECT_EQ (f.state(), before);
        EXPECT_EQ (before.getSize(), 5u);
    }
}

// An LV2 host sizes the editor's window without asking: the editor takes
// that size whole (within its limits) and draws the face whole in the
// middle. A VST3 host asks, and the corner is the editor's own: both keep
// the proportions.
TEST (EditorSize, TakesAnLv2HostsSizeWholeAndKeepsItsProportionsWhereItDecides)
{
    struct Case
    {
        Wrapper wrapper;
        juce::Rectangle<int> asked;
        EditorSize taken;
    };

    const Case cases[] = {
        { Wrapper::wrapperType_LV2, { 700, 350 }, { 700, 350 } },
        { Wrapper::wrapperType_LV2, { 300, 200 }, { 440, 350 } },
        { Wrapper::wrapperType_LV2, { 9000, 9000 }, { 4400, 3500 } },
        { Wrapper::wrapperType_VST3, { 700, 350 }, { 700, 557 } },
        { Wrapper::wrapperType_Standalone, { 700, 350 }, { 700, 557 } },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (row.wrapper) + juce::String (" ") + row.asked.toString());
        SizedEditor f (row.wrapper);
        f.open();

        // As the LV2 wrapper sets the editor in its window's bounds.
        f.editor->setBoundsConstrained (row.asked);
        EXPECT_EQ (f.size(), row.taken);
        EXPECT_EQ (f.editor->getFaceArea().getCentre(), f.editor->getLocalBounds().getCentre());
        EXPECT_TRUE (f.editor->getLocalBounds().contains (f.editor->getFaceArea()));
    }

    // The person's corner, in an LV2 host too.
    for (const auto wrapper : { Wrapper::wrapperType_LV2, Wrapper::wrapperType_VST3 })
    {
        SizedEditor f (wrapper);
        f.open();
        auto* constrainer = f.editor->getConstrainer();
        constrainer->resizeStart();
        constrainer->setBoundsForComponent (f.editor.get(), { 0, 0, 1000, 500 }, false, false, true, true);
        constrainer->resizeEnd();
        EXPECT_NEAR ((double) f.editor->getWidth() / f.editor->getHeight(), 440.0 / 350.0, 0.01) << f.size().width << "x" << f.size().height;
        EXPECT_EQ (f.processor->getEditorSize(), f.size());
    }
}
