// Guards the control-target key grammar: every kind, the strtol-like reading of indices (signs,
// spaces, trailing letters, empty tokens, saturation beyond 32 bits), exact case and exact token
// counts. Pure: no socket.
#include <gtest/gtest.h>

#include "osc/ControlTarget.h"

namespace
{
using Kind = tovrin::ControlTarget::Kind;

struct KeyCase
{
    const char* key;
    Kind kind;
    int track = 0;
    int device = 0;
    int param = 0;
    int index = 0;
};

const KeyCase keyCases[] = {
    { "track.3.volume", Kind::trackVolume, 3 },
    { "track.0.panning", Kind::trackPanning, 0 },
    { "track.12.mute", Kind::trackMute, 12 },
    { "track.1.solo", Kind::trackSolo, 1 },
    { "track.2.arm", Kind::trackArm, 2 },
    { "track.4.send.1", Kind::trackSend, 4, 0, 0, 1 },
    { "device.1.2.3", Kind::deviceParameter, 1, 2, 3 },
    { "song.tempo", Kind::songTempo },
    { "transport.playing", Kind::transportPlaying },
    { "clip.2.5.fire", Kind::clipFire, 2, 0, 0, 5 },

    // Indices read as the standard conversion reads them; such keys parse but spell the index
    // differently from a reply, so they can never be matched.
    { "track.03.volume", Kind::trackVolume, 3 },
    { "track.+3.volume", Kind::trackVolume, 3 },
    { "track. 3.volume", Kind::trackVolume, 3 },
    { "track.3abc.volume", Kind::trackVolume, 3 },
    { "track.x.volume", Kind::trackVolume, 0 },
    { "track..volume", Kind::trackVolume, 0 },
    { "track.-2.volume", Kind::trackVolume, -2 },
    { "device...", Kind::deviceParameter, 0, 0, 0 },
    { "clip.1.x.fire", Kind::clipFire, 1, 0, 0, 0 },
    { "track.99999999999.volume", Kind::trackVolume, 2147483647 },
    { "device.-99999999999.0.0", Kind::deviceParameter, -2147483647 - 1 },

    // Anything else is no target: wrong case, token counts, unknown controls, the empty key.
    { "", Kind::none },
    { "track", Kind::none },
    { "track.3", Kind::none },
    { "Track.3.volume", Kind::none },
    { "track.3.Volume", Kind::none },
    { "track.3.volume.x", Kind::none },
    { "track.3.gain", Kind::none },
    { "track.3.send", Kind::none },
    { "track.3.sends.1", Kind::none },
    { "device.1.2", Kind::none },
    { "device.1.2.3.4", Kind::none },
    { "song.tempo.x", Kind::none },
    { "song.bpm", Kind::none },
    { "transport.stopped", Kind::none },
    { "clip.1.2.stop", Kind::none },
    { "clip.1.fire", Kind::none },
    { "track.3.volume.", Kind::none },
    { ".", Kind::none },
};

TEST (TargetKey, ParsesEveryKindAndRejectsTheRest)
{
    for (const auto& c : keyCases)
    {
        SCOPED_TRACE (c.key);
        const auto t = tovrin::parseControlTarget (c.key);
        EXPECT_EQ (t.kind, c.kind);

        if (c.kind == Kind::none)
            continue;

        EXPECT_EQ (t.track, c.track);
        EXPECT_EQ (t.device, c.device);
        EXPECT_EQ (t.param, c.param);
        EXPECT_EQ (t.index, c.index);
    }
}
} // namespace
