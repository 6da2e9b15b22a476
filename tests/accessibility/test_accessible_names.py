#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The main window as assistive tools see it: the built program on a real X server, its controls
read over the real AT-SPI bus of a private D-Bus session (run under dbus-run-session).

Usage: test_accessible_names.py --tivora PATH"""
import argparse
import re
import sys
import unittest

from x_session import MAIN_WINDOW_TITLE, SKIP, XSession, load_pyatspi, role, run_tests, wait_for

# What each control is called and what it is, as a screen reader announces it.
MAIN_CONTROLS = [
    ("push button", "播放"),
    ("push button", "编号查询"),
    ("push button", "聊天室"),
    ("push button", "<<"),
    ("push button", "完整模式"),
    ("push button", "总在最前"),
    ("text", "请输入频道编号"),
    ("tree", "频道列表"),
    ("panel", "底部工具栏"),
    ("filler", "推荐窗口"),
    ("filler", "播放窗口"),
]

# Not controls of the program: a page's document is named by the page, and its contents are the
# page's; the tree's rows are read separately.
PAGE_ROLES = {"document web", "document frame"}
UNWALKED_ROLES = {"tree", "menu bar"} | PAGE_ROLES


def descendants(node, into=lambda n: True):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        if into(child):
            yield from descendants(child, into)


class AccessibleNamesTest(unittest.TestCase):
    tivora = None

    @classmethod
    def setUpClass(cls):
        cls.session = XSession("1280x1024x24").__enter__()
        try:
            cls.session.spawn([cls.tivora], "tivora.log", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
            cls.window = cls.session.window_by_title(MAIN_WINDOW_TITLE)
            cls.frame = wait_for("the main window on the accessibility bus", lambda: cls.find_frame(MAIN_WINDOW_TITLE))
        except BaseException:
            print(cls.session.log("tivora.log")[-4000:], file=sys.stderr)
            cls.session.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    @staticmethod
    def find_frame(title):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "tivora":
                for frame in descendants(app, into=lambda n: False):
                    if role(frame) == "frame" and frame.name == title and frame.childCount:
                        return frame
        return None

    def controls(self, frame=None):
        """Every control in a window's client area, with the role and name it announces."""
        frame = frame or self.frame
        client = [c for c in descendants(frame, into=lambda n: False) if role(c) == "filler"]
        self.assertEqual(len(client), 1, "one client area under the frame")
        walked = descendants(client[0], into=lambda n: role(n) not in UNWALKED_ROLES)
        return [c for c in walked if role(c) not in PAGE_ROLES]

    def control(self, kind, name, frame=None):
        found = [c for c in self.controls(frame) if (role(c), c.name) == (kind, name)]
        self.assertEqual(len(found), 1, f"exactly one {kind} named {name!r}")
        return found[0]

    def press(self, button):
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        self.assertIn("Press", names)
        action.doAction(names.index("Press"))

    def test_every_control_has_a_name_and_a_role(self):
        controls = [(role(c), c.name) for c in self.controls()]
        self.assertGreaterEqual(len(controls), len(MAIN_CONTROLS))
        for kind, name in controls:
            with self.subTest(role=kind, name=name):
                self.assertTrue(name.strip(), f"a {kind} without a name")
                self.assertNotIn(kind, ("unknown", "invalid", "redundant object"))

    def test_the_main_controls_are_named_for_what_they_do(self):
        controls = [(role(c), c.name) for c in self.controls()]
        for expected in MAIN_CONTROLS:
            with self.subTest(control=expected):
                self.assertEqual(controls.count(expected), 1, f"{expected} among {controls}")

    def test_the_number_box_keeps_its_prompt_as_name_and_offers_its_text(self):
        box = self.control("text", "请输入频道编号")
        self.assertEqual(box.queryText().getText(0, -1), "请输入频道编号")
        states = box.getState()
        self.assertTrue(states.contains(pyatspi.STATE_EDITABLE))
        self.assertTrue(states.contains(pyatspi.STATE_FOCUSABLE))

    def test_the_tree_items_are_the_channel_texts(self):
        tree = self.control("tree", "频道列表")
        rows = lambda: [c for c in descendants(tree) if role(c) in ("table cell", "tree item")]
        rows_when = lambda n: (lambda r: r if len(r) == n else None)(rows())
        heads = rows()
        self.assertEqual(len(heads), tree.queryTable().nRows)
        self.assertTrue(all(h.name.strip() for h in heads), [h.name for h in heads])
        # A category names how many entries it holds; opened from the keyboard, it shows exactly
        # those, each named by its text: a channel's begins with its three-digit code.
        # Opening a row replaces the tree's row objects (Qt 6.8 does): what the head announced is
        # read now, and the opened rows are read afresh.
        head = heads[0]
        head_name = head.name
        count = int(re.search(r"\((\d+)\)$", head_name).group(1))
        self.assertTrue(head.getState().contains(pyatspi.STATE_EXPANDABLE))
        x, y, width, height = head.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.session.run(["xdotool", "windowactivate", "--sync", self.window])
        self.session.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1"])
        wait_for(f"{head_name} to be chosen", lambda: head.getState().contains(pyatspi.STATE_SELECTED))
        self.session.run(["xdotool", "key", "Right"])
        try:
            opened = wait_for(f"{head_name} to open", lambda: rows_when(len(heads) + count), timeout=10)
            self.assertEqual(opened[0].name, head_name)
            entries = [r.name for r in opened[1:1 + count]]
            self.assertTrue(all(name.strip() for name in entries), entries)
            self.assertEqual(len(set(entries)), count, entries)
            self.assertTrue(any(re.match(r"\d{3}\.\S", name) for name in entries), entries)
        finally:
            self.session.run(["xdotool", "key", "Left"])
            wait_for(f"{head_name} to close", lambda: rows_when(len(heads)), timeout=10)

    def test_a_button_pressed_over_the_bus_acts_and_is_announced_by_its_new_caption(self):
        self.press(self.control("push button", "<<"))
        narrowed = wait_for("the width toggle to read >>",
                            lambda: [c for c in self.controls() if (role(c), c.name) == ("push button", ">>")])
        self.press(narrowed[0])
        wait_for("the width toggle to read << again",
                 lambda: [c for c in self.controls() if (role(c), c.name) == ("push button", "<<")])

    def test_the_chat_room_window_names_its_pane(self):
        self.press(self.control("push button", "聊天室"))
        chat = wait_for("the chat room window on the accessibility bus", lambda: self.find_frame("Tivora 聊天室"))
        try:
            self.control("filler", "聊天室窗口", frame=chat)
        finally:
            window = self.session.window_by_title("Tivora 聊天室")
            self.session.run(["xdotool", "windowactivate", "--sync", window, "key", "Escape"])
            wait_for("the chat room window to close", lambda: not self.find_frame("Tivora 聊天室"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tivora", required=True)
    args, rest = parser.parse_known_args()
    global pyatspi
    pyatspi = load_pyatspi("Xvfb", "openbox", "xdotool", "xprop", "dbus-daemon")
    if pyatspi is None:
        return SKIP
    AccessibleNamesTest.tivora = args.tivora
    return run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
