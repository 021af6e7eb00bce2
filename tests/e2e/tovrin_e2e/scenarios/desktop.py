"""The plug-in on the user's desktop: drops and drags, window modes, screen control and its consent,
keys typed into the page under a window manager, and a window its host hides and shows again."""

import contextlib
import os
import time

from ..base import expect, passed, wait_until
from ..host import alive, children, cpu_seconds, descendants
from ..screenshots import is_page_blue, screenshot, screenshot_when, share
from ..session import PrivateHome, geometry_command, run_app
from ..server import DROP_BYTES
from ..x11 import (XInput, click_then_unmap, window_manager, x11_is_framed, x11_pointer, x11_window_bounds,
                   x11_window_named, xtest_typist)


def scenario_drops(session):
    # A home of its own: the saved download folder is written before the host starts.
    with PrivateHome() as home:
        folder = os.path.join(home.path, "drops")
        os.makedirs(folder)
        os.makedirs(os.path.join(home.config, "tovrin"))
        with open(os.path.join(home.config, "tovrin", "download-folder.txt"), "w") as f:
            f.write(folder)
        session.prepare_env = home.env

        server = run_app(session, [["drops"]])
        drops = server.report("drops", 20)
        target = os.path.join(folder, "kick.wav")
        expect(drops["saved"] == {"ok": True, "path": target}, f"the drop answered {drops['saved']}")
        with open(target, "rb") as f:
            expect(f.read() == DROP_BYTES, "the saved drop does not hold the served bytes")
        passed("a drop from the page's server lands in the saved folder with the served bytes")
        expect(drops["local"] == {"ok": False, "error": "could not save the file"},
               f"a file: address answered {drops['local']}")
        expect(os.listdir(folder) == ["kick.wav"], f"the folder holds {os.listdir(folder)}")
        passed("a file: address is refused and copies nothing")
        expect(drops["savedKeys"] == ["ok", "path"], f"the saved drop's keys come as {drops['savedKeys']}")
        passed("a saved drop answers \"ok\" then \"path\"")
        expect(drops["dragFile"] == {"ok": True} and drops["dragFolder"] == {"ok": False}
               and drops["dragMissing"] == {"ok": False},
               f"drag-out with the window answered {drops['dragFile']}, {drops['dragFolder']}, {drops['dragMissing']}")
        passed("with the window there, drag-out answers {\"ok\": true} for the saved file and false for a folder or a missing file")
        expect(drops["replacedPanel"] == {"ok": False, "folder": ""} and drops["replacedPanelKeys"] == ["ok", "folder"],
               f"a replaced folder panel answered {drops['replacedPanel']}")
        passed("with the window there, a replaced folder panel answers {\"ok\": false, \"folder\": \"\"}")
        session.host.quit()


def check_window_step(step, editor, window, limits):
    """One window-modes step against the expected editor size, host window and resize limits. The
    plug-in's view is embedded in the host's window: the X server must show the window at the
    expected place and size, with the view filling it from its top-left corner."""
    name, host, x11 = step["name"], step["geometry"]["host"], step["geometry"]["x11"]
    expect(host["editor"] == list(editor), f"{name}: the editor is {host['editor']}, expected {list(editor)}")
    expect(host["limits"] == list(limits), f"{name}: resize limits {host['limits']}, expected {list(limits)}")
    expect(host["window"] == list(window), f"{name}: the host's window is at {host['window']}, expected {list(window)}")
    expect([x11["x"], x11["y"], x11["w"], x11["h"]] == list(window),
           f"{name}: the X server has the window at {x11}, expected {list(window)}")
    view = {"x": 0, "y": 0, "w": editor[0], "h": editor[1]}
    expect(view in step["geometry"]["children"],
           f"{name}: no child window of the host's window is the plug-in's view at {view}: {step['geometry']['children']}")


def scenario_windowmodes(session):
    """The three window modes of a plug-in embedded in a host's window: the sizes and resize limits
    follow the modes, the host's window follows the sizes, and the view never leaves the window. The
    host owns the window's place, so the modes' own peer moves (for an editor in a window of its own)
    show here only as the window staying where the host and the user put it."""
    server = run_app(session, [["windowModes"]])
    server.commands["geometry"] = geometry_command(session)
    seen = server.report("windowModes", 60)
    steps = {step["name"]: step for step in seen["steps"]}

    first = steps["initial"]["geometry"]["host"]
    w, h = first["editor"]
    x, y = first["window"][:2]
    uw, uh = first["user"][2:]
    check_window_step(steps["initial"], (w, h), (x, y, w, h), (733, 463, 3840, 2160))

    for name in ("maximize", "restore", "compactOn", "compactOnAgain", "compactOff", "gateOn", "gateOff"):
        answer = steps[name]["answer"]
        expect(answer == {"ok": True}, f"{name} answered {answer}")

    check_window_step(steps["maximize"], (uw, uh), (x, y, uw, uh), (733, 463, 3840, 2160))
    check_window_step(steps["restore"], (w, h), (x, y, w, h), (733, 463, 3840, 2160))
    passed(f"tovrinToggleMaximize: {w}x{h} -> the user area's {uw}x{uh} -> back; limits untouched")

    check_window_step(steps["compactOn"], (400, 460), (x, y, 400, 460), (400, 460, 1920, 1200))
    check_window_step(steps["compactOnAgain"], (400, 460), (x, y, 400, 460), (400, 460, 1920, 1200))
    check_window_step(steps["userMoves"], (400, 460), (50, 60, 400, 460), (400, 460, 1920, 1200))
    check_window_step(steps["compactOff"], (w, h), (50, 60, w, h), (733, 463, 1920, 1200))
    expect(seen["events"] == [{"compact": True}, {"compact": False}],
           f"tovrinDropsCompact events: {seen['events']}")
    counts = [steps[n]["eventsSoFar"] for n in ("compactOn", "compactOnAgain", "userMoves", "compactOff")]
    expect(counts == [1, 1, 1, 2], f"events seen after compact on, again, the move and off: {counts}")
    passed("tovrinSetDropsCompact: 400x460 with limits 400x460..1920x1200, again changes nothing, "
           f"off restores {w}x{h} with limits 733x463..1920x1200; one event per change")

    check_window_step(steps["gateOn"], (480, 500), (50, 60, 480, 500), (480, 500, 1920, 1200))
    check_window_step(steps["gateOff"], (w, h), (50, 60, w, h), (733, 463, 1920, 1200))
    passed(f"tovrinSetUpdateGate: 480x500 with limits 480x500..1920x1200, off restores {w}x{h}")
    screenshot(session, "gate-off", session.window)
    session.host.quit()


class ScreenDesk(PrivateHome):
    """The host's desktop as the screen scenario prepares it: a home folder of its own (where the
    user's screen-control grant lives) and a recording stand-in for the system's opener first on
    PATH."""

    def __init__(self):
        super().__init__()
        self.bin = os.path.join(self.path, "bin")
        self.opened_log = os.path.join(self.path, "opened.txt")
        self.grant = os.path.join(self.config, "tovrin", "screen-control-trust.txt")
        os.makedirs(self.bin)
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened_log}'\n")
        os.chmod(opener, 0o755)

    def env(self, env):
        return {**super().env(env), "PATH": self.bin + os.pathsep + env.get("PATH", "")}

    def set_trust(self, body):
        if body.get("granted"):
            os.makedirs(os.path.dirname(self.grant), exist_ok=True)
            with open(self.grant, "w") as f:
                f.write("granted")
        elif os.path.exists(self.grant):
            os.remove(self.grant)
        return {"granted": os.path.exists(self.grant)}

    def opened(self, body):
        wait_until(lambda: len(self.lines()) >= body.get("atLeast", 1), 5)
        time.sleep(0.3)  # anything opened later than asked for shows too
        return self.lines()

    def lines(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as f:
            return [line for line in f.read().splitlines() if line]


def scenario_screen(session):
    with ScreenDesk() as desk:
        session.prepare_env = desk.env
        server = session.serve([["screen"]])
        server.commands.update({"geometry": geometry_command(session), "pointer": lambda _: x11_pointer(),
                                "trust": desk.set_trust, "opened": desk.opened})
        session.start_host(server.app_url())
        session.open_editor()
        seen = server.report("screen", 60)

        untrusted = seen["untrusted"]
        for name in ("move", "click", "key"):
            expect(untrusted[name] == {"ok": True}, f"without the grant, {name} answered {untrusted[name]}")
        expect(untrusted["after"] == untrusted["before"],
               f"without the grant the pointer moved from {untrusted['before']} to {untrusted['after']}")
        expect(untrusted["clicks"] == 0, "without the grant a click reached the page")
        passed("without the user's grant the posting functions answer {\"ok\": true} and nothing moves or clicks")

        expect(seen["check"] == {"trusted": True}, f"tovrinScreenControlCheck with the grant answered {seen['check']}")
        expect(seen["move"] == {"ok": True}, f"tovrinScreenControlMove answered {seen['move']}")
        expect(seen["pointerAfterMove"] == {"x": 321, "y": 234},
               f"the X server has the pointer at {seen['pointerAfterMove']} after a move to (321, 234)")
        passed("with the grant, a move from the page puts the X pointer at (321, 234)")

        expect(seen["click"] == {"ok": True}, f"tovrinScreenControlClick answered {seen['click']}")
        expect(len(seen["clicks"]) == 1 and abs(seen["clicks"][0]["x"] - 60) <= 1 and abs(seen["clicks"][0]["y"] - 45) <= 1,
               f"a click 60,45 into the window reached the page as {seen['clicks']}")
        passed("a click from the page lands on the page where it was aimed")

        expect(seen["openHttp"] == {"ok": True}, f"tovrinOpenExternal (http) answered {seen['openHttp']}")
        expect(seen["openScript"] == {"ok": False, "error": "unsafe scheme rejected"},
               f"tovrinOpenExternal (javascript:) answered {seen['openScript']}")
        expect(seen["opened"] == ["http://127.0.0.1:9/e2e-open?x=1&y=two"],
               f"the system's opener was given {seen['opened']}")
        passed("tovrinOpenExternal hands an http address to the system's opener and refuses javascript:")

        expect(seen["checkRevoked"] == {"trusted": False},
               f"tovrinScreenControlCheck without the grant answered {seen['checkRevoked']}")
        passed("without the grant the check answers {\"trusted\": false}")
        screenshot(session, "trust-dialog")
        session.host.quit()


def scenario_consent(session):
    """The screen-control consent with a keyboard and a mouse: what is typed into the dialog while it
    is up never grants (Return refuses), a click on "Allow" does."""
    with PrivateHome() as home:
        session.prepare_env = home.env
        grant = os.path.join(home.config, "tovrin", "screen-control-trust.txt")
        x = XInput()

        def dialog():
            found = [None]
            wait_until(lambda: found.__setitem__(0, x11_window_named("Screen control")) or found[0], 10)
            return found[0]

        def type_into_dialog(_body):
            window = dialog()
            expect(window, "no consent dialog on the screen")
            x.type("banana")                # at once, as if the user was typing when the page asked
            time.sleep(1.3)
            x.type("banana a \t \ta")      # after "Allow" takes clicks: letters, spaces, tabs
            time.sleep(0.5)
            still_open = x11_window_named("Screen control") is not None
            granted_by_letters = os.path.exists(grant)
            x.key("Return")
            closed = wait_until(lambda: x11_window_named("Screen control") is None, 5)
            return {"openAfterLetters": still_open, "grantedByLetters": granted_by_letters,
                    "closedByReturn": closed, "grantedAfterReturn": os.path.exists(grant)}

        def buttons(window):
            # The two buttons are 120 px wide with 16 px between them, centred, their bottom at 95 %
            # of the dialog's height: "Allow" is the left one.
            bounds = x11_window_bounds(window)
            y = bounds["y"] + int(bounds["h"] * 0.95) - 20
            return (bounds["x"] + bounds["w"] // 2 - 68, y), (bounds["x"] + bounds["w"] // 2 + 68, y)

        def hold_on_allow(body):
            # Timed from the moment the dialog is first seen, which is a little after "Allow"
            # started its delay: a press here is, if anything, later than asked.
            expect(x11_window_named("Screen control") is None, "a consent dialog was already up")
            found = [None]
            wait_until(lambda: found.__setitem__(0, x11_window_named("Screen control")) or found[0], 10, step=0.01)
            shown = time.monotonic()
            if not found[0]:
                return {"dialog": False}
            allow, deny = buttons(found[0])
            time.sleep(max(0.0, shown + body["pressAt"] - time.monotonic()))
            x.press(*allow)
            pressed = time.monotonic() - shown
            time.sleep(max(0.0, shown + body["releaseAt"] - time.monotonic()))
            x.release()
            released = time.monotonic() - shown
            time.sleep(0.5)
            seen = {"dialog": True, "pressedAt": round(pressed, 3), "releasedAt": round(released, 3),
                    "granted": os.path.exists(grant), "open": x11_window_named("Screen control") is not None}
            if seen["open"]:
                x.click(*deny)
                wait_until(lambda: x11_window_named("Screen control") is None, 5)
            return seen

        def click_allow(_body):
            window = dialog()
            if not window:
                return {"dialog": False, "granted": os.path.exists(grant)}
            time.sleep(1.3)
            x.click(*buttons(window)[0])
            wait_until(lambda: os.path.exists(grant), 5)
            return {"granted": os.path.exists(grant),
                    "closed": wait_until(lambda: x11_window_named("Screen control") is None, 5)}

        try:
            server = session.serve([["consent"]])
            server.commands.update({"typeIntoDialog": type_into_dialog, "holdOnAllow": hold_on_allow,
                                    "clickAllow": click_allow})
            session.start_host(server.app_url())
            session.open_editor()
            seen = server.report("consent", 60)
        finally:
            x.close()

        expect(seen["first"] == {"trusted": False}, f"the first check answered {seen['first']}")
        typed = seen["typed"]
        expect(typed["openAfterLetters"] and not typed["grantedByLetters"],
               f"letters, spaces and tabs typed into the dialog: {typed}")
        expect(typed["closedByReturn"] and not typed["grantedAfterReturn"], f"Return in the dialog: {typed}")
        passed("keys typed into the consent dialog never grant, and Return refuses")
        for held in seen["held"]:
            expect(held["check"] == {"trusted": False} and held["dialog"], f"no dialog for a held press: {held}")
            expect(held["pressedAt"] < 0.98, f"the press came too late to prove anything: {held}")
            expect(not held["granted"] and held["open"], f"a press that began before \"Allow\" took clicks: {held}")
        expect(seen["afterKeys"] == {"trusted": False}, f"after the keys and presses the check answered {seen['afterKeys']}")
        passed("a press that begins in the dialog's first second never grants, however long it is held")
        expect(seen["clicked"] == {"granted": True, "closed": True}, f"a click on Allow gave {seen['clicked']}")
        expect(seen["afterClick"] == {"trusted": True}, f"after the click the check answered {seen['afterClick']}")
        passed("a mouse click on \"Allow\" grants screen control")
        session.host.quit()


def scenario_hidden(session):
    """A host hides the plug-in's window without closing its editor (it unmaps its own window, as
    Ardour does when the user closes a plug-in's window) and shows it again, once on bare X and once
    under a window manager, which withdraws the window and frames it anew. The page is told it is
    hidden as a page in a browser's background tab is, its animation frames stop, and it is told
    again and draws when the window shows; it stays loaded all along. What the web view's processes
    use while the page shows and while it is hidden is reported, not judged."""
    desktops = contextlib.ExitStack()

    def set_desktop(body):
        if body["desktop"] == "window manager":
            desktops.enter_context(window_manager())
            expect(wait_until(lambda: x11_is_framed(session.window), 10),
                   "the window manager did not frame the host's window within 10 s")
        return {}

    def web_view_cpu(body):
        """The share of one core the processes under the host (the web view's) use over the next seconds."""
        processes = descendants(session.host.pid)
        start, t0 = cpu_seconds(processes), time.monotonic()
        time.sleep(body["seconds"])
        end, elapsed = cpu_seconds(processes), time.monotonic() - t0
        used = {f"{processes[pid]} {pid}": 100.0 * (end[pid] - start[pid]) / elapsed for pid in start if pid in end}
        return {"total": sum(used.values()), "processes": used}

    server = session.serve([["hidden"]])
    server.commands.update({"desktop": set_desktop, "webViewCpu": web_view_cpu})
    with desktops:
        session.start_host(server.app_url())
        session.open_editor()
        rounds = server.report("hidden", 90)["rounds"]
        for seen in rounds:
            on = seen["desktop"]
            expect(seen["before"] == "visible" and seen["framesShown"] >= 20,
                   f"{on}: before hiding, the page was {seen['before']!r} with {seen['framesShown']} animation "
                   "frames in 4 s, so this proves nothing")
            told = [change["state"] for change in seen["told"]]
            expect(told[:1] == ["hidden"] and seen["stateWhileHidden"] == "hidden",
                   f"{on}: with its window unmapped the page was told {told} and its visibilityState was "
                   f"{seen['stateWhileHidden']!r}; it drew {seen['framesHidden']} animation frames in 4 s")
            expect(seen["framesHidden"] <= 2, f"{on}: the hidden page still ran {seen['framesHidden']} animation frames in 4 s")
            expect(told == ["hidden", "visible"] and seen["framesAfterShow"] >= 5,
                   f"{on}: once the window showed again the page was told {told} and drew "
                   f"{seen['framesAfterShow']} animation frames in 1 s")
            passed(f"{on}: the page of a window its host unmapped is told \"hidden\" and runs no animation "
                   "frames; shown again, it is told \"visible\" and draws")
            print(f"  the web view's processes used {seen['cpuShown']['total']:.1f} % of one core while the page "
                  f"showed and {seen['cpuHidden']['total']:.1f} % while it was hidden "
                  f"({', '.join(f'{name} {percent:.1f} %' for name, percent in seen['cpuHidden']['processes'].items())})",
                  flush=True)
        screenshot_when(session, "shown", session.window, lambda pixels: share(pixels, is_page_blue) > 0.4,
                        10, "the page does not show again once the window is back")
        expect(server.loads == 1 and not server.count(lambda e: e.get("check") == "pagehide"),
               f"the page loaded {server.loads} times: it was not kept while hidden")
        passed("the page stayed loaded all along, the same page with what it held")
        session.host.quit()


def scenario_keys(session):
    """Keys typed into a text field of the page reach the page, not the host; select all, copy and
    paste work in the field. A window manager runs meanwhile, as on a desktop: it moves the focus to
    the host's window on every click, which a second click into the page must survive."""
    with window_manager():
        keys_under_window_manager(session)


def keys_under_window_manager(session):
    server = session.serve([["keys"]])

    def type_keys(body):
        window = x11_window_bounds(session.window)
        key, click, close, focus = xtest_typist()
        try:
            click(window["x"] + body["first"]["x"], window["y"] + body["first"]["y"])
            focused = [focus()]
            for ch in body["text"]:
                key("space" if ch == " " else ch)
            key("a", "Control_L")
            key("c", "Control_L")
            click(window["x"] + body["second"]["x"], window["y"] + body["second"]["y"])
            focused.append(focus())
            key("v", "Control_L")
        finally:
            close()
        return {"window": window, "focusAfterClicks": focused}
    server.commands["typeKeys"] = type_keys
    session.start_host(server.app_url())
    session.open_editor()
    seen = server.report("keys", 40)
    typed = [k for k in seen["keys"] if k["target"] == "first" and not k["ctrl"] and len(k["key"]) == 1]
    expect(seen["first"] == "tovrin keys",
           f"the first field holds {seen['first']!r} after typing 'tovrin keys' (the page saw {seen['keys'][:14]})")
    expect(len(typed) == len("tovrin keys"), f"the page saw {len(typed)} key-downs of text in the field")
    passed("keys typed into a text field reach the page")
    expect(seen["second"] == "tovrin keys",
           f"after Ctrl+A, Ctrl+C in the first field and Ctrl+V in the second, it holds {seen['second']!r} "
           f"(the page saw {seen['keys'][len(typed):]}; the X focus after each click: "
           f"{seen['posted']['focusAfterClicks']}, the host's window is {session.window})")
    passed("Ctrl+A, Ctrl+C and Ctrl+V work in the page's text fields")
    host_keys = session.host.ok("keys")
    expect(host_keys.get("count") == "0", f"the host's window saw {host_keys.get('count')} key presses")
    passed("the host saw none of the keys")
    screenshot(session, "keys", session.window)
    session.host.quit()


def scenario_clickunviewable(session):
    """A click into the page whose window stops being viewable before the web view's helper asks X
    for the keyboard (the host hid its window at once): X refuses the request with an error, which
    the helper must survive, page and bridge and all."""
    server = session.serve([["clickUnviewable"]])
    helpers = []

    def click_unviewable(_body):
        helpers.extend(pid for pid in descendants(session.host.pid) if pid in children(session.host.pid))
        window = x11_window_bounds(session.window)
        click_then_unmap(session.window, window["x"] + window["w"] // 2, window["y"] + window["h"] // 3)
        time.sleep(1.0)  # the error reaches the helper
        return {"helpersAlive": alive(helpers)}
    server.commands["clickUnviewable"] = click_unviewable
    session.start_host(server.app_url())
    session.open_editor()
    try:
        seen = server.report("clickUnviewable", 40)
    except Exception:
        expect(helpers and alive(helpers), f"the web view's helper died after the click: {helpers} "
               f"(see {session.name}-host.log)")
        raise
    expect(helpers, "no web-view helper process under the host while the editor is open")
    expect(seen["pressed"] == 1, f"the page saw {seen['pressed']} presses, so this proves nothing")
    expect(seen["posted"]["helpersAlive"] == helpers, f"the web view's helper died: {seen['posted']}")
    expect(seen["echo"] == "after the click", f"the page's call after the click answered {seen['echo']!r}")
    passed("the web view's helper survives a click whose window was hidden before it took the keyboard")
    session.host.quit()
