#!/usr/bin/env python3
"""End-to-end driver: the built plug-in in a real web view, under X.

Serves the test page (tests/e2e/page) and JUCE's page-side library on 127.0.0.1, points TOVRIN_URL
at the page, starts the e2e host (or the Standalone app), and judges what the page posts back. For
the DAW link it also stands in for the DAW on the OSC ports.
Each scenario is small and bounded; it fails with a clear message on the first broken expectation.

    driver.py <scenario> --host H --vst3 BUNDLE --standalone APP --juce-js DIR --artefacts DIR

Adding a check: write it in page/checks.js, then name it in a scenario's `run` lists below and judge
its report here.
"""

import argparse
import cmath
import ctypes
import http.server
import json
import math
import os
import queue
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_DIR = os.path.join(HERE, "page")

RATE, BLOCK = 44100, 384


def listed_native_functions():
    """The page's functions in their registration order, read from the plug-in's one list of them."""
    with open(os.path.join(HERE, "..", "..", "src", "bridge", "NativeCall.h"), encoding="utf-8") as f:
        block = re.search(r"functionNames\s*\{(.*?)\};", f.read(), re.S)
    return re.findall(r'"(\w+)"', block.group(1))


NATIVE_FUNCTIONS = listed_native_functions()

USER_AGENT = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "Version/17.4 Safari/605.1.15 tovrin-plugin/0.2.4")

# What the page's server hands out as a drop.
DROP_BYTES = b"RIFF\x24\x00\x00\x00WAVEfmt e2e drop"

UNICODE_SAMPLES = ["é", "ü ß ñ ø", "€ Ж 漢字 ✓", "🎹🎧", "mixed: é € 🎹 end"]

# A subdomain of one of the gate's trusted media hosts; offline here, so the attempt fails and the
# offline page takes over.
TRUSTED_SUBDOMAIN_URL = "https://e2e-check.youtube-nocookie.com/embed/x"


# A trusted media host's page, which the host's web view reaches through the page server acting as
# its HTTP proxy (the server reads the path of an absolute request line like any other).
MEDIA_PROBE_PATH = "/tovrin-e2e-media-probe"
MEDIA_PROBE_URL = "http://www.youtube.com" + MEDIA_PROBE_PATH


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
        if path == MEDIA_PROBE_PATH:  # reached through the proxy, under a trusted media host's name
            return self.send_file(PAGE_DIR, "mediahost.html")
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
# A stand-in DAW on the OSC ports


def osc_pad(data):
    return data + b"\0" * (4 - len(data) % 4)


def osc_message(address, *args):
    """args are (type, value) pairs: 'i' int32, 'f' float32, 's' UTF-8 text."""
    tags = "," + "".join(kind for kind, _ in args)
    out = osc_pad(address.encode()) + osc_pad(tags.encode())
    for kind, value in args:
        out += struct.pack(">i", value) if kind == "i" else struct.pack(">f", value) if kind == "f" \
            else osc_pad(value.encode("utf-8"))
    return out


def osc_parse(data):
    """(address, [(type, value), ...]) of one OSC message."""
    def text(at):
        end = data.index(b"\0", at)
        return data[at:end].decode("utf-8"), (end + 4) & ~3
    address, at = text(0)
    tags, at = text(at)
    args = []
    for kind in tags[1:]:
        if kind in "if":
            args.append((kind, struct.unpack(">i" if kind == "i" else ">f", data[at:at + 4])[0]))
            at += 4
        elif kind == "s":
            value, at = text(at)
            args.append((kind, value))
        else:
            raise ValueError(f"type tag {kind}")
    return address, args


def as_float32(x):
    return struct.unpack(">f", struct.pack(">f", x))[0]


class FakeDaw:
    """Listens on 127.0.0.1:11000 as the DAW's remote script does and answers on 11001: the song's
    seven gets from `song`, a track control's get from `controls` (its indices first, then the
    value); a set stores its value. Every message received is kept in order."""

    DAW_PORT, REPLY_PORT = 11000, 11001

    def __init__(self, song, controls):
        self.song, self.controls = song, dict(controls)
        self.received = []
        self.lock = threading.Lock()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", self.DAW_PORT))
        self.sock.settimeout(0.2)
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while self.running:
            try:
                data, _ = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            address, args = osc_parse(data)
            with self.lock:
                self.received.append((address, args))
                reply = self._answer(address, args)
            if reply is not None:
                self.sock.sendto(reply, ("127.0.0.1", self.REPLY_PORT))

    def _answer(self, address, args):
        song = self.song
        replies = {
            "/live/song/get/tempo": [("f", song["tempo"])],
            "/live/song/get/signature_numerator": [("i", song["numerator"])],
            "/live/song/get/signature_denominator": [("i", song["denominator"])],
            "/live/song/get/num_tracks": [("i", len(song["tracks"]))],
            "/live/song/get/track_names": [("s", name) for name in song["tracks"]],
            "/live/song/get/is_playing": [("i", song["playing"])],
            "/live/song/get/current_song_time": [("f", 0.0)],
        }
        if address in replies:
            return osc_message(address, *replies[address])
        if address.startswith("/live/track/get/") and args:
            key = (address.rsplit("/", 1)[1], args[0][1])
            return osc_message(address, args[0], ("f", self.controls.get(key, 0.0)))
        if address.startswith("/live/track/set/") and len(args) == 2:
            self.controls[(address.rsplit("/", 1)[1], args[0][1])] = args[1][1]
        return None

    def requests(self):
        """What arrived apart from the song's gets."""
        with self.lock:
            return [(a, [v for _, v in args]) for a, args in self.received if not a.startswith("/live/song/get/")]

    def close(self):
        self.running = False
        self.sock.close()
        self.thread.join(2)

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
        self.daw = None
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

    def start_host(self, url, extra=()):
        if self.host:
            self.host.kill()  # a scenario's earlier host, already quit: closes its log
        argv = [self.args.host, "--plugin", os.path.normpath(self.args.vst3), "--rate", str(RATE),
                "--block", str(BLOCK), *extra]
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
        if self.daw:
            self.daw.close()
        self.atom_keeper.kill()
        self.atom_keeper.wait()


class PrivateHome:
    """A home folder of a scenario's own for the host, removed with the scenario: HOME and the XDG
    folders (settings, web data, caches) all point into it, whatever the driver's own are."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="tovrin-e2e-home-")
        self.config = os.path.join(self.path, ".config")
        self.data = os.path.join(self.path, ".local", "share")
        self.cache = os.path.join(self.path, ".cache")

    def env(self, env):
        return {**env, "HOME": self.path, "XDG_CONFIG_HOME": self.config, "XDG_DATA_HOME": self.data,
                "XDG_CACHE_HOME": self.cache}

    def __enter__(self):
        return self

    def __exit__(self, *_):
        shutil.rmtree(self.path, ignore_errors=True)


def run_app(session, plan, timeout=40, config=None):
    """Serves `plan`, starts the host, opens the editor and waits for the page's first load (a
    first start on a loaded machine builds the web view's caches: the bound is generous)."""
    server = session.serve(plan)
    server.config.update(config or {})
    session.start_host(server.app_url())
    session.open_editor()
    try:
        server.report("loaded", timeout)
    except Failure as e:
        raise Failure(f"{e}; processes under the host: {descendants(session.host.pid)}") from None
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


def scenario_storage(session):
    """The page's web storage outlives its editor, and opening editors leaves no folders behind."""
    with PrivateHome() as home:
        session.prepare_env = home.env
        server = run_app(session, [["storeValue"], ["readValue"]])
        stored = server.report("storeValue", 20)["stored"]
        time.sleep(2.0)  # WebKit writes web storage to disk shortly after the change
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


class XInput:
    """Keys and clicks posted to the X server as a user's own (XTest), and the top-level windows'
    names, asked without the plug-in's help."""

    def __init__(self):
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        expect(self.display, "cannot open the X display")

    def key(self, keysym):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(keysym.encode()))
        expect(code != 0, f"no key code for {keysym}")
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)
        time.sleep(0.03)

    def type(self, text):
        names = {" ": "space", "\t": "Tab", "\n": "Return"}
        for c in text:
            self.key(names.get(c, c))

    def click(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)
        time.sleep(0.1)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def x11_window_named(name):
    """The id of a mapped window called name, or None."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=10)
    for line in out.stdout.splitlines():
        words = line.split()
        if words and words[0].startswith("0x") and f'"{name}"' in line:
            state = subprocess.run(["xwininfo", "-id", words[0]], capture_output=True, text=True, timeout=10).stdout
            if "IsViewable" in state:
                return words[0]
    return None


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

        def click_allow(_body):
            window = dialog()
            if not window:
                return {"dialog": False, "granted": os.path.exists(grant)}
            time.sleep(1.3)
            bounds = x11_window_bounds(window)
            # The two buttons are 120 px wide with 16 px between them, centred, their bottom at 95 %
            # of the dialog's height: "Allow" is the left one.
            x.click(bounds["x"] + bounds["w"] // 2 - 68, bounds["y"] + int(bounds["h"] * 0.95) - 20)
            wait_until(lambda: os.path.exists(grant), 5)
            return {"granted": os.path.exists(grant),
                    "closed": wait_until(lambda: x11_window_named("Screen control") is None, 5)}

        try:
            server = session.serve([["consent"]])
            server.commands.update({"typeIntoDialog": type_into_dialog, "clickAllow": click_allow})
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
        expect(seen["afterKeys"] == {"trusted": False}, f"after the keys the check answered {seen['afterKeys']}")
        passed("keys typed into the consent dialog never grant, and Return refuses")
        expect(seen["clicked"] == {"granted": True, "closed": True}, f"a click on Allow gave {seen['clicked']}")
        expect(seen["afterClick"] == {"trusted": True}, f"after the click the check answered {seen['afterClick']}")
        passed("a mouse click on \"Allow\" grants screen control")
        session.host.quit()


def timed(action):
    started = time.monotonic()
    result = action()
    return result, time.monotonic() - started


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
    time.sleep(1.0)
    pixels = screenshot(session, "app", session.window)
    expect(share(pixels, is_page_blue) > 0.5, "the screenshot does not show the page filling the window")
    passed(f"sized up to {width} x {height}, the page fills the window")

    session.host.ok("detach-view")
    session.host.quit()
    with open(os.path.join(session.artefacts, f"{session.name}-host.log"), "rb") as f:
        log = f.read().decode("utf-8", "replace")
    expect("X Error" not in log, "the host's log shows an X error")
    passed("no X error from attach to detach")


def cpu_seconds(pids):
    """CPU time (user + system) each live process has used so far, in seconds."""
    used = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        used[pid] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return used


def scenario_offlinecpu(session):
    """A benchmark, not a test (it is in no ctest list): what the offline page costs while it shows,
    as the share of one core used by the processes under the host (the web-view helper and WebKit's
    processes), over 20 s after the page has settled. The goal is at most 10 % together.
    TOVRIN_BENCH_OFFLINE_PAGE=<file> measures another version of the page under the same conditions
    (served on 127.0.0.1, "%APP_URL%" pointing at a closed port as the built-in page's does)."""
    closed = f"http://127.0.0.1:{free_port()}/app"
    url, server = closed, None
    if os.environ.get("TOVRIN_BENCH_OFFLINE_PAGE"):
        with open(os.environ["TOVRIN_BENCH_OFFLINE_PAGE"], "rb") as f:
            body = f.read().replace(b"%APP_URL%", closed.encode())

        class OnePage(http.server.BaseHTTPRequestHandler):
            def log_message(self, *_):
                pass

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), OnePage)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = f"http://127.0.0.1:{server.server_address[1]}/page"
    try:
        session.start_host(url, extra=("--audio", "off"))
        session.open_editor()
        time.sleep(8.0)
        screenshot(session, "offline", session.window)
        processes = descendants(session.host.pid)
        watched = [session.host.pid, *processes]
        start, t0 = cpu_seconds(watched), time.monotonic()
        time.sleep(20.0)
        end, elapsed = cpu_seconds(watched), time.monotonic() - t0
        share_of = {pid: 100.0 * (end[pid] - start[pid]) / elapsed for pid in watched if pid in start and pid in end}
        for pid, percent in sorted(share_of.items(), key=lambda item: -item[1]):
            name = "host" if pid == session.host.pid else processes[pid]
            print(f"  {name:<16} pid {pid:<7} {percent:5.1f} % of one core", flush=True)
        web = sum(percent for pid, percent in share_of.items() if pid != session.host.pid)
        verdict = "within" if web <= 10.0 else "ABOVE"
        print(f"offline page: the web view's processes use {web:.1f} % of one core ({verdict} the 10 % goal); "
              f"the host {share_of.get(session.host.pid, 0.0):.1f} %", flush=True)
        session.host.quit()
    finally:
        if server:
            server.shutdown()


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
    per_second = seen["counted"] / 2.0
    expect(35 <= per_second <= 65, f"{per_second:.1f} tovrinAudioChunk events per second while streaming")
    frames_per_second = seen["framesCounted"] / 2.0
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


DAW_SONG = {"tempo": as_float32(123.456), "numerator": 7, "denominator": 8, "playing": 0,
            "tracks": ["Drums", "Grüße ♫", "漢字 🎹"]}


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


# --------------------------------------------------------------------------------------------
# Loads that are interrupted or refused, another origin on the app's host, an IPv6 app address


class SideServer(http.server.ThreadingHTTPServer):
    """A second server on another port of the app's host: the gate lets its pages load (same host),
    but they are another origin. It serves a page that answers late, a redirect out of the gate,
    and a page that reports what the web view gave it; it records what it was asked."""

    daemon_threads = True
    allow_reuse_address = True
    SLOW_SECONDS = 4.0

    def __init__(self, app_port):
        super().__init__(("127.0.0.1", 0), SideHandler)
        self.app_port = app_port
        self.paths, self.reports = [], []
        self.cond = threading.Condition()
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.server_address[1]}"

    def record(self, kind, value):
        with self.cond:
            (self.paths if kind == "get" else self.reports).append(value)
            self.cond.notify_all()

    def wait_report(self, timeout, what):
        deadline = time.monotonic() + timeout
        with self.cond:
            while not self.reports:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"timed out after {timeout:.0f} s waiting for {what} (it was asked for {self.paths})")
                self.cond.wait(left)
            return self.reports[0]

    def stop(self):
        self.shutdown()
        self.server_close()


# What the other origin's page reports: whether it was given the bridge's object, and whether the
# message handler (present in every page) is there, so that its absence proves something.
PROBE_PAGE = """<!doctype html><meta charset="utf-8"><body style="background:#8f1f1f"><script>
const seen = { bridge: typeof window.__JUCE__, handler: !! (window.webkit && window.webkit.messageHandlers
               && window.webkit.messageHandlers.__JUCE__), origin: location.origin };
fetch ("/report", { method: "POST", body: JSON.stringify (seen) })
    .finally (() => location.replace (new URLSearchParams (location.search).get ("back")));
</script></body>"""


class SideHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, fmt, *args):
        pass

    def send_page(self, status, body, headers=()):
        data = body.encode("utf-8")
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        self.server.record("get", path)
        try:
            if path == "/slow":
                time.sleep(self.server.SLOW_SECONDS)
                return self.send_page(200, "<body style='background:#8f1f1f'>slow page</body>")
            if path == "/redirect-out":  # "localhost" is outside the gate, though it reaches the app's server
                return self.send_page(302, "", [("Location", f"http://localhost:{self.server.app_port}/foreign")])
            if path == "/probe-page":
                return self.send_page(200, PROBE_PAGE)
            self.send_page(404, "not found")
        except (BrokenPipeError, ConnectionResetError):
            pass  # the web view gave up on the request: that is what some scenarios want

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.server.record("report", json.loads(self.rfile.read(length).decode("utf-8")))
        self.send_page(200, "{}")


def expect_page_stays(server, loads, seconds):
    """Over the next seconds: no further load of the app page, and no probe of the offline page."""
    time.sleep(seconds)
    expect(server.loads == loads, f"the app page loaded {server.loads} times, expected {loads}: the page was replaced")
    probes = server.count(lambda e: e["kind"] == "get" and e.get("mode") == "no-cors")
    expect(probes == 0, f"the offline page's probe reached the app's server {probes} times")


def serve_with_side(session, plan, timeout=40):
    """Serves `plan` with a SideServer beside the app's server, starts the host and opens the
    editor; returns both servers once the first page has loaded (the caller stops the side one)."""
    port = free_port()
    side = SideServer(port)
    server = session.serve(plan, port)
    server.config["sideOrigin"] = side.origin
    session.start_host(server.app_url())
    session.open_editor()
    server.report("loaded", timeout)
    return server, side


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


class IPv6PageServer(PageServer):
    """The page server on the IPv6 loopback address."""

    address_family = socket.AF_INET6

    def server_bind(self):
        self.server_address = ("::1", self.server_address[1])
        super().server_bind()

    def app_url(self):
        return f"http://[::1]:{self.port}/app"


def scenario_ipv6app(session):
    """An app address with an IPv6 literal: the gate lets the app's pages through and the bridge is
    the app's, since both read the address the same way."""
    server = session.server = IPv6PageServer(0, session.args.juce_js, [["bridge", "ping"]])
    session.start_host(server.app_url())
    session.open_editor()
    loaded = server.report("loaded", 40)
    expect(loaded["href"] == server.app_url(), f"the page loaded at {loaded['href']}")
    check_bridge(server)
    check_ping(server)
    passed(f"the app at {server.app_url()} loads and reaches the native functions")
    session.host.quit()


# --------------------------------------------------------------------------------------------
# The editor's tick hands the DAW's transport to the analyzer


class MovingDaw(FakeDaw):
    """The stand-in DAW with a song position that runs while `moving` is set."""

    def __init__(self, song):
        super().__init__(song, {})
        self.moving, self.started = True, time.monotonic()

    def _answer(self, address, args):
        if address == "/live/song/get/current_song_time":
            if self.moving:
                self.position = time.monotonic() - self.started
            return osc_message(address, ("f", getattr(self, "position", 0.0)))
        return super()._answer(address, args)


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


# --------------------------------------------------------------------------------------------
# Keys typed into the page through the X server


def xtest_typist():
    """Posts pointer and key events through the X server's XTEST extension."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    expect(display, "cannot open the X display")

    def flush():
        x11.XFlush(display)
        time.sleep(0.04)

    def key(name, *held):
        codes = [x11.XKeysymToKeycode(display, x11.XStringToKeysym(n.encode())) for n in (*held, name)]
        for code in codes:
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
        flush()

    def click(x, y):
        xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
        flush()
        xtst.XTestFakeButtonEvent(display, 1, 1, 0)
        xtst.XTestFakeButtonEvent(display, 1, 0, 0)
        flush()
        time.sleep(0.2)

    def close():
        x11.XCloseDisplay(display)

    def focus():
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        x11.XGetInputFocus(ctypes.c_void_p(display), ctypes.byref(window), ctypes.byref(revert))
        return hex(window.value)

    return key, click, close, focus


def scenario_keys(session):
    """Keys typed into a text field of the page reach the page, not the host; select all, copy and
    paste work in the field. A window manager runs meanwhile, as on a desktop: it moves the focus to
    the host's window on every click, which a second click into the page must survive."""
    expect(shutil.which("openbox"), "'openbox' is missing: run scripts/setup")
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        keys_under_window_manager(session)
    finally:
        wm.kill()
        wm.wait()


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
