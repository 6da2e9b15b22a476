#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end: a channel that drops comes back by itself. The real program in a real X session
against the demo portal, whose fault switches make every site unreachable or stall the live
stream; a stand-in login manager on a private system bus announces sleep and waking.

    recovery_test.py --tivora PATH --source-dir DIR --artifacts DIR --site portal=URL ... [TestClass ...]
"""
import os
import subprocess
import sys
import time
import unittest
import urllib.request

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopError, DesktopSession, logged_calls, run_desktop_tests, wait_for  # noqa: E402
from watching_tv_test import (missing_tool as missing_playback_tool, python_with_dbus,  # noqa: E402
                              start_watched_program)

MAIN_TITLE = "Tivora网络电视3.0.4"
NUMBER_BOX = (50, 545)
PLAY_BUTTON = (135, 545)
PICTURE = (250, 140)  # on the playback pane's video, below the menu bar

PLAYBACK_TIMEOUT = 180
CONFIG = {}


class RecoverySession(DesktopSession):
    """The desktop session plus a private bus that the program takes for the system bus, where a
    stand-in login manager lives."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.system_bus = None
        self.login_log = os.path.join(self.workdir, "login-manager.log")

    def start_program(self, *arguments, env=None):
        if self.system_bus is None:
            self._start_login_manager()
        super().start_program(*arguments, env={**(env or {}), "DBUS_SYSTEM_BUS_ADDRESS": self.system_bus})

    def _start_login_manager(self):
        socket_path = os.path.join(self.workdir, "system_bus_socket")
        self._spawn(["dbus-daemon", "--session", "--nofork", f"--address=unix:path={socket_path}"],
                    log_name="system-bus.log")
        wait_for("the private system bus", lambda: os.path.exists(socket_path), timeout=10)
        self.system_bus = f"unix:path={socket_path}"
        standin = os.path.join(os.path.dirname(os.path.abspath(__file__)), "login_manager_standin.py")
        self.processes.append(subprocess.Popen(
            [python_with_dbus(), standin, "--log", self.login_log], stdin=subprocess.DEVNULL,
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.system_bus), start_new_session=True))
        wait_for("the stand-in login manager", lambda: self.login_calls("ready"), timeout=20)

    def login_calls(self, call=None):
        return logged_calls(self.login_log, call)

    def announce(self, going_to_sleep):
        self.run(["dbus-send", f"--bus={self.system_bus}", "--print-reply", "--dest=org.freedesktop.login1",
                  "/org/freedesktop/login1", "org.tivora.Test.Announce", f"boolean:{str(going_to_sleep).lower()}"])

    def switch(self, path):
        """Flips one of the demo portal's fault switches (/control/...)."""
        with urllib.request.urlopen(self.sites["portal"] + path, timeout=10) as answer:
            return answer.read().decode()

    def down_requests(self, site="portal"):
        """The requests the portal counted and reset unanswered while it was down."""
        return [r[len("DOWN "):] for r in self.requests(site) if r.startswith("DOWN ")]


class ChannelsComeBack(unittest.TestCase):
    """Numbered: they run in name order on one program."""

    @classmethod
    def setUpClass(cls):
        start_watched_program(cls, RecoverySession, CONFIG, pages=("/soft/1st.htm", "/soft/ad/ad.htm"))

    def setUp(self):
        self.desktop.switch("/control/stall?seconds=0")  # no stall left over from a failed test

    @property
    def window(self):
        return self.desktop.find_window(MAIN_TITLE)

    def choose_channel(self, code):
        d = self.desktop
        d.click(self.window, *NUMBER_BOX)
        d.key(self.window, "ctrl+a")
        d.type_text(code)
        d.click(self.window, *PLAY_BUTTON)

    def wait_until_playing(self, code, since):
        d = self.desktop

        def advancing():
            playing = [r for r in d.reports(code, since) if int(r["frames"]) > 0 and r["paused"] == "false"]
            return len(playing) >= 2 and float(playing[-1]["t"]) >= float(playing[0]["t"]) + 1.0 and playing

        try:
            return wait_for(f"channel {code} to play", advancing, timeout=PLAYBACK_TIMEOUT, interval=0.5)
        except DesktopError as error:
            raise AssertionError(f"{error}; its last reports: {d.reports(code, since)[-3:]}") from None

    def outage_during_a_zap(self, code, seconds):
        """Makes every site unreachable for `seconds` (requests counted and reset) and chooses the
        channel at once; returns the index of the first request after the switch and when the
        portal came back (monotonic)."""
        d = self.desktop
        since = len(d.requests())
        d.switch(f"/control/outage?seconds={seconds}&mode=reset")
        back = time.monotonic() + seconds
        self.choose_channel(code)
        wait_for(f"the zap to {code} to fail", lambda: f"GET /soft/{code}.htm HTTP/1.1" in d.down_requests(),
                 timeout=20)
        return since, back

    def test_1_aChannelChosenDuringAnOutage_playsOnceThePortalIsBack(self):
        d = self.desktop
        since, back = self.outage_during_a_zap("513", 8)
        wait_for("the outage to end", lambda: time.monotonic() >= back, timeout=20)
        self.wait_until_playing("513", since)
        answered = d.requests()[since:].count("GET /soft/513.htm HTTP/1.1")
        self.assertEqual(answered, 1, "the page loaded once it could, and then was left alone")

    def test_2_aStreamThatTheServerStops_playsAgain(self):
        d = self.desktop
        self.wait_until_playing("513", 0)
        loads = d.count("/soft/513.htm")
        since = len(d.requests())
        d.switch("/control/stall?players=current")  # this player's stream stops for good
        d.wait_for_request("/soft/513.htm", more_than=loads, timeout=60)
        self.wait_until_playing("513", since)

    def test_3_goingToSleepReloadsNothing_wakingReloadsTheChannelAndTheBanner(self):
        d = self.desktop
        self.wait_until_playing("513", 0)
        channel, banner, start = d.count("/soft/513.htm"), d.count("/soft/ad/ad.htm"), d.count("/soft/1st.htm")
        d.announce(True)
        time.sleep(3)
        self.assertEqual((d.count("/soft/513.htm"), d.count("/soft/ad/ad.htm")), (channel, banner))
        d.announce(False)
        d.wait_for_request("/soft/513.htm", more_than=channel)
        d.wait_for_request("/soft/ad/ad.htm", more_than=banner)
        self.assertEqual(d.count("/soft/1st.htm"), start)
        self.assertEqual(d.login_calls("Inhibit"), [], "no sleep inhibitor is taken")

    def test_4_wakingOnTheStartPage_reloadsTheBannerOnly(self):
        d = self.desktop
        start = d.count("/soft/1st.htm")
        d.key(self.window, "ctrl+b")  # 返回: the start page, which plays nothing
        d.wait_for_request("/soft/1st.htm", more_than=start)
        time.sleep(2)
        start, banner = d.count("/soft/1st.htm"), d.count("/soft/ad/ad.htm")
        d.announce(False)
        d.wait_for_request("/soft/ad/ad.htm", more_than=banner)
        time.sleep(2)
        self.assertEqual(d.count("/soft/1st.htm"), start)

    def test_5_aPausedChannel_isNeverReloaded(self):
        d = self.desktop
        since = len(d.requests())
        self.choose_channel("217")
        self.wait_until_playing("217", since)
        d.click(self.window, *PICTURE)
        d.key(self.window, "space")  # the page's own pause key
        wait_for("the channel to be paused", lambda: (d.reports("217", since) or [{}])[-1].get("paused") == "true",
                 timeout=20)
        loads = d.count("/soft/217.htm")
        d.switch("/control/stall?players=current")  # were it playing, it would stall now
        time.sleep(25)  # more than twice the stall window
        self.assertEqual(d.count("/soft/217.htm"), loads)
        self.assertEqual(d.reports("217", since)[-1]["paused"], "true")

    def test_6_aLongOutage_makesNoStormOfRequests_andTheChannelComesBack(self):
        d = self.desktop
        seconds = 45
        since, back = self.outage_during_a_zap("606", seconds)
        wait_for("the outage to end", lambda: time.monotonic() >= back, timeout=seconds + 20)
        down = [r[len("DOWN "):] for r in d.requests()[since:] if r.startswith("DOWN ") and " /soft/606.htm " in r]
        self.wait_until_playing("606", since)
        # The zap itself, two quick tries (1 s, 5 s), then a probe or reload every 5 s at most.
        self.assertLessEqual(len(down), 3 + seconds // 5, down)
        # ... and it kept trying throughout: 9 when on time, one fewer when the last probe falls late.
        self.assertGreaterEqual(len(down), seconds // 5 - 1, f"it kept trying: {down}")
        self.assertIn("HEAD /soft/606.htm HTTP/1.1", down)


def missing_tool(options):
    return missing_playback_tool(options, commands=("dbus-daemon", "dbus-send"))


def main():
    return run_desktop_tests(__doc__, CONFIG, more_checks=(missing_tool,))


if __name__ == "__main__":
    sys.exit(main())
