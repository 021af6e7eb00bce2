#pragma once

#include <juce_osc/juce_osc.h>

#include <optional>
#include <utility>

/** The control-target grammar of the DAW link: the dotted keys that name one DAW control, the get
    and set messages of each kind, and the key a reply to a get answers. Pure functions of their
    arguments; any thread. */
namespace tovrin
{
/** One DAW control, parsed from a target key. */
struct ControlTarget
{
    enum Kind : int
    {
        trackVolume = 0,
        trackPanning,
        trackMute,
        trackSolo,
        trackArm,
        trackSend,
        deviceParameter,
        songTempo,
        transportPlaying,
        clipFire,
        none
    };

    Kind kind = none;
    int track = 0;
    int device = 0;
    int param = 0;
    int index = 0;
};

/** Both a song poll and the get of "song.tempo" ask here, so its reply feeds the model and a
    pending tempo request alike. */
inline constexpr const char* songTempoAddress = "/live/song/get/tempo";

/** The key grammar: track.N.volume|panning|mute|solo|arm, track.N.send.M, device.T.D.P,
    song.tempo, transport.playing, clip.T.S.fire; anything else is kind none. Indices read as strtol
    reads them (leading space, a sign, digits up to the first other character, none read as 0),
    saturating beyond 32 bits. */
ControlTarget parseControlTarget (const juce::String& key);

/** The message asking the DAW for the control's value; nothing for the kinds that cannot be read
    (transport, clip) and for none. */
std::optional<juce::OSCMessage> makeGetMessage (const ControlTarget& target);

/** False only for a kind that sends its value as a float32 and a value a float32 cannot hold
    (not finite, or beyond its range: converting such a value is undefined). */
bool canSendValue (const ControlTarget& target, double value);

/** The message setting the control to value, converted for its kind: float32 for levels, sends,
    parameters and tempo; 0 or 1 for switches, where a value that is not a number switches on.
    Nothing for none or for a value canSendValue refuses. */
std::optional<juce::OSCMessage> makeSetMessage (const ControlTarget& target, double value);

/** True for the addresses the DAW answers a get at. */
bool isTargetReplyAddress (const juce::String& address);

/** The key and value a reply to a get answers: the key rebuilt from the reply's indices (each cut
    toward zero and spelled in decimal), the value from its last used argument. Nothing when the
    reply has too few arguments or an index that is not a 32-bit number. */
std::optional<std::pair<juce::String, double>> readTargetReply (const juce::OSCMessage& message);

/** An argument as a number: int32 and float32 as they are, anything else 0. */
double readOscNumber (const juce::OSCArgument& argument);
} // namespace tovrin
