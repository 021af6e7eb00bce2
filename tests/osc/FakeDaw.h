#pragma once

#include "helpers/MessagePump.h"
#include "osc/OscBridge.h"

#include <juce_events/juce_events.h>
#include <juce_osc/juce_osc.h>

#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

/** A stand-in for the DAW's OSC remote script: listens on 127.0.0.1:11000 and answers each get to
    127.0.0.1:11001 at the same address, the target's indices first, then the value. Sets update its
    controls, so a later get reads the new value. It can stay silent, answer late, answer only a
    number of target gets, or answer an address with any message the test chooses (odd types).

    Threads: the receiver's thread records and answers requests; the test (message) thread changes
    the behaviour, reads what was received and sends its own messages. One lock guards all of it. */
class FakeDaw : private juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
{
public:
    struct Song
    {
        float tempo = 120.0f;
        int numerator = 4;
        int denominator = 4;
        juce::StringArray trackNames { "Drums", "Bass" };
        int isPlaying = 0;
        float songTime = 0.0f;
    };

    FakeDaw();
    ~FakeDaw() override;

    bool isListening() const noexcept { return listening; }

    void setSong (const Song&);
    void setSongTime (float);
    void setControl (const juce::String& key, float value);
    std::optional<float> getControl (const juce::String& key) const;

    void answerSong (bool shouldAnswer);
    void answerTargets (bool shouldAnswer);
    /** Answers the next n target gets, then stays silent for them. */
    void answerNextTargets (int n);
    void setReplyDelayMs (int);
    /** Answers every request at this address with the given message instead of the model's. */
    void overrideReply (const juce::String& address, const juce::OSCMessage& reply);

    /** Sends a message to the bridge's reply port, as the DAW would. */
    void send (const juce::OSCMessage&);

    std::vector<juce::OSCMessage> received() const;
    /** What was received apart from the seven song gets of the poll. */
    std::vector<juce::OSCMessage> receivedRequests() const;
    int countReceived (const juce::String& address) const;

    static bool isPollRequest (const juce::OSCMessage&);

private:
    void oscMessageReceived (const juce::OSCMessage&) override;
    std::optional<juce::OSCMessage> answerFor (const juce::OSCMessage&);
    void applySet (const juce::OSCMessage&);

    juce::CriticalSection lock;
    juce::DatagramSocket socket { false };
    juce::OSCReceiver receiver { "fake DAW" };
    juce::OSCSender sender;
    bool listening = false;

    Song song;
    std::map<juce::String, float> controls;
    std::map<juce::String, juce::OSCMessage> overrides;
    std::vector<juce::OSCMessage> log;
    bool songAnswers = true;
    bool targetAnswers = true;
    int targetAnswersLeft = -1;
    int replyDelayMs = 0;
};

using testpump::pumpFor;
using testpump::pumpUntil;

/** Runs the message loop until everything posted before this call has run. */
bool drainPosted();

/** The answers that sets and queries received, in order. Message thread only. */
struct AnswerLog
{
    std::vector<std::tuple<bool, bool, double>> sets;
    std::vector<std::pair<bool, double>> queries;

    OscBridge::SetCallback onSet();
    OscBridge::QueryCallback onQuery();
};
