#pragma once

#include "osc/ControlTarget.h"
#include "osc/ReplyInbox.h"

#include <juce_events/juce_events.h>
#include <juce_osc/juce_osc.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

/** The link to the DAW's OSC remote-control endpoint on this machine: polls the song state every
    500 ms into a mirrored song model, and reads or sets single controls named by target keys.

    Threads: everything runs on the message thread (start, stop, both timers, the replies, and the
    posted set/query tasks), except:
    - the link's receive thread reads datagrams from the reply socket and checks each one whole
      before anything parses it (receiveDatagram); it only fills the inbox and posts at most one
      delivery to the message thread at a time, so a flood while the message thread is busy
      holds a bounded inbox, never a growing queue of posted messages;
    - setAndCapture and queryValue may be called from any thread while the bridge lives: they only
      post;
    - getTransportState and getSongModel may be called from any thread; they copy under modelLock,
      which is held only while values are copied in or out (never while sending or calling back).
    lastReplyMs, running and the counters are atomics. */
class OscBridge
{
public:
    static constexpr int dawPort = 11000;
    static constexpr int replyPort = 11001;
    static constexpr int pollIntervalMs = 500;
    static constexpr int captureTimeoutMs = 150;
    static constexpr int captureTickMs = 50;
    static constexpr int maxTrackNames = 128;
    static constexpr int maxTrackNameLength = 200;
    /** What may wait for the message thread: replies in arrival order, by count and by bytes. */
    static constexpr int maxQueuedReplies = 512;
    static constexpr size_t maxQueuedReplyBytes = 512 * 1024;

    /** One DAW control, parsed from a target key. */
    using Target = tovrin::ControlTarget;

    /** applied: the set message left the socket; captured: prev holds the control's value from
        before the set (kept when the set itself could not be sent). */
    using SetCallback = std::function<void (bool applied, bool captured, double prev)>;
    using QueryCallback = std::function<void (bool live, double value)>;

    /** One outstanding set or query, waiting for the DAW's reply or its deadline. */
    struct PendingCapture
    {
        juce::String key;
        Target target;
        bool isSet = false;
        double value = 0.0;
        juce::int64 deadlineMs = 0;
        SetCallback onSet;
        QueryCallback onQuery;
    };

    /** The song state mirrored from the DAW. The bridge keeps one under modelLock; getSongModel
        copies it whole, with lastReplyMs (which the bridge keeps as an atomic of its own, so its
        model leaves this field at 0) filled in inside the same section. */
    struct SongModel
    {
        juce::int64 lastReplyMs = 0;
        double tempo = 0.0;
        int signatureNumerator = 0;
        int signatureDenominator = 0;
        int numTracks = 0;
        bool isPlaying = false;
        double currentSongTime = -1.0;
        juce::StringArray trackNames;
        bool transportMoving = false;
    };

    OscBridge();
    ~OscBridge();

    void start();
    void stop();
    void sendNextPoll();

    /** The reply handler, on the message thread: updates the song model and matches pending
        requests. Messages reach it only from datagrams that passed the check. */
    void oscMessageReceived (const juce::OSCMessage& message);

    /** Takes one datagram as the receive thread does: refused whole unless it is well-formed OSC;
        the replies at listened addresses wait in the inbox for the message thread. Any thread.
        Returns false when the datagram was refused. */
    bool receiveDatagram (const void* data, size_t size);

    /** Datagrams refused since construction, and replies dropped because the inbox was full. */
    int getRefusedDatagrams() const noexcept { return refusedDatagrams.load(); }
    int getDroppedReplies() const noexcept { return inbox.getDropped(); }
    /** Datagrams the receive thread has read from the socket since construction. */
    int getDatagramsRead() const noexcept { return datagramsRead.load(); }

    /** (transportMoving, currentSongTime); a negative song time means not reported yet. */
    std::pair<bool, double> getTransportState() const;
    juce::int64 getLastReplyMs() const noexcept { return lastReplyMs.load(); }
    SongModel getSongModel() const;
    bool isRunning() const noexcept { return running.load(); }

    /** The key grammar; reads nothing of the bridge. */
    static Target parseTarget (const juce::String& key) { return tovrin::parseControlTarget (key); }
    void sendGetFor (const Target& target);
    /** Sends the set message; true only when it left the socket. A value a float32 cannot hold,
        for a kind that sends one, sends nothing. */
    bool applySet (const Target& target, double value);

    /** Post a set (with the previous value captured) or a query to the message thread; the callback
        is called there exactly once while the bridge lives, and dropped if the bridge is destroyed
        before the task runs. */
    void setAndCapture (const juce::String& key, double value, SetCallback onSet);
    void queryValue (const juce::String& key, QueryCallback onQuery);

private:
    void runSet (const juce::String& key, double value, SetCallback onSet);
    void runQuery (const juce::String& key, QueryCallback onQuery);
    /** Stamps the deadline, records the request and asks the DAW for the control's value. */
    void addPending (PendingCapture record);
    void matchReply (const juce::OSCMessage& message);
    void expireDue();
    bool readTransportMoving() const;
    bool send (const juce::OSCMessage& message);
    void deliverInbox();

    class ReceiveThread;

    juce::OSCSender sender;
    std::unique_ptr<juce::DatagramSocket> receiveSocket;
    std::unique_ptr<ReceiveThread> receiveThread;
    std::atomic<juce::int64> lastReplyMs { 0 };
    std::atomic<bool> running { false };
    std::atomic<int> refusedDatagrams { 0 };
    std::atomic<int> datagramsRead { 0 };

    // Filled by receiveDatagram, emptied by deliverInbox. Replies keep their order (each may
    // change the model or answer a pending request); what the caps drop, the next poll brings again.
    tovrin::ReplyInbox inbox { maxQueuedReplies, maxQueuedReplyBytes };

    juce::CriticalSection modelLock;
    SongModel song;
    // The poll's own reading of the position, from which it infers song.transportMoving.
    double lastPolledSongTime = -1.0;
    juce::int64 lastMoveMs = 0;

    juce::Array<PendingCapture> pendingCaptures;
    // Run between start and stop: the poll throughout, the expiry only while requests are pending.
    juce::TimedCallback pollTimer { [this] { sendNextPoll(); } };
    juce::TimedCallback captureTimer { [this] { expireDue(); } };

    // Posted tasks hold a weak_ptr to this token, never a bare pointer they trust; it dies with the
    // bridge (on the message thread, where the tasks also run), so a late task sees it expired.
    std::shared_ptr<OscBridge*> lifeToken;
    // Set once in the constructor and only read after, so any thread may copy it.
    const std::weak_ptr<OscBridge*> weakLife;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscBridge)
};
