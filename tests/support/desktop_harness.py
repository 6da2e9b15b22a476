# SPDX-License-Identifier: MIT
"""The one way the desktop tests and the benchmarks set up a private desktop: Xvfb on a display
number the server picks itself, the openbox window manager, a private D-Bus session bus where a
test needs one, and the demo portal, each waited for with a time limit and all stopped together.

    with DesktopHarness(screen="1280x1024x24") as desktop:
        desktop.start_display()
        desktop.start_window_manager()
        desktop.start_portal(source_dir, {"portal": "http://127.0.0.1:8731", ...}, log_path)
        desktop.spawn([program], "program.log")

Everything started here runs in its own process session and is ended with everything it started;
each one is also told to die with the test's process (PR_SET_PDEATHSIG), so that a test that is
killed leaves no display, bus, portal or program behind. (Under ctest, where the machine allows,
tests/support/isolated_test.py gives the whole test a process tree of its own besides.)
"""
import ctypes
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def die_with_test():
    """In a child before it runs its program: killed the moment the test's process goes."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


class HarnessError(AssertionError):
    """Something the desktop needs could not be started (an AssertionError, so a test fails)."""


def wait_for(what, probe, timeout=20.0, interval=0.1):
    """Polls probe() until it returns something truthy, which it returns; at most timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def stop_process_group(process, grace=5.0):
    """Ends a process started in its own session, with everything it started."""
    if process is None or process.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=grace)
            return
        except subprocess.TimeoutExpired:
            continue


def endpoint(url):
    parts = urllib.parse.urlsplit(url)
    return parts.hostname, parts.port or (443 if parts.scheme == "https" else 80)


def is_loopback(host):
    return host == "localhost" or (host or "").startswith("127.")


def port_is_free(host, port):
    """Whether a server could listen there now, as the demo portal does (connections of an
    earlier run still in TIME_WAIT do not count)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((host, port))
        except OSError:
            return False
    return True


def _read_line(fd, process, timeout, what):
    """One line from a pipe the child writes once it is ready; fails when it exits first."""
    deadline = time.monotonic() + timeout
    data = b""
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise HarnessError(f"timed out after {timeout:.0f} s waiting for {what}")
        ready, _, _ = select.select([fd], [], [], min(remaining, 0.2))
        if ready:
            chunk = os.read(fd, 256)
            if not chunk:
                break
            data += chunk
        elif process.poll() is not None:
            break
    if not data.endswith(b"\n"):
        raise HarnessError(f"{what}: the process exited with {process.poll()} before it was ready")
    return data.decode().strip()


class DesktopHarness:
    """A private desktop; stop() (or leaving the with block) ends everything started here."""

    def __init__(self, workdir=None, screen="1280x800x24"):
        self.screen = screen
        self.owns_workdir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="tivora-desktop-")
        os.makedirs(self.workdir, exist_ok=True)
        self.display = None
        self.dbus_address = None
        self.portal = None
        self.processes = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # ----- processes -----

    def env(self, **extra):
        """The environment of a program on this desktop: its X display and session bus, never the
        offscreen platform or a Wayland compositor the caller may have."""
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        if self.display:
            env["DISPLAY"] = self.display
        if self.dbus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.dbus_address
        env.update(extra)
        return env

    def spawn(self, args, log_name=None, env=None, stdout=None, pass_fds=()):
        """Starts a process in its own session, stopped by stop(); its output goes to log_name in the
        working folder (or stdout, a file object or PIPE). env defaults to env()."""
        log = open(self.log_path(log_name), "wb") if log_name else None
        out = log or (stdout if stdout is not None else subprocess.DEVNULL)
        try:
            process = subprocess.Popen(args, env=self.env() if env is None else env, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=subprocess.STDOUT if log or stdout is None else None,
                                       pass_fds=pass_fds, start_new_session=True, preexec_fn=die_with_test)
        finally:
            if log:
                log.close()
        self.processes.append(process)
        return process

    def stop_process(self, process):
        stop_process_group(process)
        if process in self.processes:
            self.processes.remove(process)

    def stop(self):
        """Ends everything started here, the last started first; safe to call more than once."""
        for process in reversed(self.processes):
            stop_process_group(process)
        self.processes.clear()
        self.display = self.dbus_address = self.portal = None
        if self.owns_workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def log_path(self, name):
        return os.path.join(self.workdir, name)

    def log(self, name):
        try:
            with open(self.log_path(name), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def run(self, args, check=True, timeout=20):
        """A tool's output (text) on this desktop."""
        result = subprocess.run(args, env=self.env(), stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise HarnessError(f"{' '.join(args)} failed ({result.returncode}): "
                               f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode("utf-8", errors="replace")

    # ----- the desktop -----

    def start_display(self, timeout=15):
        """Xvfb on the first free display number, which the server itself picks and takes (no race
        with another server starting meanwhile) and names once it accepts connections."""
        read_end, write_end = os.pipe()
        try:
            # -noreset: otherwise the server resets when its last client disconnects (a probe, say),
            # and refuses the window manager that connects meanwhile.
            xvfb = self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen, "-nolisten", "tcp",
                               "-noreset"], "xvfb.log", env=dict(os.environ), pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            number = _read_line(read_end, xvfb, timeout, "Xvfb to accept connections")
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        if not number.isdigit():
            raise HarnessError(f"Xvfb named no display: {number!r}; {self.log('xvfb.log')}")
        self.display = f":{number}"
        return self.display

    def start_window_manager(self, timeout=30):
        """openbox, once it manages the screen."""
        openbox = self.spawn(["openbox", "--sm-disable"], "openbox.log")
        wait_for("openbox to manage the screen",
                 lambda: openbox.poll() is not None or
                 "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
                 timeout=timeout)
        if openbox.poll() is not None:
            raise HarnessError(f"openbox exited with {openbox.returncode}: {self.log('openbox.log')}")
        return openbox

    def start_session_bus(self, timeout=10):
        """A private D-Bus session bus; every process started afterwards gets its address (and
        finds the accessibility bus through it)."""
        read_end, write_end = os.pipe()
        try:
            bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address", str(write_end)],
                             "dbus.log", pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            self.dbus_address = _read_line(read_end, bus, timeout, "the D-Bus session bus")
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        return self.dbus_address

    def start_portal(self, source_dir, sites, log_path, timestamps=False, stdout=None, timeout=10):
        """demo/portal.py serving these sites (name -> base URL), once it serves every loopback one;
        its request lines are appended to log_path. A clear error names the ports already taken."""
        served = [name for name, url in sites.items() if is_loopback(endpoint(url)[0])]
        taken = [f"{name} {endpoint(url)[0]}:{endpoint(url)[1]}" for name, url in sites.items()
                 if name in served and not port_is_free(*endpoint(url))]
        if taken:
            raise HarnessError(
                "the demo portal cannot start, its ports are in use by another process: " + ", ".join(taken) +
                ". Stop that process (see `ss -ltnp`), or configure this build with other TIVORA_*_BASE_URL values.")
        start = os.path.getsize(log_path) if os.path.exists(log_path) else 0
        args = [sys.executable, os.path.join(source_dir, "demo", "portal.py"), "--log", log_path]
        if timestamps:
            args.append("--timestamps")
        for name, url in sites.items():
            args += ["--site", f"{name}={url}"]
        portal = self.spawn(args, None if stdout is not None else "portal.out", stdout=stdout)

        def serving():
            try:
                with open(log_path, encoding="utf-8", errors="replace") as f:
                    f.seek(start)
                    return sum("# serving " in line for line in f) >= len(served)
            except FileNotFoundError:
                return False

        wait_for("the demo portal to serve every site", lambda: portal.poll() is not None or serving(),
                 timeout=timeout)
        if portal.poll() is not None:
            raise HarnessError(f"the demo portal exited with {portal.returncode}: {self.log('portal.out')[-2000:]}")
        self.portal = portal
        return portal
