#include "osc/OscBridge.h"

#include "base/WallClock.h"
#include "osc/OscDatagram.h"

#include <algorithm>
#include <cmath>

namespace
{
const char* const dawHost = "127.0.0.1";

// The transport counts as moving until a poll finds the position unchanged for longer than this.
const juce::int64 movingHoldMs = 1500;
const double songTimeTolerance = 1e-6;

// The song addresses in poll order.
const char* const numeratorAddress = "/live/song/get/signature_numerator";
const char* const denominatorAddress = "/live/song/get/signature_denominator";
const char* const numTracksAddress = "/live/song/get/num_tracks";
const char* const trackNamesAddress = "/live/song/get/track_names";
const char* const isPlayingAddress = "/live/song/get/is_playing";
const char* const songTimeAddress = "/live/song/get/current_song_time";

const char* const songAddresses[] = {
    tovrin::songTempoAddress,
    numeratorAddress,
    denominatorAddress,
    numTracksAddress,
    trackNamesAddress,
    isPlayingAddress,
    songTimeAddress,
};

/** The replies the link listens to: the song's and the control targets'. */
bool isListenedAddress (const juce::String& address)
{
    for (const auto* songAddress : songAddresses)
        if (address == songAddress)
            return true;

    return tovrin::isTargetReplyAddress (address);
}

void answer (const OscBridge::SetCallback& onSet, bool applied, bool captured, double prev)
{
    if (onSet)
        onSet (applied, captured, prev);
}

void answer (const OscBridge::QueryCallback& onQuery, bool live, double value)
{
    if (onQuery)
        onQuery (live, value);
}
} // namespace

//==============================================================================
/** Reads the reply socket and hands each datagram to receiveDatagram; touches nothing else of the
    bridge. Started by start, stopped and joined by stop before the socket goes. */
class OscBridge::ReceiveThread : public juce::Thread
{
public:
    ReceiveThread (OscBridge& ownerIn, juce::DatagramSocket& socketIn)
        : juce::Thread ("tovrin-osc-receive"),
          owner (ownerIn),
          socket (socketIn)
    {
    }

    ~ReceiveThread() override
    {
        stopThread (-1);
    }

    void run() override
    {
        // Larger than any UDP datagram, so nothing is ever cut.
        std::vector<char> buffer (65536);

        while (! threadShouldExit())
        {
            // The wait is short in case stop's wake-up datagram is lost.
            const auto ready = socket.waitUntilReady (true, 50);

            if (ready < 0)
                return;

            if (ready == 0)
                continue;

            const auto bytesRead = socket.read (buffer.data(), (int) buffer.size(), false);

            if (bytesRead <= 0)
                continue;

            owner.receiveDatagram (buffer.data(), (size_t) bytesRead);
            ++owner.datagramsRead;
        }
    }

private:
    OscBridge& owner;
    juce::DatagramSocket& socket;
};

//==============================================================================
OscBridge::OscBridge()
    : lifeToken (std::make_shared<OscBridge*> (this)),
      weakLife (lifeToken)
{
}

OscBridge::~OscBridge()
{
    // Anything posted from here on, or still queued, finds the token expired.
    lifeToken.reset();
    stop();
}

void OscBridge::start()
{
    if (running.load())
        return;

    if (! sender.connect (dawHost, dawPort))
        return;

    receiveSocket = std::make_unique<juce::DatagramSocket> (false);

    if (! receiveSocket->bindToPort (replyPort, dawHost))
    {
        receiveSocket.reset();
        sender.disconnect();
        return;
    }

    receiveThread = std::make_unique<ReceiveThread> (*this, *receiveSocket);
    receiveThread->startThread();

    pollTimer.startTimer (pollIntervalMs);

    running.store (true);
    sendNextPoll();
}

void OscBridge::stop()
{
    // The link's own state is settled before any answer runs, so an answer that calls back into
    // the link (stop again, a new request) finds it stopped.
    if (! running.exchange (false))
        return;

    pollTimer.stopTimer();
    captureTimer.stopTimer();

    // An empty datagram wakes the receive thread from its wait at once; it reads as nothing.
    receiveThread->signalThreadShouldExit();
    juce::DatagramSocket (false).write (dawHost, replyPort, "", 0);
    receiveThread.reset();
    receiveSocket.reset();
    inbox.take(); // what was still waiting is dropped
    sender.disconnect();
    lastReplyMs.store (0);

    auto toFail = std::move (pendingCaptures);
    pendingCaptures.clear();

    for (const auto& record : toFail)
    {
        if (record.isSet)
            answer (record.onSet, false, false, 0.0);
        else
            answer (record.onQuery, false, 0.0);
    }
}

void OscBridge::sendNextPoll()
{
    if (! running.load())
        return;

    {
        const juce::ScopedLock sl (modelLock);
        const auto now = tovrin::wallClockMs();

        if (song.currentSongTime >= 0.0)
        {
            if (lastPolledSongTime >= 0.0 && std::abs (song.currentSongTime - lastPolledSongTime) > songTimeTolerance)
            {
                song.transportMoving = true;
                lastMoveMs = now;
            }
            else if (lastMoveMs > 0 && now - lastMoveMs > movingHoldMs)
            {
                song.transportMoving = false;
            }

            lastPolledSongTime = song.currentSongTime;
        }
    }

    for (const auto* address : songAddresses)
        send (juce::OSCMessage (address));
}

void OscBridge::oscMessageReceived (const juce::OSCMessage& message)
{
    // A datagram read just before stop may still be queued for the message thread.
    if (! running.load())
        return;

    lastReplyMs.store (tovrin::wallClockMs());

    const auto address = message.getAddressPattern().toString();
    const auto hasFirst = ! message.isEmpty();

    {
        const juce::ScopedLock sl (modelLock);

        if (address == tovrin::songTempoAddress)
        {
            if (hasFirst && message[0].isFloat32())
                song.tempo = (double) message[0].getFloat32();
        }
        else if (address == numeratorAddress || address == denominatorAddress || address == numTracksAddress)
        {
            if (hasFirst && message[0].isInt32())
            {
                auto& field = address == numeratorAddress     ? song.signatureNumerator
                              : address == denominatorAddress ? song.signatureDenominator
                                                              : song.numTracks;
                field = message[0].getInt32();
            }
        }
        else if (address == trackNamesAddress)
        {
            juce::StringArray names;

            for (const auto& argument : message)
                if (argument.isString() && names.size() < maxTrackNames)
                    names.add (argument.getString().substring (0, maxTrackNameLength));

            song.trackNames = std::move (names);
        }
        else if (address == isPlayingAddress)
        {
            if (hasFirst && message[0].isInt32())
                song.isPlaying = message[0].getInt32() != 0;
            else if (hasFirst && message[0].isFloat32())
                song.isPlaying = message[0].getFloat32() != 0.0f; // NaN counts as playing
        }
        else if (address == songTimeAddress)
        {
            if (hasFirst && (message[0].isInt32() || message[0].isFloat32()))
                song.currentSongTime = tovrin::readOscNumber (message[0]);
        }
    }

    if (! pendingCaptures.isEmpty())
        matchReply (message);
}

bool OscBridge::receiveDatagram (const void* data, size_t size)
{
    auto messages = tovrin::parseOscDatagram (data, size);

    if (! messages.has_value())
    {
        ++refusedDatagrams;
        return false;
    }

    messages->erase (std::remove_if (messages->begin(), messages->end(), [] (const juce::OSCMessage& message) { return ! isListenedAddress (message.getAddressPattern().toString()); }),
                     messages->end());

    if (inbox.add (std::move (*messages)))
    {
        // One delivery waits at a time; it takes whatever the inbox holds when it runs.
        auto life = weakLife;
        juce::MessageManager::callAsync ([life] {
            if (const auto token = life.lock())
                (*token)->deliverInbox();
        });
    }

    return true;
}

void OscBridge::deliverInbox()
{
    const auto replies = inbox.take();

    // An answer may close the window that owns the link: nothing of it is touched after that.
    const auto life = weakLife;

    for (const auto& reply : replies)
    {
        oscMessageReceived (reply);

        if (life.expired())
            return;
    }
}

std::pair<bool, double> OscBridge::getTransportState() const
{
    const juce::ScopedLock sl (modelLock);
    return { song.transportMoving, song.currentSongTime };
}

OscBridge::SongModel OscBridge::getSongModel() const
{
    const juce::ScopedLock sl (modelLock);

    auto model = song;
    model.lastReplyMs = lastReplyMs.load();
    return model;
}

//==============================================================================
void OscBridge::sendGetFor (const Target& target)
{
    if (const auto message = tovrin::makeGetMessage (target))
        send (*message);
}

bool OscBridge::applySet (const Target& target, double value)
{
    const auto message = tovrin::makeSetMessage (target, value);
    return message.has_value() && send (*message);
}

void OscBridge::setAndCapture (const juce::String& key, double value, SetCallback onSet)
{
    // The task reaches the bridge only through the life token. If the bridge died first, the window
    // that owned it (and the page whose completion the callback holds) died before it, so the
    // callback is dropped unanswered rather than called into a destroyed page.
    std::weak_ptr<OscBridge*> life = lifeToken;

    auto task = [life, key, value, onSet = std::move (onSet)]() mutable {
        if (const auto token = life.lock())
            (*token)->runSet (key, value, std::move (onSet));
    };

    juce::MessageManager::callAsync (std::move (task));
}

void OscBridge::queryValue (const juce::String& key, QueryCallback onQuery)
{
    // Same hand-off as setAndCapture.
    std::weak_ptr<OscBridge*> life = lifeToken;

    auto task = [life, key, onQuery = std::move (onQuery)]() mutable {
        if (const auto token = life.lock())
            (*token)->runQuery (key, std::move (onQuery));
    };

    juce::MessageManager::callAsync (std::move (task));
}

void OscBridge::runSet (const juce::String& key, double value, SetCallback onSet)
{
    if (! running.load())
    {
        answer (onSet, false, false, 0.0);
        return;
    }

    const auto target = parseTarget (key);

    // Refused before anything goes out, as an unparsable key is.
    if (! tovrin::canSendValue (target, value))
    {
        answer (onSet, false, false, 0.0);
        return;
    }

    switch (target.kind)
    {
        case Target::transportPlaying:
        {
            const auto prev = readTransportMoving() ? 1.0 : 0.0;
            answer (onSet, applySet (target, value), true, prev);
            return;
        }

        case Target::clipFire:
            answer (onSet, applySet (target, value), false, 0.0);
            return;

        case Target::none:
            answer (onSet, false, false, 0.0);
            return;

        default:
            break;
    }

    addPending ({ key, target, true, value, 0, std::move (onSet), {} });
}

void OscBridge::runQuery (const juce::String& key, QueryCallback onQuery)
{
    if (! running.load())
    {
        answer (onQuery, false, 0.0);
        return;
    }

    const auto target = parseTarget (key);

    if (target.kind == Target::transportPlaying)
    {
        answer (onQuery, true, readTransportMoving() ? 1.0 : 0.0);
        return;
    }

    if (target.kind == Target::clipFire || target.kind == Target::none)
    {
        answer (onQuery, false, 0.0);
        return;
    }

    addPending ({ key, target, false, 0.0, 0, {}, std::move (onQuery) });
}

void OscBridge::addPending (PendingCapture record)
{
    // The set itself goes out later, on the reply or at the deadline.
    const auto target = record.target;
    record.deadlineMs = tovrin::wallClockMs() + captureTimeoutMs;
    pendingCaptures.add (std::move (record));

    if (! captureTimer.isTimerRunning())
        captureTimer.startTimer (captureTickMs);

    sendGetFor (target);
}

void OscBridge::matchReply (const juce::OSCMessage& message)
{
    const auto reply = tovrin::readTargetReply (message);

    if (! reply.has_value())
        return;

    const auto& [replyKey, replyValue] = *reply;

    for (int i = 0; i < pendingCaptures.size(); ++i)
    {
        if (pendingCaptures.getReference (i).key != replyKey)
            continue;

        const auto record = pendingCaptures.removeAndReturn (i);
        const auto applied = record.isSet && applySet (record.target, record.value);

        if (pendingCaptures.isEmpty())
            captureTimer.stopTimer();

        // Last, as the link's state is settled: the answer may call back into the link. A set that
        // could not be sent still reports the value it captured.
        if (record.isSet)
            answer (record.onSet, applied, true, replyValue);
        else
            answer (record.onQuery, true, replyValue);

        return;
    }
}

void OscBridge::expireDue()
{
    const auto now = tovrin::wallClockMs();
    juce::Array<PendingCapture> due;

    for (int i = 0; i < pendingCaptures.size();)
    {
        if (now >= pendingCaptures.getReference (i).deadlineMs)
            due.add (pendingCaptures.removeAndReturn (i));
        else
            ++i;
    }

    // Oldest first, so of two sets of one control that fall due together the later request is
    // sent last and is the value the DAW keeps. Every set goes out before any answer runs: an
    // answer may call back into the link (stop it, even), and the rest are answered regardless.
    std::vector<bool> applied;

    for (const auto& record : due)
        applied.push_back (record.isSet && applySet (record.target, record.value));

    if (pendingCaptures.isEmpty())
        captureTimer.stopTimer();

    for (int i = 0; i < due.size(); ++i)
    {
        const auto& record = due.getReference (i);

        if (record.isSet)
            answer (record.onSet, applied[(size_t) i], false, 0.0);
        else
            answer (record.onQuery, false, 0.0);
    }
}

bool OscBridge::readTransportMoving() const
{
    const juce::ScopedLock sl (modelLock);
    return song.transportMoving;
}

bool OscBridge::send (const juce::OSCMessage& message)
{
    // A failed poll or get is otherwise ignored: the next poll or the deadline follows.
    return sender.send (message);
}
