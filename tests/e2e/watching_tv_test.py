#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end: watching TV. The real program in a real X session against the demo portal, whose
channel pages play its live stream and report how playback goes; a stand-in screen saver on a
private session bus records what the program asks of it.

    watching_tv_test.py --tivora PATH --source-dir DIR --artifacts DIR --portal-host HOST
                        --site portal=URL ... [TestClass ...]
"""
import os
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopError, DesktopSession, logged_calls, run_desktop_tests, wait_for  # noqa: E402

MAIN_TITLE = "Tivora网络电视3.0.4"
NUMBER_BOX = (50, 545)
PLAY_BUTTON = (135, 545)
FIRST_TREE_ROW = (600, 10)

# The first start of the demo portal encodes its test card, and a loaded machine decodes slowly.
PLAYBACK_TIMEOUT = 180
SCREEN_SAVER = "org.freedesktop.ScreenSaver"

CONFIG = {}


def python_with_dbus():
    """An interpreter that has the D-Bus bindings (python3-dbus, python3-gi): Debian's own, where
    another Python comes first on the PATH."""
    for candidate in (sys.executable, shutil.which("python3"), "/usr/bin/python3"):
        if candidate and subprocess.run([candidate, "-c", "import dbus, dbus.mainloop.glib, gi.repository.GLib"],
                                        capture_output=True).returncode == 0:
            return candidate
    return None


def start_watched_program(test_class, session_class, config, pages=("/soft/1st.htm",), env=None):
    """Starts the program for a class of tests, in a session_class made from config, as
    test_class.desktop (stopped by the class's clean-up, its logs kept under the class's name), and
    returns it once the program has asked for pages and drawn its menu bar. The demo's test card is
    encoded first unless cached, so that the first channel does not wait for it."""
    subprocess.run([sys.executable, os.path.join(config["source_dir"], "demo", "portal.py"), "--prepare-media"],
                   check=True, stdout=subprocess.DEVNULL, timeout=600)
    desktop = test_class.desktop = session_class(config["tivora"], config["source_dir"], config["sites"],
                                                 config["artifacts"])
    test_class.addClassCleanup(desktop.stop, keep_logs_as=test_class.__name__)
    desktop.start(env=env)
    for page in pages:
        desktop.wait_for_request(page, timeout=60)
    desktop.menu_bar_height(desktop.find_window(MAIN_TITLE), timeout=60)
    return desktop


class WatchingSession(DesktopSession):
    """The desktop session plus a private session bus, owned by a stand-in screen saver, for the
    program (the window manager here is openbox: no desktop environment the engine knows)."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.bus_address = None
        self.screen_saver_log = os.path.join(self.workdir, "screen-saver.log")

    def tool_env(self):
        env = super().tool_env()
        env.pop("XDG_CURRENT_DESKTOP", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def start_program(self, *arguments, env=None):
        if self.bus_address is None:
            self._start_screen_saver()
        super().start_program(*arguments, env=env)

    def _start_screen_saver(self):
        self.bus_address = self.start_session_bus()
        standin = os.path.join(os.path.dirname(os.path.abspath(__file__)), "screen_saver_standin.py")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        self.processes.append(subprocess.Popen([python_with_dbus(), standin, "--log", self.screen_saver_log], env=env,
                                               stdin=subprocess.DEVNULL, start_new_session=True))
        wait_for("the stand-in screen saver", lambda: self.screen_saver_calls("ready"), timeout=20)

    def screen_saver_calls(self, call=None):
        return logged_calls(self.screen_saver_log, call)

    def held_cookies(self):
        """The screen-saver inhibitions asked for and not yet released."""
        calls = [c for c in self.screen_saver_calls() if c["service"] == SCREEN_SAVER]
        return ({c["cookie"] for c in calls if c["call"] == "Inhibit"} -
                {c["cookie"] for c in calls if c["call"] == "UnInhibit"})


class WatchingChannels(unittest.TestCase):
    """Numbered: they run in name order on one program, and the last one closes it."""

    @classmethod
    def setUpClass(cls):
        start_watched_program(cls, WatchingSession, CONFIG)

    @property
    def window(self):
        return self.desktop.find_window(MAIN_TITLE)

    def click(self, position):
        self.desktop.click(self.window, *position)

    def assertPlaysWithSound(self, code, since):
        """The page of this channel reports its picture moving on, with sound, neither muted nor
        paused, and no error."""
        d = self.desktop

        def advancing():
            playing = [r for r in d.reports(code, since) if int(r["frames"]) > 0 and int(r["audio"]) > 0]
            return len(playing) >= 2 and float(playing[-1]["t"]) >= float(playing[0]["t"]) + 1.0 and playing

        try:
            playing = wait_for(f"channel {code} to play", advancing, timeout=PLAYBACK_TIMEOUT, interval=0.5)
        except DesktopError as error:
            raise AssertionError(f"{error}; its last reports: {d.reports(code, since)[-3:]}") from None
        last = playing[-1]
        self.assertEqual((last["muted"], last["paused"], last["error"]), ("false", "false", ""), last)
        self.assertEqual(float(last["volume"]), 1.0)
        self.assertEqual((last["width"], last["height"]), ("1280", "720"))

    def wait_for_hold(self):
        d = self.desktop
        wait_for("the screen saver to be held", lambda: d.held_cookies(), timeout=60)
        for call in d.screen_saver_calls("Inhibit"):
            self.assertEqual(call["application"], "tivora", call)

    def wait_for_release(self):
        d = self.desktop
        try:
            wait_for("the screen saver to be released", lambda: not d.held_cookies(), timeout=60)
        except DesktopError as error:
            raise AssertionError(f"{error}; calls: {d.screen_saver_calls()}") from None

    def test_1_channelChosenInTheTree_playsWithSound_andHoldsTheScreenSaver(self):
        d = self.desktop
        since = len(d.requests())
        self.click(FIRST_TREE_ROW)  # 热门频道(23), a heading
        d.key(self.window, "Right", "Down")  # open it, go to 513.凤凰卫视中文台(UUS)
        d.wait_for_request("/soft/513.htm")
        self.assertPlaysWithSound("513", since)
        self.wait_for_hold()
        d.screenshot(self.window, "channel-playing")

    def test_2_channelTypedInTheNumberBoxAndPlay_playsWithSound(self):
        d = self.desktop
        since = len(d.requests())
        self.click(NUMBER_BOX)
        d.type_text("217")
        self.click(PLAY_BUTTON)
        d.wait_for_request("/soft/217.htm")
        self.assertPlaysWithSound("217", since)
        self.wait_for_hold()

    def test_3_zapToAPageWithoutVideo_releasesTheScreenSaver(self):
        d = self.desktop
        before = d.count("/soft/1st.htm")
        d.key(self.window, "ctrl+b")  # back to the start page, which plays nothing
        d.wait_for_request("/soft/1st.htm", more_than=before)
        self.wait_for_release()

    def test_4_exitWhilePlaying_releasesTheScreenSaver(self):
        d = self.desktop
        since = len(d.requests())
        self.click(NUMBER_BOX)
        d.key(self.window, "ctrl+a")
        d.type_text("606")
        self.click(PLAY_BUTTON)
        self.assertPlaysWithSound("606", since)
        self.wait_for_hold()
        app = d.app
        d.run(["wmctrl", "-i", "-c", hex(self.window)])
        wait_for("the program to exit", lambda: app.poll() is not None, timeout=60)
        self.assertEqual(app.returncode, 0)
        self.wait_for_release()


def missing_tool(options, commands=("dbus-daemon",)):
    """What these tests need and the machine lacks; the recovery tests need dbus-send as well."""
    for command in commands:
        if not shutil.which(command):
            return f"{command} is missing (see TEST_PACKAGES in scripts/common.sh)"
    if not python_with_dbus():
        return "no Python with python3-dbus and python3-gi (see TEST_PACKAGES in scripts/common.sh)"
    if not shutil.which("ffmpeg"):
        return "ffmpeg is missing (see TEST_PACKAGES in scripts/common.sh)"
    if not os.path.isfile(os.path.join(options.source_dir, "demo", "node_modules", "hls.js", "package.json")):
        return "the demo portal's player is not installed: run `npm ci` in demo/ (./test.sh does)"
    return None


def main():
    return run_desktop_tests(__doc__, CONFIG, more_checks=(missing_tool,))


if __name__ == "__main__":
    sys.exit(main())
