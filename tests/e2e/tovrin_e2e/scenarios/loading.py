"""What the web view loads: the gate, other origins and embedded pages, refused and interrupted loads,
and the offline page while the app's port is closed."""

import json
import time

from ..base import expect, free_port, passed
from ..screenshots import is_page_blue, screenshot, screenshot_when, share, shows_offline_page
from ..server import MEDIA_PROBE_PATH, MEDIA_PROBE_URL, PageServer, SideServer
from ..session import expect_page_stays, run_app, serve_with_side, through_page_server
from .page import check_ping


def scenario_gate(session):
    server = run_app(session, [["gateForeign", "gateTrusted"]])
    outcome = server.wait_for(lambda e: e.get("check") in ("gateForeign", "pagehide") or e.get("path") == "/foreign",
                              15, "the foreign navigation's outcome")
    expect(outcome.get("check") == "gateForeign" and outcome["value"].get("stayed"),
           f"the gate let a navigation to a foreign host through (saw {outcome.get('check') or outcome.get('path')})")
    expect(server.loads == 1, "the page reloaded after a refused navigation")
    passed("a navigation to a foreign host is refused and the page stays")

    attempt = server.wait_for(lambda e: e.get("check") == "navigating" and e["value"]["to"] != "foreign", 15,
                              "the page to start the trusted-host navigation")
    server.report("pagehide", 10, after=attempt["t"])
    stayed = [e for e in server.events if e.get("check") == "gateTrusted"]
    expect(not stayed, f"a navigation to a trusted-host subdomain was refused: {stayed and stayed[0]['value']}")
    passed("a navigation to a trusted-host subdomain is attempted (the page leaves)")
    server.wait_for(lambda e: e.get("check") == "loaded" and server.loads >= 2, 30,
                    "the app page to come back through the offline page")
    passed("the failed load fell back to the offline page, which returned to the app")
    session.host.quit()


def scenario_iframe(session):
    """Only the app's own top-level page reaches the native functions, not a page embedded in it."""
    # A second port on the app's host: another origin, which the gate (hosts only) lets load.
    frame_server = PageServer(0, session.args.juce_js, [])
    try:
        frame_origin = f"http://127.0.0.1:{frame_server.port}"
        server = run_app(session, [["iframe"]], config={"frameOrigin": frame_origin})
        seen = server.report("iframe", 30)
    finally:
        frame_server.stop()
    frame = seen["seen"]
    expect(frame["hasHandler"], "the embedded page cannot reach the message handler, so this proves nothing")
    expect(not frame["hasBridge"], "the embedded page was given the page-side bridge object")
    expect(seen["posted"] == ["ping", "openExternal", "screenMove", "guessedToken"],
           f"the embedded page posted {seen['posted']}")
    expect(not seen["foreignAnswers"],
           f"calls crafted by the embedded page ran: {json.dumps(seen['foreignAnswers'], ensure_ascii=False)}")
    expect(not frame_server.count(lambda e: e.get("path") == "/opened"), "the embedded page's link was opened")
    passed("an embedded page's crafted ping, external link, screen move and guessed token run nothing")
    expect(seen["pendingAnswer"] == {"value": None, "live": False} and seen["answersForPending"] == 1,
           f"the page's pending call got {seen['pendingAnswer']} ({seen['answersForPending']} answers)")
    passed("a forged answer does not settle the page's pending call, which gets its real answer")
    expect(seen["afterEcho"] == "after é", f"the page's own ping echoed {seen['afterEcho']!r}")
    passed("the page's own calls still work")
    session.host.quit()


def scenario_mediahost(session):
    """A trusted media host's page shown at the top level gets no bridge and sees nothing of it."""
    through_page_server(session)
    server = run_app(session, [["mediahost"], ["ping"]], config={"probeUrl": MEDIA_PROBE_URL})
    leaving = server.report("mediahostLeaving", 20)
    expect(leaving["echo"].get("echo") == "before" and leaving["start"].get("ok") is True,
           f"the app page's bridge before leaving: {leaving}")
    expect(leaving["eventsBefore"] > 0, "no stream event reached the app page within 3 s, so this proves nothing")
    probe = server.report("mediahostProbe", 30)
    expect(probe["href"].startswith(MEDIA_PROBE_URL), f"the probe ran at {probe['href']}")
    expect(probe["hasHandler"], "the media host's page cannot reach the message handler, so this proves nothing")
    expect(not probe["injected"], "the media host's page was given the bridge's script")
    expect(probe["received"] == 0,
           f"the media host's page was sent {probe['received']} scripts by the plug-in: {probe['kinds']}")
    passed("a trusted media host's page at the top level gets no bridge script, its call runs nothing, "
           "and no stream event or answer reaches it")
    server.wait_for(lambda e: e.get("check") == "loaded" and server.loads >= 2, 20, "the app page again")
    check_ping(server)
    passed("back on the app's page, the bridge works again")
    session.host.quit()


def scenario_offline(session):
    port = free_port()
    url = f"http://127.0.0.1:{port}/app"
    session.start_host(url)
    session.open_editor()
    screenshot_when(session, "offline", session.window, shows_offline_page, 15,
                    "the screenshot does not show the offline page (dark background with the green ring)")
    passed("the offline page shows while the app's port is closed")

    server = session.serve([["bridge"]], port)
    opened = time.monotonic()
    loaded = server.wait_for(lambda e: e.get("check") == "loaded", 10, "the app page after the port opened")
    after = loaded["t"] - opened
    probes = [e for e in server.events if e["kind"] == "get" and e["path"] == "/app" and e["mode"] == "no-cors"]
    expect(probes, "no no-cors probe from the offline page reached the server")
    expect(after <= 6.0, f"the app page came back {after:.1f} s after the port opened")
    passed(f"the offline page probed and returned to the app {after:.1f} s after the port opened")
    server.report("bridge", 10)
    screenshot_when(session, "app", session.window, lambda pixels: share(pixels, is_page_blue) > 0.5,
                    10, "the screenshot does not show the app page")
    session.host.quit()


def scenario_slowload(session):
    """A second navigation while a slow page loads cancels the first load: no failure, the second
    page stays."""
    server, side = serve_with_side(session, [["slowLoad"], ["stay"]])
    try:
        second = server.wait_for(lambda e: e.get("check") == "loaded" and e["value"]["href"].endswith("/app?second"),
                                 20, "the second page")
        expect("/slow" in side.paths, f"the slow page was never asked for ({side.paths})")
        expect(second["t"] - server.wait_for(lambda e: e.get("check") == "navigating", 1, "")["t"] < SideServer.SLOW_SECONDS,
               "the second page loaded only after the slow page answered, so nothing was cancelled")
        stay = server.report("stay", 20)
        expect(stay["href"].endswith("/app?second"), f"the second page reported from {stay['href']}")
        expect_page_stays(server, 2, 5.0)
        passed("a slow load cancelled by a second navigation is no failure: the second page stays, "
               "no offline page, no probe")
        session.host.quit()
    finally:
        side.stop()


def scenario_refusedloads(session):
    """A redirect that the gate refuses, and a top-level data: navigation that the web view blocks,
    leave the app's page as it was."""
    server, side = serve_with_side(session, [["refusedLoads"]])
    try:
        seen = server.report("refusedLoads", 20)
        expect("/redirect-out" in side.paths, f"the redirecting link was never followed ({side.paths})")
        expect(not server.count(lambda e: e.get("path") == "/foreign"), "the gate let the redirect out through")
        app = server.app_url()
        for step in ("afterRedirect", "afterData"):
            expect(seen[step] == {"kept": True, "href": app}, f"{step}: the page reported {seen[step]}")
        expect_page_stays(server, 1, 5.0)
        passed("a redirect refused by the gate and a blocked data: navigation leave the app's page and its "
               "state untouched; no offline page, no probe")
        session.host.quit()
    finally:
        side.stop()


def scenario_otherport(session):
    """A page on another port of the app's host is another origin: it gets no bridge object."""
    server, side = serve_with_side(session, [["otherPort"], ["ping"]])
    try:
        leaving = server.report("otherPortLeaving", 40)
        expect(leaving["before"].get("echo") == "before", f"the app page's bridge before leaving: {leaving}")
        seen = side.wait_report(20, "the other port's page")
        expect(seen["origin"] == side.origin, f"the probe ran at {seen['origin']}")
        expect(seen["handler"], "the other port's page cannot reach the message handler, so this proves nothing")
        expect(seen["bridge"] == "undefined", f"the other port's page was given window.__JUCE__ ({seen['bridge']})")
        passed("a page on another port of the app's host finds no bridge object")
        server.wait_for(lambda e: e.get("check") == "loaded" and server.loads >= 2, 20, "the app page again")
        check_ping(server)
        session.host.quit()
    finally:
        side.stop()


def scenario_unreadableurl(session):
    """An app address whose origin the plug-in cannot read gets no bridge at all. This one writes
    the port with six digits, which the web view still takes for port 80, and names a trusted media
    host: the window starts on the offline page, and the host's page, reached through the offline
    page's return, finds no bridge object and no message handler."""
    through_page_server(session)
    server = session.serve([])
    session.start_host("http://www.youtube.com:000080" + MEDIA_PROBE_PATH + "?back=about:blank")
    session.open_editor()
    probe = server.report("mediahostProbe", 30)
    # Plain HTTP to a host that is not this machine carries no Sec-Fetch headers; the Accept header
    # still tells the probe's fetch ("*/*") from a page's navigation (which asks for HTML).
    first = server.wait_for(lambda e: e["kind"] == "get" and e["path"] == MEDIA_PROBE_PATH, 1, "the first request")
    expect("text/html" not in first["accept"],
           f"the address was first asked for as a page (Accept: {first['accept']}), not by the offline page's probe: "
           "the window did not start on the offline page")
    passed("an address without a readable origin starts on the offline page")
    expect(probe["href"].startswith(MEDIA_PROBE_URL), f"the probe ran at {probe['href']}")
    expect(not probe["injected"], "the trusted host's page was given window.__JUCE__")
    expect(not probe["hasHandler"], "the trusted host's page was given the bridge's message handler")
    expect(probe["received"] == 0, f"the trusted host's page was sent {probe['received']} scripts: {probe['kinds']}")
    passed("the trusted host's page at that address finds no bridge object, no handler, and is sent nothing")
    session.host.quit()


def scenario_refusedfirstload(session):
    """The app's very first load is a redirect the gate refuses (a sign-in page on another host,
    say): with no page shown yet, the offline page takes the window instead of leaving it blank."""
    port = free_port()
    side = SideServer(port)
    try:
        server = session.serve([], port)
        session.start_host(side.origin + "/redirect-out")
        session.open_editor()
        screenshot_when(session, "offline", session.window, shows_offline_page, 20,
                        "the window does not show the offline page after its first load was refused")
        expect("/redirect-out" in side.paths, f"the redirecting address was never asked for ({side.paths})")
        through = server.count(lambda e: e.get("path") == "/foreign" and e.get("mode") == "navigate")
        expect(through == 0, "the gate let the redirect out through")
        passed("a first load that the gate refuses shows the offline page")
        session.host.quit()
    finally:
        side.stop()
