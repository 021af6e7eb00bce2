"""The offline page as a user meets it, measured rather than tested (these scenarios are in no ctest
list): what it costs while it shows, and what it looks like at a frozen moment."""

import contextlib
import http.server
import os
import statistics
import threading
import time

from ..base import REPO_DIR, expect, free_port, wait_until
from ..host import cpu_seconds, descendants
from ..screenshots import screenshot
from ..x11 import XInput, x11_window_bounds

# The editor's own first size, then the sizes users open it at; the pointer left away from the ring
# (over the page, in its corner), then resting on the ring as it does while a user waits.
SIZES = (None, (1280, 812), (1920, 1080))
POINTERS = ("away", "ring")
GOALS = {"away": 10.0, "ring": 25.0}
GRIP_STRIP = 18  # the editor's strip below the page


@contextlib.contextmanager
def offline_page_url(page_file, script=b""):
    """The address to start the host with: a closed port, so the built-in offline page shows, or,
    with page_file, that page served on 127.0.0.1 with its "%APP_URL%" pointing at a closed port
    and `script` run before the page's own."""
    closed = f"http://127.0.0.1:{free_port()}/app"
    if not page_file:
        yield closed
        return
    with open(page_file, "rb") as f:
        body = f.read().replace(b"%APP_URL%", closed.encode()).replace(b"<script>", script + b"<script>", 1)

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
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/page"
    finally:
        server.shutdown()


def show_editor(session, url):
    """Starts the host on url, opens the editor in the screen's corner; answers its first size."""
    session.start_host(url, extra=("--audio", "off"))
    opened = session.open_editor()
    session.host.ok("move-window 0 0")
    return int(opened["width"]), int(opened["height"])


def resize_editor(session, size):
    w, h = size
    session.host.ok(f"resize-editor {w} {h}")
    def taken():
        bounds = x11_window_bounds(session.window)
        return (bounds["w"], bounds["h"]) == (w, h)
    expect(wait_until(taken, 10), f"the editor's window did not take {w}x{h}")


def pointer_spot(session, where):
    """Where on the screen the pointer goes: the ring's outline right of its centre (the page lays
    the ring out as its own script does), or the page's top-left corner, far from the ring."""
    b = x11_window_bounds(session.window)
    if where == "away":
        return b["x"] + 8, b["y"] + 8
    page_w, page_h = b["w"], b["h"] - GRIP_STRIP
    stage = round(max(240, min(440, 0.74 * min(page_w, page_h))))
    return round(b["x"] + page_w / 2 + 0.36 * stage), round(b["y"] + page_h / 2)


def core_shares(session, seconds):
    """The share of one core each process under the host, and the host, used over the next seconds,
    summed by process name."""
    processes = descendants(session.host.pid)
    watched = [session.host.pid, *processes]
    start, t0 = cpu_seconds(watched), time.monotonic()
    time.sleep(seconds)
    end, elapsed = cpu_seconds(watched), time.monotonic() - t0
    shares = {}
    for pid in watched:
        if pid in start and pid in end:
            # The web-view helper runs from a temporary copy under a random name.
            name = "host" if pid == session.host.pid else processes[pid] if processes[pid].startswith("WebKit") else "helper"
            shares[name] = shares.get(name, 0.0) + 100.0 * (end[pid] - start[pid]) / elapsed
    return shares


def scenario_offlinecpu(session):
    """A benchmark, not a test: the share of one core used by the web view's processes (the web-view
    helper and WebKit's processes under the host) while the offline page shows, at the editor's first
    size, at 1280x812 and at 1920x1080, with the pointer away from the ring and resting on it. Each
    of the six cases is measured over TOVRIN_BENCH_SECONDS (20) after 3 s to settle, in
    TOVRIN_BENCH_ROUNDS (3) rounds that take the cases in turn, and the medians are printed.
    TOVRIN_BENCH_OFFLINE_PAGE=<file> measures another version of the page under the same conditions
    (served on 127.0.0.1, "%APP_URL%" pointing at a closed port as the built-in page's does)."""
    seconds = float(os.environ.get("TOVRIN_BENCH_SECONDS", "20"))
    rounds = int(os.environ.get("TOVRIN_BENCH_ROUNDS", "3"))
    with offline_page_url(os.environ.get("TOVRIN_BENCH_OFFLINE_PAGE")) as url:
        first = show_editor(session, url)
        sizes = [size or first for size in SIZES]
        pointer = XInput()
        try:
            pointer.move(*pointer_spot(session, "away"))
            time.sleep(8.0)  # the page loads, WebKit settles
            figures = {}
            for done in range(rounds):
                for size in sizes:
                    resize_editor(session, size)
                    for where in POINTERS:
                        pointer.move(*pointer_spot(session, where))
                        time.sleep(3.0)
                        shares = core_shares(session, seconds)
                        figures.setdefault((size, where), []).append(shares)
                        web = sum(v for k, v in shares.items() if k != "host")
                        print(f"  round {done + 1}: {size[0]}x{size[1]}, pointer {where}: {web:5.1f} % "
                              f"({', '.join(f'{k} {v:.1f}' for k, v in sorted(shares.items()))})", flush=True)
                        if done == 0:
                            screenshot(session, f"offline-{size[0]}x{size[1]}-{where}", session.window, announce=False)
        finally:
            pointer.close()
        print(f"offline page: share of one core, median of {rounds} rounds of {seconds:.0f} s", flush=True)
        print(f"  {'size':<10} {'pointer':<8} {'web view':>9}   {'by process':<40} goal", flush=True)
        for (size, where), runs in figures.items():
            names = sorted({k for shares in runs for k in shares if k != "host"})
            by_name = {k: statistics.median(shares.get(k, 0.0) for shares in runs) for k in names}
            web = statistics.median(sum(v for k, v in shares.items() if k != "host") for shares in runs)
            verdict = "within" if web <= GOALS[where] else "ABOVE"
            detail = ", ".join(f"{k} {v:.1f}" for k, v in by_name.items())
            print(f"  {size[0]}x{size[1]:<5} {where:<8} {web:7.1f} %   {detail:<40} {verdict} {GOALS[where]:.0f} %",
                  flush=True)
        session.host.quit()


# Run before the page's own script: every animation frame gets a clock that stands still until the
# pointer first moves over the ring's stage (or at once, when no pointer is wanted), then runs 3 s up
# to `frozen` ms and stops there, so two versions of the page draw the same moment after the same
# approach, whatever their own frame rates.
FREEZE = b"""<script>
(function () {
  var frozen = %d, approach = 3000, armed = %s, started = -1;
  document.addEventListener("mousemove", function (e) {
    if (e.target.closest && e.target.closest("#stage")) armed = true;
  }, true);
  var next = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = function (draw) {
    return next(function (ms) {
      if (armed && started < 0) started = ms;
      draw(armed ? Math.min(frozen, frozen - approach + (ms - started)) : frozen - approach);
    });
  };
})();
</script>
"""


def frozen_frame(session, page_file, size, where, frozen_ms):
    """A screenshot of page_file drawn at the frozen moment in an editor of this size (None: its
    first size) with the pointer where it is asked; answers (size, pixels)."""
    script = FREEZE % (frozen_ms, b"false" if where == "ring" else b"true")
    with offline_page_url(page_file, script) as url:
        pointer = XInput()
        try:
            pointer.move(0, 0)
            first = show_editor(session, url)
            size = size or first
            resize_editor(session, size)
            time.sleep(4.0)
            # To the spot, a pixel beside it and back, so the page sees the pointer arrive.
            x, y = pointer_spot(session, where)
            for spot in ((x + 1, y), (x, y)):
                pointer.move(*spot)
                time.sleep(0.1)
            time.sleep(5.0)
            name = f"look-{os.path.basename(page_file)}-{size[0]}x{size[1]}-{where}"
            return size, screenshot(session, name, session.window, announce=False)
        finally:
            pointer.close()
            session.host.quit()


def scenario_offlinelook(session):
    """Not a test either: the built-in page (resources/OfflinePage.html) and another version of it
    (TOVRIN_BENCH_OFFLINE_PAGE=<file>) drawn at one frozen moment at each size, with the pointer
    away and on the ring; prints how far their screenshots differ (kept in the artefacts)."""
    other = os.environ.get("TOVRIN_BENCH_OFFLINE_PAGE")
    expect(other, "set TOVRIN_BENCH_OFFLINE_PAGE to the page to compare with")
    ours = os.path.join(REPO_DIR, "resources", "OfflinePage.html")
    frozen_ms = 123456
    print(f"offline page: {os.path.basename(other)} against the built-in page, frozen at {frozen_ms} ms", flush=True)
    for size in SIZES:
        for where in POINTERS:
            shown, (w, h, pixels) = frozen_frame(session, ours, size, where, frozen_ms)
            _, (_, _, others) = frozen_frame(session, other, shown, where, frozen_ms)
            diffs = [abs(p - q) for p, q in zip(pixels, others)]
            changed = sum(1 for i in range(0, len(diffs), 3) if max(diffs[i:i + 3]) > 8)
            print(f"  {shown[0]}x{shown[1]:<5} pointer {where:<5}: largest difference {max(diffs):3d} of 255, "
                  f"{changed} of {w * h} pixels differ by more than 8", flush=True)
