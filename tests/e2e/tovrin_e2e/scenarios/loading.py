"""What the web view loads: the gate, other origins and embedded pages, refused and interrupted loads,
and the offline page while the app's port is closed."""

import json
import time

from ..base import expect, free_port, passed
from ..screenshots import is_offline_dark, is_page_blue, is_ring_green, screenshot_when, share
from ..server import MEDIA_PROBE_URL, PageServer, SideServer
from ..session import expect_page_stays, run_app, serve_with_side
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
    def through_proxy(env):
        proxy = f"http://127.0.0.1:{session.server.port}"
        return {**env, "http_proxy": proxy, "HTTP_PROXY": proxy, "no_proxy": "127.0.0.1,localhost",
                "NO_PROXY": "127.0.0.1,localhost"}
    session.prepare_env = through_proxy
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
    screenshot_when(session, "offline", session.window,
                    lambda pixels: share(pixels, is_offline_dark) > 0.3 and share(pixels, is_ring_green) > 0.001,
                    15, "the screenshot does not show the offline page (dark background with the green ring)")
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
