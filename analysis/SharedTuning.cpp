/*
 * Keeps the tuning in one atomic word, which small bit helpers take apart and rebuild. A change to
 * one part recomputes the word in a compare-exchange loop, while a restored state replaces it with
 * a single store. A file's temperament first goes into its block under the lock, and only then
 * does the word name its number, which is why load can follow that number without locking.
 */
#include "analysis/SharedTuning.h"

namespace
{
    // The order of the Part enum sets the layout: the key in bits 0 to 7, the tonic in 8 to 15,
    // the temperament in 16 to 23. The file's number fills bits 32 to 63.
    constexpr int bitsPerPart = 8;
    constexpr std::uint64_t partMask = (1u << bitsPerPart) - 1;
    constexpr int fileNumberShift = 32;
    constexpr std::uint64_t fileNumberMask = 0xffffffffu;

    int shiftOf (SharedTuning::Part part) noexcept
    {
        return (int) part * bitsPerPart;
    }
}

SharedTuning::SharedTuning()
    : word (with (with (with (0, Part::instrumentKey, 0), Part::tonic, 0), Part::temperament, Tuning::equal))
{
}

SharedTuning::~SharedTuning() = default;

//==============================================================================
SharedTuning::Word SharedTuning::with (Word w, Part part, int value) noexcept
{
    const auto shift = shiftOf (part);
    // The old bits are cleared first, and the value is cut to eight bits so that it cannot spill
    // into the next part: tonic 9 becomes 0x900.
    return (w & ~(partMask << shift)) | (((Word) value & partMask) << shift);
}

int SharedTuning::partOf (Word w, Part part) noexcept
{
    return (int) ((w >> shiftOf (part)) & partMask);
}

int SharedTuning::fileNumberOf (Word w) noexcept
{
    return (int) ((w >> fileNumberShift) & fileNumberMask);
}

SharedTuning::Word SharedTuning::withFileNumber (Word w, int number) noexcept
{
    return (w & ~(fileNumberMask << fileNumberShift)) | ((Word) number << fileNumberShift);
}

const Tuning::Temperament* SharedTuning::fileNumbered (int number) const noexcept
{
    if (number <= 0)
        return nullptr;

    // Numbers count from 1, as 0 means no file: number 65 has index 64, the first entry of the
    // second block.
    const auto index = number - 1;
    return (*fileBlocks[(size_t) (index / filesPerBlock)])[(size_t) (index % filesPerBlock)].get();
}

//==============================================================================
Tuning::Setting SharedTuning::load() const noexcept
{
    const auto w = word.load();

    Tuning::Setting setting;
    setting.instrumentKey = partOf (w, Part::instrumentKey);
    setting.tonic = partOf (w, Part::tonic);
    setting.temperament = partOf (w, Part::temperament);
    setting.file = fileNumbered (fileNumberOf (w));
    return setting;
}

int SharedTuning::get (Part part) const noexcept
{
    return partOf (word.load(), part);
}

bool SharedTuning::allows (Part part, int value) const noexcept
{
    if (part != Part::temperament)
        return value >= 0 && value < Tuning::notesPerOctave;

    if (value == Tuning::fromFile)
        return fileNumberOf (word.load()) != 0;

    return value >= 0 && value < Tuning::builtInCount;
}

void SharedTuning::set (Part part, int value) noexcept
{
    if (! allows (part, value))
        return;

    // A failed exchange puts the current word into expected, so the next try applies this part to
    // the newest word and another thread's change is not lost.
    auto expected = word.load();

    while (! word.compare_exchange_weak (expected, with (expected, part, value)))
    {
    }
}

//==============================================================================
int SharedTuning::numberFor (const Tuning::Temperament& temperament)
{
    // A temperament loaded before (a host restoring a session twice) is kept once.
    for (int number = 1; number <= filesKept; ++number)
        if (*fileNumbered (number) == temperament)
            return number;

    if (filesKept == largestFileCount)
        return 0;

    const auto index = filesKept;
    auto& block = fileBlocks[(size_t) (index / filesPerBlock)];

    if (block == nullptr)
        block = std::make_unique<FileBlock>();

    (*block)[(size_t) (index % filesPerBlock)] = std::make_unique<const Tuning::Temperament> (temperament);
    // The count rises only once the entry is in place, and the new count is the entry's number:
    // the first is 1.
    return ++filesKept;
}

bool SharedTuning::keepFile (const Tuning::Temperament& temperament)
{
    if (! TuningState::isUsable (temperament))
        return false;

    const juce::ScopedLock lock (fileLock);
    const auto number = numberFor (temperament);

    if (number == 0)
        return false;

    // Only the file's number changes; if fromFile is already chosen, the new temperament is in use
    // at once.
    auto expected = word.load();

    while (! word.compare_exchange_weak (expected, withFileNumber (expected, number)))
    {
    }

    return true;
}

void SharedTuning::restore (const TuningState& state)
{
    const juce::ScopedLock lock (fileLock);
    const auto number = state.file.has_value() && TuningState::isUsable (*state.file) ? numberFor (*state.file) : 0;

    // Built from zero in a local word, so no reader sees a mixture of the old tuning and the
    // restored one.
    auto restored = withFileNumber (0, number);
    restored = with (restored, Part::instrumentKey, state.instrumentKey);
    restored = with (restored, Part::tonic, state.tonic);
    restored = with (restored, Part::temperament, state.temperament);
    word = restored;
}

TuningState SharedTuning::toState() const
{
    const auto setting = load();

    TuningState state;
    state.instrumentKey = setting.instrumentKey;
    state.tonic = setting.tonic;
    state.temperament = setting.temperament;

    // Stored even when another temperament is chosen, so that a restored session can still offer
    // the file's.
    if (setting.file != nullptr)
        state.file = *setting.file;

    return state;
}
