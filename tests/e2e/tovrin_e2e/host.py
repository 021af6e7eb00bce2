"""The host process (the e2e host or the Standalone app) and the processes under it."""

import os
import queue
import signal
import subprocess
import threading

from .base import Failure, expect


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


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(p) for p in f.read().split()]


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
