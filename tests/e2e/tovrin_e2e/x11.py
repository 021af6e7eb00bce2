"""The X server's own view and input, asked and posted without the plug-in's help."""

import contextlib
import ctypes
import select
import shutil
import subprocess
import time

from .base import Failure, expect, wait_until


def open_display():
    """Xlib and its XTEST extension with the calls used here declared, and a connection of our own
    to the display, as (x11, xtst, display); the caller closes it with x11.XCloseDisplay."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    expect(display, "cannot open the X display")
    return x11, xtst, display


def x11_pointer():
    """Where the X server has the pointer, as {"x", "y"} on the root window."""
    x11, _, display = open_display()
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


def x11_window_manager_announced():
    """Whether a window manager has announced itself on the root window, as the desktop standard
    asks of one once it manages the screen."""
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True, timeout=10)
    return "window id" in out.stdout


def x11_forget_window_manager():
    """Removes a window manager's announcement left on the root window by one that was killed."""
    subprocess.run(["xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, timeout=10)


@contextlib.contextmanager
def window_manager():
    """openbox manages the screen while the block runs, as on a desktop: it frames the top-level
    windows (reparenting them), moves the focus on clicks, and withdraws a window its client unmaps."""
    expect(shutil.which("openbox"), "'openbox' is missing: run scripts/setup")
    x11_forget_window_manager()
    wm = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        expect(wait_until(x11_window_manager_announced, 10), "openbox did not take the screen within 10 s")
        yield wm
    finally:
        wm.kill()
        wm.wait()


def x11_is_framed(window):
    """Whether the window's parent is another window than the root (a window manager's frame)."""
    out = subprocess.run(["xwininfo", "-children", "-id", window], capture_output=True, text=True, timeout=10)
    expect(out.returncode == 0, f"xwininfo failed: {out.stderr.strip()}")
    parent = next((line for line in out.stdout.splitlines() if "Parent window id" in line), "")
    return bool(parent) and "(the root window)" not in parent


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


# The window-manager atoms that JUCE only looks up and never creates. Any desktop has them; a bare
# Xvfb has not, and JUCE's first top-level window then dies of BadAtom.
WM_ATOMS = ["WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
            "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL",
            "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS"]


def keep_wm_atoms():
    """Creates the atoms and keeps one client connected until the returned process is killed, so that
    the X server does not reset (and forget them) whenever the last test client disconnects."""
    keeper = subprocess.Popen(["xprop", "-root", "-spy", "_TOVRIN_E2E"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
    # Its first line (the property, or that there is none) comes once it is connected. The pipe
    # stays open: a closed one would end it at its next line.
    connected, _, _ = select.select([keeper.stdout], [], [], 10)
    if not connected or not keeper.stdout.readline():
        keeper.kill()
        keeper.wait()
        raise Failure("xprop did not connect to the X display within 10 s")
    for atom in WM_ATOMS:
        subprocess.run(["xprop", "-root", "-f", "_TOVRIN_E2E", "32a", "-set", "_TOVRIN_E2E", atom], check=True)
    return keeper


class XInput:
    """Keys and clicks posted to the X server as a user's own (XTest), and the top-level windows'
    names, asked without the plug-in's help."""

    def __init__(self):
        self.x11, self.xtst, self.display = open_display()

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

    def move(self, x, y):
        """Moves the pointer to (x, y) on the root window and leaves it there."""
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)

    def click(self, x, y):
        self.move(x, y)
        time.sleep(0.1)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XFlush(self.display)

    def press(self, x, y):
        """Moves the pointer to (x, y) and presses the left button there, to hold it."""
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.x11.XFlush(self.display)

    def release(self):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def xtest_typist():
    """Posts pointer and key events through the X server's XTEST extension."""
    x11, xtst, display = open_display()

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


def click_then_unmap(window, x, y):
    """Presses the pointer's button at (x, y) on the root window and, in the same burst of requests,
    unmaps the top-level window: the X server has dispatched the press before it unmaps, and the
    window is no longer viewable by the time the press's receiver can ask anything about it. Then
    releases the button and maps the window again."""
    x11, xtst, display = open_display()
    try:
        xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
        x11.XFlush(display)
        time.sleep(0.2)
        xtst.XTestFakeButtonEvent(display, 1, 1, 0)
        x11.XUnmapWindow(display, int(window, 16))
        x11.XFlush(display)
        time.sleep(1.0)
        xtst.XTestFakeButtonEvent(display, 1, 0, 0)
        x11.XMapWindow(display, int(window, 16))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)
