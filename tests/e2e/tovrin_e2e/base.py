"""What every part of the driver shares: the paths, the host's audio settings, failing and waiting."""

import os
import socket
import time

E2E_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE_DIR = os.path.join(E2E_DIR, "page")
REPO_DIR = os.path.normpath(os.path.join(E2E_DIR, "..", ".."))

RATE, BLOCK = 44100, 384


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def passed(message):
    print(f"PASS: {message}", flush=True)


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


def timed(action):
    started = time.monotonic()
    result = action()
    return result, time.monotonic() - started
