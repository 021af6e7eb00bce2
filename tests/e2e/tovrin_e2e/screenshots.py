"""Screenshots of a window or the whole screen, and the colours they are judged by."""

import os
import subprocess
import time

from .base import Failure, expect


def screenshot(session, name, window=None, announce=True):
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
    if announce:
        print(f"screenshot: {png}", flush=True)
    return width, height, data[len(data) - width * height * 3:]


def screenshot_when(session, name, window, shows, timeout, failure):
    """Takes the screenshot again until `shows(pixels)` holds (a page paints a little after it
    loads) and returns the pixels that hold; fails with `failure` when none has within the
    time-out. The last one taken stays as the artefact."""
    deadline = time.monotonic() + timeout
    while True:
        pixels = screenshot(session, name, window, announce=False)
        if shows(pixels):
            print(f"screenshot: {os.path.join(session.artefacts, f'{session.name}-{name}.png')}", flush=True)
            return pixels
        if time.monotonic() > deadline:
            raise Failure(f"{failure} (still after {timeout:.0f} s; see {session.name}-{name}.png)")
        time.sleep(0.2)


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


def shows_offline_page(pixels):
    """The offline page: its dark background with the green ring on it."""
    return share(pixels, is_offline_dark) > 0.3 and share(pixels, is_ring_green) > 0.001
