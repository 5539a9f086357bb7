#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A value that one thread publishes whole and any number of threads take
// whole: never half of one publication and half of the next. Neither side
// locks, allocates or waits on the other.
//
// Two slots and a count of publications. The writer fills the slot the
// count does not point at, then advances the count; so the slot the count
// points at is complete and untouched until the publication after next. A
// reader copies that slot and looks at the count again: if a publication was
// completed meanwhile, the writer may have begun on the slot it copied, and
// it copies the slot just completed instead. A reader is held up only by a
// writer that completes a publication during each of its copies.
//
// The slots are held as atomic words, each stored and loaded relaxed, so that
// a reader copying a slot the writer refills is no data race; the fences and
// the count's release and acquire order them:
// - publish: fence (release), words (relaxed), count + 1 (release). A reader
//   whose copy saw any word of this publication sees, after its acquire fence,
//   the count as it was before the fence, or later: it retries.
// - take: count (acquire), words (relaxed), fence (acquire), count (relaxed).
//   The first load makes the slot that count completed visible whole.
template <typename Value>
class Published final
{
public:
    static_assert (std::is_trivially_copyable_v<Value>, "a published value is copied as bytes");

    Published() { publish (Value {}); }

    // The one writing thread.
    void publish (const Value& value) noexcept
    {
        const auto next = count.load (std::memory_order_relaxed) + 1;
        auto& slot = slots[next % slotCount];

        std::array<Word, wordCount> words {};
        std::memcpy (words.data(), &value, sizeof (Value));

        std::atomic_thread_fence (std::memory_order_release);

        for (size_t i = 0; i < wordCount; ++i)
            slot[i].store (words[i], std::memory_order_relaxed);

        count.store (next, std::memory_order_release);
    }

    // Any thread.
    Value take() const noexcept
    {
        std::array<Word, wordCount> words {};
        auto before = count.load (std::memory_order_acquire);

        for (;;)
        {
            const auto& slot = slots[before % slotCount];

            for (size_t i = 0; i < wordCount; ++i)
                words[i] = slot[i].load (std::memory_order_relaxed);

            std::atomic_thread_fence (std::memory_order_acquire);
            const auto after = count.load (std::memory_order_relaxed);

            if (after == before)
                break;

            // The slot just completed is whole; its words are made visible
            // by loading the count once more with acquire.
            before = count.load (std::memory_order_acquire);
        }

        Value value;
        std::memcpy (static_cast<void*> (&value), words.data(), sizeof (Value));
        return value;
    }

private:
    using Word = std::uint64_t;
    static constexpr size_t slotCount = 2;
    static constexpr size_t wordCount = (sizeof (Value) + sizeof (Word) - 1) / sizeof (Word);

    static_assert (std::atomic<Word>::is_always_lock_free, "the reader must never wait for a lock");

    std::array<std::array<std::atomic<Word>, wordCount>, slotCount> slots {};
    std::atomic<std::uint64_t> count { 0 };

    Published (const Published&) = delete;
    Published& operator= (const Published&) = delete;
};
