#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end: the desktop's media controls. The real program in a real X session against the demo
portal, on a private session bus, driven by playerctl (Debian's media-controls client) and dbus-send
as a desktop panel or a phone remote would drive it, and by the keyboard's media keys.

    media_controls_test.py --tivora PATH --source-dir DIR --artifacts DIR --portal-host HOST
                           --site portal=URL ... [TestClass ...]
"""
import os
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopError, run_desktop_tests, wait_for  # noqa: E402
from watching_tv_test import (FIRST_TREE_ROW, MAIN_TITLE, NUMBER_BOX, PLAY_BUTTON, PLAYBACK_TIMEOUT, WatchingSession,
                              missing_tool, start_watched_program)  # noqa: E402

PLAYER = "org.mpris.MediaPlayer2.tivora"
PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
SCREEN = (0, 0, 1280, 800)

CONFIG = {}


class MediaControls(unittest.TestCase):
    """Numbered: they run in name order on one program, and the last one closes it."""

    @classmethod
    def setUpClass(cls):
        # The user's own engine flags, which the program's switch for the engine's player joins.
        start_watched_program(cls, WatchingSession, CONFIG, env={"QTWEBENGINE_CHROMIUM_FLAGS": None})

    @property
    def window(self):
        return self.desktop.find_window(MAIN_TITLE)

    def bus_tool(self, *args, check=True):
        """playerctl or dbus-send on the program's session bus: (exit code, output)."""
        result = subprocess.run(list(args), env=self.desktop.tool_env(), capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(args)} failed ({result.returncode}): {result.stderr.strip()}")
        return result.returncode, result.stdout.strip()

    def playerctl(self, *args):
        return self.bus_tool("playerctl", *args)[1]

    def call(self, interface, member, *args):
        """A method call by dbus-send; its exit code (non-zero: an error reply) and output."""
        return self.bus_tool("dbus-send", "--session", "--print-reply", f"--dest={PLAYER}", PATH,
                             f"{interface}.{member}", *args, check=False)

    def set_property(self, interface, name, value):
        return self.call("org.freedesktop.DBus.Properties", "Set", f"string:{interface}", f"string:{name}", value)

    def get_property(self, interface, name):
        return self.call("org.freedesktop.DBus.Properties", "Get", f"string:{interface}", f"string:{name}")[1]

    def wait_for_player(self, what, probe, timeout=30):
        return wait_for(what, probe, timeout=timeout, interval=0.3)

    def wait_for_video(self, code, since, paused, timeout=PLAYBACK_TIMEOUT):
        """The channel page's latest playback report says its video is (not) paused."""
        expected = "true" if paused else "false"

        def reported():
            reports = self.desktop.reports(code, since)
            return reports and reports[-1]["paused"] == expected and reports[-1]

        try:
            return wait_for(f"channel {code} to report paused={expected}", reported, timeout=timeout, interval=0.5)
        except DesktopError as error:
            raise AssertionError(f"{error}; its last reports: {self.desktop.reports(code, since)[-3:]}") from None

    def full_screen_windows(self):
        d = self.desktop
        return [w for w in d.program_windows()
                if "_NET_WM_STATE_FULLSCREEN" in d.net_wm_state(w) and d.outer_geometry(w) == SCREEN]

    def assertOnePlayerWhilePlaying(self, code):
        """Five more seconds of the channel playing, within which the engine's own player would
        come, and the program's is the only one."""
        since = len(self.desktop.requests())
        wait_for(f"five more reports of channel {code} playing",
                 lambda: len([r for r in self.desktop.reports(code, since) if r["paused"] == "false"]) >= 5,
                 timeout=60, interval=0.5)
        self.assertEqual(self.playerctl("--list-all").split(), ["tivora"])

    def test_1_aPlayingChannel_showsOnePlayer_theProgramWithTheChannelsTitle(self):
        d = self.desktop
        since = len(d.requests())
        d.click(self.window, *FIRST_TREE_ROW)  # 热门频道(23), a heading
        d.key(self.window, "Right", "Down")  # open it, go to 513.凤凰卫视中文台(UUS)
        d.wait_for_request("/soft/513.htm")
        self.wait_for_video("513", since, paused=False)
        self.wait_for_player("playerctl to read the channel",
                             lambda: self.playerctl("metadata", "xesam:title") == "513.凤凰卫视中文台(UUS)")
        self.wait_for_player("the status Playing", lambda: self.playerctl("status") == "Playing")
        self.assertEqual(self.playerctl("metadata", "mpris:trackid").strip("'"), "/org/tivora/channel/513")
        self.assertOnePlayerWhilePlaying("513")

    def test_2_next_andPrevious_zapThroughTheChannelList(self):
        d = self.desktop
        since = len(d.requests())
        self.playerctl("next")
        d.wait_for_request("/soft/514.htm")
        self.wait_for_player("the title of the next channel",
                             lambda: self.playerctl("metadata", "xesam:title") == "514.凤凰卫视中文台(SOP)")
        self.wait_for_video("514", since, paused=False)
        since = len(d.requests())
        before = d.count("/soft/513.htm")
        self.playerctl("previous")
        d.wait_for_request("/soft/513.htm", more_than=before)
        self.wait_for_video("513", since, paused=False)
        self.assertEqual(self.playerctl("metadata", "xesam:title"), "513.凤凰卫视中文台(UUS)")

    def test_3_pauseAndPlay_actOnTheVideo_andTheStatusFollows(self):
        d = self.desktop
        self.wait_for_player("the status Playing", lambda: self.playerctl("status") == "Playing")
        for command, paused, status in (("pause", True, "Paused"), ("play", False, "Playing"),
                                        ("play-pause", True, "Paused"), ("play-pause", False, "Playing")):
            since = len(d.requests())
            self.playerctl(command)
            self.wait_for_video("513", since, paused=paused, timeout=30)
            self.wait_for_player(f"the status {status} after {command}", lambda: self.playerctl("status") == status)

    def test_4_theFullscreenProperty_entersAndLeavesTheTvView(self):
        d = self.desktop
        geometry = d.outer_geometry(self.window)
        self.assertEqual(self.set_property(ROOT, "Fullscreen", "variant:boolean:true")[0], 0)
        self.wait_for_player("a full-screen window of the program", self.full_screen_windows)
        self.wait_for_player("Fullscreen to read true", lambda: "true" in self.get_property(ROOT, "Fullscreen"))
        d.screenshot(self.full_screen_windows()[0], "tv-view-by-media-controls")
        # Zapping goes on in the TV view, which stays.
        for command, code, title in (("next", "514", "514.凤凰卫视中文台(SOP)"), ("previous", "513", "513.凤凰卫视中文台(UUS)")):
            since, before = len(d.requests()), d.count(f"/soft/{code}.htm")
            self.playerctl(command)
            d.wait_for_request(f"/soft/{code}.htm", more_than=before)
            self.wait_for_video(code, since, paused=False)
            self.assertEqual(self.playerctl("metadata", "xesam:title"), title)
            self.assertTrue(self.full_screen_windows())
        self.assertEqual(self.set_property(ROOT, "Fullscreen", "variant:boolean:false")[0], 0)
        self.wait_for_player("the program to leave full screen", lambda: not self.full_screen_windows())
        wait_for(f"the main window back at {geometry}", lambda: d.outer_geometry(self.window) == geometry, timeout=10)
        self.wait_for_player("Fullscreen to read false", lambda: "false" in self.get_property(ROOT, "Fullscreen"))
        self.assertEqual(self.playerctl("metadata", "xesam:title"), "513.凤凰卫视中文台(UUS)")

    def test_5_badCalls_changeNothing(self):
        d = self.desktop
        since = len(d.requests())
        other_sites = {site: len(d.requests(site)) for site in d.sites}
        elsewhere = d.sites["forum"] + "/elsewhere.html"
        refused = [
            ("org.mpris.MediaPlayer2.Player", "OpenUri", f"string:{elsewhere}"),
            ("org.mpris.MediaPlayer2.Player", "OpenUri", "string:file:///etc/passwd"),
            ("org.mpris.MediaPlayer2.Player", "Seek", f"string:{elsewhere}"),
            ("org.mpris.MediaPlayer2.Player", "Next", f"string:{elsewhere}"),
            ("org.mpris.MediaPlayer2.Player", "Navigate", f"string:{elsewhere}"),
            ("org.freedesktop.DBus.Properties", "Set", f"string:{ROOT}", "string:Fullscreen", "variant:string:true"),
            ("org.freedesktop.DBus.Properties", "Set", "string:org.mpris.MediaPlayer2.Player",
             "string:PlaybackStatus", "variant:string:Paused"),
        ]
        for interface, member, *args in refused:
            code, _ = self.call(interface, member, *args)
            self.assertNotEqual(code, 0, f"{member} {args}")
        ignored = [
            ("org.mpris.MediaPlayer2.Player", "Seek", "int64:-30000000"),
            ("org.mpris.MediaPlayer2.Player", "SetPosition", "objpath:/org/tivora/channel/513", "int64:0"),
        ]
        for interface, member, *args in ignored:
            self.assertEqual(self.call(interface, member, *args)[0], 0, f"{member} {args}")
        self.bus_tool("playerctl", "open", elsewhere, check=False)
        self.bus_tool("playerctl", "position", "30", check=False)
        # The channel plays on, as it did, and nothing was asked of any site or of the browser.
        self.wait_for_video("513", len(d.requests()), paused=False, timeout=30)
        self.assertEqual(self.playerctl("status"), "Playing")
        self.assertEqual(self.playerctl("metadata", "xesam:title"), "513.凤凰卫视中文台(UUS)")
        self.assertFalse(self.full_screen_windows())
        # Only the playing channel's own stream and reports reached the portal.
        self.assertEqual([r for r in d.requests()[since:]
                          if not r.startswith(("GET /report?", "GET /live/513/"))], [])
        for site, count in other_sites.items():
            if site != "portal":
                self.assertEqual(len(d.requests(site)), count, site)
        self.assertEqual(d.opened_urls(), [])
        self.assertEqual(self.playerctl("--list-all").split(), ["tivora"])

    def test_6_mediaKeysInTheWindow_actAsTheMediaControls(self):
        d = self.desktop
        since = len(d.requests())
        before = d.count("/soft/514.htm")
        d.key(self.window, "XF86AudioNext")
        d.wait_for_request("/soft/514.htm", more_than=before)
        self.wait_for_video("514", since, paused=False)
        # The new page's video is the pane's main video once the player says it plays.
        self.wait_for_player("the status Playing", lambda: self.playerctl("status") == "Playing")
        since = len(d.requests())
        d.key(self.window, "XF86AudioPlay")  # the one play key of X keyboards: toggles
        self.wait_for_video("514", since, paused=True, timeout=30)
        since = len(d.requests())
        d.key(self.window, "XF86AudioPlay")
        self.wait_for_video("514", since, paused=False, timeout=30)
        since, before = len(d.requests()), d.count("/soft/513.htm")
        d.key(self.window, "XF86AudioPrev")
        d.wait_for_request("/soft/513.htm", more_than=before)
        self.wait_for_video("513", since, paused=False)

    def test_7_quit_closesTheProgramAsClosingItsWindow(self):
        d = self.desktop
        app = d.app
        self.assertEqual(self.call(ROOT, "Quit")[0], 0)
        wait_for("the program to exit", lambda: app.poll() is not None, timeout=60)
        self.assertEqual(app.returncode, 0)
        self.assertEqual(self.bus_tool("playerctl", "--list-all", check=False)[1].split(), [])

    def test_8_withEngineFlagsOfTheUsersOwn_stillOnePlayer(self):
        d = self.desktop
        # The engine reads such flags instead of the program's arguments: the program joins its
        # switch to them.
        d.start_program(env={"QTWEBENGINE_CHROMIUM_FLAGS": "--disable-features=BackForwardCache"})
        d.menu_bar_height(self.window, timeout=60)
        since = len(d.requests())
        d.click(self.window, *NUMBER_BOX)
        d.type_text("606")
        d.click(self.window, *PLAY_BUTTON)
        self.wait_for_video("606", since, paused=False)
        self.wait_for_player("playerctl to read the channel",
                             lambda: self.bus_tool("playerctl", "metadata", "xesam:title", check=False)[1].startswith("606."))
        self.assertOnePlayerWhilePlaying("606")
        app = d.app
        d.run(["wmctrl", "-i", "-c", hex(self.window)])
        wait_for("the program to exit", lambda: app.poll() is not None, timeout=60)
        self.assertEqual(app.returncode, 0)


def main():
    return run_desktop_tests(__doc__, CONFIG, more_checks=(
        lambda options: missing_tool(options, commands=("dbus-daemon", "dbus-send", "playerctl")),))


if __name__ == "__main__":
    sys.exit(main())
