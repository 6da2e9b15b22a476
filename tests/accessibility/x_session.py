# SPDX-License-Identifier: MIT
"""A real X desktop for the tests in this folder: Xvfb, the openbox window manager and the built
program, with nothing else. The program's panes may fail to load: no portal is started."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

SKIP = 77  # CTest's SKIP_RETURN_CODE
MAIN_WINDOW_TITLE = "Tivora网络电视3.0.4"


def missing_tools(*tools):
    return [tool for tool in tools if shutil.which(tool) is None]


def load_pyatspi(*tools):
    """The AT-SPI client module once these tools are there too, or None after saying why the
    tests must skip."""
    missing = missing_tools(*tools)
    if missing:
        print(f"SKIP: missing {' '.join(missing)} (TEST_PACKAGES in scripts/common.sh)")
        return None
    try:
        import pyatspi
    except ImportError:
        print("SKIP: no pyatspi for this Python (package python3-pyatspi; run the system python3)")
        return None
    warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
    return pyatspi


def run_tests(arguments):
    """Runs the calling script's test cases; the exit code for CTest."""
    program = unittest.main(module="__main__", argv=[sys.argv[0], "-v"] + arguments, exit=False, warnings=False)
    return 0 if program.result.wasSuccessful() else 1


def wait_for(what, probe, timeout=30.0, interval=0.2):
    """Polls probe() until it returns something truthy."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def _stop(process):
    if process is None or process.poll() is not None:
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
            process.wait(timeout=5)
            return
        except ProcessLookupError:
            return
        except subprocess.TimeoutExpired:
            continue


class XSession:
    """Xvfb (a free display number chosen by the server itself) and openbox; use it as a context."""

    def __init__(self, screen="2000x1400x24"):
        self.screen = screen
        self.display = None
        self.processes = []
        self.logdir = tempfile.mkdtemp(prefix="tivora-x-")

    def __enter__(self):
        try:
            self._start_server()
            self.spawn(["openbox", "--sm-disable"], "openbox.log")
            wait_for("the window manager",
                     lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False))
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            _stop(process)
        self.processes.clear()
        shutil.rmtree(self.logdir, ignore_errors=True)

    def _start_server(self):
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen,
                                   "-nolisten", "tcp"], pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        self.processes.append(server)
        with os.fdopen(read_end) as number:
            self.display = ":" + number.readline().strip()
        if self.display == ":":
            raise AssertionError("Xvfb did not start")

    def env(self, **extra):
        """The environment of a program on this display: the real X platform, never offscreen."""
        env = dict(os.environ, DISPLAY=self.display, **extra)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        return env

    def spawn(self, args, log_name, **extra_env):
        with open(os.path.join(self.logdir, log_name), "wb") as log:
            process = subprocess.Popen(args, env=self.env(**extra_env), stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append(process)
        return process

    def stop(self, process):
        _stop(process)
        if process in self.processes:
            self.processes.remove(process)

    def log(self, log_name):
        try:
            with open(os.path.join(self.logdir, log_name), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def run(self, args, check=True):
        result = subprocess.run(args, env=self.env(), capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(args)} failed: {result.stderr.strip()}")
        return result.stdout

    def window_by_title(self, title, timeout=60.0):
        """The X id of the program's top-level window with exactly this title, once it is mapped."""
        pattern = "^" + re.escape(title) + "$"

        def probe():
            ids = self.run(["xdotool", "search", "--onlyvisible", "--name", pattern], check=False).split()
            return ids[0] if ids else None

        return wait_for(f"a window titled {title!r}", probe, timeout)

    def geometry(self, window):
        """The client area (x, y, width, height) on the screen and the frame extents (left, right,
        top, bottom) the window manager put around it."""
        info = self.run(["xwininfo", "-id", window])
        value = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))
        client = (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"))
        extents = self.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], check=False)
        numbers = [int(n) for n in re.findall(r"-?\d+", extents.partition("=")[2])]
        return client, tuple(numbers) if len(numbers) == 4 else (0, 0, 0, 0)

    def screenshot(self, path, crop=None):
        """The screen's pixels as a PNG, optionally cropped to (x, y, width, height)."""
        args = ["import", "-window", "root"]
        if crop:
            x, y, w, h = crop
            args += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
        self.run(args + [path])
