"""One scenario's run: its page server, host, window and private folders, and the ways to start them."""

import os
import shutil
import tempfile
import time

from .base import BLOCK, RATE, Failure, expect, free_port
from .host import HostProcess, descendants
from .server import PageServer, SideServer
from .x11 import keep_wm_atoms, x11_children, x11_window_bounds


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
        self.atom_keeper.stdout.close()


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


def through_page_server(session):
    """Sends the host's web traffic through the page server as its HTTP proxy, so that a trusted
    media host's address reaches the server's probe page (addresses on 127.0.0.1 go straight)."""
    def with_proxy(env):
        proxy = f"http://127.0.0.1:{session.server.port}"
        return {**env, "http_proxy": proxy, "HTTP_PROXY": proxy, "no_proxy": "127.0.0.1,localhost",
                "NO_PROXY": "127.0.0.1,localhost"}
    session.prepare_env = with_proxy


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
