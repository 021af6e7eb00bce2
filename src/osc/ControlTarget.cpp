/*
 * Translates between dotted target keys and the DAW's OSC messages. parseControlTarget turns a key
 * into a ControlTarget, and makeGetMessage and makeSetMessage build that target's messages.
 * readTargetReply rebuilds the same key from a reply, so a reply can be matched to the key that
 * asked. The replyForms table drives both isTargetReplyAddress and readTargetReply, while
 * trackControlName and setsAFloat choose each kind's message shape.
 */
#include "osc/ControlTarget.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tovrin
{
namespace
{
/** How a reply's address turns into a key: "track." + [0] + suffix, or the special forms. */
struct ReplyForm
{
    const char* address;
    // Arguments the reply must carry: its indices followed by the value, which is read from the
    // last of these.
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

int readKeyNumber (const juce::String& token)
{
    // strtol stops at the first non-digit and reads text with no digits as 0, so "2x" gives 2 and
    // "x" gives 0. The clamp then holds a long beyond 32 bits at the int limits.
    const auto value = std::strtol (token.toRawUTF8(), nullptr, 10);
    return (int) juce::jlimit<long> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}

/** An index as a reply key spells it: the number cut toward zero, in decimal. A value that is not
    a number, or is beyond 32 bits, has no reading and builds no key. */
std::optional<juce::String> readIndexText (const juce::OSCArgument& argument)
{
    const auto cut = std::trunc (readOscNumber (argument));

    // The in-range test is negated so that NaN, which fails every comparison, is refused too.
    // Examples: 3.7 gives "3", -2.5 gives "-2", and a string argument reads as 0 and gives "0".
    if (! (cut >= (double) std::numeric_limits<int>::min() && cut <= (double) std::numeric_limits<int>::max()))
        return std::nullopt;

    return juce::String ((int) cut);
}

/** The control's name in the one-track addresses ("/live/track/get/volume"), or null. */
const char* trackControlName (ControlTarget::Kind kind)
{
    switch (kind)
    {
        case ControlTarget::trackVolume:
            return "volume";
        case ControlTarget::trackPanning:
            return "panning";
        case ControlTarget::trackMute:
            return "mute";
        case ControlTarget::trackSolo:
            return "solo";
        case ControlTarget::trackArm:
            return "arm";
        default:
            return nullptr;
    }
}

/** True for the kinds whose set message carries the value as a float32. */
bool setsAFloat (ControlTarget::Kind kind)
{
    switch (kind)
    {
        case ControlTarget::trackVolume:
        case ControlTarget::trackPanning:
        case ControlTarget::trackSend:
        case ControlTarget::deviceParameter:
        case ControlTarget::songTempo:
            return true;
        default:
            return false;
    }
}

juce::int32 asSwitch (double value)
{
    // A value that is not a number compares unequal to 0 and so switches on.
    return value != 0.0 ? 1 : 0;
}
} // namespace

ControlTarget parseControlTarget (const juce::String& key)
{
    ControlTarget target;
    // Example: "track.3.send.1" splits into four tokens and yields trackSend with track 3 and
    // index 1. "song.tempo" yields songTempo, with every index left at 0.
    const auto tokens = juce::StringArray::fromTokens (key, ".", "");
    const auto count = tokens.size();

    if (count < 2)
        return target;

    const auto& head = tokens[0];

    if (head == "track")
    {
        // The track number is stored even when the control word is unknown, though the kind then
        // stays none.
        target.track = readKeyNumber (tokens[1]);

        if (count == 4)
        {
            if (tokens[2] == "send")
            {
                target.kind = ControlTarget::trackSend;
                target.index = readKeyNumber (tokens[3]);
            }
        }
        else if (count == 3)
        {
            const auto& control = tokens[2];

            if (control == "volume")
                target.kind = ControlTarget::trackVolume;
            else if (control == "panning")
                target.kind = ControlTarget::trackPanning;
            else if (control == "mute")
                target.kind = ControlTarget::trackMute;
            else if (control == "solo")
                target.kind = ControlTarget::trackSolo;
            else if (control == "arm")
                target.kind = ControlTarget::trackArm;
        }
    }
    else if (head == "device" && count == 4)
    {
        target.kind = ControlTarget::deviceParameter;
        target.track = readKeyNumber (tokens[1]);
        target.device = readKeyNumber (tokens[2]);
        target.param = readKeyNumber (tokens[3]);
    }
    else if (head == "song" && count == 2 && tokens[1] == "tempo")
    {
        target.kind = ControlTarget::songTempo;
    }
    else if (head == "transport" && count == 2 && tokens[1] == "playing")
    {
        target.kind = ControlTarget::transportPlaying;
    }
    else if (head == "clip" && count == 4 && tokens[3] == "fire")
    {
        target.kind = ControlTarget::clipFire;
        target.track = readKeyNumber (tokens[1]);
        target.index = readKeyNumber (tokens[2]);
    }

    return target;
}

std::optional<juce::OSCMessage> makeGetMessage (const ControlTarget& target)
{
    const juce::int32 track = target.track;

    // The five one-track kinds share one address pattern built from their control name, so they
    // are handled before the switch, which covers only the other kinds.
    if (const auto* control = trackControlName (target.kind))
        return juce::OSCMessage (juce::String ("/live/track/get/") + control, track);

    switch (target.kind)
    {
        case ControlTarget::trackSend:
            return juce::OSCMessage ("/live/track/get/send", track, (juce::int32) target.index);
        case ControlTarget::deviceParameter:
            return juce::OSCMessage ("/live/device/get/parameter/value", track, (juce::int32) target.device, (juce::int32) target.param);
        case ControlTarget::songTempo:
            return juce::OSCMessage (songTempoAddress);
        default:
            return std::nullopt;
    }
}

bool canSendValue (const ControlTarget& target, double value)
{
    // Example: 1e39 is beyond the float32 range and is refused for a volume, but it is accepted
    // for mute, whose set carries 0 or 1.
    return ! setsAFloat (target.kind) || (std::isfinite (value) && std::abs (value) <= (double) std::numeric_limits<float>::max());
}

std::optional<juce::OSCMessage> makeSetMessage (const ControlTarget& target, double value)
{
    if (! canSendValue (target, value))
        return std::nullopt;

    const juce::int32 track = target.track;
    // The float is computed only for kinds that carry one, after canSendValue has ruled out any
    // value the conversion cannot hold.
    const auto v = setsAFloat (target.kind) ? (float) value : 0.0f;

    if (const auto* control = trackControlName (target.kind))
    {
        const auto address = juce::String ("/live/track/set/") + control;
        const auto isSwitch = target.kind == ControlTarget::trackMute || target.kind == ControlTarget::trackSolo || target.kind == ControlTarget::trackArm;
        // Mute, solo and arm send the switch as an int32, so 0.5 becomes 1; volume and panning
        // send the float.
        return isSwitch ? juce::OSCMessage (address, track, asSwitch (value)) : juce::OSCMessage (address, track, v);
    }

    switch (target.kind)
    {
        case ControlTarget::trackSend:
            return juce::OSCMessage ("/live/track/set/send", track, (juce::int32) target.index, v);
        case ControlTarget::deviceParameter:
            return juce::OSCMessage ("/live/device/set/parameter/value", track, (juce::int32) target.device, (juce::int32) target.param, v);
        case ControlTarget::songTempo:
            return juce::OSCMessage ("/live/song/set/tempo", v);
        case ControlTarget::transportPlaying:
            // The address alone chooses start or stop, so this message carries no arguments.
            return juce::OSCMessage (asSwitch (value) != 0 ? "/live/song/start_playing" : "/live/song/stop_playing");
        case ControlTarget::clipFire:
            return juce::OSCMessage ("/live/clip_slot/fire", track, (juce::int32) target.index);
        default:
            return std::nullopt;
    }
}

bool isTargetReplyAddress (const juce::String& address)
{
    for (const auto& form : replyForms)
        if (address == form.address)
            return true;

    return false;
}

std::optional<std::pair<juce::String, double>> readTargetReply (const juce::OSCMessage& message)
{
    const auto address = message.getAddressPattern().toString();

    for (const auto& form : replyForms)
    {
        if (address != form.address)
            continue;

        // A reply shorter than its form is refused rather than read past its end.
        if (message.size() < form.minArguments)
            return std::nullopt;

        // Example: a send reply (2, 1, 0.7) has three arguments. The value 0.7 sits at index 2,
        // and the indices 2 and 1 before it give "track.2.send.1".
        const auto value = readOscNumber (message[form.minArguments - 1]);

        // Only the tempo form has a single argument, so it has no indices to read.
        if (form.minArguments == 1)
            return std::make_pair (juce::String ("song.tempo"), value);

        juce::StringArray indices;

        for (int i = 0; i < form.minArguments - 1; ++i)
        {
            // One index with no 32-bit reading refuses the whole reply, so no key is built from a
            // partial list.
            const auto text = readIndexText (message[i]);

            if (! text.has_value())
                return std::nullopt;

            indices.add (*text);
        }

        if (form.trackSuffix != nullptr)
            return std::make_pair ("track." + indices[0] + form.trackSuffix, value);

        // Of the forms without a suffix, the send is the one with three arguments. The remaining
        // one, the device form, joins its three indices, for example into device.1.0.5.
        if (form.minArguments == 3)
            return std::make_pair ("track." + indices[0] + ".send." + indices[1], value);

        return std::make_pair ("device." + indices.joinIntoString ("."), value);
    }

    return std::nullopt;
}

double readOscNumber (const juce::OSCArgument& argument)
{
    if (argument.isInt32())
        return (double) argument.getInt32();

    if (argument.isFloat32())
        return (double) argument.getFloat32();

    return 0.0;
}
} // namespace tovrin
