#pragma once

#include "core/PadVoice.h"

#include <array>
#include <atomic>
#include <cstdint>

/** Pad triggers from the page on their way to the audio thread, which owns the voices.

    Threads: push() on the message thread only (one producer); takeAll() on the audio thread only
    (one consumer); neither locks, waits or allocates. The ring never refuses a trigger: the
    producer overwrites the oldest slot, and a consumer that finds more than `capacity` triggers
    waiting starts at the newest `capacity`. The older ones could never sound anyway: applied in
    order before any frame is mixed, the newest 8 of them would take every voice from them. Each
    slot carries the number of its trigger, written last, so a slot being overwritten while the
    consumer reads it is recognised and never taken half-written. A trigger names the pad, not a
    buffer: the taker plays what the pad publishes then, so no waiting trigger keeps a replaced
    buffer reachable. */
class PageTriggerRing
{
public:
    static constexpr int capacity = 64;
    static_assert (capacity >= numPadVoices, "the overwrite rule needs at least one trigger per voice");

    struct Trigger
    {
        const PadEntry* pad = nullptr;
    };

    PageTriggerRing() = default;

    /** Message thread. */
    void push (const Trigger& trigger) noexcept
    {
        const auto number = pushed.load (std::memory_order_relaxed) + 1;
        auto& slot = slotFor (number);
        slot.number.store (0, std::memory_order_relaxed);
        // Release: a reader that sees the new pad also sees the 0 above.
        slot.pad.store (trigger.pad, std::memory_order_release);
        slot.number.store (number, std::memory_order_release);
        pushed.store (number, std::memory_order_release);
    }

    /** How many triggers were ever pushed; any thread. */
    std::uint64_t getNumPushed() const noexcept { return pushed.load (std::memory_order_acquire); }

    /** Audio thread: the number of the last trigger taken (skipped ones count as taken). */
    std::uint64_t getNumTaken() const noexcept { return taken; }

    /** Audio thread: calls take (const Trigger&) for each waiting trigger, oldest first. A trigger
        overwritten during the read makes it look again; after a few such rounds (a producer
        lapping the ring over and over) the rest waits for the next call. */
    template <typename TakeFn>
    void takeAll (TakeFn&& take) noexcept
    {
        for (int round = 0; round < 4; ++round)
        {
            const auto last = pushed.load (std::memory_order_acquire);

            if (taken == last)
                return;

            auto next = last > (std::uint64_t) capacity ? std::max (taken + 1, last - capacity + 1)
                                                        : taken + 1;

            for (; next <= last; ++next)
            {
                auto& slot = slotFor (next);

                if (slot.number.load (std::memory_order_acquire) != next)
                    break;

                const Trigger trigger { slot.pad.load (std::memory_order_acquire) };

                if (slot.number.load (std::memory_order_relaxed) != next)
                    break;

                take (trigger);
                taken = next;
            }

            if (taken == last)
                return;
        }
    }

private:
    struct Slot
    {
        std::atomic<std::uint64_t> number { 0 };
        std::atomic<const PadEntry*> pad { nullptr };
    };

    Slot& slotFor (std::uint64_t number) noexcept { return slots[(size_t) (number % (std::uint64_t) capacity)]; }

    std::array<Slot, capacity> slots;
    std::atomic<std::uint64_t> pushed { 0 };
    std::uint64_t taken = 0;

    JUCE_DECLARE_NON_COPYABLE (PageTriggerRing)
};
