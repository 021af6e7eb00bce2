"""The bridge as the app's page meets it: its functions, its agent, text both ways, an IPv6 app address."""

import os
import re
import time

from ..base import BLOCK, RATE, REPO_DIR, expect, passed
from ..screenshots import is_page_blue, screenshot, share
from ..server import IPv6PageServer
from ..session import run_app


def listed_native_functions():
    """The page's functions in their registration order, read from the plug-in's one list of them."""
    with open(os.path.join(REPO_DIR, "src", "bridge", "NativeCall.h"), encoding="utf-8") as f:
        block = re.search(r"functionNames\s*\{(.*?)\};", f.read(), re.S)
    return re.findall(r'"(\w+)"', block.group(1))


NATIVE_FUNCTIONS = listed_native_functions()

UNICODE_SAMPLES = ["é", "ü ß ñ ø", "€ Ж 漢字 ✓", "🎹🎧", "mixed: é € 🎹 end"]


def user_agent(version):
    """The agent the plug-in gives its web view, for the build's version."""
    return ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            f"Version/17.4 Safari/605.1.15 tovrin-plugin/{version}")


def check_bridge(server, version):
    seen = server.report("bridge", 10)
    functions = seen["functions"]
    expect(sorted(functions) == sorted(NATIVE_FUNCTIONS) and len(functions) == 31,
           f"the page sees {len(functions)} names; missing {sorted(set(NATIVE_FUNCTIONS) - set(functions))}, "
           f"unexpected {sorted(set(functions) - set(NATIVE_FUNCTIONS))}")
    passed("all 31 native functions in the page's initialisation data")
    expect(seen["userAgent"] == user_agent(version), f"navigator.userAgent is {seen['userAgent']!r}")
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
    check_bridge(server, session.args.plugin_version)
    check_ping(server)
    check_host_info(server, RATE, BLOCK)
    version = server.report("appVersion", 10)["answer"]
    expect(version == {"version": session.args.plugin_version}, f"tovrinAppVersion answered {version}")
    passed(f"tovrinAppVersion answers {session.args.plugin_version}")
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


def scenario_ipv6app(session):
    """An app address with an IPv6 literal: the gate lets the app's pages through and the bridge is
    the app's, since both read the address the same way."""
    server = session.server = IPv6PageServer(0, session.args.juce_js, [["bridge", "ping"]])
    session.start_host(server.app_url())
    session.open_editor()
    loaded = server.report("loaded", 40)
    expect(loaded["href"] == server.app_url(), f"the page loaded at {loaded['href']}")
    check_bridge(server, session.args.plugin_version)
    check_ping(server)
    passed(f"the app at {server.app_url()} loads and reaches the native functions")
    session.host.quit()
