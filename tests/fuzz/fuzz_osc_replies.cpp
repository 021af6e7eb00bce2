// A started DAW link driven by a sequence of page requests (sets and queries with any key and
// value), DAW replies at every listened address with any arguments, and key parses: nothing
// crashes or reads out of bounds, and every request is answered exactly once by the time the link
// has stopped.
#include "FuzzSupport.h"

#include "base/Utf8.h"
#include "osc/OscBridge.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace
{
// Keys the page might send, with two bad indices (a negative and one past 32-bit range);
// consumeKey picks from here half the time and otherwise makes free text, so parseTarget sees both
// known shapes and arbitrary ones.
const char* const keys[] = {
    "track.0.volume",
    "track.1.panning",
    "track.2.mute",
    "track.3.solo",
    "track.1.arm",
    "track.1.send.2",
    "device.1.2.3",
    "song.tempo",
    "transport.playing",
    "clip.1.2.fire",
    "track.-1.volume",
    "track.99999999999.volume",
};

// consumeReply gives each reply one of these addresses picked by index, so every reply reaches a
// listened address and only its arguments vary.
const char* const addresses[] = {
    "/live/song/get/tempo",
    "/live/song/get/signature_numerator",
    "/live/song/get/signature_denominator",
    "/live/song/get/num_tracks",
    "/live/song/get/track_names",
    "/live/song/get/is_playing",
    "/live/song/get/current_song_time",
    "/live/track/get/volume",
    "/live/track/get/panning",
    "/live/track/get/mute",
    "/live/track/get/solo",
    "/live/track/get/arm",
    "/live/track/get/send",
    "/live/device/get/parameter/value",
};

juce::String consumeText (FuzzedDataProvider& input, size_t maxLength)
{
    const auto bytes = input.ConsumeRandomLengthString (maxLength);

    // Text reaches the link as valid UTF-8 only: the page's strings and the checked datagrams.
    if (! tovrin::isValidUtf8 (bytes.data(), bytes.size()))
        return {};

    // fromUTF8 on c_str stops at the first zero byte, so text with an embedded zero arrives cut
    // short there.
    return juce::String::fromUTF8 (bytes.c_str());
}

juce::String consumeKey (FuzzedDataProvider& input)
{
    if (input.ConsumeBool())
        return keys[input.ConsumeIntegralInRange<size_t> (0, std::size (keys) - 1)];

    return consumeText (input, 40);
}

juce::OSCMessage consumeReply (FuzzedDataProvider& input)
{
    juce::OSCMessage reply { juce::OSCAddressPattern (addresses[input.ConsumeIntegralInRange<size_t> (0, std::size (addresses) - 1)]) };
    // Zero arguments is allowed, giving a reply that carries only its address.
    const auto count = input.ConsumeIntegralInRange (0, 6);

    for (int i = 0; i < count; ++i)
    {
        switch (input.ConsumeIntegralInRange (0, 3))
        {
            case 0:
                // A narrow range of small values including negatives; the default case below
                // covers the full 32-bit range for extremes.
                reply.addInt32 (input.ConsumeIntegralInRange (-3, 300));
                break;
            case 1:
                // Any finite float, from the lowest to the largest magnitude.
                reply.addFloat32 (input.ConsumeFloatingPoint<float>());
                break;
            case 2:
                reply.addString (consumeText (input, 300));
                break;
            default:
                reply.addInt32 (input.ConsumeIntegral<juce::int32>());
                break;
        }
    }

    return reply;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::enterPrivateNetwork();
    fuzz::initialiseMessageThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    // One counter per request, kept outside the bridge's scope so answers that come during stop or
    // destruction still land in a live vector.
    std::vector<int> answers;

    {
        OscBridge bridge;
        bridge.start();
        fuzz::require (bridge.isRunning(), "the link starts (is port 11001 free?)");

        // Captured by value into each callback but holding answers by reference; the check fails
        // on the second answer to the same index.
        const auto answerOnce = [&answers] (size_t request) {
            fuzz::require (++answers[request] == 1, "no request is answered twice");
        };

        // At most 64 steps, ending early once the input runs dry rather than repeating the default
        // choices an empty provider returns.
        for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step)
        {
            switch (input.ConsumeIntegralInRange (0, 5))
            {
                case 0:
                {
                    // The index is the size before the push, so each callback bumps its own slot.
                    const auto request = answers.size();
                    answers.push_back (0);
                    // Half the time any finite double, huge magnitudes included; otherwise a value
                    // between -2 and 2.
                    const auto value = input.ConsumeBool() ? input.ConsumeFloatingPoint<double>() : input.ConsumeFloatingPointInRange (-2.0, 2.0);
                    bridge.setAndCapture (consumeKey (input), value, [answerOnce, request] (bool, bool, double) { answerOnce (request); });
                    break;
                }
                case 1:
                {
                    const auto request = answers.size();
                    answers.push_back (0);
                    bridge.queryValue (consumeKey (input), [answerOnce, request] (bool, double) { answerOnce (request); });
                    break;
                }
                case 2:
                case 3:
                    bridge.oscMessageReceived (consumeReply (input));
                    break;
                case 4:
                    // Only crashes and out-of-bounds reads matter here; the parsed target is
                    // discarded.
                    juce::ignoreUnused (bridge.parseTarget (consumeText (input, 64)));
                    break;
                default:
                    // Lets the requests posted so far run; the rest wait until stop answers them.
                    fuzz::drainMessages();
                    break;
            }
        }

        fuzz::drainMessages();
        bridge.stop();
    }

    // Runs answers posted while the bridge was stopping or being destroyed before the counts are
    // checked.
    fuzz::drainMessages();

    for (const auto count : answers)
        fuzz::require (count == 1, "every request is answered exactly once");

    return 0;
}
