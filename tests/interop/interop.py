"""What every interoperability test shares: its peers as child processes that
are always stopped, waits that always end, mbhost runs, and the tally.

Each test script makes one Session, starts its peers through it, runs its
table of cases and ends with Session.finish(), which prints "N passed, M
failed" and gives the exit status. Any way out (an exception, the overall
deadline, SIGTERM from CTest) stops the peers first.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

POLL_S = 0.01  # the step of every wait: short, never the thing tested


class Timeout(Exception):
    pass


def wait_for(what, predicate, timeout_s):
    """Polls predicate until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(f"{what}: not within {timeout_s} s")
        time.sleep(POLL_S)


def read_json(path):
    try:
        with open(path, encoding="ascii") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


class Lines:
    """The JSON lines of a running process's piped stdout, each with the
    monotonic time it was read at. The driver's TCP connect lines (JSON
    events of mbhost's, or plain text) are passed over."""

    def __init__(self, proc):
        self.proc = proc
        self.buf = b""
        os.set_blocking(proc.stdout.fileno(), False)

    def next(self, timeout_s):
        """(time, object) of the next JSON line; None when the process ended
        first."""
        def line():
            if b"\n" in self.buf:
                return True
            chunk = self.proc.stdout.read()
            if chunk:
                self.buf += chunk
                return b"\n" in self.buf
            return self.proc.poll() is not None

        deadline = time.monotonic() + timeout_s
        while True:
            wait_for("a line from mbhost", line, max(0, deadline - time.monotonic()))
            if b"\n" not in self.buf:
                return None
            text, self.buf = self.buf.split(b"\n", 1)
            try:
                found = json.loads(text)
            except ValueError:
                continue
            if "event" not in found:
                return time.monotonic(), found


class Session:
    def __init__(self, name, deadline_s):
        self.name = name
        self.passed = 0
        self.failed = 0
        self.children = []
        self.dir = tempfile.mkdtemp(prefix=f"mbrtu-{name}-")
        signal.signal(signal.SIGTERM, self._on_signal)
        signal.signal(signal.SIGALRM, self._on_signal)
        signal.alarm(deadline_s)

    def _on_signal(self, signum, _frame):
        print(f"{self.name}: stopped by signal {signum} (deadline or CTest timeout)")
        self.failed += 1
        self.finish()

    def path(self, name):
        return os.path.join(self.dir, name)

    # Peers -----------------------------------------------------------------

    def start(self, argv, **kwargs):
        """A peer in its own process group, stopped by stop() or finish()."""
        log = open(self.path(f"{os.path.basename(argv[0])}-{len(self.children)}.log"), "w")
        kwargs.setdefault("stdout", log)
        if shutil.which(argv[0]) is None:
            raise FileNotFoundError(f"{argv[0]} is missing: scripts/setup installs the peers")
        proc = subprocess.Popen(argv, stderr=log, start_new_session=True, **kwargs)
        proc.log_path = log.name
        log.close()
        self.children.append(proc)
        return proc

    def stop(self, proc, sig=signal.SIGTERM, timeout_s=5):
        """Stops one peer: sig first, SIGKILL when it does not go in time."""
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, sig)
                os.killpg(proc.pid, signal.SIGCONT)  # a frozen peer must see sig too
                proc.wait(timeout=timeout_s)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            except ProcessLookupError:
                pass
        return proc.returncode

    def first_line(self, proc, what, timeout_s=10):
        """The first line a peer prints on its piped stdout."""
        os.set_blocking(proc.stdout.fileno(), False)
        buf = b""

        def line():
            nonlocal buf
            if proc.poll() is not None:
                raise Timeout(f"{what} ended with {proc.returncode}: {self.log_of(proc)}")
            chunk = proc.stdout.read()
            if chunk:
                buf += chunk
            return b"\n" in buf

        wait_for(what, line, timeout_s)
        return buf.split(b"\n", 1)[0].decode()

    def log_of(self, proc):
        try:
            with open(proc.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def pty_pair(self, label, timeout_s=10):
        """Two linked pseudo-terminals from socat: (process, end A, end B)."""
        a, b = self.path(f"{label}-a"), self.path(f"{label}-b")
        proc = self.start(["socat", "-d", "-d", f"pty,raw,echo=0,link={a}",
                           f"pty,raw,echo=0,link={b}"])
        wait_for("socat's pseudo-terminals", lambda: os.path.exists(a) and os.path.exists(b),
                 timeout_s)
        return proc, a, b

    # mbhost ----------------------------------------------------------------

    def mbhost(self, mbhost, args, timeout_s=20):
        """Runs mbhost with --json: (exit status, the JSON objects it printed,
        its stderr). mbhost is its path, or a command: an emulator and the
        program (["wine", "mbhost.exe"])."""
        command = [mbhost] if isinstance(mbhost, str) else list(mbhost)
        proc = subprocess.run(command + ["--json"] + args, capture_output=True,
                              timeout=timeout_s, check=False)
        objects = []
        for text in proc.stdout.decode(errors="replace").splitlines():
            try:
                found = json.loads(text)
            except ValueError:
                continue
            if "event" not in found:  # the driver's connect lines
                objects.append(found)
        return proc.returncode, objects, proc.stderr.decode(errors="replace")

    def mbhost_running(self, mbhost, args):
        """mbhost --json left running, its JSON lines read with Lines."""
        return self.start([mbhost, "--json"] + args, stdout=subprocess.PIPE)

    # Tally -----------------------------------------------------------------

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print(f"ok    {name}")
        else:
            self.failed += 1
            print(f"FAIL  {name}" + (f": {detail}" if detail else ""))
        return ok

    def finish(self):
        signal.alarm(0)
        for proc in reversed(self.children):
            self.stop(proc)
            if proc.stdout is not None:
                proc.stdout.close()
        if self.failed == 0:
            shutil.rmtree(self.dir, ignore_errors=True)
        else:
            print(f"{self.name}: peer logs kept in {self.dir}")
        print(f"{self.passed} passed, {self.failed} failed")
        sys.stdout.flush()
        os._exit(1 if self.failed else 0)


def run(name, deadline_s, body):
    """Runs body(session); an exception counts as a failure, peers stop."""
    session = Session(name, deadline_s)
    try:
        body(session)
    except Exception as e:  # pylint: disable=broad-except
        session.check(f"{name} ran to the end", False, f"{type(e).__name__}: {e}")
    session.finish()
