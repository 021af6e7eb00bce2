#include "osc/OscBridge.h"

#include "core/WallClock.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace
{
const char* const dawHost = "127.0.0.1";

// The transport counts as moving until a poll finds the position unchanged for longer than this.
const juce::int64 movingHoldMs = 1500;
const double songTimeTolerance = 1e-6;

// The song addresses in poll order.
const char* const songTempoAddress = "/live/song/get/tempo";
const char* const numeratorAddress = "/live/song/get/signature_numerator";
const char* const denominatorAddress = "/live/song/get/signature_denominator";
const char* const numTracksAddress = "/live/song/get/num_tracks";
const char* const trackNamesAddress = "/live/song/get/track_names";
const char* const isPlayingAddress = "/live/song/get/is_playing";
const char* const songTimeAddress = "/live/song/get/current_song_time";

const char* const songAddresses[] = {
    songTempoAddress,
    numeratorAddress,
    denominatorAddress,
    numTracksAddress,
    trackNamesAddress,
    isPlayingAddress,
    songTimeAddress,
};

/** How a target reply's address turns into a key: "track." + [0] + suffix, or the special forms.
    Also the order in which the target replies are listened to, after the song addresses. */
struct ReplyForm
{
    const char* address;
    int minArguments;
    const char* trackSuffix; // null for the send, device and tempo forms
};

const ReplyForm replyForms[] = {
    { "/live/track/get/volume", 2, ".volume" },
    { "/live/track/get/panning", 2, ".panning" },
    { "/live/track/get/mute", 2, ".mute" },
    { "/live/track/get/solo", 2, ".solo" },
    { "/live/track/get/arm", 2, ".arm" },
    { "/live/track/get/send", 3, nullptr },
    { "/live/device/get/parameter/value", 4, nullptr },
    { songTempoAddress, 1, nullptr },
};

/** Calls fn with each address the link listens to, in order: the song's, then the target replies'
    (the tempo reply is already among the song's). */
template <typename Fn>
void forEachListenedAddress (Fn&& fn)
{
    for (const auto* address : songAddresses)
        fn (address);

    for (const auto& form : replyForms)
        if (form.address != songTempoAddress)
            fn (form.address);
}

/** Reads a key token like strtol: leading space, a sign, then digits up to the first other
    character; no digits read as 0. Beyond 32 bits the reading saturates. */
int readKeyNumber (const juce::String& token)
{
    const auto value = std::strtol (token.toRawUTF8(), nullptr, 10);
    return (int) juce::jlimit<long> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}

double readNumber (const juce::OSCArgument& argument)
{
    if (argument.isInt32())
        return (double) argument.getInt32();

    if (argument.isFloat32())
        return (double) argument.getFloat32();

    return 0.0;
}

/** An index as a reply key spells it: the number cut toward zero, in decimal. A value that is not
    a number, or is beyond 32 bits, has no reading and builds no key. */
std::optional<juce::String> readIndexText (const juce::OSCArgument& argument)
{
    const auto cut = std::trunc (readNumber (argument));

    if (! (cut >= (double) std::numeric_limits<int>::min() && cut <= (double) std::numeric_limits<int>::max()))
        return std::nullopt;

    return juce::String ((int) cut);
}

/** The key and value a target reply answers, or nothing when the reply builds no key. */
std::optional<std::pair<juce::String, double>> buildReplyKey (const juce::OSCMessage& message)
{
    const auto address = message.getAddressPattern().toString();

    for (const auto& form : replyForms)
    {
        if (address != form.address)
            continue;

        if (message.size() < form.minArguments)
            return std::nullopt;

        const auto value = readNumber (message[form.minArguments - 1]);

        if (form.minArguments == 1)
            return std::make_pair (juce::String ("song.tempo"), value);

        juce::StringArray indices;

        for (int i = 0; i < form.minArguments - 1; ++i)
        {
            const auto text = readIndexText (message[i]);

            if (! text.has_value())
                return std::nullopt;

            indices.add (*text);
        }

        if (form.trackSuffix != nullptr)
            return std::make_pair ("track." + indices[0] + form.trackSuffix, value);

        if (form.minArguments == 3)
            return std::make_pair ("track." + indices[0] + ".send." + indices[1], value);

        return std::make_pair ("device." + indices.joinIntoString ("."), value);
    }

    return std::nullopt;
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

/** The control's name in the one-track addresses ("/live/track/get/volume"), or null. */
const char* trackControlName (OscBridge::Target::Kind kind)
{
    switch (kind)
    {
        case OscBridge::Target::trackVolume:
            return "volume";
        case OscBridge::Target::trackPanning:
            return "panning";
        case OscBridge::Target::trackMute:
            return "mute";
        case OscBridge::Target::trackSolo:
            return "solo";
        case OscBridge::Target::trackArm:
            return "arm";
        default:
            return nullptr;
    }
}

juce::int32 asSwitch (double value)
{
    // A value that is not a number compares unequal to 0 and so switches on.
    return value != 0.0 ? 1 : 0;
}
} // namespace

//==============================================================================
OscBridge::OscBridge()
    : lifeToken (std::make_shared<OscBridge*> (this))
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

    // The receiver's reading thread looks at its listener list without a lock, so the listeners go
    // in before that thread starts (and come out after it has stopped, in stop).
    forEachListenedAddress ([this] (const char* address)
                            { addListener (this, juce::OSCAddress (address)); });

    connectToSocket (*receiveSocket);

    captureTimer = std::make_unique<CaptureTimer> (this);
    pollTimer = std::make_unique<PollTimer> (this);
    pollTimer->startTimer (pollIntervalMs);

    running.store (true);
    sendNextPoll();
}

void OscBridge::stop()
{
    if (! running.load())
        return;

    pollTimer->stopTimer();
    pollTimer.reset();

    // Taken out of the list before any callback runs, so nothing a callback does disturbs the walk.
    auto toFail = std::move (pendingCaptures);
    pendingCaptures.clear();

    for (const auto& record : toFail)
    {
        if (record.isSet)
            answer (record.onSet, false, false, 0.0);
        else
            answer (record.onQuery, false, 0.0);
    }

    captureTimer->stopTimer();
    captureTimer.reset();

    disconnect();

    // JUCE takes out one address entry per call, so one call per address listened to; an entry
    // left behind would hear replies after stop, and each reply twice after a restart.
    forEachListenedAddress ([this] (const char*)
                            { removeListener (this); });
    receiveSocket.reset();
    sender.disconnect();

    running.store (false);
    lastReplyMs.store (0);
}

void OscBridge::sendNextPoll()
{
    if (! running.load())
        return;

    {
        const juce::ScopedLock sl (modelLock);
        const auto now = tovrin::wallClockMs();

        if (currentSongTime >= 0.0)
        {
            if (lastPolledSongTime >= 0.0 && std::abs (currentSongTime - lastPolledSongTime) > songTimeTolerance)
            {
                transportMoving = true;
                lastMoveMs = now;
            }
            else if (lastMoveMs > 0 && now - lastMoveMs > movingHoldMs)
            {
                transportMoving = false;
            }

            lastPolledSongTime = currentSongTime;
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

        if (address == songTempoAddress)
        {
            if (hasFirst && message[0].isFloat32())
                tempo = (double) message[0].getFloat32();
        }
        else if (address == numeratorAddress || address == denominatorAddress || address == numTracksAddress)
        {
            if (hasFirst && message[0].isInt32())
            {
                auto& field = address == numeratorAddress     ? signatureNumerator
                              : address == denominatorAddress ? signatureDenominator
                                                              : numTracks;
                field = message[0].getInt32();
            }
        }
        else if (address == trackNamesAddress)
        {
            juce::StringArray names;

            for (const auto& argument : message)
                if (argument.isString() && names.size() < maxTrackNames)
                    names.add (argument.getString().substring (0, maxTrackNameLength));

            trackNames = std::move (names);
        }
        else if (address == isPlayingAddress)
        {
            if (hasFirst && message[0].isInt32())
                isPlaying = message[0].getInt32() != 0;
            else if (hasFirst && message[0].isFloat32())
                isPlaying = message[0].getFloat32() != 0.0f; // NaN counts as playing
        }
        else if (address == songTimeAddress)
        {
            if (hasFirst && (message[0].isInt32() || message[0].isFloat32()))
                currentSongTime = readNumber (message[0]);
        }
    }

    if (! pendingCaptures.isEmpty())
        matchReply (message);
}

std::pair<bool, double> OscBridge::getTransportState() const
{
    const juce::ScopedLock sl (modelLock);
    return { transportMoving, currentSongTime };
}

OscBridge::SongModel OscBridge::getSongModel() const
{
    const juce::ScopedLock sl (modelLock);

    SongModel model;
    model.lastReplyMs = lastReplyMs.load();
    model.tempo = tempo;
    model.signatureNumerator = signatureNumerator;
    model.signatureDenominator = signatureDenominator;
    model.numTracks = numTracks;
    model.isPlaying = isPlaying;
    model.currentSongTime = currentSongTime;
    model.trackNames = trackNames;
    model.transportMoving = transportMoving;
    return model;
}

//==============================================================================
OscBridge::Target OscBridge::parseTarget (const juce::String& key) const
{
    Target target;
    const auto tokens = juce::StringArray::fromTokens (key, ".", "");
    const auto count = tokens.size();

    if (count < 2)
        return target;

    const auto& head = tokens[0];

    if (head == "track")
    {
        target.track = readKeyNumber (tokens[1]);

        if (count == 4)
        {
            if (tokens[2] == "send")
            {
                target.kind = Target::trackSend;
                target.index = readKeyNumber (tokens[3]);
            }
        }
        else if (count == 3)
        {
            const auto& control = tokens[2];

            if (control == "volume")
                target.kind = Target::trackVolume;
            else if (control == "panning")
                target.kind = Target::trackPanning;
            else if (control == "mute")
                target.kind = Target::trackMute;
            else if (control == "solo")
                target.kind = Target::trackSolo;
            else if (control == "arm")
                target.kind = Target::trackArm;
        }
    }
    else if (head == "device" && count == 4)
    {
        target.kind = Target::deviceParameter;
        target.track = readKeyNumber (tokens[1]);
        target.device = readKeyNumber (tokens[2]);
        target.param = readKeyNumber (tokens[3]);
    }
    else if (head == "song" && count == 2 && tokens[1] == "tempo")
    {
        target.kind = Target::songTempo;
    }
    else if (head == "transport" && count == 2 && tokens[1] == "playing")
    {
        target.kind = Target::transportPlaying;
    }
    else if (head == "clip" && count == 4 && tokens[3] == "fire")
    {
        target.kind = Target::clipFire;
        target.track = readKeyNumber (tokens[1]);
        target.index = readKeyNumber (tokens[2]);
    }

    return target;
}

void OscBridge::sendGetFor (const Target& target)
{
    const juce::int32 track = target.track;

    if (const auto* control = trackControlName (target.kind))
    {
        send (juce::OSCMessage (juce::String ("/live/track/get/") + control, track));
        return;
    }

    switch (target.kind)
    {
        case Target::trackSend:
            send (juce::OSCMessage ("/live/track/get/send", track, (juce::int32) target.index));
            break;
        case Target::deviceParameter:
            send (juce::OSCMessage ("/live/device/get/parameter/value", track, (juce::int32) target.device, (juce::int32) target.param));
            break;
        case Target::songTempo:
            send (juce::OSCMessage (songTempoAddress));
            break;
        default:
            break;
    }
}

void OscBridge::applySet (const Target& target, double value)
{
    const juce::int32 track = target.track;
    const auto v = (float) value;

    if (const auto* control = trackControlName (target.kind))
    {
        const auto address = juce::String ("/live/track/set/") + control;
        const auto isSwitch = target.kind == Target::trackMute || target.kind == Target::trackSolo || target.kind == Target::trackArm;
        send (isSwitch ? juce::OSCMessage (address, track, asSwitch (value)) : juce::OSCMessage (address, track, v));
        return;
    }

    switch (target.kind)
    {
        case Target::trackSend:
            send (juce::OSCMessage ("/live/track/set/send", track, (juce::int32) target.index, v));
            break;
        case Target::deviceParameter:
            send (juce::OSCMessage ("/live/device/set/parameter/value", track, (juce::int32) target.device, (juce::int32) target.param, v));
            break;
        case Target::songTempo:
            send (juce::OSCMessage ("/live/song/set/tempo", v));
            break;
        case Target::transportPlaying:
            send (juce::OSCMessage (asSwitch (value) != 0 ? "/live/song/start_playing" : "/live/song/stop_playing"));
            break;
        case Target::clipFire:
            send (juce::OSCMessage ("/live/clip_slot/fire", track, (juce::int32) target.index));
            break;
        default:
            break;
    }
}

void OscBridge::setAndCapture (const juce::String& key, double value, SetCallback onSet)
{
    // The task reaches the bridge only through the life token. If the bridge died first, the window
    // that owned it (and the page whose completion the callback holds) died before it, so the
    // callback is dropped unanswered rather than called into a destroyed page.
    std::weak_ptr<OscBridge*> life = lifeToken;

    auto task = [life, key, value, onSet = std::move (onSet)]() mutable
    {
        if (const auto token = life.lock())
            (*token)->runSet (key, value, std::move (onSet));
    };

    juce::MessageManager::callAsync (std::move (task));
}

void OscBridge::queryValue (const juce::String& key, QueryCallback onQuery)
{
    // Same hand-off as setAndCapture.
    std::weak_ptr<OscBridge*> life = lifeToken;

    auto task = [life, key, onQuery = std::move (onQuery)]() mutable
    {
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

    switch (target.kind)
    {
        case Target::transportPlaying:
        {
            const auto prev = readTransportMoving() ? 1.0 : 0.0;
            applySet (target, value);
            answer (onSet, true, true, prev);
            return;
        }

        case Target::clipFire:
            applySet (target, value);
            answer (onSet, true, false, 0.0);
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

    if (! captureTimer->isTimerRunning())
        captureTimer->startTimer (captureTickMs);

    sendGetFor (target);
}

void OscBridge::matchReply (const juce::OSCMessage& message)
{
    const auto reply = buildReplyKey (message);

    if (! reply.has_value())
        return;

    const auto& [replyKey, replyValue] = *reply;

    for (int i = 0; i < pendingCaptures.size(); ++i)
    {
        if (pendingCaptures.getReference (i).key != replyKey)
            continue;

        const auto record = pendingCaptures.removeAndReturn (i);

        if (record.isSet)
        {
            applySet (record.target, record.value);
            answer (record.onSet, true, true, replyValue);
        }
        else
        {
            answer (record.onQuery, true, replyValue);
        }

        if (pendingCaptures.isEmpty() && captureTimer != nullptr)
            captureTimer->stopTimer();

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
    // sent last and is the value the DAW keeps.
    for (const auto& record : due)
    {
        if (record.isSet)
        {
            applySet (record.target, record.value);
            answer (record.onSet, true, false, 0.0);
        }
        else
        {
            answer (record.onQuery, false, 0.0);
        }
    }

    if (pendingCaptures.isEmpty() && captureTimer != nullptr)
        captureTimer->stopTimer();
}

bool OscBridge::readTransportMoving() const
{
    const juce::ScopedLock sl (modelLock);
    return transportMoving;
}

void OscBridge::send (const juce::OSCMessage& message)
{
    sender.send (message); // a failed send is ignored: the next poll or the deadline follows
}

//==============================================================================
void OscBridge::PollTimer::timerCallback()
{
    if (owner != nullptr)
        owner->sendNextPoll();
}

void OscBridge::CaptureTimer::timerCallback()
{
    if (owner != nullptr)
        owner->expireDue();
}
