#include "bridge/DawLinkFunctions.h"

#include "analysis/AnalysisReport.h"
#include "bridge/Liveness.h"
#include "bridge/NativeFunctions.h"
#include "base/WallClock.h"

namespace tovrin::bridge
{
juce::String projectStateText (const OscBridge::SongModel& model)
{
    if (model.lastReplyMs == 0)
        return {};

    juce::String text;
    text << juce::String (juce::CharPointer_UTF8 ("(live project data \xe2\x80\x94 source: external DAW OSC bridge)\n"));
    text << "tempo: " << formatOneDecimal (model.tempo) << " BPM\n";
    text << "time signature: " << model.signatureNumerator << "/" << model.signatureDenominator << "\n";
    text << "transport: " << (model.transportMoving || model.isPlaying ? "playing" : "stopped") << "\n";

    if (model.trackNames.isEmpty())
    {
        text << "tracks (" << model.numTracks << "): (no names received yet)\n";
        return text;
    }

    text << "tracks (" << model.trackNames.size() << "):\n";

    for (int i = 0; i < model.trackNames.size(); ++i)
    {
        const auto& name = model.trackNames[i];
        text << "  " << (i + 1) << ". " << (name.isEmpty() ? juce::String ("(unnamed)") : name) << "\n";
    }

    return text;
}

void addDawLinkFunctions (FunctionTable& table, OscBridge& link)
{
    // The link calls back once, on the message thread, while it lives. It is stopped (answering
    // every pending request) before the browser goes, and a task still queued when it is destroyed
    // never runs, so a completion is never called on a destroyed page: a late request is dropped
    // with its page.
    table.add ("tovrinOscSet", [&link] (const CallArgs& args, Completion done) {
        link.setAndCapture (args.text (0), args.number (1), [done] (bool applied, bool captured, double prev) {
            done (Answer()
                      .with ("ok", applied)
                      .with ("applied", applied)
                      .with ("prev", captured ? juce::var (prev) : juce::var()));
        });
    });

    table.add ("tovrinOscQuery", [&link] (const CallArgs& args, Completion done) {
        link.queryValue (args.text (0), [done] (bool live, double value) {
            done (Answer()
                      .with ("value", live ? juce::var (value) : juce::var())
                      .with ("live", live));
        });
    });

    table.add ("tovrinProjectState", [&link] (const CallArgs&, Completion done) {
        // One copy under the model lock, so the lines describe one moment of the song.
        const auto text = projectStateText (link.getSongModel());
        const auto live = isLive (link.getLastReplyMs(), tovrin::wallClockMs());
        done (Answer().with ("projectState", text).with ("live", live));
    });
}
} // namespace tovrin::bridge
