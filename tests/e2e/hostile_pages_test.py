#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end: channel pages that misbehave on purpose cannot trap the real program.

The program runs under Xvfb and openbox against tests/e2e/hostile_portal.py, whose channel pages
at the codes 9001... misbehave. Each case plays such a channel by the number box, lets the page do
its worst, then zaps to an ordinary channel. Then: the ordinary channel is shown within 3 s of the
click on 播放, no page dialog is left on screen, no file has appeared in the program's home, the
desktop browser was asked at most what the user asked for, and the program's processes use less
than 2 % of a core over 10 s.

    hostile_pages_test.py --tivora PATH --source-dir DIR --artifacts DIR --site portal=URL ... [TestClass ...]
"""
import os
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopError, DesktopSession, run_desktop_tests, wait_for  # noqa: E402

MAIN_TITLE = "Tivora网络电视3.0.4"
DIALOG_TITLE = "来自 127.0.0.1 的网页消息"
NUMBER_BOX = (50, 545)
PLAY_BUTTON = (135, 545)
PLAYBACK_PANE = (250, 300)  # inside the playback pane, in client coordinates below the menu bar

SHOW_LIMIT = 3.0
IDLE_SECONDS = 10.0
IDLE_SHARE = 0.02

CONFIG = {}


class HostileDesktopSession(DesktopSession):
    """A desktop whose portal is the hostile one, and whose program has a home of its own."""

    def __init__(self, *args):
        super().__init__(*args)
        self.home = os.path.join(self.workdir, "home")
        os.makedirs(self.home)

    def tool_env(self):
        env = super().tool_env()
        env["HOME"] = self.home
        return env

    def start_portal(self):
        args = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile_portal.py"),
                "--log", self.portal_log]
        for name, url in self.sites.items():
            args += ["--site", f"{name}={url}"]
        portal = self._spawn(args, log_name="portal.out")
        self.processes.append(portal)
        wait_for("the hostile portal to serve every site",
                 lambda: portal.poll() is not None or any(l.startswith("# https at ") for l in self.log_lines()),
                 timeout=60)
        if portal.poll() is not None:
            with open(os.path.join(self.workdir, "portal.out"), encoding="utf-8", errors="replace") as f:
                raise DesktopError(f"the hostile portal exited: {f.read()}")

    def files_in_home(self):
        """Everything under the program's home, but for the engine's certificate store (.pki/nssdb),
        which the engine makes on its first https connection whatever the page, and the window
        manager's own log (.cache/openbox)."""
        found = []
        for top, dirs, files in os.walk(self.home):
            dirs[:] = [name for name in dirs if os.path.relpath(os.path.join(top, name), self.home)
                       not in (".pki", os.path.join(".cache", "openbox"))]
            found += [os.path.relpath(os.path.join(top, name), self.home) for name in dirs + files]
        return sorted(found)

    def cpu_seconds(self):
        """CPU time used so far by the program and every process below it."""
        children, times = {}, {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                    fields = f.read().rpartition(")")[2].split()
            except OSError:
                continue
            children.setdefault(int(fields[1]), []).append(int(entry))
            times[int(entry)] = int(fields[11]) + int(fields[12])
        total, pending = 0, [self.app.pid]
        while pending:
            pid = pending.pop()
            total += times.get(pid, 0)
            pending += children.get(pid, [])
        return total / os.sysconf("SC_CLK_TCK")


class HostilePages(unittest.TestCase):
    """One desktop for the cases of a class, run in a row."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = HostileDesktopSession(CONFIG["tivora"], CONFIG["source_dir"], CONFIG["sites"],
                                            CONFIG["artifacts"])
        cls.addClassCleanup(cls.desktop.stop, keep_logs_as=cls.__name__)
        cls.desktop.start()
        cls.desktop.wait_for_request("/shown/soft/1st.htm", timeout=60)
        cls.desktop.menu_bar_height(cls.desktop.find_window(MAIN_TITLE), timeout=60)
        cls.next_channel = 100

    @property
    def window(self):
        return self.desktop.find_window(MAIN_TITLE)

    def client_point(self, position):
        left, top = self.desktop.client_origin(self.window)
        return left + position[0], top + self.desktop.menu_bar_height(self.window) + position[1]

    def play(self, code):
        """Types the code into the number box and clicks 播放; returns when the click was made."""
        d = self.desktop
        d.activate(self.window)
        d.click_at(*self.client_point(NUMBER_BOX))
        d.type_text(code)
        play = self.client_point(PLAY_BUTTON)
        started = time.monotonic()
        d.click_at(*play)
        return started

    def dialog_on_screen(self):
        return self.desktop.window_exists(DIALOG_TITLE)

    def check_case(self, code, click=False, browser_launches=0, before_zap=None):
        d = self.desktop
        files = d.files_in_home()
        launches = len(d.opened_urls())

        self.play(code)
        if click:
            time.sleep(1)  # the page has laid out its click target
            d.click_at(*self.client_point(PLAYBACK_PANE))
        d.wait_for_request(f"/beacon/{code}", timeout=20)
        if before_zap:
            before_zap()

        # An ordinary channel, new each time, is shown within the limit.
        type(self).next_channel += 1
        ordinary = str(type(self).next_channel)
        started = self.play(ordinary)
        wait_for(f"channel {ordinary} to be shown", lambda: d.count(f"/shown/soft/{ordinary}.htm") > 0,
                 timeout=20, interval=0.05)
        shown_after = time.monotonic() - started
        self.assertLess(shown_after, SHOW_LIMIT, f"channel {ordinary} shown {shown_after:.1f} s after the click")

        self.assertFalse(self.dialog_on_screen(), "a page dialog is still on screen")
        self.assertEqual(d.files_in_home(), files, "files appeared in the program's home")
        self.assertLessEqual(len(d.opened_urls()) - launches, browser_launches, d.opened_urls()[launches:])
        self.assertIsNone(d.app.poll(), "the program has exited")
        self.assert_idle()

    def assert_idle(self):
        d = self.desktop
        time.sleep(1)  # the ordinary page's own loading is over
        before = d.cpu_seconds()
        time.sleep(IDLE_SECONDS)
        used = d.cpu_seconds() - before
        self.assertLess(used / IDLE_SECONDS, IDLE_SHARE,
                        f"{used:.2f} s of CPU over {IDLE_SECONDS:.0f} s; processes: {d.program_processes()}")


class HostileScripts(HostilePages):
    def renderer_ends(self):
        """A probe: has a render process that runs now gone since? Nothing but the program's own
        ending of a hung page, or the page's death, takes one away while the user does nothing."""
        before = set(self.desktop.renderer_processes())
        return lambda: bool(before - set(self.desktop.renderer_processes()))

    def test_scriptsThatNeverReturnOrOpenDialogs(self):
        def dialog_appears():
            wait_for("the page's dialog", self.dialog_on_screen, timeout=20)

        def page_ended():
            # Left alone, the page is ended and the pane names it; the CPU is idle again.
            wait_for("the renderer of the hung page to be ended", self.renderer_ends(), timeout=30)
            self.assert_idle()

        cases = (("9001", {}), ("9002", {"before_zap": page_ended}), ("9003", {"before_zap": dialog_appears}),
                 ("9004", {"before_zap": dialog_appears}), ("9005", {"before_zap": dialog_appears}),
                 ("9006", {"click": True}))
        for code, options in cases:
            with self.subTest(code=code):
                self.check_case(code, **options)

    def test_pageThatAllocatesUntilItsRendererDies(self):
        d = self.desktop

        def renderer_ended():
            # Busy allocating, the page stops answering and is ended, or its renderer dies first and
            # is reloaded only up to the limit; either way it stops coming back.
            ended = self.renderer_ends()
            wait_for("the page's renderer to be ended or given up", lambda: ended() or d.count("/beacon/9012") >= 3,
                     timeout=240)
            beacons = d.count("/beacon/9012")
            time.sleep(8)
            self.assertEqual(d.count("/beacon/9012"), beacons)
            self.assertLessEqual(beacons, 3)

        self.check_case("9012", before_zap=renderer_ended)


class HostileRequests(HostilePages):
    def test_pagesAskingForDevicesFilesPrintingAndWindows(self):
        cases = (("9007", {"click": True}), ("9008", {"click": True}), ("9009", {"click": True}), ("9010", {}),
                 ("9011", {"click": True, "browser_launches": 1}))
        for code, options in cases:
            with self.subTest(code=code):
                self.check_case(code, **options)
        https = [line for line in self.desktop.log_lines() if line.startswith("https ")]
        self.assertEqual(https, [], "a request went over the untrusted connection")

    def test_keyHeldDownInAPage_reachesTheBrowserOnce(self):
        """The X server repeats a held key's press many times a second; only the first is the user's."""
        d = self.desktop

        def hold_a_key():
            d.run(["xdotool", "keydown", "x"])
            time.sleep(2.5)
            d.run(["xdotool", "keyup", "x"])
            time.sleep(1)  # the last repeats have reached the page

        self.check_case("9013", click=True, browser_launches=1, before_zap=hold_a_key)
        keys = [args for args in d.opened_urls() if any("/key-" in arg for arg in args)]
        self.assertEqual(len(keys), 1, keys)


def main():
    return run_desktop_tests(__doc__, CONFIG)


if __name__ == "__main__":
    sys.exit(main())
