#include "analysis/VelkaroAudioProcessor.h"
#include "support/RealtimeMonitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace
{
    // Where the control case's buffers escape to, so the compiler keeps them.
    void* volatile escapedPointer = nullptr;
}

TEST (RealtimeSafety, TheMonitorSeesHeapCallsAndLocks)
{
    std::mutex mutex;
    RealtimeCounts counts;

    {
        ScopedRealtimeCheck check;

        {
            std::vector<int> vector (100);
            escapedPointer = vector.data();
            juce::HeapBlock<float> block (64);
            escapedPointer = block.get();
            const std::lock_guard<std::mutex> lock (mutex);
        }

        counts = check.counts();
    }

    EXPECT_EQ (counts.allocations, 2);
    EXPECT_EQ (counts.frees, 2);
    EXPECT_EQ (counts.locks, 1);
}

// Every block, muted or not, with or without a hop boundary: no heap call, and
// no lock but the wake-up of the analysis thread when a snapshot is posted.
TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    constexpr int blockSize = 512;
    constexpr int blocks = 200;

    VelkaroAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto phase = 0.0;
    auto snapshotsSeen = 0;

    for (int b = 0; b < blocks; ++b)
    {
        for (int n = 0; n < blockSize; ++n, phase += 0.0576)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, n, (float) (0.5 * std::sin (phase)));

        processor.muteOutput = (b % 3 == 0);

        const auto crossesBoundary = processor.samplesSinceSnapshot + blockSize >= VelkaroAudioProcessor::hopLength;
        RealtimeCounts counts;

        {
            ScopedRealtimeCheck check;
            processor.processBlock (buffer, midi);
            counts = check.counts();
        }

        EXPECT_EQ (counts.allocations, 0) << "block " << b;
        EXPECT_EQ (counts.frees, 0) << "block " << b;
        EXPECT_LE (counts.locks, crossesBoundary ? 1 : 0) << "block " << b;
        snapshotsSeen += counts.locks;
    }

    EXPECT_GT (snapshotsSeen, 0) << "some snapshots must have been posted";
}
