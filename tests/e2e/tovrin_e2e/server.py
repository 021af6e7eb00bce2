"""The page's server on 127.0.0.1 (or ::1), and a second one on another port of the app's host."""

import http.server
import json
import os
import socket
import threading
import time
import urllib.parse

from .base import PAGE_DIR, Failure


# What the page's server hands out as a drop.
DROP_BYTES = b"RIFF\x24\x00\x00\x00WAVEfmt e2e drop"


# A subdomain of one of the gate's trusted media hosts; offline here, so the attempt fails and the
# offline page takes over.
TRUSTED_SUBDOMAIN_URL = "https://e2e-check.youtube-nocookie.com/embed/x"


# A trusted media host's page, which the host's web view reaches through the page server acting as
# its HTTP proxy (the server reads the path of an absolute request line like any other).
MEDIA_PROBE_PATH = "/tovrin-e2e-media-probe"
MEDIA_PROBE_URL = "http://www.youtube.com" + MEDIA_PROBE_PATH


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
                      dest=self.headers.get("Sec-Fetch-Dest", ""), accept=self.headers.get("Accept", ""))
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


class IPv6PageServer(PageServer):
    """The page server on the IPv6 loopback address."""

    address_family = socket.AF_INET6

    def server_bind(self):
        self.server_address = ("::1", self.server_address[1])
        super().server_bind()

    def app_url(self):
        return f"http://[::1]:{self.port}/app"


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
