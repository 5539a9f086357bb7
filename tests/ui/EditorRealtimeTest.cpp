#include "analysis/VelkaroAudioProcessor.h"
#include "support/RealtimeMonitor.h"
#include "support/ToneThrough.h"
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

    // A tone heard, then lost as the device stops: the poll takes a pitched
    // reading, then holds it while it fades.
    constexpr double rate = 44100.0;
    constexpr int hopsToHear = 4;
    ToneThrough tone;
    processor.prepareToPlay (rate, AnalysisWorker::hopLength);

    for (int i = 0; i < hopsToHear; ++i)
        tone.play (processor, rate, AnalysisWorker::hopLength, 1, 1);

    processor.waitUntilAnalysed();
    ASSERT_TRUE (processor.getReading().pitchDetected);
    RealtimeCounts pitched, holding;

    {
        ScopedRealtimeCheck check;
        editor->timerCallback();
        pitched = check.counts();
    }

    processor.releaseResources();
    processor.waitUntilAnalysed();
    ASSERT_FALSE (processor.getReading().pitchDetected);

    {
        ScopedRealtimeCheck check;
        editor->timerCallback();
        holding = check.counts();
    }

    EXPECT_EQ (pitched.allocations + pitched.frees + pitched.locks, 0);
    EXPECT_EQ (holding.allocations + holding.frees + holding.locks, 0);
}
