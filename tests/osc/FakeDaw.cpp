/*
 * Plays the DAW end of the link over real UDP on the local host: the constructor binds the DAW
 * port and points its sender at the bridge's reply port. Each datagram arrives on the receiver's
 * thread in oscMessageReceived, which under the lock logs it, lets applySet update the song or a
 * control, and asks answerFor for a reply; the reply is sent after any configured delay. The test
 * thread's setters and readers take the same lock, so behaviour changes and log reads never race
 * the receiver.
 */
#include "osc/FakeDaw.h"

#include <memory>

namespace
{
const char* const host = "127.0.0.1";

// An int32 index is used as is, a float32 is truncated (2.9f gives "2"), and any other type
// becomes "0".
juce::String indexText (const juce::OSCArgument& a)
{
    return juce::String (a.isInt32() ? a.getInt32() : a.isFloat32() ? (int) a.getFloat32()
                                                                    : 0);
}

/** The control a get or set addresses, spelt as a target key ("track.3.volume"), or empty. */
juce::String controlKeyOf (const juce::OSCMessage& m)
{
    const auto address = m.getAddressPattern().toString();
    const auto control = address.fromLastOccurrenceOf ("/", false, false);

    // A get and a set share one key because only the leading index arguments are read:
    // "/live/track/set/volume" with (3, 0.5) and "/live/track/get/volume" with (3) both give
    // "track.3.volume". A send needs two indices, so (2, 1) gives "track.2.send.1"; a device needs
    // three.
    if (address.startsWith ("/live/track/") && m.size() >= 1)
    {
        if (control == "send")
            return m.size() >= 2 ? "track." + indexText (m[0]) + ".send." + indexText (m[1]) : juce::String();

        return "track." + indexText (m[0]) + "." + control;
    }

    if (address.startsWith ("/live/device/") && m.size() >= 3)
        return "device." + indexText (m[0]) + "." + indexText (m[1]) + "." + indexText (m[2]);

    return {};
}

float numberOf (const juce::OSCArgument& a)
{
    // Non-numeric arguments count as zero, so a set with a string value stores 0.
    return a.isFloat32() ? a.getFloat32() : a.isInt32() ? (float) a.getInt32()
                                                        : 0.0f;
}
} // namespace

FakeDaw::FakeDaw()
{
    // The listener goes in before the receiver's thread starts, and out after it has stopped.
    receiver.addListener (this);
    // The steps short-circuit: if binding fails, nothing is connected and listening stays false.
    listening = socket.bindToPort (OscBridge::dawPort, host)
                && receiver.connectToSocket (socket)
                && sender.connect (host, OscBridge::replyPort);
}

FakeDaw::~FakeDaw()
{
    receiver.disconnect();
    receiver.removeListener (this);
}

void FakeDaw::setSong (const Song& s)
{
    const juce::ScopedLock sl (lock);
    song = s;
}

void FakeDaw::setSongTime (float t)
{
    const juce::ScopedLock sl (lock);
    song.songTime = t;
}

void FakeDaw::setControl (const juce::String& key, float value)
{
    const juce::ScopedLock sl (lock);
    controls[key] = value;
}

std::optional<float> FakeDaw::getControl (const juce::String& key) const
{
    const juce::ScopedLock sl (lock);
    const auto it = controls.find (key);
    return it != controls.end() ? std::optional<float> (it->second) : std::nullopt;
}

void FakeDaw::answerSong (bool shouldAnswer)
{
    const juce::ScopedLock sl (lock);
    songAnswers = shouldAnswer;
}

void FakeDaw::answerTargets (bool shouldAnswer)
{
    const juce::ScopedLock sl (lock);
    targetAnswers = shouldAnswer;
    // Minus one turns off the countdown that answerNextTargets starts, so every target get is
    // answered again.
    targetAnswersLeft = -1;
}

void FakeDaw::answerNextTargets (int n)
{
    const juce::ScopedLock sl (lock);
    targetAnswers = true;
    // The countdown is spent in answerFor; with n of 0 the next target get already goes
    // unanswered.
    targetAnswersLeft = n;
}

void FakeDaw::setReplyDelayMs (int ms)
{
    const juce::ScopedLock sl (lock);
    replyDelayMs = ms;
}

void FakeDaw::overrideReply (const juce::String& address, const juce::OSCMessage& reply)
{
    const juce::ScopedLock sl (lock);
    overrides.insert_or_assign (address, reply);
}

void FakeDaw::send (const juce::OSCMessage& m)
{
    const juce::ScopedLock sl (lock);
    sender.send (m);
}

std::vector<juce::OSCMessage> FakeDaw::received() const
{
    const juce::ScopedLock sl (lock);
    return log;
}

std::vector<juce::OSCMessage> FakeDaw::receivedRequests() const
{
    std::vector<juce::OSCMessage> requests;

    for (const auto& m : received())
        if (! isPollRequest (m))
            requests.push_back (m);

    return requests;
}

int FakeDaw::countReceived (const juce::String& address) const
{
    int n = 0;

    for (const auto& m : received())
        if (m.getAddressPattern().toString() == address)
            ++n;

    return n;
}

bool FakeDaw::isPollRequest (const juce::OSCMessage& m)
{
    return m.isEmpty() && m.getAddressPattern().toString().startsWith ("/live/song/get/");
}

void FakeDaw::oscMessageReceived (const juce::OSCMessage& m)
{
    std::optional<juce::OSCMessage> reply;
    // The delay is copied out under the lock so the sleep below runs without holding it, leaving
    // the test thread free to read the log or change settings during a slow reply.
    int delay = 0;

    {
        const juce::ScopedLock sl (lock);
        log.push_back (m);
        applySet (m);
        reply = answerFor (m);
        delay = replyDelayMs;
    }

    if (! reply.has_value())
        return;

    // A slow DAW: the whole endpoint stalls, as a busy script would.
    if (delay > 0)
        juce::Thread::sleep (delay);

    const juce::ScopedLock sl (lock);
    sender.send (*reply);
}

std::optional<juce::OSCMessage> FakeDaw::answerFor (const juce::OSCMessage& m)
{
    const auto address = m.getAddressPattern().toString();

    // Only gets are answered; sets and the transport commands are recorded and applied but get no
    // reply.
    if (! address.contains ("/get/"))
        return std::nullopt;

    const auto isSong = isPollRequest (m);

    if (isSong ? ! songAnswers : ! targetAnswers)
        return std::nullopt;

    // With answerNextTargets (2), the first two target gets decrement the count to 0 and the third
    // returns nothing; song polls never touch the count.
    if (! isSong && targetAnswersLeft >= 0)
    {
        if (targetAnswersLeft == 0)
            return std::nullopt;

        --targetAnswersLeft;
    }

    // An override is consulted only after the silence checks, so a silenced address stays silent
    // even when overridden.
    if (const auto it = overrides.find (address); it != overrides.end())
        return it->second;

    juce::OSCMessage reply { juce::OSCAddressPattern (address) };

    if (address == "/live/song/get/tempo")
        reply.addFloat32 (song.tempo);
    else if (address == "/live/song/get/signature_numerator")
        reply.addInt32 (song.numerator);
    else if (address == "/live/song/get/signature_denominator")
        reply.addInt32 (song.denominator);
    else if (address == "/live/song/get/num_tracks")
        reply.addInt32 (song.trackNames.size());
    else if (address == "/live/song/get/track_names")
        for (const auto& name : song.trackNames)
            reply.addString (name);
    else if (address == "/live/song/get/is_playing")
        reply.addInt32 (song.isPlaying);
    else if (address == "/live/song/get/current_song_time")
        reply.addFloat32 (song.songTime);
    else
    {
        // The request's arguments are echoed first, then the value: a get for track 3's volume
        // with 0.25 stored replies (3, 0.25f). A control never set reads as 0.
        for (const auto& index : m)
            reply.addArgument (index);

        const auto it = controls.find (controlKeyOf (m));
        reply.addFloat32 (it != controls.end() ? it->second : 0.0f);
    }

    return reply;
}

void FakeDaw::applySet (const juce::OSCMessage& m)
{
    const auto address = m.getAddressPattern().toString();

    // A set stores its last argument under the same key a get would read, so a later get returns
    // the new value.
    if (address == "/live/song/start_playing" || address == "/live/song/stop_playing")
        song.isPlaying = address.endsWith ("start_playing") ? 1 : 0;
    else if (address == "/live/song/set/tempo" && m.size() == 1)
        song.tempo = numberOf (m[0]);
    else if (address.contains ("/set/") && m.size() >= 2)
        controls[controlKeyOf (m)] = numberOf (m[m.size() - 1]);
}

//==============================================================================
bool drainPosted()
{
    // The flag is shared rather than on the stack because the posted lambda may still run after
    // pumpUntil gives up and this function returns.
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    return pumpUntil ([done] { return *done; });
}

OscBridge::SetCallback AnswerLog::onSet()
{
    // The callback captures this, so the log must outlive every request still waiting for an
    // answer.
    return [this] (bool applied, bool captured, double prev) { sets.emplace_back (applied, captured, prev); };
}

OscBridge::QueryCallback AnswerLog::onQuery()
{
    return [this] (bool live, double value) { queries.emplace_back (live, value); };
}
