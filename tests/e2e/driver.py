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

# What the page's server hands out as a drop.
DROP_BYTES = b"RIFF\x24\x00\x00\x00WAVEfmt e2e drop"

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
        if path == "/drop/kick.wav":
            return self.send_body(200, DROP_BYTES, "audio/wav")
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
        self.extra_env = {}
        self.atom_keeper = keep_wm_atoms()

    def serve(self, plan, port=0):
        self.server = PageServer(port, self.args.juce_js, plan)
        self.server.host = self.host
        return self.server

    def env(self, url):
        env = dict(os.environ)
        env["TOVRIN_URL"] = url
        env.update(self.extra_env)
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
    server = run_app(session, [["bridge", "ping", "hostInfo", "appVersion", "updateDone"]])
    server.report("done", 20)
    pixels = screenshot(session, "app", session.window)
    check_bridge(server)
    check_ping(server)
    check_host_info(server, RATE, BLOCK)
    version = server.report("appVersion", 10)["answer"]
    expect(version == {"version": "0.2.4"}, f"tovrinAppVersion answered {version}")
    passed("tovrinAppVersion answers 0.2.4")
    done = server.report("updateDone", 10)["answer"]
    expect(done == {"done": False}, f"tovrinUpdateDone answered {done} with no update run")
    passed("tovrinUpdateDone answers false with no update run")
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


def scenario_drops(session):
    # A home of its own: the saved download folder is written before the host starts.
    home = tempfile.mkdtemp(prefix="tovrin-e2e-home-")
    try:
        folder = os.path.join(home, "drops")
        os.makedirs(folder)
        os.makedirs(os.path.join(home, ".config", "tovrin"))
        with open(os.path.join(home, ".config", "tovrin", "download-folder.txt"), "w") as f:
            f.write(folder)
        session.extra_env["HOME"] = home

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
        session.host.quit()
    finally:
        shutil.rmtree(home, ignore_errors=True)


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
    for tool in ("import", "xprop"):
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
