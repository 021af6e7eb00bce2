#!/usr/bin/env python3
"""End-to-end driver: the built plug-in in a real web view, under X.

Serves the test page (tests/e2e/page) and JUCE's page-side library on 127.0.0.1, points TOVRIN_URL
at the page, starts the e2e host (or the Standalone app), and judges what the page posts back.
Each scenario is small and bounded; it fails with a clear message on the first broken expectation.

    driver.py <scenario> --host H --vst3 BUNDLE --standalone APP --juce-js DIR --artefacts DIR

Adding a check: write it in page/checks.js, then name it in a scenario's `run` lists below and judge
its report here.
"""

import argparse
import ctypes
import http.server
import json
import os
import queue
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_DIR = os.path.join(HERE, "page")

RATE, BLOCK = 44100, 384

NATIVE_FUNCTIONS = [
    "tovrinPing", "tovrinHostInfo", "tovrinAppVersion", "tovrinRunUpdater", "tovrinToggleMaximize",
    "tovrinChooseDownloadFolder", "tovrinStageDrop", "tovrinBeginFileDrag", "tovrinSetDropsCompact",
    "tovrinUpdateDone", "tovrinRevealFile", "tovrinSetUpdateGate", "tovrinOscSet", "tovrinOscQuery",
    "tovrinScreenControlCheck", "tovrinScreenControlMove", "tovrinScreenControlClick",
    "tovrinScreenControlKey", "tovrinProjectState", "tovrinGetMerrowThread", "tovrinSetMerrowThread",
    "tovrinAudioMetrics", "tovrinAudioMetricsStructured", "tovrinStreamingStart", "tovrinStreamingStop",
    "tovrinStreamingPullChunk", "tovrinOpenExternal", "tovrinUploadSample", "tovrinSetMidiBindings",
    "tovrinCachePresenceCreds", "tovrinTriggerPad",
]

USER_AGENT = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "Version/17.4 Safari/605.1.15 tovrin-plugin/0.2.4")

UNICODE_SAMPLES = ["é", "ü ß ñ ø", "€ Ж 漢字 ✓", "🎹🎧", "mixed: é € 🎹 end"]

# A subdomain of one of the gate's trusted media hosts; offline here, so the attempt fails and the
# offline page takes over.
TRUSTED_SUBDOMAIN_URL = "https://e2e-check.youtube-nocookie.com/embed/x"


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def passed(message):
    print(f"PASS: {message}", flush=True)


# --------------------------------------------------------------------------------------------
# The page server


class PageServer(http.server.ThreadingHTTPServer):
    """Serves the page and records every request and report; answers the page's host commands."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, juce_js_dir, plan):
        super().__init__(("127.0.0.1", port), PageHandler)
        self.juce_js_dir = juce_js_dir
        self.plan = plan  # check lists for the 1st, 2nd, ... load; later loads run nothing
        self.events = []
        self.loads = 0
        self.cond = threading.Condition()
        self.host = None
        self.commands = {}  # name -> function(request body) -> answer, for what only the driver can see or do
        self.config = {"trustedSubdomainUrl": TRUSTED_SUBDOMAIN_URL}
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    @property
    def port(self):
        return self.server_address[1]

    def app_url(self):
        return f"http://127.0.0.1:{self.port}/app"

    def record(self, kind, **data):
        with self.cond:
            self.events.append({"kind": kind, "t": time.monotonic(), **data})
            self.cond.notify_all()

    def wait_for(self, predicate, timeout, what):
        """Waits for an event matching predicate; returns it, or fails naming `what`."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for event in self.events:
                    if predicate(event):
                        return event
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"timed out after {timeout:.0f} s waiting for {what}; the page reported: "
                                  + summarise(self.events))
                self.cond.wait(left)

    def report(self, check, timeout, after=0.0):
        event = self.wait_for(lambda e: e["kind"] == "report" and e["check"] == check and e["t"] >= after,
                              timeout, f"the page's '{check}' report")
        value = event["value"]
        if check not in ("error",) and isinstance(value, dict) and "error" in value and len(value) == 1:
            raise Failure(f"page check '{check}' failed: {value['error']}")
        return value

    def count(self, predicate):
        with self.cond:
            return sum(1 for e in self.events if predicate(e))

    def stop(self):
        self.shutdown()
        self.server_close()


def summarise(events):
    parts = []
    for e in events[-12:]:
        if e["kind"] == "report":
            parts.append(f"{e['check']}={json.dumps(e['value'], ensure_ascii=False)[:200]}")
        else:
            parts.append(f"{e['kind']} {e.get('path', '')}")
    return "; ".join(parts) or "nothing"


class PageHandler(http.server.BaseHTTPRequestHandler):
    server_version = "e2e"

    def log_message(self, fmt, *args):
        pass

    def send_body(self, status, body, content_type):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def send_file(self, folder, name):
        path = os.path.realpath(os.path.join(folder, name))
        if not path.startswith(os.path.realpath(folder) + os.sep) or not os.path.isfile(path):
            return self.send_body(404, "not found", "text/plain")
        kind = "text/javascript" if path.endswith(".js") else "text/html; charset=utf-8"
        with open(path, "rb") as f:
            self.send_body(200, f.read(), kind)

    def do_GET(self):
        server = self.server
        path = urllib.parse.urlsplit(self.path).path
        server.record("get", path=path, mode=self.headers.get("Sec-Fetch-Mode", ""),
                      dest=self.headers.get("Sec-Fetch-Dest", ""))
        if path == "/app":
            return self.send_file(PAGE_DIR, "app.html")
        if path.startswith("/page/"):
            return self.send_file(PAGE_DIR, path[len("/page/"):])
        if path.startswith("/juce/"):
            return self.send_file(server.juce_js_dir, path[len("/juce/"):])
        if path == "/config":
            return self.send_body(200, json.dumps(server.config), "application/json")
        self.send_body(404, "not found", "text/plain")

    def do_POST(self):
        server = self.server
        length = int(self.headers.get("Content-Length", "0"))
        try:
            body = json.loads(self.rfile.read(length).decode("utf-8"))
        except ValueError as e:
            return self.send_body(400, json.dumps({"error": str(e)}), "application/json")

        path = urllib.parse.urlsplit(self.path).path
        if path == "/report":
            reply = {}
            if body.get("check") == "loaded":
                with server.cond:
                    server.loads += 1
                    index = server.loads - 1
                reply["run"] = server.plan[index] if index < len(server.plan) else []
            server.record("report", check=body.get("check"), value=body.get("value"))
            return self.send_body(200, json.dumps(reply), "application/json")
        if path == "/host":
            answer = server.host.command(body.get("cmd", "")) if server.host else "error no host"
            return self.send_body(200, json.dumps({"answer": answer}), "application/json")
        if path == "/driver":
            command = server.commands.get(body.get("cmd", ""))
            if command is None:
                return self.send_body(404, json.dumps({"error": f"no driver command {body.get('cmd')!r}"}),
                                      "application/json")
            try:
                return self.send_body(200, json.dumps({"answer": command(body)}), "application/json")
            except Exception as e:  # the page reports it; the driver judges
                return self.send_body(500, json.dumps({"error": f"{type(e).__name__}: {e}"}), "application/json")
        self.send_body(404, json.dumps({"error": "not found"}), "application/json")


# --------------------------------------------------------------------------------------------
# The host process


class HostProcess:
    """The e2e host (or the Standalone app): its stdin takes commands, its stdout answers them."""

    def __init__(self, argv, env, log_path):
        open(log_path, "wb").close()
        self.log = open(log_path, "ab")  # appends from the host's stderr and from us interleave safely
        # e.g. TOVRIN_E2E_HOST_PREFIX="gdb -batch -ex run -ex bt --args" for a crash's stack (in the log)
        argv = os.environ.get("TOVRIN_E2E_HOST_PREFIX", "").split() + argv
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.log, start_new_session=True)
        self.answers = queue.Queue()
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if line.startswith("@e2e "):
                self.answers.put(line[len("@e2e "):])
            else:
                self.log.write(raw)
                self.log.flush()

    @property
    def pid(self):
        return self.proc.pid

    def wait_ready(self, timeout=30):
        return self.next_answer("ready", timeout)

    def next_answer(self, what, timeout):
        try:
            line = self.answers.get(timeout=timeout)
        except queue.Empty:
            state = "exited with " + str(self.proc.returncode) if self.proc.poll() is not None else "still running"
            raise Failure(f"the host gave no answer to '{what}' within {timeout} s ({state})")
        return line

    def command(self, cmd, timeout=20):
        with self.lock:
            if self.proc.poll() is not None:
                return f"error host exited with {self.proc.returncode}"
            self.proc.stdin.write((cmd + "\n").encode("utf-8"))
            self.proc.stdin.flush()
            return self.next_answer(cmd, timeout)

    def ok(self, cmd, timeout=20):
        answer = self.command(cmd, timeout)
        expect(answer.startswith("ok"), f"host command '{cmd}' answered: {answer}")
        return dict(word.split("=", 1) for word in answer.split()[1:] if "=" in word)

    def quit(self, timeout=15):
        """Asks the host to quit and expects a clean exit within the time-out."""
        answer = self.command("quit")
        expect(answer == "ok quit", f"quit answered: {answer}")
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the host hung on quit (still running after {timeout} s)")
        expect(code == 0, f"the host exited with {code} on quit")

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        self.log.close()


def descendants(pid):
    """Live (non-zombie) descendants of pid, as {pid: name}."""
    children, names = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] == "Z":
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
        names[int(entry)] = name
    found, todo = {}, [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found[child] = names[child]
            todo.append(child)
    return found


def alive(pids):
    still = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] != "Z":
                    still.append(pid)
        except OSError:
            pass
    return still


def wait_until(predicate, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --------------------------------------------------------------------------------------------
# Screenshots


# --------------------------------------------------------------------------------------------
# The X server's own view, asked without the plug-in's help


def x11_pointer():
    """Where the X server has the pointer, as {"x", "y"} on the root window."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    expect(display, "cannot open the X display")
    try:
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        x, y, wx, wy = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        mask = ctypes.c_uint()
        x11.XQueryPointer(ctypes.c_void_p(display), ctypes.c_ulong(x11.XDefaultRootWindow(display)), ctypes.byref(root),
                          ctypes.byref(child), ctypes.byref(x), ctypes.byref(y), ctypes.byref(wx), ctypes.byref(wy),
                          ctypes.byref(mask))
        return {"x": x.value, "y": y.value}
    finally:
        x11.XCloseDisplay(display)


def x11_window_bounds(window):
    """The window's (x, y, w, h) on the root window, from xwininfo."""
    out = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=10)
    expect(out.returncode == 0, f"xwininfo failed: {out.stderr.strip()}")
    fields = {}
    for line in out.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    return {"x": int(fields["Absolute upper-left X"]), "y": int(fields["Absolute upper-left Y"]),
            "w": int(fields["Width"]), "h": int(fields["Height"])}


def x11_children(window):
    """The child windows' (x, y, w, h) relative to the window, from xwininfo."""
    out = subprocess.run(["xwininfo", "-children", "-id", window], capture_output=True, text=True, timeout=10)
    expect(out.returncode == 0, f"xwininfo failed: {out.stderr.strip()}")
    children = []
    for line in out.stdout.splitlines():
        words = line.split()
        if words and words[0].startswith("0x") and "+" in words[-2]:
            size, x, y = words[-2].split("+")[0], *words[-2].split("+")[1:3]
            w, h = size.split("x")
            children.append({"x": int(x), "y": int(y), "w": int(w), "h": int(h)})
    return children


def parse_bounds(answer):
    """The host's 'bounds' answer as lists of integers per name."""
    return {name: [int(v) for v in value.split(",")] for name, value in answer.items()}


def geometry_command(session):
    """The editor's window as the plug-in sees it and as the X server has it; waits a little for the
    server to apply a move the plug-in has asked for."""
    def command(_body):
        host = parse_bounds(session.host.ok("bounds"))
        x, y, w, h = host["window"]
        seen = None
        for _ in range(40):
            seen = x11_window_bounds(session.window)
            if seen == {"x": x, "y": y, "w": w, "h": h}:
                break
            time.sleep(0.05)
        return {"host": host, "x11": seen, "children": x11_children(session.window)}
    return command


def screenshot(session, name, window=None):
    """Saves the window (or the whole screen) as <artefacts>/<scenario>-<name>.png and returns its
    pixels as (width, height, rgb bytes) for a look at its colours."""
    target = window or "root"
    png = os.path.join(session.artefacts, f"{session.name}-{name}.png")
    ppm = png[:-4] + ".ppm"
    for out in (png, ppm):
        result = subprocess.run(["import", "-window", target, "-depth", "8", out], capture_output=True, timeout=20)
        expect(result.returncode == 0, f"screenshot failed: {result.stderr.decode(errors='replace')}")
    with open(ppm, "rb") as f:
        data = f.read()
    os.remove(ppm)
    header = data.split(maxsplit=4)
    expect(header[0] == b"P6", "screenshot is not a PPM")
    width, height = int(header[1]), int(header[2])
    print(f"screenshot: {png}", flush=True)
    return width, height, data[len(data) - width * height * 3:]


def share(pixels, test):
    width, height, rgb = pixels
    hits = sum(1 for i in range(0, len(rgb), 3) if test(rgb[i], rgb[i + 1], rgb[i + 2]))
    return hits / float(width * height)


def is_page_blue(r, g, b):  # the test page's background, #1f4f8f
    return abs(r - 0x1f) < 8 and abs(g - 0x4f) < 8 and abs(b - 0x8f) < 8


def is_offline_dark(r, g, b):  # the offline page's background, #1a1a1a
    return abs(r - 0x1a) < 4 and abs(g - 0x1a) < 4 and abs(b - 0x1a) < 4


def is_ring_green(r, g, b):
    return g > 120 and g > r + 50 and g > b + 40


# --------------------------------------------------------------------------------------------
# The display

# The window-manager atoms that JUCE only looks up and never creates. Any desktop has them; a bare
# Xvfb has not, and JUCE's first top-level window then dies of BadAtom.
WM_ATOMS = ["WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
            "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL",
            "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS"]


def keep_wm_atoms():
    """Creates the atoms and keeps one client connected until the returned process is killed, so that
    the X server does not reset (and forget them) whenever the last test client disconnects."""
    keeper = subprocess.Popen(["xprop", "-root", "-spy", "_TOVRIN_E2E"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    time.sleep(0.2)
    for atom in WM_ATOMS:
        subprocess.run(["xprop", "-root", "-f", "_TOVRIN_E2E", "32a", "-set", "_TOVRIN_E2E", atom], check=True)
    return keeper


# --------------------------------------------------------------------------------------------
# Sessions and scenarios


class Session:
    def __init__(self, name, args):
        self.name, self.args = name, args
        self.artefacts = args.artefacts
        os.makedirs(self.artefacts, exist_ok=True)
        self.server = None
        self.host = None
        self.window = None
        self.prepare_env = lambda env: env  # a scenario's own changes to the host's environment
        self.atom_keeper = keep_wm_atoms()

    def serve(self, plan, port=0):
        self.server = PageServer(port, self.args.juce_js, plan)
        self.server.host = self.host
        return self.server

    def env(self, url):
        env = self.prepare_env(dict(os.environ))
        env["TOVRIN_URL"] = url
        return env

    def start_host(self, url):
        argv = [self.args.host, "--plugin", os.path.normpath(self.args.vst3), "--rate", str(RATE),
                "--block", str(BLOCK)]
        self.host = HostProcess(argv, self.env(url), os.path.join(self.artefacts, f"{self.name}-host.log"))
        if self.server:
            self.server.host = self.host
        ready = self.host.wait_ready()
        expect(ready.startswith("ready"), f"the host did not load the plug-in: {ready}")
        return self.host

    def open_editor(self):
        answer = self.host.ok("open-editor")
        self.window = answer.get("window")
        return answer

    def close(self):
        if self.host:
            self.host.kill()
        if self.server:
            self.server.stop()
        self.atom_keeper.kill()
        self.atom_keeper.wait()


def run_app(session, plan, timeout=20):
    """Serves `plan`, starts the host, opens the editor and waits for the page's first load."""
    server = session.serve(plan)
    session.start_host(server.app_url())
    session.open_editor()
    server.report("loaded", timeout)
    return server


def check_bridge(server):
    seen = server.report("bridge", 10)
    functions = seen["functions"]
    expect(sorted(functions) == sorted(NATIVE_FUNCTIONS) and len(functions) == 31,
           f"the page sees {len(functions)} names; missing {sorted(set(NATIVE_FUNCTIONS) - set(functions))}, "
           f"unexpected {sorted(set(functions) - set(NATIVE_FUNCTIONS))}")
    passed("all 31 native functions in the page's initialisation data")
    expect(seen["userAgent"] == USER_AGENT, f"navigator.userAgent is {seen['userAgent']!r}")
    expect(len(seen["userAgent"]) == 137, "the user agent is not 137 characters")
    passed("navigator.userAgent is the 137-character agent")


def check_ping(server):
    ping = server.report("ping", 15)
    answers = ping["answers"]
    expect(ping["keyOrder"] == ["ok", "ts", "echo", "plugin"], f"tovrinPing keys: {ping['keyOrder']}")
    sent = {"none": None, "string": "hello", "number": 42.5, "array": [1, "two", [3]],
            "object": {"a": 1, "b": [True, None], "c": "x"}}
    for kind, value in sent.items():
        a = answers[kind]
        expect(a["ok"] is True and a["plugin"] == "tovrin", f"tovrinPing ({kind}) answered {a}")
        expect(a["echo"] == value, f"tovrinPing echoed {a['echo']!r} for {kind} {value!r}")
        expect(isinstance(a["ts"], int) and abs(a["ts"] - time.time() * 1000) < 60000, f"tovrinPing ts {a['ts']}")
    passed("tovrinPing echoes nothing, a string, a number, an array and an object")


def check_host_info(server, rate, block):
    info = server.report("hostInfo", 10)
    expect(info["keyOrder"] == ["sampleRate", "blockSize", "totalNumOutputChannels", "hostName", "inPlugin"],
           f"tovrinHostInfo keys: {info['keyOrder']}")
    a = info["answer"]
    expect(a["sampleRate"] == rate and a["blockSize"] == block,
           f"tovrinHostInfo says {a['sampleRate']} Hz / {a['blockSize']}, the host runs {rate} Hz / {block}")
    expect(a["inPlugin"] is True and isinstance(a["hostName"], str) and a["hostName"], f"tovrinHostInfo {a}")
    passed(f"tovrinHostInfo reports the host's {rate} Hz and {block} samples (host '{a['hostName']}')")


def scenario_bridge(session):
    server = run_app(session, [["bridge", "ping", "hostInfo", "appVersion", "stub"]])
    server.report("done", 20)
    pixels = screenshot(session, "app", session.window)
    check_bridge(server)
    check_ping(server)
    check_host_info(server, RATE, BLOCK)
    version = server.report("appVersion", 10)["answer"]
    expect(version == {"version": "0.2.4"}, f"tovrinAppVersion answered {version}")
    passed("tovrinAppVersion answers 0.2.4")
    stub = server.report("stub", 10)["answer"]
    expect(stub == {"ok": False, "error": "not available"}, f"a function still to come answered {stub}")
    passed("a function still to come answers 'not available'")
    expect(share(pixels, is_page_blue) > 0.5, "the screenshot does not show the test page")
    passed("the screenshot shows the app page in the editor")
    session.host.quit()


def scenario_text(session):
    server = run_app(session, [["text"]])
    text = server.report("text", 30)
    expect(text["sent"] == UNICODE_SAMPLES, f"the page sent {text['sent']!r}")
    broken = [(s, e) for s, e in zip(UNICODE_SAMPLES, text["echoes"]) if s != e]
    expect(not broken, "non-ASCII text lost on the bridge: " + "; ".join(f"{s!r} -> {e!r}" for s, e in broken))
    passed("Latin-1, BMP and emoji text round-trips through tovrinPing")
    session.host.quit()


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


def scenario_offline(session):
    port = free_port()
    url = f"http://127.0.0.1:{port}/app"
    session.start_host(url)
    session.open_editor()
    time.sleep(3.0)
    pixels = screenshot(session, "offline", session.window)
    expect(share(pixels, is_offline_dark) > 0.3 and share(pixels, is_ring_green) > 0.001,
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
    pixels = screenshot(session, "app", session.window)
    expect(share(pixels, is_page_blue) > 0.5, "the screenshot does not show the app page")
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


class ScreenDesk:
    """The host's desktop as the screen scenario prepares it: a home folder of its own (where the
    user's screen-control grant lives) and a recording stand-in for the system's opener first on
    PATH."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="tovrin-e2e-home-")
        self.bin = os.path.join(self.home, "bin")
        self.opened_log = os.path.join(self.home, "opened.txt")
        self.grant = os.path.join(self.home, ".config", "tovrin", "screen-control-trust.txt")
        os.makedirs(self.bin)
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened_log}'\n")
        os.chmod(opener, 0o755)

    def env(self, env):
        env = dict(env, HOME=self.home, PATH=self.bin + os.pathsep + env.get("PATH", ""))
        env.pop("XDG_CONFIG_HOME", None)
        return env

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

    def remove(self):
        shutil.rmtree(self.home, ignore_errors=True)


def scenario_screen(session):
    desk = ScreenDesk()
    session.prepare_env = desk.env
    try:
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
    finally:
        desk.remove()


def timed(action):
    started = time.monotonic()
    result = action()
    return result, time.monotonic() - started


def scenario_lifecycle(session):
    server = session.serve([["ping"]] * 4)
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
    host.quit()
    passed(f"plug-in destroyed with its editor open in {took:.2f} s: no crash, no hang, helpers gone")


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


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(p) for p in f.read().split()]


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
        screenshot(session, "app")
        check_bridge(server)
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


SCENARIOS = {name[len("scenario_"):]: f for name, f in globals().items() if name.startswith("scenario_")}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--host", required=True)
    parser.add_argument("--vst3", required=True)
    parser.add_argument("--standalone", required=True)
    parser.add_argument("--juce-js", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        with_display = os.path.join(HERE, "..", "..", "scripts", "with-display")
        os.execv(with_display, [with_display, sys.executable] + sys.argv)
    for tool in ("import", "xprop", "xwininfo"):
        if not shutil.which(tool):
            print(f"FAIL: '{tool}' is missing: run scripts/setup", flush=True)
            return 1

    session = Session(args.scenario, args)
    try:
        SCENARIOS[args.scenario](session)
    except Failure as e:
        print(f"FAIL: {e}", flush=True)
        log = os.path.join(session.artefacts, f"{session.name}-host.log")
        if os.path.exists(log):
            with open(log, "rb") as f:
                tail = f.read()[-3000:].decode("utf-8", "replace")
            print(f"--- last lines of {log} ---\n{tail}", flush=True)
        return 1
    finally:
        session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
