#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end tests of the built program in a real X session with a real window manager.

The program is driven only from outside, with real input (XTEST clicks and key presses); what is
checked is what a user and the portal see: request lines at the demo portal, the addresses handed
to the desktop's URL opener, the frame the window manager draws, and the exit code.

    tivora_desktop_test.py --tivora PATH --source-dir DIR --artifacts DIR --portal-host HOST
                           --site portal=URL ... [TestClass ...]
"""
import argparse
import os
import re
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import SKIP, DesktopSession, wait_for  # noqa: E402

MAIN_TITLE = "Tivora网络电视3.0.4"
CHAT_TITLE = "Tivora 聊天室"

FULL = (739, 625)
NARROW = (508, 625)
COMPACT = (508, 516)
COMPACT_WIDE = (739, 516)
CHAT = (367, 431)

# Centres of controls in the main window's client area (below the menu bar), from its layout.
NUMBER_BOX = (50, 545)
PLAY_BUTTON = (135, 545)
LOOKUP_BUTTON = (192, 545)
CHAT_BUTTON = (696, 545)
WIDTH_TOGGLE = (483, 545)  # "<<" at 471, 18 inside the group box at 0, 518
RESTORE_BUTTON = (468, 470)  # 完整模式, shown only in compact mode
FIRST_TREE_ROW = (600, 10)

CHAT_QUERY = ("/webchat/?color=6600FF&title=%u0054%u0069%u0076%u006F%u0072%u0061%u5728%u7EBF%u4EA4%u8C08"
              "&roomid={host}")

CONFIG = {}


class ProgramTestCase(unittest.TestCase):
    """One desktop and one running program for all tests of a class."""

    arguments = ()

    @classmethod
    def setUpClass(cls):
        cls.desktop = DesktopSession(CONFIG["tivora"], CONFIG["source_dir"], CONFIG["sites"],
                                     CONFIG["artifacts"])
        cls.addClassCleanup(cls.desktop.stop, keep_logs_as=cls.__name__)
        cls.desktop.start(*cls.arguments)
        cls.desktop.wait_for_request("/soft/ad/ad.htm", timeout=60)
        cls.desktop.wait_for_request("/soft/1st.htm", timeout=60)
        cls.desktop.menu_bar_height(cls.desktop.find_window(MAIN_TITLE), timeout=60)

    @property
    def window(self):
        # Looked up each time, so that a re-created native window would be found as well.
        return self.desktop.find_window(MAIN_TITLE)

    def assertFrame(self, size, timeout=10):
        self.desktop.wait_for_outer_size(MAIN_TITLE, size, timeout=timeout)
        self.assertEqual(self.desktop.outer_size(self.window), size)

    def assertStillRunning(self):
        self.assertIsNone(self.desktop.app.poll(), "the program has exited")

    def click(self, position):
        self.desktop.click(self.window, *position)

    def press(self, *keys):
        self.desktop.key(self.window, *keys)

    def playNumber(self, typed):
        self.click(NUMBER_BOX)
        self.desktop.type_text(typed)
        self.click(PLAY_BUTTON)

    def wait_for_new_opened_url(self, before):
        wait_for("the desktop's URL opener to be started", lambda: len(self.desktop.opened_urls()) > before)
        return self.desktop.opened_urls()[before:]


def size_hint(hints, name):
    match = re.search(rf"program specified {name} size: (\d+) by (\d+)", hints)
    return (int(match[1]), int(match[2])) if match else None


class StartingAndClosing(ProgramTestCase):
    """Numbered, because they run in name order and the last one closes the program."""

    # Arguments, the toolkit's own (-reverse) included, must not reach the toolkit.
    arguments = ("--foo", "-reverse", "bar")

    def test_1_startsWithArguments_loadsBothStartPagesInAFixedSizeFrame(self):
        d = self.desktop
        self.assertEqual(d.count("/soft/ad/ad.htm"), 1)
        self.assertEqual(d.count("/soft/1st.htm"), 1)
        self.assertFrame(FULL)

        window = self.window
        client = d.info(window)
        hints = d.prop(window, "WM_NORMAL_HINTS")
        client_size = (int(client["Width"]), int(client["Height"]))
        self.assertEqual(size_hint(hints, "minimum"), client_size, hints)
        self.assertEqual(size_hint(hints, "maximum"), client_size, hints)
        allowed = d.prop(window, "_NET_WM_ALLOWED_ACTIONS")
        for action in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"):
            self.assertNotIn(action, allowed)

        # Left to right, as without -reverse: the menu captions start at the left of the menu bar.
        image = d.grab(window)
        bar = d.menu_bar_height(window)
        self.assertGreater(bar, 10)

        def ink(x_range):
            return sum(1 for y in range(3, bar - 3) for x in x_range if max(image.pixel(x, y)) < 128)

        self.assertGreater(ink(range(2, 60)), 0)
        self.assertEqual(ink(range(image.width - 200, image.width - 2)), 0)

    def test_2_aMaximiseRequestThroughTheWindowManager_leavesTheSizeAlone(self):
        self.desktop.run(["wmctrl", "-i", "-r", hex(self.window), "-b", "add,maximized_vert,maximized_horz"])
        time.sleep(1.5)  # give the window manager time to do what it would do
        self.assertEqual(self.desktop.outer_size(self.window), FULL)
        self.assertNotIn("_NET_WM_STATE_MAXIMIZED_VERT", self.desktop.net_wm_state(self.window))

    def test_3_closingThroughTheWindowManager_exitsWithCodeZero(self):
        app = self.desktop.app
        self.desktop.run(["wmctrl", "-i", "-c", hex(self.window)])
        wait_for("the program to exit", lambda: app.poll() is not None, timeout=30)
        self.assertEqual(app.returncode, 0, self.desktop.program_output()[-2000:])


class ChoosingChannels(ProgramTestCase):
    def test_treeChannelChosenByKeyboardThenByMouse_isPlayed(self):
        d = self.desktop
        self.click(FIRST_TREE_ROW)  # 热门频道(23), a heading: nothing to play
        self.press("Right", "Down")  # open it, go to 513.凤凰卫视中文台(UUS)
        d.wait_for_request("/soft/513.htm")

        # The selected row shows where the rows are; the mouse then picks 604.中天新闻(SOP), two
        # rows further down.
        top, height = self.selected_tree_row()
        self.click((FIRST_TREE_ROW[0], top + 2 * height + height // 2))
        d.wait_for_request("/soft/604.htm")
        self.assertEqual(d.count("/soft/513.htm"), 1)

    def selected_tree_row(self):
        window = self.window
        bar = self.desktop.menu_bar_height(window)
        image = self.desktop.grab(window)

        def highlighted(y):
            row = [image.pixel(x, bar + y) for x in range(505, 725)]
            return sum(1 for r, g, b in row if b > 150 and r < 100) > len(row) // 2

        rows = [y for y in range(0, 200) if highlighted(y)]
        self.assertTrue(rows, "no selected row in the channel tree")
        self.assertEqual(rows, list(range(rows[0], rows[-1] + 1)), "the selection is not one band")
        self.assertTrue(8 <= len(rows) <= 40, rows)
        return rows[0], len(rows)

    def test_numberTypedAndPlay_playsThatChannel(self):
        # Typed with the real keyboard; the box refuses letters.
        for typed, page in (("217", "/soft/217.htm"), ("8b12", "/soft/812.htm")):
            with self.subTest(typed=typed):
                before = self.desktop.count(page)
                self.playNumber(typed)
                self.desktop.wait_for_request(page, more_than=before)

    def test_lookupButton_handsTheCodeListToTheDesktopBrowser(self):
        before = len(self.desktop.opened_urls())
        self.click(LOOKUP_BUTTON)
        self.assertEqual(self.wait_for_new_opened_url(before), [[CONFIG["sites"]["portal"] + "/pd.htm"]])


class DisplayModes(ProgramTestCase):
    """Each test starts and ends in the full layout."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        time.sleep(1)  # let both panes finish painting
        cls.desktop.screenshot(cls.desktop.find_window(MAIN_TITLE), "full")

    def setUp(self):
        self.assertFrame(FULL)

    def test_compactKeyWidenKeyAndRestoreButton(self):
        d = self.desktop
        self.press("F7")
        self.assertFrame(COMPACT)
        self.assertEqual(d.menu_bar_height(self.window), 0, "the menu bar is still shown in compact mode")
        time.sleep(0.5)
        d.screenshot(self.window, "compact")

        self.press("F8")
        self.assertFrame(COMPACT_WIDE)

        self.click(RESTORE_BUTTON)
        self.assertFrame(FULL)
        self.assertGreater(d.menu_bar_height(self.window), 0)

    def test_widthToggleButton_narrowsThenWidens(self):
        self.click(WIDTH_TOGGLE)
        self.assertFrame(NARROW)
        time.sleep(0.5)
        self.desktop.screenshot(self.window, "narrow")
        self.click(WIDTH_TOGGLE)
        self.assertFrame(FULL)

    def test_pinAndUnpinKeys_setTheWindowManagersAboveState_withoutReloading(self):
        d = self.desktop
        geometry = d.outer_geometry(self.window)
        pages = [r for r in d.requests() if "favicon" not in r]
        helpers = d.program_processes()
        for key, above in (("F3", True), ("F4", False)):
            with self.subTest(key=key):
                self.press(key)
                wait_for(f"_NET_WM_STATE_ABOVE to be {'set' if above else 'cleared'}",
                         lambda: ("_NET_WM_STATE_ABOVE" in d.net_wm_state(self.window)) == above, timeout=10)
                self.assertEqual(d.info(self.window)["Map State"], "IsViewable")
                self.assertEqual(d.outer_geometry(self.window), geometry)
                time.sleep(2)  # a reload would reach the portal well within this
                self.assertEqual([r for r in d.requests() if "favicon" not in r], pages,
                                 f"helper processes before: {helpers}, now: {d.program_processes()}")
                self.assertStillRunning()

    def test_reloadAndHomeKeys_requestTheirPagesAgain(self):
        d = self.desktop
        self.playNumber("606")
        d.wait_for_request("/soft/606.htm")
        for key, page in (("F6", "/soft/606.htm"), ("F5", "/soft/ad/ad.htm"), ("ctrl+b", "/soft/1st.htm")):
            with self.subTest(key=key):
                before = d.count(page)
                self.press(key)
                d.wait_for_request(page, more_than=before)

    def test_helpKeys_handTheirPagesToTheDesktopBrowser(self):
        sites = CONFIG["sites"]
        for key, url in (("F1", sites["forum"] + "/thread-5934-1-1.html"), ("ctrl+t", sites["guide"] + "/pg.jsp")):
            with self.subTest(key=key):
                before = len(self.desktop.opened_urls())
                self.press(key)
                self.assertEqual(self.wait_for_new_opened_url(before), [[url]])


class ChatWindow(ProgramTestCase):
    def test_chatButton_opensTheRoom_andEscapeClosesOnlyTheChat(self):
        d = self.desktop
        self.click(CHAT_BUTTON)
        chat = d.find_window(CHAT_TITLE)
        request = "GET " + CHAT_QUERY.format(host=CONFIG["portal_host"]) + " HTTP/1.1"
        wait_for("the chat room's request line", lambda: request in d.requests("chat"))
        self.assertEqual(d.requests("chat").count(request), 1, d.requests("chat"))
        self.assertEqual(d.outer_size(chat), CHAT)
        d.menu_bar_height(chat)  # the room's page is painted
        time.sleep(0.5)
        d.screenshot(chat, "chat")

        d.key(chat, "Escape")
        wait_for("the chat window to close", lambda: not d.window_exists(CHAT_TITLE), timeout=10)
        time.sleep(1)
        self.assertStillRunning()
        self.assertEqual(d.info(self.window)["Map State"], "IsViewable")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tivora", required=True, help="the built program")
    parser.add_argument("--source-dir", required=True, help="the source tree (for demo/portal.py)")
    parser.add_argument("--artifacts", required=True, help="where screenshots/ and logs/ go")
    parser.add_argument("--portal-host", required=True, help="the portal host the program was built with")
    parser.add_argument("--site", action="append", default=[], metavar="NAME=URL",
                        help="a base URL the program was built with")
    options, rest = parser.parse_known_args()
    sites = dict(item.split("=", 1) for item in options.site)
    CONFIG.update(tivora=options.tivora, source_dir=options.source_dir, sites=sites,
                  artifacts=options.artifacts, portal_host=options.portal_host)
    reason = DesktopSession.check_machine(sites)
    if reason:
        print(f"SKIPPED: {reason}")
        return SKIP
    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
