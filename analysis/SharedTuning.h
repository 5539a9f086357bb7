#pragma once

#include "analysis/Tuning.h"
#include "analysis/TuningState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// The tuning the processor measures against, held as one atomic word that
// any thread reads whole (the analysis once per reading, the face once per
// poll) and any thread changes a part of: the host's automation of a choice
// may arrive on its audio thread, so a change neither locks nor allocates.
//
// The word holds the instrument's key, the tonic, the temperament chosen
// and the number of the file's temperament in use, 0 for none. Every
// temperament ever loaded from a file stays until the tuning goes, once
// each, so that a thread still reading one never reads freed memory; a
// person loads a handful.
class SharedTuning final
{
public:
    enum class Part
    {
        instrumentKey,
        tonic,
        temperament
    };

    // How many different files' temperaments one processor keeps.
    static constexpr int largestFileCount = 4096;

    SharedTuning();
    ~SharedTuning();

    // Any thread.
    Tuning::Setting load() const noexcept;
    int get (Part part) const noexcept;

    // A key or tonic 0..11, a choice 0..fromFile, and the file's temperament
    // only once one is loaded. Any thread.
    bool allows (Part part, int value) const noexcept;

    // Any thread, the audio thread among them; a value that allows refuses
    // changes nothing.
    void set (Part part, int value) noexcept;

    // Keeps a temperament read from a file as the one the choice fromFile
    // names, without choosing it; false, and nothing changed, for one that
    // TuningState::isUsable refuses or when no more can be kept. Any thread
    // but the audio thread.
    bool keepFile (const Tuning::Temperament& temperament);

    // The tuning a state brought, whole, in one change; a state without a
    // file's temperament leaves none in use. Any thread but the audio thread.
    void restore (const TuningState& state);

    // The tuning as the state keeps it.
    TuningState toState() const;

private:
    using Word = std::uint64_t;

    static constexpr int filesPerBlock = 64;
    static constexpr int blockCount = largestFileCount / filesPerBlock;
    using FileBlock = std::array<std::unique_ptr<const Tuning::Temperament>, filesPerBlock>;

    static Word with (Word word, Part part, int value) noexcept;
    static int partOf (Word word, Part part) noexcept;
    static int fileNumberOf (Word word) noexcept;
    static Word withFileNumber (Word word, int number) noexcept;

    const Tuning::Temperament* fileNumbered (int number) const noexcept;

    // The number of a temperament kept before, or a new one; 0 when none can
    // be kept. Under fileLock.
    int numberFor (const Tuning::Temperament& temperament);

    std::atomic<Word> word;

    // Written under fileLock, each entry once, before any word names it:
    // a reader that found a number in the word finds its temperament.
    juce::CriticalSection fileLock;
    std::array<std::unique_ptr<FileBlock>, blockCount> fileBlocks;
    int filesKept { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedTuning)
};
