"""The plug-in's audio as the page reads it: bypass hooks, metrics, streamed chunks and pads."""

import cmath
import math
import re

from ..base import BLOCK, RATE, expect, passed
from ..session import run_app


def scenario_bypass(session):
    server = run_app(session, [["bypass"]])
    seen = server.report("bypass", 20)
    expect(seen["quietBefore"], "a hook ran while the plug-in was active before any bypass")
    expect(seen["bypassedAfterMs"] < 1500, f"tovrinSignalBypassed ran {seen['bypassedAfterMs']:.0f} ms after bypass on")
    # A VST3 host's bypass reaches the plug-in only as its parameter (processBlock keeps running), so
    # nothing holds the bypassed state once the parameter is off.
    expect(seen["unbypassedAfterMs"] < 1500,
           f"tovrinSignalUnbypassed ran {seen['unbypassedAfterMs']:.0f} ms after bypass off")
    expect(seen["hooks"] == 2, f"{seen['hooks']} hooks ran for one bypass on/off")
    passed(f"bypass hooks: bypassed after {seen['bypassedAfterMs']:.0f} ms, "
           f"unbypassed after {seen['unbypassedAfterMs']:.0f} ms, each once")
    session.host.quit()


# The structured metrics before the analyzer has published anything, keys in their order.
METRICS_BEFORE_PUBLICATION = {
    "live": False, "mode": "snapshot", "elapsedSec": 0, "sampleRateHz": 48000, "haveBpm": False, "bpm": 0,
    "bpmConfidence": 0, "bpmFromAudioFlux": False, "haveKey": False, "keyRootPc": 0, "keyIsMajor": True,
    "keyStrength": 0, "haveLufs": False, "integratedLufs": -120, "haveLra": False, "lra": 0, "rmsDb": -120,
    "havePeak": False, "truePeakDbtp": -120, "samplePeakDb": -120, "crestDb": 0, "stereoWidth": 0,
}


def k_weighting_gain_db(hz, rate=48000.0):
    """The loudness meter's K-weighting at one frequency, from the filter pair's published 48 kHz
    coefficients (the high shelf, then the high-pass)."""
    z = cmath.exp(-2j * math.pi * hz / rate)
    biquad = lambda b, a: (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)
    shelf = biquad([1.53512485958697, -2.69169618940638, 1.19839281085285], [1.0, -1.69065929318241, 0.73248077421585])
    high_pass = biquad([1.0, -2.0, 1.0], [1.0, -1.99004745483398, 0.99007225036621])
    return 20 * math.log10(abs(shelf * high_pass))


def expected_sine_figures(hz, dbfs):
    """Sample peak, RMS and integrated loudness of a steady sine at `dbfs` on both channels: the
    peak is the amplitude, the RMS 3.01 dB under it, and the loudness sums both channels' weighted
    power (+3.01 dB) with the meter's -0.691 offset. At 0 dBFS and 1 kHz these are the analyzer's
    own full-scale figures: 0.0, -3.01 and about 0.0 LUFS."""
    rms = dbfs - 10 * math.log10(2)
    return {"samplePeakDb": dbfs, "rmsDb": rms,
            "integratedLufs": rms + 10 * math.log10(2) + k_weighting_gain_db(hz) - 0.691}


def report_figure(text, label):
    match = re.search(re.escape(label) + r"(-?\d+\.\d)", text)
    expect(match, f"the text report has no '{label}' line: {text!r}")
    return float(match.group(1))


def scenario_metrics(session):
    server = session.serve([["metricsSilence"], ["metricsSine"]])
    host = session.start_host(server.app_url(), ["--audio", "off"])
    session.open_editor()
    seen = server.report("metricsSilence", 30)

    before = seen["before"]
    expect(before["text"] == {"audioMetrics": "", "live": False}, f"tovrinAudioMetrics before any audio: {before['text']}")
    expect(seen["keyOrder"] == list(METRICS_BEFORE_PUBLICATION), f"structured keys: {seen['keyOrder']}")
    expect(before["record"] == METRICS_BEFORE_PUBLICATION, f"structured before any audio: {before['record']}")
    passed("before any audio both metrics functions answer the unpublished figures, not live")

    early = seen["early"]
    expect(len(early) >= 5 and not any(e["live"] for e in early),
           f"answers in the first 800 ms of audio: {early}")
    first = seen["first"]
    expect(first is not None, "the metrics did not turn live within 5 s of audio")
    record, text = first["record"], first["text"]["audioMetrics"]
    for key in ("samplePeakDb", "truePeakDbtp", "rmsDb", "integratedLufs"):
        expect(record[key] == -120, f"silence reads {key} {record[key]}")
    expect(not record["havePeak"] and not record["haveLufs"] and record["crestDb"] == 0 and record["stereoWidth"] == 0,
           f"silence reads {record}")
    expect(record["sampleRateHz"] == RATE and record["mode"] == "snapshot", f"silence reads {record}")
    expect(text.startswith(f"Live audio (snapshot, ~8s rolling window, {RATE} Hz stereo):\n")
           and "  RMS (avg level): -120.0 dB\n" in text and "(sample peak -120.0 dB)" in text,
           f"the text report of silence: {text!r}")
    passed(f"silence: not live in {len(early)} answers of the first 0.8 s, live at {first['t'] / 1000:.1f} s "
           "with -120 dB peaks, RMS and loudness")

    host.quit()

    # A fresh analyzer whose window holds the sine from its first sample, so its first published
    # (and smoothed) figures are the sine's own: a second host, started with the sine and its
    # audio off until the sine is set.
    hz, dbfs = 1000, -6
    host = session.start_host(server.app_url(), ["--audio", "off"])
    host.ok(f"signal sine {hz} {dbfs}")
    host.ok("audio on")
    session.open_editor()
    seen = server.report("metricsSine", 30)
    record = seen["record"]
    expect(record is not None, "the fresh plug-in's metrics did not turn live within 6 s")
    text = seen["text"]["audioMetrics"]
    expect(seen["text"]["live"] is True, "tovrinAudioMetrics is not live while the structured record is")
    expected = expected_sine_figures(hz, dbfs)
    tolerance = {"samplePeakDb": 0.1, "rmsDb": 0.1, "integratedLufs": 0.2}
    for key, want in expected.items():
        expect(abs(record[key] - want) <= tolerance[key],
               f"a {hz} Hz sine at {dbfs} dBFS reads {key} {record[key]:.3f}, expected {want:.3f} ± {tolerance[key]}")
    expect(record["havePeak"] and record["haveLufs"], f"the sine's record: {record}")
    for label, key in (("RMS (avg level): ", "rmsDb"), ("(sample peak ", "samplePeakDb"), ("Integrated LUFS: ", "integratedLufs")):
        figure = report_figure(text, label)
        expect(abs(figure - expected[key]) <= tolerance[key] + 0.05, f"the text report reads {label}{figure}")
    passed(f"a {hz} Hz sine at {dbfs} dBFS reads sample peak {record['samplePeakDb']:.3f} dB, "
           f"RMS {record['rmsDb']:.3f} dB, integrated {record['integratedLufs']:.3f} LUFS "
           f"(expected {expected['samplePeakDb']:.2f}, {expected['rmsDb']:.2f}, {expected['integratedLufs']:.2f})")
    host.quit()


CHUNK_KEYS = ["samplesBase64", "sampleCount", "sampleRate", "framesAvailable", "droppedSinceLast", "channels"]


def scenario_streaming(session):
    hz, dbfs = 1250, -6
    server = session.serve([["streaming"]])
    host = session.start_host(server.app_url())
    host.ok(f"signal sine {hz} {dbfs}")
    session.open_editor()
    seen = server.report("streaming", 30)

    expect(seen["start"] == {"ok": True, "sampleRate": RATE}, f"tovrinStreamingStart answered {seen['start']}")
    expect(seen["stop"] == {"ok": True}, f"tovrinStreamingStop answered {seen['stop']}")
    expect(not seen["problems"], f"malformed chunk events: {seen['problems'][:5]}")
    span = seen["countedSpanMs"] / 1000.0
    expect(seen["counted"] >= 2 and span > 0,
           f"{seen['counted']} tovrinAudioChunk events within 5 s of streaming: no rate to measure")
    per_second = (seen["counted"] - 1) / span
    expect(35 <= per_second <= 65, f"{per_second:.1f} tovrinAudioChunk events per second while streaming "
           f"({seen['counted']} events over {span:.2f} s)")
    frames_per_second = seen["framesCounted"] / span
    expect(abs(frames_per_second - RATE) < 0.1 * RATE, f"the events carried {frames_per_second:.0f} frames per second")
    expect(seen["droppedInEvents"] == 0 and seen["eventRates"] == [RATE],
           f"events reported {seen['droppedInEvents']} dropped frames at rates {seen['eventRates']}")
    passed(f"{per_second:.1f} tovrinAudioChunk events per second carrying {frames_per_second:.0f} frames per second, "
           "none dropped")

    pulled = seen["pulled"]
    expect(pulled["keys"] == CHUNK_KEYS, f"pulled chunk keys: {pulled['keys']}")
    # At least one host block: a pull finds only what arrived since the push timer's last drain.
    expect(pulled["decoded"] == pulled["sampleCount"] and pulled["sampleCount"] >= 2 * BLOCK,
           f"pulled {pulled['sampleCount']} samples, decoded {pulled['decoded']} (after {seen['pulls']} pulls)")
    expect(pulled["sampleRate"] == RATE and pulled["channels"] == 2 and pulled["dropped"] == 0, f"pulled chunk: {pulled}")
    amplitude = 10 ** (dbfs / 20)
    for side in ("left", "right"):
        measured = pulled[side]
        expect(abs(measured["hz"] - hz) < 0.01 * hz, f"the pulled {side} channel is a {measured['hz']:.1f} Hz tone, not {hz} Hz")
        expect(abs(measured["peak"] - amplitude) < 0.01 * amplitude,
               f"the pulled {side} channel peaks at {measured['peak']:.4f}, the host plays {amplitude:.4f}")
    passed(f"a pulled chunk of {pulled['sampleCount'] // 2} frames decodes to the host's {hz} Hz sine "
           f"({pulled['left']['hz']:.1f} Hz by zero crossings, peak {pulled['left']['peak']:.4f}), dropped 0")
    expect(seen["eventsAfterStop"] == 0, f"{seen['eventsAfterStop']} chunk events after tovrinStreamingStop")
    passed("no chunk event after tovrinStreamingStop")
    host.quit()


def scenario_pads(session):
    server = run_app(session, [["pads"]])
    seen = server.report("pads", 40)
    expect(seen["upload"] == {"ok": True, "frames": 4410}, f"tovrinUploadSample answered {seen['upload']}")
    expect(seen["quietBefore"], "the plug-in's output was not silent before the trigger")
    expect(not seen["problems"], f"malformed chunk events: {seen['problems'][:5]}")
    expect(seen["trigger"] == {"ok": True, "voices": 1}, f"tovrinTriggerPad answered {seen['trigger']}")
    expect(seen["bindings"] == {"ok": True, "slots": 1}, f"tovrinSetMidiBindings answered {seen['bindings']}")
    for how in ("byPage", "byNote"):
        for side in ("left", "right"):
            found = seen[how][side]
            expect(found["found"] and found["compared"] == 4410 - 662 and found["mismatches"] == 0,
                   f"the sample triggered {how} is not in the output's {side} channel as uploaded: {found}")
    passed("an uploaded stereo sample plays sample for sample in the output, from tovrinTriggerPad "
           "and from MIDI note 60 after binding slot 0")

    text = '{"messages":[{"role":"user","text":"Grüße — € 漢字 🎹"}]}'
    expect(seen["threadText"] == text, f"the page built the thread text {seen['threadText']!r}")
    expect(seen["setThread"] == {"ok": True}, f"tovrinSetMerrowThread answered {seen['setThread']}")
    expect(seen["restored"].endswith("same=1"), f"restore-state answered {seen['restored']}")
    expect(seen["readBack"] == {"threadJson": text}, f"after the restore tovrinGetMerrowThread answered {seen['readBack']!r}")
    passed(f"a non-ASCII thread text survives a state save and restore ({seen['saved']})")
    session.host.quit()
