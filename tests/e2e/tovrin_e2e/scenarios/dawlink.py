"""The DAW link against the stand-in DAW on the OSC ports, and the transport the editor hands on."""

import json

from ..base import expect, passed
from ..daw import DAW_SONG, FakeDaw, MovingDaw
from ..session import run_app


def scenario_dawlink(session):
    session.daw = FakeDaw(DAW_SONG, {("volume", 2): 0.75})
    server = run_app(session, [["dawLink"]])
    seen = server.report("dawLink", 30)

    expected_text = ("(live project data — source: external DAW OSC bridge)\n"
                     "tempo: 123.5 BPM\n"
                     "time signature: 7/8\n"
                     "transport: stopped\n"
                     "tracks (3):\n"
                     "  1. Drums\n"
                     "  2. Grüße ♫\n"
                     "  3. 漢字 🎹\n")
    expect(seen["stateKeys"] == ["projectState", "live"], f"tovrinProjectState keys: {seen['stateKeys']}")
    expect(seen["state"] == {"projectState": expected_text, "live": True},
           f"tovrinProjectState answered {json.dumps(seen['state'], ensure_ascii=False)}")
    passed("tovrinProjectState reads the DAW's tempo, signature and track names, non-ASCII included")

    expect(seen["setKeys"] == ["ok", "applied", "prev"] and seen["set"] == {"ok": True, "applied": True, "prev": 0.75},
           f"tovrinOscSet answered {seen['set']}")
    expect(seen["queryKeys"] == ["value", "live"] and seen["query"] == {"value": 0.5, "live": True},
           f"tovrinOscQuery answered {seen['query']}")
    requests = session.daw.requests()
    wanted = [("/live/track/get/volume", [2]), ("/live/track/set/volume", [2, 0.5]), ("/live/track/get/volume", [2])]
    expect(requests == wanted, f"the DAW received {requests}")
    passed("tovrinOscSet captured the previous volume 0.75 and set 0.5; tovrinOscQuery reads 0.5 back")
    session.host.quit()


def scenario_transport(session):
    session.daw = daw = MovingDaw({**DAW_SONG, "playing": 1})
    server = session.serve([["transport"]])

    def stop(_body):
        daw.moving = False
        return {"stopped": True}
    server.commands["stopTransport"] = stop
    session.start_host(server.app_url())
    session.open_editor()
    seen = server.report("transport", 40)
    expect(seen["moving"] is not None, f"the analyzer stayed in '{seen['initial']}' while the DAW's song position ran")
    expect(seen["stopped"] is not None, "the analyzer did not freeze after the DAW's song position stopped")
    passed(f"the analyzer accumulates {seen['moving']['afterMs'] / 1000:.1f} s after the song position runs and "
           f"freezes {seen['stopped']['afterMs'] / 1000:.1f} s after it stops")
    session.host.quit()
