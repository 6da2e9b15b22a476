#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end: watching from the sofa. The real program in a real X session (Xvfb, openbox) with a
private session bus against the demo portal: the page's fullscreen starts the TV view, and Page
Down, Page Up, typed digits and BackSpace each bring a channel that fills the screen and plays
with sound; the banner that names it is read over the AT-SPI bus and goes after a few seconds; Esc
gives the main window back as it was. The demo's playback reports tell the page's viewport and the
picture's box: both fill the screen in the TV view.

    tv_view_test.py --tivora PATH --source-dir DIR --artifacts DIR --portal-host HOST
                    --site portal=URL ... [TestClass ...]
"""
import os
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopError, logged_calls, run_desktop_tests, wait_for  # noqa: E402
from watching_tv_test import (MAIN_TITLE, NUMBER_BOX, PLAY_BUTTON, PLAYBACK_TIMEOUT, WatchingSession,  # noqa: E402
                              missing_tool, python_with_dbus, start_watched_program)

SCREEN = (0, 0, 1280, 800)
FULLSCREEN = "_NET_WM_STATE_FULLSCREEN"
ON_THE_VIDEO = (250, 60 + 140)  # the middle of the channel page's player, in the client area
BANNER_GONE_WITHIN = 12  # seconds; the banner shows for about three

CONFIG = {}


class TvSession(WatchingSession):
    """The watching session with the accessibility bus switched on for the program, and a watcher
    of its labels on that bus."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.labels_log = os.path.join(self.workdir, "atspi-labels.log")

    def start_program(self, *arguments, env=None):
        super().start_program(*arguments, env=dict(env or {}, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))
        watcher = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_watch.py")
        self.processes.append(subprocess.Popen([python_with_atspi(), watcher, "--log", self.labels_log],
                                               env=self.tool_env(), stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, start_new_session=True))

    def label_changes(self, since=0.0):
        return [c for c in logged_calls(self.labels_log) if "labels" in c and c["time"] >= since]


def python_with_atspi():
    for candidate in (python_with_dbus(), "/usr/bin/python3"):
        if candidate and subprocess.run([candidate, "-c", "import pyatspi"], capture_output=True).returncode == 0:
            return candidate
    return None


class WatchingFromTheSofa(unittest.TestCase):
    """Numbered: they run in name order on one program."""

    @classmethod
    def setUpClass(cls):
        start_watched_program(cls, TvSession, CONFIG)

    @property
    def window(self):
        return self.desktop.find_window(MAIN_TITLE)

    def fullscreen_windows(self):
        d = self.desktop
        return [w for w in d.program_windows() if FULLSCREEN in d.net_wm_state(w)]

    def tv_window(self):
        full = wait_for("the TV view's window", self.fullscreen_windows, timeout=20)
        self.assertEqual(len(full), 1, full)
        wait_for("it to cover the screen", lambda: self.desktop.outer_geometry(full[0]) == SCREEN, timeout=10)
        return full[0]

    def assertPlaysWithSound(self, code, since, viewport):
        """This channel's page reports its picture moving on, with sound, neither muted nor paused,
        in a page of this size (the pane's), if one is given."""
        d = self.desktop

        def advancing():
            playing = [r for r in d.reports(code, since) if int(r["frames"]) > 0 and int(r["audio"]) > 0 and
                       viewport in (None, r.get("viewport"))]
            return len(playing) >= 2 and float(playing[-1]["t"]) >= float(playing[0]["t"]) + 1.0 and playing

        try:
            playing = wait_for(f"channel {code} to play in a {viewport or ''} page", advancing, timeout=PLAYBACK_TIMEOUT,
                               interval=0.5)
        except DesktopError as error:
            raise AssertionError(f"{error}; its last reports: {d.reports(code, since)[-3:]}") from None
        last = playing[-1]
        self.assertEqual((last["muted"], last["paused"], last["error"]), ("false", "false", ""), last)
        self.assertEqual(float(last["volume"]), 1.0)
        return last

    def assertBannerShownThenGone(self, text, since):
        d = self.desktop
        try:
            wait_for(f"the banner {text!r} on the accessibility bus",
                     lambda: any(text in c["labels"] for c in d.label_changes(since)), timeout=20)
        except DesktopError as error:
            raise AssertionError(f"{error}; seen: {d.label_changes(since)[-5:]}") from None
        shown = next(c["time"] for c in d.label_changes(since) if text in c["labels"])
        wait_for(f"the banner {text!r} to go", lambda: text not in d.label_changes(since)[-1]["labels"],
                 timeout=BANNER_GONE_WITHIN)
        gone = d.label_changes(since)[-1]["time"]
        self.assertGreater(gone, shown)

    def zap(self, keys, code, banner):
        d = self.desktop
        since, when = len(d.requests()), time.time()
        tv = self.tv_window()
        d.key(tv, *keys)
        d.wait_for_request(f"/soft/{code}.htm", more_than=0 if code not in self.seen else self.seen[code])
        self.seen[code] = d.count(f"/soft/{code}.htm")
        self.assertPlaysWithSound(code, since, "1280x800")
        try:
            wait_for(f"channel {code}'s picture to fill the screen",
                     lambda: any(r["picture"] == "1280x800" and r["paused"] == "false" for r in d.reports(code, since)),
                     timeout=20)
        except DesktopError as error:
            raise AssertionError(f"{error}; its last reports: {d.reports(code, since)[-3:]}") from None
        self.assertEqual(self.tv_window(), tv, "the TV view was left and entered again")
        self.assertBannerShownThenGone(banner, when)

    seen = {}

    def test_1_fullScreenByThePage_startsTheTvView(self):
        d = self.desktop
        wait_for("the accessibility watcher", lambda: logged_calls(d.labels_log), timeout=30)
        since = len(d.requests())
        d.click(self.window, *NUMBER_BOX)
        d.type_text("513")
        d.click(self.window, *PLAY_BUTTON)
        d.wait_for_request("/soft/513.htm")
        self.seen["513"] = d.count("/soft/513.htm")
        self.assertPlaysWithSound("513", since, None)
        type(self).geometry = d.outer_geometry(self.window)
        d.click(self.window, *ON_THE_VIDEO, repeat=2)
        self.tv_window()
        since = len(d.requests())
        last = self.assertPlaysWithSound("513", since, "1280x800")
        self.assertEqual(last["fullscreen"], "true", last)
        d.screenshot(self.tv_window(), "tv-view-513")

    def test_2_pageDown_playsTheNextChannel(self):
        self.zap(["Next"], "514", "514  凤凰卫视中文台(SOP)")
        self.desktop.screenshot(self.tv_window(), "tv-view-514")

    def test_3_pageUp_playsThePreviousChannel(self):
        self.zap(["Prior"], "513", "513  凤凰卫视中文台(UUS)")

    def test_4_typedDigits_playThatNumber(self):
        self.zap(["2", "1", "7"], "217", "217  湖南卫视")

    def test_5_backSpace_playsTheChannelBefore(self):
        self.zap(["BackSpace"], "513", "513  凤凰卫视中文台(UUS)")

    def test_6_escape_givesTheWindowBack(self):
        d = self.desktop
        requests = d.count("/soft/513.htm")
        d.key(self.tv_window(), "Escape")
        wait_for("the TV view to end", lambda: not self.fullscreen_windows(), timeout=20)
        window = self.window
        wait_for("the frame back where it was", lambda: d.outer_geometry(window) == self.geometry, timeout=10)
        since = len(d.requests())
        self.assertPlaysWithSound("513", since, None)
        self.assertEqual(d.count("/soft/513.htm"), requests, "the channel page was requested again")
        self.assertIsNone(d.app.poll(), "the program has exited")


def missing_atspi(options):
    return None if python_with_atspi() else "no Python with pyatspi (package python3-pyatspi)"


def main():
    return run_desktop_tests(__doc__, CONFIG, more_checks=(missing_tool, missing_atspi))


if __name__ == "__main__":
    sys.exit(main())
