#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Which window system the program takes inside a Wayland session: Weston's headless backend with
XWayland, the demo portal on the ports the program was built for, and the program with the
environment a desktop session gives it. On X the window is looked for on XWayland's display; as a
Wayland client the program is recognised by its own protocol log (libwayland's WAYLAND_DEBUG).

    test_wayland.py --tivora PATH --source-dir DIR --qt-plugins DIR --site portal=URL ...
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from desktop_harness import DesktopHarness, wait_for  # noqa: E402

SKIP = 77  # CTest's SKIP_RETURN_CODE
MAIN_TITLE = "Tivora网络电视3.0.4"
START_PAGES = ("/soft/ad/ad.htm", "/soft/1st.htm")
CONFIG = {}
# A request in libwayland's protocol log, "interface@id.request(...)": newer libwayland writes
# "interface#id" and puts the event queue's name before it, which changes nothing of the request.
WAYLAND_REQUEST = r"\b{}[@#]\d+\.{}"


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def reason_to_skip():
    missing = [tool for tool in ("weston", "Xwayland", "xdotool") if shutil.which(tool) is None]
    if missing:
        return f"missing {' '.join(missing)} (packages weston, xwayland, xdotool: TEST_PACKAGES in scripts/common.sh)"
    platforms = os.path.join(CONFIG["qt_plugins"], "platforms")
    if not any(os.path.exists(os.path.join(platforms, f"libqwayland-{kind}.so")) for kind in ("generic", "egl")):
        return f"no Qt Wayland platform plugin in {platforms} (package qt6-wayland)"
    return None


class WaylandSession(unittest.TestCase):
    """One Weston with XWayland for all cases; a fresh demo portal and program for each."""

    @classmethod
    def setUpClass(cls):
        cls.harness = DesktopHarness()
        cls.addClassCleanup(cls.harness.stop)
        cls.workdir = cls.harness.workdir
        cls.runtime = os.path.join(cls.workdir, "runtime")
        os.mkdir(cls.runtime, 0o700)
        cls.socket = f"tivora-test-{os.getpid()}"
        weston_log = os.path.join(cls.workdir, "weston.log")
        cls.weston = cls.harness.spawn(["weston", "--backend=headless-backend.so", "--xwayland", "--no-config",
                                        f"--socket={cls.socket}", f"--log={weston_log}", "--width=1280",
                                        "--height=800"], "weston.out", env=dict(os.environ, XDG_RUNTIME_DIR=cls.runtime))

        def x_display():
            if cls.weston.poll() is not None:
                raise AssertionError(f"weston exited:\n{read(weston_log)}")
            found = re.search(r"xserver listening on display (:\d+)", read(weston_log))
            return found and os.path.exists(os.path.join(cls.runtime, cls.socket)) and found.group(1)

        cls.display = wait_for("Weston's Wayland socket and XWayland's display", x_display, timeout=30)

    def session_env(self, **changes):
        """What a program started in this Wayland session sees, with these variables changed
        (None removes one)."""
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket, DISPLAY=self.display,
                   XDG_SESSION_TYPE="wayland", LC_ALL="C.UTF-8")
        env.pop("QT_QPA_PLATFORM", None)
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        for name, value in changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def start_portal(self, log):
        return self.harness.start_portal(CONFIG["source_dir"], dict(site.split("=", 1) for site in CONFIG["sites"]),
                                         log, timeout=15)

    def x_windows(self, title):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$"],
                                env=self.session_env(), capture_output=True, text=True)
        return result.stdout.split()

    # Where the program runs: (what the session offers, its variables, the window system expected).
    CASES = (
        ("an X display and a Wayland display", {}, "x11"),
        ("the user's QT_QPA_PLATFORM=wayland", {"QT_QPA_PLATFORM": "wayland"}, "wayland"),
        ("no X display", {"DISPLAY": None}, "wayland"),
    )

    def test_windowSystem_followsWhatTheSessionOffers(self):
        for number, (offered, changes, expected) in enumerate(self.CASES):
            with self.subTest(offered):
                self.run_case(number, changes, expected)

    def run_case(self, number, changes, expected):
        portal_log = os.path.join(self.workdir, f"portal-{number}.log")
        program_log = os.path.join(self.workdir, f"tivora-{number}.log")
        portal = self.start_portal(portal_log)
        # libwayland logs every request a Wayland client makes, to its standard error.
        program = self.harness.spawn([CONFIG["tivora"]], os.path.basename(program_log),
                                     env=self.session_env(WAYLAND_DEBUG="client", **changes))
        try:
            def window_shown():
                if program.poll() is not None:
                    raise AssertionError(f"the program exited with {program.returncode}:\n{read(program_log)[-3000:]}")
                on_wayland = f'set_title("{MAIN_TITLE}")' in read(program_log)
                on_x = bool(self.x_windows(MAIN_TITLE))
                return (on_wayland or on_x) and (on_wayland, on_x)

            on_wayland, on_x = wait_for("the main window, on X or as a Wayland toplevel", window_shown, timeout=90)
            for page in START_PAGES:
                wait_for(f"the portal to be asked for {page}",
                         lambda: f"portal GET {page} HTTP/1.1" in read(portal_log).splitlines(), timeout=90)
            if expected == "x11":
                self.assertTrue(on_x)
                self.assertNotRegex(read(program_log), WAYLAND_REQUEST.format(r"wl_display", r"get_registry\("),
                                    "the program connected to the Wayland compositor as well")
            else:
                self.assertTrue(on_wayland)
                self.assertRegex(read(program_log),
                                 WAYLAND_REQUEST.format(r"xdg_toplevel", r'set_app_id\("org\.tivora\.tivora"\)'))
                self.assertEqual(self.x_windows(MAIN_TITLE), [], "a window on XWayland's display too")
        finally:
            self.harness.stop_process(program)
            self.harness.stop_process(portal)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tivora", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--qt-plugins", required=True)
    parser.add_argument("--site", action="append", default=[], help="name=URL, as the program was built")
    args, rest = parser.parse_known_args()
    CONFIG.update(tivora=args.tivora, source_dir=args.source_dir, qt_plugins=args.qt_plugins, sites=args.site)
    reason = reason_to_skip()
    if reason:
        print(f"SKIP: {reason}")
        return SKIP
    program = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
