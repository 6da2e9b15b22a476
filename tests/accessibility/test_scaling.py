#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The main window under QT_SCALE_FACTOR=2 is the window at 1x, twice as large: the built program
on a real X server, once at each scale. Where each control lies at 1x is read over the AT-SPI bus
(run under dbus-run-session); the 2x screenshot, halved, must show the same control there.

Usage: test_scaling.py --tivora PATH --screenshots DIR"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

from x_session import MAIN_WINDOW_TITLE, SKIP, XSession, load_pyatspi, role, run_tests, wait_for

CONTROL_ROLES = {"push button", "text", "tree", "panel", "menu bar"}
SEARCH = 6  # pixels around the expected place in which a control is looked for


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield child
            if role(child) not in ("tree", "menu bar", "document web"):
                yield from descendants(child)


def magick(*args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode not in (0, 1):  # compare returns 1 for "images differ"
        raise AssertionError(f"{' '.join(args)}: {result.stderr.strip()}")
    return result.stderr


class ScalingTest(unittest.TestCase):
    tivora = None
    screenshots = None

    @classmethod
    def setUpClass(cls):
        os.makedirs(cls.screenshots, exist_ok=True)
        cls.work = tempfile.TemporaryDirectory(prefix="tivora-scaling-")
        cls.shots = {}
        with XSession("2000x1400x24") as session:
            cls.shots[1] = cls.take(session, 1)
            cls.shots[2] = cls.take(session, 2)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    @classmethod
    def take(cls, session, scale):
        """Starts the program at this scale; returns the client area and frame extents, the
        client area's pixels, and (at 1x) where each shown control lies in the client area."""
        program = session.spawn([cls.tivora], f"tivora-{scale}x.log", QT_SCALE_FACTOR=str(scale),
                                QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        try:
            window = session.window_by_title(MAIN_WINDOW_TITLE)
            # Settled once the window manager has framed it and the size has stopped changing.
            last = [None]

            def settled():
                now = session.geometry(window)
                done = now == last[0] and any(now[1])
                last[0] = now
                return now if done else None

            client, frame = wait_for("the window to settle", settled, interval=0.5)
            controls = cls.controls_at(client) if scale == 1 else {}
            left, right, top, bottom = frame
            x, y, width, height = client
            session.screenshot(os.path.join(cls.screenshots, f"main-window-{scale}x.png"),
                               (x - left, y - top, width + left + right, height + top + bottom))
            pixels = os.path.join(cls.work.name, f"client-{scale}x.png")
            session.screenshot(pixels, client)
            return {"client": client, "frame": frame, "pixels": pixels, "controls": controls}
        except BaseException:
            print(session.log(f"tivora-{scale}x.log")[-4000:], file=sys.stderr)
            raise
        finally:
            session.stop(program)

    @staticmethod
    def controls_at(client):
        def shown_controls():
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.name == "tivora":
                    found = {}
                    for node in descendants(app):
                        if role(node) in CONTROL_ROLES and node.getState().contains(pyatspi.STATE_SHOWING):
                            x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                            found[node.name or role(node)] = (x - client[0], y - client[1], w, h)
                    if "聊天室" in found and "频道列表" in found:
                        return found
            return None

        return wait_for("the controls on the accessibility bus", shown_controls)

    @staticmethod
    def outer(shot):
        (_, _, width, height), (left, right, top, bottom) = shot["client"], shot["frame"]
        return width + left + right, height + top + bottom

    def test_the_window_is_twice_as_large(self):
        one, two = self.outer(self.shots[1]), self.outer(self.shots[2])
        # Only the frame margins, halved to whole logical pixels, may round the size off.
        self.assertLessEqual(abs(two[0] - 2 * one[0]), 3, f"{two} against {one}")
        self.assertLessEqual(abs(two[1] - 2 * one[1]), 3, f"{two} against {one}")
        # The window manager's frame keeps its size: the client area is the rest.
        left, right, top, bottom = self.shots[2]["frame"]
        _, _, width, height = self.shots[2]["client"]
        self.assertLessEqual(abs(width - (2 * one[0] - left - right)), 3)
        self.assertLessEqual(abs(height - (2 * one[1] - top - bottom)), 3)

    def test_every_control_lies_whole_inside_the_larger_window(self):
        _, _, width, height = self.shots[2]["client"]
        controls = self.shots[1]["controls"]
        self.assertGreaterEqual(len(controls), 8, controls)
        for name, (x, y, w, h) in controls.items():
            with self.subTest(control=name):
                self.assertGreaterEqual(min(x, y), 0)
                self.assertLessEqual(2 * (x + w), width)
                self.assertLessEqual(2 * (y + h), height)

    def test_every_control_is_found_at_twice_its_place_and_looks_the_same(self):
        # Both images slightly blurred, so that text drawn at two sizes compares as the same text.
        work = self.work.name
        halved = os.path.join(work, "halved.png")
        plain = os.path.join(work, "plain.png")
        magick("convert", self.shots[2]["pixels"], "-resize", "50%", "-blur", "0x1", halved)
        magick("convert", self.shots[1]["pixels"], "-blur", "0x1", plain)
        _, _, width, height = self.shots[1]["client"]
        for name, (x, y, w, h) in self.shots[1]["controls"].items():
            with self.subTest(control=name):
                looked_for = os.path.join(work, "control.png")
                around = os.path.join(work, "around.png")
                magick("convert", plain, "-crop", f"{w}x{h}+{x}+{y}", "+repage", looked_for)
                left, top = max(0, x - SEARCH), max(0, y - SEARCH)
                right, bottom = min(width, x + w + SEARCH), min(height, y + h + SEARCH)
                magick("convert", halved, "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage", around)
                found = magick("compare", "-metric", "RMSE", "-subimage-search", around, looked_for, "null:")
                match = re.search(r"\(([\d.e-]+)\) @ (\d+),(\d+)", found)
                self.assertIsNotNone(match, found)
                difference, fx, fy = float(match.group(1)), int(match.group(2)), int(match.group(3))
                self.assertLessEqual(abs(left + fx - x), 1, f"found at x {left + fx} instead of {x}")
                self.assertLessEqual(abs(top + fy - y), 1, f"found at y {top + fy} instead of {y}")
                self.assertLess(difference, 0.08, "looks different at 2x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tivora", required=True)
    parser.add_argument("--screenshots", required=True)
    args, rest = parser.parse_known_args()
    global pyatspi
    pyatspi = load_pyatspi("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import", "convert", "compare")
    if pyatspi is None:
        return SKIP
    ScalingTest.tivora = args.tivora
    ScalingTest.screenshots = args.screenshots
    return run_tests(rest)


if __name__ == "__main__":
    sys.exit(main())
