#include "analysis/VelkaroAudioProcessor.h"
#include "support/ParameterNamed.h"
#include "support/RealtimeMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    // Where the control case's buffers escape to, so the compiler keeps them.
    void* volatile escapedPointer = nullptr;
}

TEST (RealtimeSafety, TheMonitorSeesHeapCallsLocksAndWaits)
{
    std::mutex mutex;
    std::mutex other;
    std::condition_variable condition;
    RealtimeCounts counts;

    {
        ScopedRealtimeCheck check;

        {
            // The vector and the HeapBlock are freed at the end of this inner scope, before the
            // counts are read, which gives 2 allocations and 2 frees.
            std::vector<int> vector (100);
            escapedPointer = vector.data();
            juce::HeapBlock<float> block (64);
            escapedPointer = block.get();
            const std::lock_guard<std::mutex> lock (mutex);
            const std::lock_guard<std::mutex> again (other);
        }

        {
            std::unique_lock<std::mutex> lock (mutex);
            condition.wait_for (lock, std::chrono::microseconds (1));
        }

        std::this_thread::sleep_for (std::chrono::microseconds (1));
        counts = check.counts();
    }

    EXPECT_EQ (counts.allocations, 2);
    EXPECT_EQ (counts.frees, 2);
    // Two lock_guards and one unique_lock; the mutex taken again inside wait_for is not expected
    // to count.
    EXPECT_EQ (counts.locks, 3);
    EXPECT_EQ (counts.distinctLocks(), 2);
    EXPECT_EQ (counts.blockingCalls, 2);
}

// Every block, muted or not, with or without a hop boundary: no heap call, no
// lock and nothing that may wait, the wake-up of the analysis thread included.
TEST (RealtimeSafety, ProcessBlockNeitherAllocatesLocksNorWaits)
{
    constexpr int blockSize = 512;
    constexpr int blocks = 200;

    VelkaroAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    auto& mute = *parameterNamed (processor, "Mute");

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto phase = 0.0;
    auto snapshotsPosted = 0;

    for (int b = 0; b < blocks; ++b)
    {
        for (int n = 0; n < blockSize; ++n, phase += 0.0576)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, n, (float) (0.5 * std::sin (phase)));

        // The host's automation of the mute, as it may come on the audio thread.
        mute.setValue (b % 3 == 0 ? 1.0f : 0.0f);

        constexpr int hop = AnalysisWorker::hopLength;
        const auto crossesBoundary = (b * blockSize) % hop + blockSize >= hop;
        const auto posts = crossesBoundary && ! processor.isAnalysing();
        RealtimeCounts counts;

        {
            ScopedRealtimeCheck check;
            processor.processBlock (buffer, midi);
            counts = check.counts();
        }

        EXPECT_EQ (counts.allocations, 0) << "block " << b;
        EXPECT_EQ (counts.frees, 0) << "block " << b;
        EXPECT_EQ (counts.locks, 0) << "block " << b;
        EXPECT_EQ (counts.blockingCalls, 0) << "block " << b;
        snapshotsPosted += posts ? 1 : 0;
    }

    EXPECT_GT (snapshotsPosted, 0) << "some blocks must have woken the analysis";
}
