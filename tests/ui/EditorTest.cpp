#include "analysis/VelkaroAudioProcessor.h"

#include <gtest/gtest.h>

TEST (Editor, IsAFixedFaceOfTheProcessor)
{
    juce::ScopedJuceInitialiser_GUI gui;
    VelkaroAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 440);
    EXPECT_EQ (editor->getHeight(), 350);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (processor.getActiveEditor(), editor.get());
}
