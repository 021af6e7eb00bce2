#include "bridge/NativeFunctions.h"

#include "base/Base64.h"
#include "core/PadSample.h"
#include "core/PluginProcessor.h"

#include <cstring>

namespace tovrin::bridge
{
namespace
{
// 64 MiB of decoded audio in Base64, with one group of slack.
constexpr int maxUploadChars = 64 * 1024 * 1024 * 4 / 3 + 4;

bool isOverUploadLimit (const juce::String& text, size_t numBytes)
{
    // A UTF-8 text never has more characters than bytes: count characters only past the limit.
    return numBytes > (size_t) maxUploadChars && text.length() > maxUploadChars;
}

// The page sends little-endian 32-bit floats. On a little-endian machine the decoded block is
// read in place (its storage is suitably aligned), so the upload makes no float copy of its own.
juce::Span<const float> pageFloats (juce::MemoryBlock& decoded)
{
#if JUCE_BIG_ENDIAN
    auto* words = static_cast<juce::uint32*> (decoded.getData());
    for (size_t i = 0; i < decoded.getSize() / 4; ++i)
        words[i] = juce::ByteOrder::swap (words[i]);
#endif
    return { static_cast<const float*> (decoded.getData()), decoded.getSize() / sizeof (float) };
}
} // namespace

void addThreadAndPadFunctions (FunctionTable& table, TovrinProcessor& processor)
{
    table.add ("tovrinGetMerrowThread", [&processor] (const CallArgs&, Completion done) {
        done (Answer().with ("threadJson", processor.getMerrowThread()));
    });

    table.add ("tovrinSetMerrowThread", [&processor] (const CallArgs& args, Completion done) {
        if (! args.isText (0))
            return done (failure ("expected (threadJson)"));

        processor.setMerrowThread (args.text (0));
        done (success());
    });

    table.add ("tovrinUploadSample", [&processor] (const CallArgs& args, Completion done) {
        if (args.size() < 4)
            return done (failure ("expected (padId, sampleRate, channels, pcmBase64)"));

        const auto padId = args.text (0);
        const auto sampleRate = args.number (1);
        const auto channels = args.int32 (2);
        const auto pcmBase64 = args.text (3);

        // Written so that a rate that is not a number is refused here too.
        const bool rateInRange = sampleRate >= tovrin::minUploadRate && sampleRate <= tovrin::maxUploadRate;

        // The text's bytes are counted once, here, and decoded where they lie.
        const auto* utf8 = pcmBase64.toRawUTF8();
        const auto numBytes = std::strlen (utf8);
        const char* rejected = "payload rejected (too large, or bad sample rate / channel count)";

        if (isOverUploadLimit (pcmBase64, numBytes) || ! rateInRange || channels < 1 || channels > tovrin::maxPadChannels)
            return done (failure (rejected));

        // All pads together stay within their limit, however many ids the page uses; judged on
        // the most the text can decode to, before any decoding.
        const auto mostFrames = (juce::int64) (tovrin::base64::maxDecodedLength (numBytes) / sizeof (float)) / channels;
        if (processor.wouldExceedPadAudioLimit (padId, sampleRate, mostFrames))
            return done (failure (rejected));

        juce::MemoryBlock decoded;

        if (! tovrin::base64::decode (utf8, numBytes, decoded))
            return done (failure ("base64 decode failed"));

        const auto floats = pageFloats (decoded);
        const bool loaded = processor.loadPadFromInterleaved (padId, sampleRate, channels, floats);

        Answer answer;
        answer.with ("ok", loaded).with ("frames", (int) (floats.size() / (size_t) channels));

        if (! loaded)
            answer.with ("error", "upload rejected (bad args or empty payload)");

        done (answer);
    });

    table.add ("tovrinSetMidiBindings", [&processor] (const CallArgs& args, Completion done) {
        if (! args.isArray (0))
            return done (failure ("expected an array of slot keys"));

        const auto array = args.at (0);
        const auto& elements = *array.getArray();

        // Keys past the last slot are counted, never read.
        juce::StringArray keys;
        for (int i = 0; i < juce::jmin (elements.size(), TovrinProcessor::numMidiSlots); ++i)
            keys.add (elements.getReference (i).toString());

        processor.setMidiSlotKeys (keys);
        done (Answer().with ("ok", true).with ("slots", elements.size()));
    });

    table.add ("tovrinCachePresenceCreds", [&processor] (const CallArgs& args, Completion done) {
        if (args.size() < 4)
            return done (failure ("expected (uid, accessToken, supabaseUrl, anonKey)"));

        // The service address and its key stay with the page: reports go to our own service.
        processor.setPresenceCredentials (args.text (0), args.text (1));
        done (success());
    });

    table.add ("tovrinTriggerPad", [&processor] (const CallArgs& args, Completion done) {
        const bool started = processor.triggerPad (args.text (0));

        Answer answer;
        answer.with ("ok", started).with ("voices", processor.getNumActiveVoices());

        if (! started)
            answer.with ("error", "pad not loaded");

        done (answer);
    });
}
} // namespace tovrin::bridge
