#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end tests of the built program in a real X session with a real window manager.

The program is driven only from outside, with real input (XTEST clicks and key presses); what is
checked is what a user and the portal see: request lines at the demo portal, the addresses handed
to the desktop's URL opener, the frame the window manager draws, and the exit code.

    tivora_desktop_test.py --tivora PATH --source-dir DIR --artifacts DIR --portal-host HOST
                           --site portal=URL ... [TestClass ...]
"""
import os
import re
import signal
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopSession, is_ink, run_desktop_tests, wait_for  # noqa: E402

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

# The menus as a user sees them: the bar's captions left to right, and each menu's entries top to
# bottom (a submenu under the entry that opens it).
MENU_BAR = ("窗口", "体育", "娱乐", "工具", "反馈", "帮助")
MENU_ENTRIES = {
    "窗口": ("置顶窗口", "取消置顶", "精简模式", "完整模式"),
    "体育": ("直播", "录像"),
    "直播": ("NBA篮球", "F1赛车", "英超", "欧冠", "德甲", "网球", "其他赛事"),
    "娱乐": ("高清电影", "电台广播", "小游戏"),
    "工具": ("返回", "刷新", "查询"),
    "反馈": ("频道报错", "提供节目源", "申请添加频道", "其他问题"),
    "帮助": ("广告投放", "官方网站", "论坛", "使用帮助", "资助Tivora"),
}

CHAT_QUERY = ("/webchat/?color=6600FF&title=%u0054%u0069%u0076%u006F%u0072%u0061%u5728%u7EBF%u4EA4%u8C08"
              "&roomid={host}")

CONFIG = {}


class ProgramTestCase(unittest.TestCase):
    """One desktop and one running program for all tests of a class."""

    arguments = ()

    @classmethod
    def setUpClass(cls):
        cls.start_desktop()
        cls.desktop.wait_for_request("/soft/ad/ad.htm", timeout=60)
        cls.desktop.wait_for_request("/soft/1st.htm", timeout=60)
        cls.desktop.menu_bar_height(cls.desktop.find_window(MAIN_TITLE), timeout=60)

    @classmethod
    def start_desktop(cls, portal=True):
        cls.desktop = DesktopSession(CONFIG["tivora"], CONFIG["source_dir"], CONFIG["sites"],
                                     CONFIG["artifacts"])
        cls.addClassCleanup(cls.desktop.stop, keep_logs_as=cls.__name__)
        cls.desktop.start(*cls.arguments, portal=portal)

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

    def selected_tree_row(self, search_height=200):
        """(top, height) of the highlighted row in the channel tree, in client coordinates."""
        window = self.window
        bar = self.desktop.menu_bar_height(window)
        image = self.desktop.grab(window)

        def highlighted(y):
            row = [image.pixel(x, bar + y) for x in range(505, 725)]
            return sum(1 for r, g, b in row if b > 150 and r < 100) > len(row) // 2

        rows = [y for y in range(0, min(search_height, image.height - bar)) if highlighted(y)]
        self.assertTrue(rows, "no selected row in the channel tree")
        self.assertEqual(rows, list(range(rows[0], rows[-1] + 1)), "the selection is not one band")
        self.assertTrue(8 <= len(rows) <= 40, rows)
        return rows[0], len(rows)


def wait_for_count(what, count, probe, timeout=10):
    """Polls probe() until it returns a list of count things, which it returns."""
    seen = []

    def check():
        seen[:] = probe()
        return list(seen) if len(seen) == count else None

    try:
        return wait_for(f"{count} {what}", check, timeout=timeout)
    except AssertionError as error:
        raise AssertionError(f"{error}; last found {len(seen)}: {seen}") from None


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
        # The tree follows every channel played, typed numbers included, so an earlier test may
        # have left it scrolled and opened: the click gives it the focus, Home goes to the top row,
        # 热门频道(23), a heading with nothing to play, and Left closes it if it was open.
        self.click(FIRST_TREE_ROW)
        self.press("Home", "Left")
        self.press("Right", "Down")  # open it, go to 513.凤凰卫视中文台(UUS)
        d.wait_for_request("/soft/513.htm")

        # The selected row shows where the rows are; the mouse then picks 604.中天新闻(SOP), two
        # rows further down.
        top, height = self.selected_tree_row()
        self.click((FIRST_TREE_ROW[0], top + 2 * height + height // 2))
        d.wait_for_request("/soft/604.htm")
        self.assertEqual(d.count("/soft/513.htm"), 1)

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

    def test_closingTheMainWindowWithTheChatOpen_endsTheProgramWithCodeZero(self):
        # Runs after the test above (name order): the chat is opened again and left open.
        d = self.desktop
        self.click(CHAT_BUTTON)
        d.find_window(CHAT_TITLE)
        app = d.app
        d.run(["wmctrl", "-i", "-c", hex(self.window)])
        wait_for("the program to exit", lambda: app.poll() is not None, timeout=30)
        self.assertEqual(app.returncode, 0, d.program_output()[-2000:])
        self.assertFalse(d.window_exists(CHAT_TITLE))


class ChoosingByMouse(ProgramTestCase):
    """Menus and the tree with real clicks only; each test starts and ends in the full layout."""

    def setUp(self):
        self.assertFrame(FULL)

    def tearDown(self):
        self.desktop.close_popups()

    def choose_from_menu(self, *path):
        """Clicks the menu bar caption path[0], then each entry in the menu the previous click opened."""
        d = self.desktop
        d.park_pointer()
        titles = wait_for_count("captions on the menu bar", len(MENU_BAR), lambda: d.menu_titles(self.window))
        before = d.popups()
        d.click_at(*titles[MENU_BAR.index(path[0])])
        for menu, entry in zip(path, path[1:]):
            entries = MENU_ENTRIES[menu]
            popup = wait_for(f"the menu {menu} to open", lambda: next(iter(d.popups() - before), None), timeout=10)
            rows = wait_for_count(f"entries in the menu {menu}", len(entries), lambda: d.menu_rows(popup))
            before = d.popups()
            d.click_at(*rows[entries.index(entry)])
        wait_for("the menus to close", lambda: not d.popups(), timeout=10)

    def test_menuEntries_openTheirPagesInTheDesktopBrowser(self):
        sites = CONFIG["sites"]
        for path, url in ((("体育", "直播", "英超"), sites["blog"] + "/kestrum/blog/category/英超直播"),
                          (("娱乐", "电台广播"), sites["portal"] + "/atc/radio.htm"),
                          (("反馈", "其他问题"), sites["forum"] + "/forum-100-1.html"),
                          (("帮助", "官方网站"), sites["portal"] + "/tivora.htm")):
            with self.subTest(path=">".join(path)):
                before = len(self.desktop.opened_urls())
                self.choose_from_menu(*path)
                self.assertEqual(self.wait_for_new_opened_url(before), [[url]])

    def test_toolsBack_showsTheStartPageAgain(self):
        d = self.desktop
        self.playNumber("606")
        d.wait_for_request("/soft/606.htm")
        before = d.count("/soft/1st.htm")
        self.choose_from_menu("工具", "返回")
        d.wait_for_request("/soft/1st.htm", more_than=before)

    def test_windowCompactMode_thenTheRestoreButton(self):
        self.choose_from_menu("窗口", "精简模式")
        self.assertFrame(COMPACT)
        self.click(RESTORE_BUTTON)
        self.assertFrame(FULL)
        self.assertGreater(self.desktop.menu_bar_height(self.window), 0)

    def test_linkLeafInTheTree_opensInTheDesktopBrowserOnly(self):
        d = self.desktop
        self.click(FIRST_TREE_ROW)  # selects 热门频道(23), a heading: nothing to play
        top, height = self.selected_tree_row()
        head_indent = self.tree_text_start(top, height)

        # A double click opens the heading; its entries are drawn indented below it.
        self.click(FIRST_TREE_ROW, repeat=2)
        wait_for("热门频道(23) to open", lambda: self.tree_text_start(top + height, height) > head_indent + 5,
                 timeout=10)

        pages, before = [r for r in d.requests() if "/soft/" in r], len(d.opened_urls())
        sopcast = top + 22 * height  # url.SopCast频道组, its 22nd entry
        self.click((FIRST_TREE_ROW[0], sopcast + height // 2))
        self.assertEqual(self.wait_for_new_opened_url(before), [[CONFIG["sites"]["portal"] + "/ppother/sop.htm"]])
        self.assertEqual(self.selected_tree_row(search_height=520), (sopcast, height))
        time.sleep(1.5)  # a page load would reach the portal well within this
        self.assertEqual([r for r in d.requests() if "/soft/" in r], pages)

    def test_dragOverLinkLeavesInTheTree_playsTheChannelsAndOpensNone(self):
        d = self.desktop
        self.addCleanup(self.press, "Home")  # the tree back at its top for the other tests
        self.click(FIRST_TREE_ROW)  # 热门频道(23), a heading
        # 补充频道(106), the last heading but one: opened, then 814.MTV台湾频道 and 813.超级体育9 found
        # by typing their codes, so that both and the six link leaves between them are in view.
        self.press("End", "Up", "Right")
        self.press(*"814")
        d.wait_for_request("/soft/814.htm")
        time.sleep(1)  # the next code typed starts a new search
        self.press(*"813")
        d.wait_for_request("/soft/813.htm")
        top, height = self.selected_tree_row(search_height=520)

        before_814, before = d.count("/soft/814.htm"), len(d.opened_urls())
        x = FIRST_TREE_ROW[0]
        d.drag(self.window, [(x, top + row * height + height // 2) for row in range(8)])
        d.wait_for_request("/soft/814.htm", more_than=before_814)
        self.assertEqual(self.selected_tree_row(search_height=520), (top + 7 * height, height))
        time.sleep(2)  # a browser start would be recorded well within this
        self.assertEqual(d.opened_urls()[before:], [])

    def tree_text_start(self, top, height):
        """The leftmost column with dark text in a tree row (client coordinates)."""
        window = self.window
        bar = self.desktop.menu_bar_height(window)
        image = self.desktop.grab(window)
        columns = [x for x in range(502, 733) for y in range(bar + top, bar + top + height)
                   if is_ink(image.pixel(x, y))]
        self.assertTrue(columns, f"no text in the tree row at {top}")
        return min(columns)

    def click(self, position, repeat=1):
        self.desktop.click(self.window, *position, repeat=repeat)


class RendererKilled(ProgramTestCase):
    def test_killedRenderer_reloadsThePane_andF6StillReloadsIt(self):
        d = self.desktop
        self.playNumber("606")
        d.wait_for_request("/soft/606.htm")
        time.sleep(1)  # the page finished loading

        # The same render processes over several looks: none is still starting or being replaced.
        looks = []

        def settled_renderers():
            looks.append(d.renderer_processes())
            return looks[-1] if len(looks) >= 3 and looks[-1] and looks[-1] == looks[-2] == looks[-3] else None

        renderers = wait_for(f"settled render processes among {d.program_processes()}", settled_renderers,
                             timeout=20, interval=0.2)
        before = {page: d.count(page) for page in ("/soft/606.htm", "/soft/ad/ad.htm")}

        # Both panes show the portal's pages, possibly in one process: every renderer goes.
        for pid in renderers:
            os.kill(pid, signal.SIGKILL)
        for page, count in before.items():
            d.wait_for_request(page, more_than=count, timeout=30)
        self.assertTrue(set(d.renderer_processes()) - set(renderers), "no new render process")
        time.sleep(2)  # a reload loop would show here
        self.assertEqual(d.count("/soft/606.htm"), before["/soft/606.htm"] + 1)
        self.assertStillRunning()
        self.assertEqual(d.info(self.window)["Map State"], "IsViewable")

        self.press("F6")
        d.wait_for_request("/soft/606.htm", more_than=before["/soft/606.htm"] + 1)
        self.assertStillRunning()


class FindingChannels(ProgramTestCase):
    """Numbered: each goes on from where the one before left the tree."""

    def test_1_ctrlF_aPinyinQuery_andReturn_playTheChannel_andEscapeGivesTheTreeBack(self):
        d = self.desktop
        self.press("ctrl+f")  # the focus starts in the tree
        d.type_text("hunanweishi")
        self.press("Return")
        d.wait_for_request("/soft/217.htm")
        self.assertEqual(d.count("/soft/707.htm"), 0)
        # Back in the tree, on 217.湖南卫视's row: the next row down, 707.CCTV-1, plays.
        self.press("Escape", "Down")
        d.wait_for_request("/soft/707.htm")
        self.selected_tree_row(search_height=520)
        self.assertStillRunning()

    def test_2_lettersTypedInTheTree_openTheField_withThem(self):
        d = self.desktop
        d.type_text("fhws")  # still in the tree
        self.press("Return")
        d.wait_for_request("/soft/513.htm")
        self.press("Escape", "Down")
        d.wait_for_request("/soft/514.htm")
        self.assertStillRunning()


class PortalDownAtStartUp(ProgramTestCase):
    """Numbered: the portal comes up between the two."""

    @classmethod
    def setUpClass(cls):
        cls.start_desktop(portal=False)
        cls.desktop.find_window(MAIN_TITLE, timeout=60)

    def test_1_windowAppearsInItsFullSize(self):
        self.assertFrame(FULL, timeout=30)
        time.sleep(2)  # both panes have failed to load by now
        self.assertStillRunning()
        self.assertEqual(self.desktop.info(self.window)["Map State"], "IsViewable")

    def test_2_onceThePortalIsUp_theTreeAndTheBottomBarPlayChannels(self):
        d = self.desktop
        d.start_portal()
        self.press("Right", "Down")  # focus starts on 热门频道(23): open it, go to 513.凤凰卫视中文台(UUS)
        d.wait_for_request("/soft/513.htm")
        self.press("Tab", "2", "1", "7", "Tab", "space")  # number box, then 播放
        d.wait_for_request("/soft/217.htm")
        # The banner, which failed at start-up, comes back; counted just before, so that a first load
        # that reached the portal late cannot stand in for the reload.
        banners = d.count("/soft/ad/ad.htm")
        self.press("F5")
        d.wait_for_request("/soft/ad/ad.htm", more_than=banners)
        self.assertStillRunning()
        self.assertFrame(FULL)


def main():
    return run_desktop_tests(__doc__, CONFIG)


if __name__ == "__main__":
    sys.exit(main())
