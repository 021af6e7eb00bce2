"""Editors and plug-ins coming and going: state and web storage that outlive them, helpers and hosts
that die, the Standalone app, and a view attached at 1 x 1."""

import os
import signal
import subprocess
import threading
import time

from ..base import Failure, expect, passed, timed, wait_until
from ..host import HostProcess, alive, children, descendants
from ..screenshots import is_page_blue, screenshot, screenshot_when, share
from ..session import PrivateHome, run_app
from ..x11 import x11_window_bounds
from .page import check_bridge, check_ping


def scenario_state(session):
    server = run_app(session, [["ping"]])
    check_ping(server)
    host = session.host
    host.ok("signal sine 440 -12")
    host.ok("note 60")
    saved = host.ok("save-state")
    expect(int(saved["bytes"]) > 0, "the state blob is empty")
    restored = host.ok("restore-state")
    expect(restored["same"] == "1", "the state read back differs from the one restored")
    host.ok("signal silence")
    passed(f"state round trip with the editor open ({saved['bytes']} bytes)")
    session.host.quit()


def holds_text(folder, text):
    """Whether a file under the folder holds the text, as UTF-8 or as the UTF-16 of WebKit's storage."""
    wanted = (text.encode("utf-8"), text.encode("utf-16-le"))
    for root, _, files in os.walk(folder):
        for name in files:
            try:
                with open(os.path.join(root, name), "rb") as f:
                    data = f.read()
            except OSError:
                continue
            if any(w in data for w in wanted):
                return True
    return False


def scenario_storage(session):
    """The page's web storage outlives its editor, and opening editors leaves no folders behind."""
    with PrivateHome() as home:
        session.prepare_env = home.env
        server = run_app(session, [["storeValue"], ["readValue"]])
        stored = server.report("storeValue", 20)["stored"]
        # WebKit writes web storage to disk a little after the change; the next editor reads it there.
        expect(wait_until(lambda: holds_text(home.data, stored), 10),
               f"the stored value {stored!r} was not written under {home.data} within 10 s")
        session.host.ok("close-editor")
        session.host.ok("open-editor")
        read = server.report("readValue", 30)["read"]
        expect(read == stored, f"the next editor's page read {read!r} from web storage, not {stored!r}")
        passed("a value the page stored is there for the next editor's page")
        session.host.quit()
        # Besides the plug-in's folder, only the system's own caches (GTK settings, shaders).
        folders = sorted(set(os.listdir(home.data)) | set(os.listdir(home.cache)))
        expect("Tovrin" in folders and not any("juce" in f or f.startswith("temp_") for f in folders),
               f"two editors left these folders in the data and cache folders: {folders}")
        passed("both editors keep their web data in one folder named after the plug-in")


def scenario_lifecycle(session):
    server = session.serve([["ping"]] * 7)
    host = session.start_host(server.app_url())
    helpers_seen = set()
    closes = []
    for round_ in range(1, 4):
        session.open_editor()
        server.wait_for(lambda e: e.get("check") == "ping" and server.loads >= round_, 20, f"page load {round_}")
        helpers = descendants(host.pid)
        expect(helpers, "no web-view helper process under the host while the editor is open")
        helpers_seen |= set(helpers)
        closes.append(timed(lambda: host.ok("close-editor"))[1])
        expect(wait_until(lambda: not descendants(host.pid), 10),
               f"helper processes left after closing the editor: {descendants(host.pid)}")
    passed("editor opened and closed three times in one host; the helper is gone after each close "
           f"(close took {', '.join(f'{c:.2f}' for c in closes)} s)")

    session.open_editor()
    server.wait_for(lambda e: e.get("check") == "ping" and server.loads >= 4, 20, "page load 4")
    helpers_seen |= set(descendants(host.pid))
    destroyed, took = timed(lambda: host.ok("destroy-plugin", timeout=20))
    expect(destroyed["editor-was-open"] == "1", "the editor was not open at destroy")
    expect(wait_until(lambda: not alive(helpers_seen), 10), f"helper processes left: {alive(helpers_seen)}")
    answer = host.command("info")
    expect(answer == "error info: no plug-in", f"the host after destroy answered {answer}")
    passed(f"plug-in destroyed with its editor open in {took:.2f} s: no crash, no hang, helpers gone")

    # A DAW inserts the plug-in again after removing its last instance: the module and the web
    # view's libraries were unloaded and loaded again in between, in the same process.
    for round_ in range(1, 4):
        host.ok("load-plugin", timeout=20)
        session.open_editor()
        server.wait_for(lambda e: e.get("check") == "ping" and server.loads >= 4 + round_, 20,
                        f"page load after reinsertion {round_}")
        host.ok("destroy-plugin", timeout=20)
    host.quit()
    passed("plug-in inserted again three times after its last instance went, each with a working page")


def scenario_helperkilled(session):
    """The web view's helper dying (a WebKit crash) must not take the host down with it."""
    server = run_app(session, [["ping"]])
    server.report("ping", 10)
    host = session.host
    helpers = [pid for pid in descendants(host.pid) if pid in children(host.pid)]
    expect(helpers, "no web-view helper process under the host while the editor is open")
    for pid in helpers:
        os.kill(pid, signal.SIGKILL)
    time.sleep(1.5)  # a few editor ticks and bridge messages towards the dead helper
    host.ok("bypass on")
    time.sleep(1.0)
    host.ok("close-editor")
    host.ok("open-editor")
    server.wait_for(lambda e: e.get("check") == "loaded" and server.loads >= 2, 20, "the page in a new editor")
    host.ok("destroy-plugin")
    host.quit()
    passed("the host survives its web-view helper dying, and a new editor works")


def scenario_hostkilled(session):
    """A host that dies (a DAW crash) must not leave the web view's processes running."""
    server = run_app(session, [["ping"]])
    server.report("ping", 10)
    helpers = descendants(session.host.pid)
    expect(helpers, "no web-view helper process under the host while the editor is open")
    os.kill(session.host.pid, signal.SIGKILL)
    session.host.proc.wait()
    left = lambda: {pid: helpers[pid] for pid in alive(helpers)}
    if not wait_until(lambda: not left(), 10):
        stray = left()
        for pid in stray:
            os.kill(pid, signal.SIGKILL)
        raise Failure(f"processes left running 10 s after the host died: {stray}")
    passed("the web view's processes end with a host that dies")


def scenario_helpergone(session):
    """The web view's helper dies while the DAW's GUI thread is busy, just before the user closes
    the editor, detaches the view or quits: the host closes before it has read that the helper's
    window is gone, so its requests meet a window that no longer exists. The host (which, like many,
    has no X error handler of its own) survives each, and a new editor works after the first."""
    server = session.serve([["ping"]] * 3)
    host = session.start_host(server.app_url())

    def close_after_helper_died(command, load):
        server.wait_for(lambda e: e.get("check") == "ping" and server.loads >= load, 40, f"page load {load}")
        helpers = [pid for pid in descendants(host.pid) if pid in children(host.pid)]
        expect(helpers, "no web-view helper process under the host while the editor is open")
        died = threading.Event()

        def kill_helpers():
            time.sleep(0.3)  # the host's GUI thread is stalled by now
            for pid in helpers:
                os.kill(pid, signal.SIGKILL)
            if wait_until(lambda: not alive(helpers), 1.0, 0.02):
                died.set()
        killer = threading.Thread(target=kill_helpers)
        killer.start()
        answer = host.command(f"stall 2000 {command}", timeout=10)
        killer.join()
        expect(died.is_set(), "the helper outlived the host's stall, so the close never met its dead window")
        expect(answer == f"ok {command}", f"'{command}' after the helper died answered: {answer}")

    session.open_editor()
    close_after_helper_died("close-editor", 1)
    time.sleep(0.5)  # the X server's answers to the close, an error among them, reach the host
    expect(host.proc.poll() is None, f"the host died closing the editor ({host.proc.returncode})")
    passed("the editor closes while the host has yet to read that the helper died")

    host.ok("attach-view 900 600")
    close_after_helper_died("detach-view", 2)
    time.sleep(0.5)
    expect(host.proc.poll() is None, f"the host died detaching the view ({host.proc.returncode})")
    passed("a view embedded in the DAW's window detaches likewise")

    session.open_editor()
    close_after_helper_died("quit", 3)
    try:
        code = host.proc.wait(15)
    except subprocess.TimeoutExpired:
        raise Failure("the host hung on quit after its helper died") from None
    expect(code == 0, f"the host exited with {code} on quit after its helper died")
    with open(os.path.join(session.artefacts, f"{session.name}-host.log"), "rb") as f:
        log = f.read().decode("utf-8", "replace")
    expect("X Error" not in log, "the host's log shows an X error")
    passed("the host quits cleanly with the editor open and its helper just dead")


def is_notification_yellow(r, g, b):  # the Standalone app's muted-input bar, #fafad2
    return (r, g, b) == (0xfa, 0xfa, 0xd2)


def is_gtk_grey(r, g, b):  # what the web view's helper paints before the page: GTK's #f6f5f4
    return (r, g, b) == (0xf6, 0xf5, 0xf4)


def check_whole_window(pixels):
    """The Standalone app's window painted whole: the muted-input bar across the window's width,
    and no piece left of where the web view's window was before it settled."""
    width, height, _ = pixels
    expect(share(pixels, is_gtk_grey) == 0, "stale pixels of the web view's helper remain on screen")
    bar = share(pixels, is_notification_yellow) * width * height
    expect(bar > 700 * 20, f"the notification bar is painted over {bar:.0f} pixels only")
    passed("the window is painted whole: the full notification bar and no stale pixels")


def scenario_standalone(session):
    server = session.serve([["bridge", "ping"]])
    log = os.path.join(session.artefacts, f"{session.name}-app.log")
    app = HostProcess([session.args.standalone], session.env(server.app_url()), log)
    session.host = app
    try:
        server.report("loaded", 30)
        server.report("done", 20)
        helpers = descendants(app.pid)
        expect(helpers, "no web-view helper process under the Standalone app")
        check_whole_window(screenshot(session, "app"))
        check_bridge(server, session.args.plugin_version)
        check_ping(server)
        passed("the Standalone app's first load reaches the page and the bridge")
    finally:
        # JUCE's apps quit through their normal shut-down on SIGINT (SIGTERM would kill outright).
        if app.proc.poll() is None:
            app.proc.send_signal(signal.SIGINT)
            try:
                app.proc.wait(15)
            except subprocess.TimeoutExpired:
                raise Failure("the Standalone app hung on quitting")
    expect(wait_until(lambda: not alive(helpers), 10), f"helper processes left: {alive(helpers)}")
    passed("the Standalone app quits and leaves no helper process")


def scenario_tinyattach(session):
    """A DAW that embeds the plug-in's view in a window of its own, attached at 1 x 1 and sized up
    afterwards: the host (which, like many, has no X error handler of its own) survives the tiny
    layout, the page loads, and at the full size it fills the window."""
    server = session.serve([["bridge"]])
    session.start_host(server.app_url())
    answer = session.host.ok("attach-view 1 1")
    session.window = answer["window"]
    width, height = (int(v) for v in answer["natural"].split(","))
    server.report("loaded", 40)
    expect(session.host.proc.poll() is None, f"the host died at the 1 x 1 attach ({session.host.proc.returncode})")
    passed("the view attached at 1 x 1: the host lives and the page loads")

    session.host.ok(f"resize-view {width} {height}")
    server.report("bridge", 10)
    size = lambda: (x11_window_bounds(session.window)["w"], x11_window_bounds(session.window)["h"])
    expect(wait_until(lambda: size() == (width, height), 5),
           f"the host's window never reached {width} x {height}")
    screenshot_when(session, "app", session.window, lambda pixels: share(pixels, is_page_blue) > 0.5,
                    10, "the screenshot does not show the page filling the window")
    passed(f"sized up to {width} x {height}, the page fills the window")

    session.host.ok("detach-view")
    session.host.quit()
    with open(os.path.join(session.artefacts, f"{session.name}-host.log"), "rb") as f:
        log = f.read().decode("utf-8", "replace")
    expect("X Error" not in log, "the host's log shows an X error")
    passed("no X error from attach to detach")
