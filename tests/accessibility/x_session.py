# SPDX-License-Identifier: MIT
"""A real X desktop for the tests in this folder: Xvfb, the openbox window manager and the built
program, with nothing else (set up by tests/support/desktop_harness.py). The program's panes may fail to load: no portal is started."""
import os
import re
import shutil
import sys
import unittest
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import desktop_harness  # noqa: E402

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


_ROLE_NAMES = {}


def role(node):
    """What a node is, named after its pyatspi constant (ROLE_PUSH_BUTTON: "push button"). The
    role is what an assistive tool acts on; the name AT-SPI spells for it changes between versions
    (newer ones say "button" for a push button)."""
    import pyatspi
    if not _ROLE_NAMES:
        for constant in dir(pyatspi):
            value = getattr(pyatspi, constant)
            if constant.startswith("ROLE_") and isinstance(value, int):
                _ROLE_NAMES[int(value)] = constant[len("ROLE_"):].lower().replace("_", " ")
    try:
        return _ROLE_NAMES.get(int(node.getRole()), "unknown")
    except Exception as error:  # GLib.GError: the object went away while the tree was walked
        if "No such object" in str(error):
            return "defunct"
        raise


def run_tests(arguments):
    """Runs the calling script's test cases; the exit code for CTest."""
    program = unittest.main(module="__main__", argv=[sys.argv[0], "-v"] + arguments, exit=False, warnings=False)
    return 0 if program.result.wasSuccessful() else 1


def wait_for(what, probe, timeout=30.0, interval=0.2):
    """Polls probe() until it returns something truthy."""
    return desktop_harness.wait_for(what, probe, timeout, interval)


class XSession:
    """Xvfb and openbox from the shared desktop harness; use it as a context."""

    def __init__(self, screen="2000x1400x24"):
        self.harness = desktop_harness.DesktopHarness(screen=screen)
        self.processes = self.harness.processes
        self.logdir = self.harness.workdir

    @property
    def display(self):
        return self.harness.display

    def __enter__(self):
        try:
            self.harness.start_display()
            self.harness.start_window_manager()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        self.harness.stop()

    def env(self, **extra):
        """The environment of a program on this display: the real X platform, never offscreen."""
        env = self.harness.env(**extra)
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        return env

    def spawn(self, args, log_name, **extra_env):
        return self.harness.spawn(args, log_name, env=self.env(**extra_env))

    def stop(self, process):
        self.harness.stop_process(process)

    def log(self, log_name):
        return self.harness.log(log_name)

    def run(self, args, check=True):
        return self.harness.run(args, check=check)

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
