#!/usr/bin/env python3
"""End-to-end driver: the built plug-in in a real web view, under X.

Serves the test page (tests/e2e/page) and JUCE's page-side library on 127.0.0.1, points TOVRIN_URL
at the page, starts the e2e host (or the Standalone app), and judges what the page posts back. For
the DAW link it also stands in for the DAW on the OSC ports.
Each scenario is small and bounded; it fails with a clear message on the first broken expectation.

    driver.py <scenario> --host H --vst3 BUNDLE --standalone APP --juce-js DIR --artefacts DIR --plugin-version V

The scenarios live in tovrin_e2e/scenarios, one module per concern, each a `scenario_<name>`
function. Adding a check: write it in page/checks.js, then name it in a scenario's `run` lists and
judge its report there.
"""

import argparse
import os
import shutil
import sys

from tovrin_e2e.base import REPO_DIR, Failure
from tovrin_e2e.scenarios import SCENARIOS
from tovrin_e2e.session import Session


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--host", required=True)
    parser.add_argument("--vst3", required=True)
    parser.add_argument("--standalone", required=True)
    parser.add_argument("--juce-js", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--plugin-version", required=True, help="the build's version (CMake's PROJECT_VERSION)")
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        with_display = os.path.join(REPO_DIR, "scripts", "with-display")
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
