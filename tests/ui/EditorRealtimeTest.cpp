#include "analysis/VelkaroAudioProcessor.h"
#include "support/RealtimeMonitor.h"
#include "ui/VelkaroAudioProcessorEditor.h"

#include <gtest/gtest.h>

// The editor's poll runs thirty times a second for as long as the program
// runs, also while its window is hidden or minimised.
TEST (EditorPoll, NeitherAllocatesNorLocks)
{
    juce::ScopedJuceInitialiser_GUI gui;
    VelkaroAudioProcessor processor;
    std::unique_ptr<VelkaroAudioProcessorEditor> editor (dynamic_cast<VelkaroAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    editor->stopTimer();

    processor.pitchDetected = true;
    processor.noteNumber = 69;
    RealtimeCounts pitched, holding;

    {
        ScopedRealtimeCheck check;
        editor->timerCallback();
        pitched = check.counts();
    }

    processor.pitchDetected = false;

    {
        ScopedRealtimeCheck check;
        editor->timerCallback();
        holding = check.counts();
    }

    EXPECT_EQ (pitched.allocations + pitched.frees + pitched.locks, 0);
    EXPECT_EQ (holding.allocations + holding.frees + holding.locks, 0);
}
