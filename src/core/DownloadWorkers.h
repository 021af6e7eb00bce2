#pragma once

#include "core/DropFiles.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace tovrin::drops
{
/** The workers that run downloads: a few threads and a bounded queue, so a page that asks for
    hundreds of files at once holds a few connections and files open, not hundreds, and a request
    past the queue's bound is refused at once instead of waiting behind hours of slow downloads.
    Each download is stopped at its deadline. Destroying the workers drops the queued downloads and
    stops the running ones, whose unfinished files are deleted: none is left cut short or empty.

    Threads: add() from any thread; done runs on a worker thread, or at once on the caller's thread
    when the queue is full. The workers start with the first download. Shared, through
    juce::SharedResourcePointer, by the plug-in and its windows, so a download outlives the window
    that asked but not the plug-in. */
class DownloadWorkers
{
public:
    static constexpr int standardThreads = 4;

    /** The most downloads that wait for a worker; one more is answered "could not reach". */
    static constexpr int maxWaiting = 32;

    DownloadWorkers();
    DownloadWorkers (int numThreads, DownloadLimits);
    ~DownloadWorkers();

    using Done = std::function<void (DropResult)>;
    void add (juce::String url, juce::File folder, juce::String requestedName, Done done);

private:
    class Job;
    class Watchdog;

    const int numThreads;
    const DownloadLimits limits;

    juce::CriticalSection lock;
    std::unique_ptr<juce::ThreadPool> pool;
    std::unique_ptr<Watchdog> watchdog;
    std::vector<std::pair<std::shared_ptr<DownloadTicket>, juce::uint32>> running; // ticket, deadline
    int waiting = 0;                                                               // queued, not yet started
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE (DownloadWorkers)
};
} // namespace tovrin::drops
