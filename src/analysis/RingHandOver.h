#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

/** Hands a ring (any object the audio thread writes into) from its owner to the audio thread,
    and lets the owner replace it without ever making the audio thread wait.

    Threads: take() on the audio thread only; everything else on the owner's side, which the owner
    serialises itself (one lock or one thread). The audio thread takes up the current ring once and
    then keeps writing into it at the cost of one acquire load per block; a replaced ring is freed
    by the owner once the audio thread has left it, which it does at its first take() after the
    replacement. So at most one replaced ring waits (the one the audio thread took up last). */
template <typename Ring>
class RingHandOver
{
public:
    /** Audio thread: the ring to write into (null while there is none). */
    Ring* take() noexcept
    {
        // Acquire: the ring was built before it was published. A new ring is shown in `inUse`
        // before it is touched and then checked against `current` again, both sequentially
        // consistent like replace()'s swap and freeOutOfReach()'s look: either the owner sees the
        // ring in use and keeps it, or this sees the swap and takes the new one instead.
        auto* wanted = current.load (std::memory_order_acquire);

        while (wanted != taken)
        {
            taken = wanted;
            inUse.store (wanted);
            wanted = current.load();
        }

        return taken;
    }

    /** Owner: the current ring (null before the first replace). */
    Ring* get() const noexcept { return owned.get(); }

    /** Owner: publishes a fresh ring; the old one waits until the audio thread has left it. */
    void replace (std::unique_ptr<Ring> fresh)
    {
        current.store (fresh.get());

        if (owned != nullptr)
            retired.push_back (std::move (owned));

        owned = std::move (fresh);
        freeOutOfReach();
    }

    /** Owner: frees every replaced ring but the one the audio thread took up last. The audio
        thread stored another one there (sequentially consistent) after its last write into it,
        and never sees it published again. */
    void freeOutOfReach()
    {
        if (retired.empty())
            return;

        const auto* stillInUse = inUse.load();
        retired.erase (std::remove_if (retired.begin(), retired.end(),
                                       [stillInUse] (const auto& ring) { return ring.get() != stillInUse; }),
                       retired.end());
    }

private:
    std::atomic<Ring*> current { nullptr };
    std::atomic<Ring*> inUse { nullptr };
    Ring* taken = nullptr; // audio thread only

    std::unique_ptr<Ring> owned;
    std::vector<std::unique_ptr<Ring>> retired;
};
