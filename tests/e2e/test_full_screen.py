#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fullscreen from the page, end to end: in a real X session with openbox, a real double-click on
the channel page's video fills the screen, and Esc gives the main window back exactly as it was
(its frame, its pinned state, the pane in its place) in the full, narrow and compact layouts,
without the channel page being requested again.

    test_full_screen.py --tivora PATH --source-dir DIR --artifacts DIR --site portal=URL ...
"""
import os
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import PAGE_BACKGROUND, DesktopSession, close_to, run_desktop_tests, wait_for  # noqa: E402

MAIN_TITLE = "Tivora网络电视3.0.4"
SCREEN = (0, 0, 1280, 800)
ABOVE = "_NET_WM_STATE_ABOVE"
FULLSCREEN = "_NET_WM_STATE_FULLSCREEN"
CHANNEL = "/soft/606.htm"

# Client-area positions (below the menu bar) from the main window's layout.
NUMBER_BOX = (50, 545)
PLAY_BUTTON = (135, 545)
WIDTH_TOGGLE = (483, 545)
RESTORE_BUTTON = (468, 470)
# Points of the channel page in the playback pane's own coordinates (the pane starts 60 pixels down
# the client area in the full and narrow layouts, at its top in the compact one): the middle of its
# 500 x 282 player, and the page's own background just below the player, which neither layout's
# window background matches.
ON_THE_VIDEO = (250, 140)
BELOW_THE_PLAYER = (250, 287)

CONFIG = {}


class FullScreenFromThePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = DesktopSession(CONFIG["tivora"], CONFIG["source_dir"], CONFIG["sites"], CONFIG["artifacts"])
        cls.addClassCleanup(cls.desktop.stop, keep_logs_as=cls.__name__)
        cls.desktop.start()
        d = cls.desktop
        d.wait_for_request("/soft/1st.htm", timeout=60)
        window = d.find_window(MAIN_TITLE)
        d.menu_bar_height(window, timeout=60)
        d.click(window, *NUMBER_BOX)
        d.type_text(CHANNEL.split("/")[-1].split(".")[0])
        d.click(window, *PLAY_BUTTON)
        d.wait_for_request(CHANNEL)

    @property
    def window(self):
        return self.desktop.find_window(MAIN_TITLE)

    def fullscreen_windows(self):
        d = self.desktop
        return [w for w in d.program_windows() if FULLSCREEN in d.net_wm_state(w)]

    def video_point(self, pane_top):
        """The video's point in the main window's client area, once the pane shows the channel page
        in its place."""
        d = self.desktop
        x, y = BELOW_THE_PLAYER[0], pane_top + BELOW_THE_PLAYER[1]

        def shows_page():
            window = self.window
            return close_to(d.grab(window).pixel(x, d.menu_bar_height(window) + y), PAGE_BACKGROUND)

        wait_for(f"the channel page at {x}, {y} of the client area", shows_page, timeout=20)
        return ON_THE_VIDEO[0], pane_top + ON_THE_VIDEO[1]

    def round_trip(self, name, pane_top):
        d = self.desktop
        point = self.video_point(pane_top)
        window = self.window
        geometry = d.outer_geometry(window)
        pinned = ABOVE in d.net_wm_state(window)
        requests = d.count(CHANNEL)

        d.click(window, *point, repeat=2)
        full = wait_for("a full-screen window of the program", lambda: self.fullscreen_windows(), timeout=20)
        self.assertEqual(len(full), 1, full)
        wait_for("the full-screen window to cover the screen", lambda: d.outer_geometry(full[0]) == SCREEN,
                 timeout=10)
        time.sleep(0.5)
        d.screenshot(full[0], f"fullscreen-{name}")

        d.key(full[0], "Escape")
        wait_for("fullscreen to end", lambda: not self.fullscreen_windows(), timeout=20)
        window = self.window
        wait_for(f"the frame back at {geometry}", lambda: d.outer_geometry(window) == geometry, timeout=10)
        self.assertEqual(d.info(window)["Map State"], "IsViewable")
        self.assertEqual(ABOVE in d.net_wm_state(window), pinned)
        self.video_point(pane_top)  # the pane is back in its place, showing the same page
        time.sleep(1.5)  # a reload would reach the portal well within this
        self.assertEqual(d.count(CHANNEL), requests, "the channel page was requested again")
        self.assertEqual(d.outer_geometry(window), geometry)
        self.assertEqual(ABOVE in d.net_wm_state(window), pinned)

    def test_doubleClickThenEscape_givesEachLayoutBack(self):
        d = self.desktop
        with self.subTest(layout="full"):
            self.round_trip("full", 60)
        with self.subTest(layout="narrow, pinned"):
            d.click(self.window, *WIDTH_TOGGLE)
            d.key(self.window, "F3")
            wait_for("the pin", lambda: ABOVE in d.net_wm_state(self.window), timeout=10)
            self.round_trip("narrow", 60)
            d.key(self.window, "F4")
            d.click(self.window, *WIDTH_TOGGLE)
        with self.subTest(layout="compact, pinned"):
            d.key(self.window, "F7")
            d.key(self.window, "F3")
            wait_for("the pin", lambda: ABOVE in d.net_wm_state(self.window), timeout=10)
            self.round_trip("compact", 0)
            d.click(self.window, *RESTORE_BUTTON)
        self.assertIsNone(d.app.poll(), "the program has exited")


def main():
    return run_desktop_tests(__doc__, CONFIG)


if __name__ == "__main__":
    sys.exit(main())
