#include "analysis/AnalysisWorker.h"

#include "analysis/FloatMath.h"

#include <algorithm>
#include <cmath>

namespace
{
    const juce::String analysisThreadName { "Quorvane pitch analysis" };

    // Linux keeps at most 15 bytes of a thread's name and refuses a longer one,
    // so the system's tools are given this short form.
    constexpr auto analysisThreadSystemName = "pitch analysis";
}

AnalysisWorker::AnalysisWorker (const std::atomic<float>& referenceToRead, const SharedTuning& tuningToRead, Estimator estimatorToUse)
    : juce::Thread (analysisThreadName)
    , referenceHz (referenceToRead)
    , tuning (tuningToRead)
    , estimator (std::move (estimatorToUse))
{
    // The built-in temperaments are derived before the analysis first needs one.
    Tuning::builtIn (Tuning::equal);

    startThread (juce::Thread::Priority::low);
}

AnalysisWorker::~AnalysisWorker()
{
    signalThreadShouldExit();
    analysisWake.post();
    stopThread (threadStopTimeoutMs);
}

//==============================================================================
void AnalysisWorker::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    captureRing.fill (0.0f);
    writePosition = 0;
    samplesSinceSnapshot = 0;
    hopsCaptured = 0;
    streamRunning = true;
    ask (restartAsked);
}

void AnalysisWorker::streamStopped() noexcept
{
    streamRunning = false;
    ask (clearAsked);
}

void AnalysisWorker::ask (std::atomic<bool>& request) noexcept
{
    // The flag before the count: a thread that sees the count sees the flag.
    request = true;
    ++requestsMade;
    analysisWake.post();
}

void AnalysisWorker::waitUntilIdle() noexcept
{
    // Set before anything is looked at: an analysis or a request seen to
    // after the look finds it set and posts.
    postWhenIdle = true;

    while (analysisBusy.load() || requestsDone.load() != requestsMade.load())
        idleWake.wait();
}

//==============================================================================
void AnalysisWorker::capture (const float* samples, int numSamples) noexcept
{
    // In runs that end at the ring's end or at a hop boundary, whichever
    // comes first: each run is one plain copy.
    while (numSamples > 0)
    {
        const auto run = std::min ({ numSamples, ringLength - writePosition, hopLength - samplesSinceSnapshot });
        std::copy (samples, samples + run, captureRing.begin() + writePosition);
        samples += run;
        numSamples -= run;
        writePosition = (writePosition + run) % ringLength;
        samplesSinceSnapshot += run;

        if (samplesSinceSnapshot < hopLength)
            continue;

        samplesSinceSnapshot = 0;
        ++hopsCaptured;

        // A busy analysis loses this hop; the audio thread never waits.
        if (analysisBusy.exchange (true))
            continue;

        snapshotHop = hopsCaptured;

        const auto oldest = (size_t) writePosition;
        const auto toEnd = captureRing.size() - oldest;
        std::copy (captureRing.begin() + (std::ptrdiff_t) oldest, captureRing.end(), analysisBuffer.begin());
        std::copy (captureRing.begin(), captureRing.begin() + (std::ptrdiff_t) oldest, analysisBuffer.begin() + (std::ptrdiff_t) toEnd);

        snapshotReady.store (true, std::memory_order_release);
        analysisWake.post();
    }
}

void AnalysisWorker::run()
{
    juce::Thread::setCurrentThreadName (analysisThreadSystemName);

    while (! threadShouldExit())
    {
        analysisWake.wait();

        if (threadShouldExit())
            break;

        seeToRequests();

        if (! snapshotReady.exchange (false))
            continue;

        publish (estimate());
        analysisBusy = false;

        if (postWhenIdle.load())
            idleWake.post();
    }
}

float AnalysisWorker::estimate() noexcept
{
    const auto rate = sampleRate.load();

    if (estimator != nullptr)
        return estimator (analysisBuffer.data(), rate);

    // How far this snapshot's end lies from the last one's: the hops lost
    // while the analysis was busy count, and a new stream has no last one.
    const auto since = lastHopKnown ? (juce::int64) (juce::uint32) (snapshotHop - lastHop) * hopLength : 0;
    lastHop = snapshotHop;
    lastHopKnown = true;

    return fullRange.estimate (analysisBuffer.data(), rate, since);
}

void AnalysisWorker::seeToRequests() noexcept
{
    const auto made = requestsMade.load();

    if (made == requestsDone.load())
        return;

    // A new stream: the pitch starts afresh, the rest of the reading stays.
    if (restartAsked.exchange (false))
    {
        smoothedNote = -1.0f;
        lastHopKnown = false;
        auto reading = published.take();
        reading.pitchDetected = false;
        published.publish (reading);
    }

    if (clearAsked.exchange (false))
        clearReading();

    requestsDone = made;

    if (postWhenIdle.load())
        idleWake.post();
}

void AnalysisWorker::clearReading() noexcept
{
    smoothedNote = -1.0f;

    auto reading = published.take();
    reading.pitchDetected = false;
    reading.noteNumber = -1;
    reading.detectedFrequency = 0.0f;
    reading.referenceHz = referenceHz.load();
    reading.tuning = tuning.load();
    published.publish (reading);
}

void AnalysisWorker::publish (float frequency) noexcept
{
    static constexpr float semitonesPerOctave = 12.0f;
    static constexpr float referenceNote = 69.0f;
    static constexpr float smoothingWindow = 1.5f;
    static constexpr float keptShare = 0.72f;
    static constexpr float newShare = 0.28f;

    if (! (frequency > 0.0f))
    {
        clearReading();
        return;
    }

    // One load of each for the whole reading: the note, the cents and the
    // frequency all belong to the same concert pitch and tuning, whatever the
    // face or the host does meanwhile.
    Reading reading;
    reading.referenceHz = referenceHz.load();
    reading.tuning = tuning.load();

    auto note = FloatMath::log2 (frequency / reading.referenceHz) * semitonesPerOctave + referenceNote;

    if (smoothedNote >= 0.0f && std::abs (note - smoothedNote) <= smoothingWindow)
        note = smoothedNote * keptShare + note * newShare;

    smoothedNote = note;

    const auto nearest = Tuning::nearestNote (note, reading.tuning.temperamentInUse(), reading.tuning.tonic);
    reading.pitchDetected = true;
    reading.noteNumber = nearest.note;
    reading.centsOffset = nearest.cents;
    reading.detectedFrequency = FloatMath::exp2 ((note - referenceNote) / semitonesPerOctave) * reading.referenceHz;

    // The stream may have stopped while this pass ran: what it heard is
    // gone, and the reading with it (the cents stay, as they do whenever the
    // pitch is lost).
    if (! streamRunning.load())
    {
        smoothedNote = -1.0f;
        reading.pitchDetected = false;
        reading.noteNumber = -1;
        reading.detectedFrequency = 0.0f;
    }

    published.publish (reading);
}
