#include "core/DownloadWorkers.h"

#include <algorithm>

namespace tovrin::drops
{
class DownloadWorkers::Job : public juce::ThreadPoolJob
{
public:
    Job (DownloadWorkers& ownerIn, juce::String urlIn, juce::File folderIn, juce::String nameIn, Done doneIn)
        : juce::ThreadPoolJob ("tovrin-drop"),
          owner (ownerIn),
          url (std::move (urlIn)),
          folder (std::move (folderIn)),
          name (std::move (nameIn)),
          done (std::move (doneIn))
    {
    }

    JobStatus runJob() override
    {
        // The deadline runs from the start of the download, not from its place in the queue.
        const auto ticket = std::make_shared<DownloadTicket>();
        {
            const juce::ScopedLock sl (owner.lock);
            --owner.waiting;
            if (owner.closing)
                return jobHasFinished;
            owner.running.emplace_back (ticket, juce::Time::getMillisecondCounter() + (juce::uint32) owner.limits.deadlineMs);
        }

        auto result = downloadDrop (url, folder, name, owner.limits, ticket.get());

        {
            const juce::ScopedLock sl (owner.lock);
            auto& r = owner.running;
            r.erase (std::remove_if (r.begin(), r.end(), [&] (const auto& entry) { return entry.first == ticket; }), r.end());
        }

        done (std::move (result));
        return jobHasFinished;
    }

private:
    DownloadWorkers& owner;
    const juce::String url;
    const juce::File folder;
    const juce::String name;
    const Done done;
};

// Stops each download at its deadline; a blocking read cannot watch the clock itself.
class DownloadWorkers::Watchdog : public juce::Thread
{
public:
    explicit Watchdog (DownloadWorkers& ownerIn)
        : juce::Thread ("tovrin-drop-deadlines"),
          owner (ownerIn)
    {
    }

    // Stopped here, while run() still belongs to a whole object.
    ~Watchdog() override { stopThread (-1); }

    void run() override
    {
        while (! threadShouldExit())
        {
            wait (100);
            const auto now = juce::Time::getMillisecondCounter();
            const juce::ScopedLock sl (owner.lock);
            for (auto& [ticket, deadline] : owner.running)
                if ((juce::int32) (now - deadline) >= 0)
                    ticket->stop();
        }
    }

private:
    DownloadWorkers& owner;
};

DownloadWorkers::DownloadWorkers()
    : DownloadWorkers (standardThreads, {})
{
}

DownloadWorkers::DownloadWorkers (int numThreadsIn, DownloadLimits limitsIn)
    : numThreads (numThreadsIn),
      limits (limitsIn)
{
}

DownloadWorkers::~DownloadWorkers()
{
    {
        const juce::ScopedLock sl (lock);
        closing = true;
        for (auto& entry : running)
            entry.first->stop();
    }

    // Queued downloads never start (they have no file yet); running ones end at their next read.
    if (pool != nullptr)
        pool->removeAllJobs (true, -1);
    pool.reset();
    watchdog.reset();
}

void DownloadWorkers::add (juce::String url, juce::File folder, juce::String requestedName, Done done)
{
    {
        const juce::ScopedLock sl (lock);
        if (waiting < maxWaiting)
        {
            if (pool == nullptr)
            {
                pool = std::make_unique<juce::ThreadPool> (juce::ThreadPoolOptions {}.withThreadName ("tovrin-drops").withNumberOfThreads (numThreads));
                watchdog = std::make_unique<Watchdog> (*this);
                watchdog->startThread();
            }
            ++waiting;
            pool->addJob (new Job (*this, std::move (url), std::move (folder), std::move (requestedName), std::move (done)), true);
            return;
        }
    }

    // Outside the lock: done may post, or do anything else that takes time.
    done ({ false, {}, couldNotReach });
}
} // namespace tovrin::drops
