# SPDX-License-Identifier: MIT
"""A real desktop for the end-to-end tests: Xvfb, the openbox window manager, the demo portal on
the loopback ports the program was built for, and the program itself, driven only from outside
with X tools (xdotool, xwininfo, xprop, wmctrl, ImageMagick import)."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from desktop_harness import (DesktopHarness, HarnessError, endpoint, is_loopback, port_is_free,  # noqa: E402,F401
                             stop_process_group, wait_for)

SKIP = 77  # CTest's SKIP_RETURN_CODE for a machine that cannot run these tests

REQUIRED_TOOLS = ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "wmctrl", "import")
SCREEN = "1280x800x24"

# Every page of the demo portal has this body colour; the two web panes show it from their
# first pixel, which is how the top of the client area is found below the menu bar.
PAGE_BACKGROUND = (16, 20, 28)
COMPACT_OUTER_HEIGHT = 516

DesktopError = HarnessError


class Image:
    """A window's pixels, read from ImageMagick's binary PPM output."""

    def __init__(self, data):
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        if fields[0] != b"P6" or fields[3] != b"255":
            raise DesktopError(f"unexpected image header {fields!r}")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


def title_pattern(title):
    """An anchored regular expression (as xdotool reads it) for exactly this title."""
    return "^" + "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in title) + "$"


def close_to(colour, reference, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, reference))


def is_ink(colour):
    """Dark text on the light menus and tree (anti-aliased edges aside)."""
    return max(colour) < 128


def runs(positions, gap):
    """Sorted positions grouped into (first, last) runs; a run ends where more than gap positions
    in a row are missing."""
    found = []
    for p in positions:
        if found and p - found[-1][1] <= gap + 1:
            found[-1][1] = p
        else:
            found.append([p, p])
    return [tuple(r) for r in found]


def logged_calls(path, call=None):
    """What a stand-in logged, one JSON object a line (the calls to a D-Bus service, the browser's
    launches): all of it, or the calls of one name."""
    try:
        with open(path, encoding="utf-8") as f:
            calls = [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []
    return [c for c in calls if call is None or c["call"] == call]


class DesktopSession:
    """One X display with a window manager, the demo portal and one running program."""

    def __init__(self, tivora, source_dir, sites, artifacts):
        self.tivora = tivora
        self.source_dir = source_dir
        self.sites = sites  # name -> base URL, exactly as the program was built
        self.artifacts = artifacts
        self.app = None
        self.harness = DesktopHarness(screen=SCREEN)
        self.processes = self.harness.processes
        self.workdir = self.harness.workdir
        self.portal_log = os.path.join(self.workdir, "portal.log")
        self.opener_log = os.path.join(self.workdir, "xdg-open.log")
        self.bin_dir = os.path.join(self.workdir, "bin")

    @property
    def display(self):
        return self.harness.display

    # ----- set-up and teardown -----

    @staticmethod
    def check_machine(sites):
        """Returns a reason to skip, or None."""
        missing = [tool for tool in REQUIRED_TOOLS if shutil.which(tool) is None]
        if missing:
            return f"missing tools: {' '.join(missing)} (see TEST_PACKAGES in scripts/common.sh)"
        remote = [f"{name}={url}" for name, url in sites.items() if not is_loopback(endpoint(url)[0])]
        if remote:
            return f"the program was built for endpoints outside 127.0.0.0/8: {', '.join(remote)}"
        return None

    def start(self, *arguments, portal=True, session_bus=False, env=None):
        """Starts the desktop and the program; call stop() afterwards even when this fails. Without
        portal, the program starts with nothing serving its sites; start_portal() serves them later.
        With session_bus, the program (and every tool) gets a private D-Bus session bus; env holds
        extra variables for the program (see start_program)."""
        self.harness.start_display()
        self.harness.start_window_manager()
        if session_bus:
            self.start_session_bus()
        if portal:
            self.start_portal()
        self._write_recording_opener()
        self.start_program(*arguments, env=env)

    def stop(self, keep_logs_as=None):
        """Ends everything started here; safe to call more than once."""
        stop_process_group(self.app)
        for process in reversed(self.processes):
            stop_process_group(process)
        if keep_logs_as and os.path.isdir(self.workdir):
            # What the program, the portal, the window manager and the browser saw, for a failure.
            logs = os.path.join(self.artifacts, "logs", keep_logs_as)
            shutil.rmtree(logs, ignore_errors=True)
            os.makedirs(logs, exist_ok=True)
            for name in os.listdir(self.workdir):
                if name.endswith((".log", ".out")):
                    shutil.copy(os.path.join(self.workdir, name), logs)
        self.harness.stop()

    def _spawn(self, args, env=None, log_name=None):
        return self.harness.spawn(args, log_name, env=env)

    def start_session_bus(self):
        """A private D-Bus session bus for what starts afterwards; its address."""
        return self.harness.start_session_bus()

    def start_portal(self):
        self.harness.start_portal(self.source_dir, self.sites, self.portal_log)

    def _write_recording_opener(self):
        os.makedirs(self.bin_dir, exist_ok=True)
        opener = os.path.join(self.bin_dir, "xdg-open")
        with open(opener, "w", encoding="utf-8") as f:
            f.write(f"#!{sys.executable}\n"
                    "import json, sys\n"
                    f"with open({self.opener_log!r}, 'a', encoding='utf-8') as log:\n"
                    "    log.write(json.dumps(sys.argv[1:]) + '\\n')\n")
        os.chmod(opener, 0o755)

    def tool_env(self):
        return self.harness.env(LC_ALL="C.UTF-8")

    def start_program(self, *arguments, env=None):
        """Starts the program on this desktop. env: extra variables for it (None as a value removes
        one), applied last."""
        program_env = self.tool_env()
        program_env["PATH"] = self.bin_dir + os.pathsep + program_env.get("PATH", "")
        runtime = os.path.join(self.workdir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        program_env["XDG_RUNTIME_DIR"] = runtime
        if os.geteuid() == 0:
            program_env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        for name, value in (env or {}).items():
            if value is None:
                program_env.pop(name, None)
            else:
                program_env[name] = value
        self.app = self._spawn([self.tivora, *arguments], env=program_env, log_name="tivora.log")

    def program_processes(self):
        """The program's helper processes (the web engine's), by process id, for diagnostics."""
        table = subprocess.run(["ps", "-eo", "pid=,ppid=,args="], capture_output=True, text=True).stdout
        children = {}
        for line in table.splitlines():
            pid, ppid, args = (line.split(None, 2) + [""])[:3]
            children.setdefault(ppid, []).append((pid, args[:60]))
        found, pending = [], [str(self.app.pid)]
        while pending:
            for pid, args in children.get(pending.pop(), []):
                found.append(f"{pid} {args}")
                pending.append(pid)
        return sorted(found)

    def renderer_processes(self):
        """Process ids of the web engine's render processes: the ones its zygote forked (they keep
        the zygote's command line) or, where the engine renames them, those called renderers."""
        table = subprocess.run(["ps", "-eo", "pid=,ppid=,args="], capture_output=True, text=True).stdout
        processes = {}
        for line in table.splitlines():
            pid, ppid, args = (line.split(None, 2) + [""])[:3]
            processes[int(pid)] = (int(ppid), args)

        def descends_from_program(pid):
            for _ in range(8):
                if pid == self.app.pid:
                    return True
                pid = processes.get(pid, (0, ""))[0]
            return False

        def is_engine(pid):
            return "QtWebEngineProcess" in processes.get(pid, (0, ""))[1]

        return sorted(pid for pid, (ppid, args) in processes.items()
                      if is_engine(pid) and descends_from_program(pid) and
                      ("--type=renderer" in args or ("--type=zygote" in args and is_engine(ppid))))

    def program_output(self):
        with open(os.path.join(self.workdir, "tivora.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    # ----- tools -----

    def run(self, args, check=True, binary=False, timeout=20):
        result = subprocess.run(args, env=self.tool_env(), stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise DesktopError(f"{' '.join(args)} failed ({result.returncode}): "
                               f"{result.stderr.decode(errors='replace')}")
        return result.stdout if binary else result.stdout.decode("utf-8", errors="replace")

    # ----- what the portal and the desktop browser saw -----

    def log_lines(self):
        try:
            with open(self.portal_log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def requests(self, site="portal"):
        return [line[len(site) + 1:] for line in self.log_lines() if line.startswith(site + " ")]

    def count(self, path, site="portal"):
        return self.requests(site).count(f"GET {path} HTTP/1.1")

    def reports(self, code, since=0):
        """The playback reports that channel pages with this code sent to the portal, after its first
        `since` requests (reports the portal refused while down are not counted)."""
        found = []
        for line in self.requests("portal")[since:]:
            target = line.split(" ")[1] if line.count(" ") >= 2 else ""
            path, _, query = target.partition("?")
            if path == "/report" and not line.startswith("DOWN "):
                fields = {k: v[0] for k, v in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
                if fields.get("code") == code:
                    found.append(fields)
        return found

    def wait_for_request(self, path, site="portal", more_than=0, timeout=20):
        wait_for(f"'{site} GET {path}' at the demo portal (seen: {self.requests(site)[-5:]})",
                 lambda: self.count(path, site) > more_than, timeout=timeout)

    def opened_urls(self):
        return logged_calls(self.opener_log)

    # ----- windows -----

    def find_window(self, title, timeout=30):
        """The program's visible top-level window with exactly this title."""
        pattern = title_pattern(title)

        def probe():
            if self.app.poll() is not None:
                raise DesktopError(f"the program exited with {self.app.returncode}:\n{self.program_output()}")
            found = self.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.app.pid),
                              "--name", pattern], check=False).split()
            return found[0] if len(found) == 1 else None

        return int(wait_for(f"a window titled {title!r}", probe, timeout=timeout))

    def window_exists(self, title):
        return bool(self.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.app.pid),
                              "--name", title_pattern(title)], check=False).split())

    def info(self, window):
        """xwininfo's fields of one window, by their labels."""
        fields = {}
        for line in self.run(["xwininfo", "-id", str(window)]).splitlines():
            label, sep, value = line.strip().partition(": ")
            if sep:
                fields[label] = value.strip()
        return fields

    def parent(self, window):
        for line in self.run(["xwininfo", "-id", str(window), "-tree"]).splitlines():
            if "Parent window id:" in line:
                return int(line.split("Parent window id:")[1].split()[0], 16)
        raise DesktopError(f"no parent for window {window:#x}")

    def root(self, window):
        for line in self.run(["xwininfo", "-id", str(window), "-tree"]).splitlines():
            if "Root window id:" in line:
                return int(line.split("Root window id:")[1].split()[0], 16)
        raise DesktopError(f"no root for window {window:#x}")

    def frame(self, window):
        """The window manager's frame around a client: its ancestor that is a child of the root."""
        root, current = self.root(window), window
        for _ in range(8):
            above = self.parent(current)
            if above == root:
                return current
            current = above
        raise DesktopError(f"window {window:#x} is nested too deeply")

    def outer_geometry(self, window):
        """(x, y, width, height) of the frame, title bar and borders included."""
        f = self.info(self.frame(window))
        return (int(f["Absolute upper-left X"]), int(f["Absolute upper-left Y"]), int(f["Width"]), int(f["Height"]))

    def outer_size(self, window):
        return self.outer_geometry(window)[2:]

    def wait_for_outer_size(self, title, size, timeout=10):
        wait_for(f"the frame of {title!r} to be {size[0]} x {size[1]}",
                 lambda: self.outer_size(self.find_window(title)) == size, timeout=timeout)

    def client_origin(self, window):
        f = self.info(window)
        return int(f["Absolute upper-left X"]), int(f["Absolute upper-left Y"])

    def prop(self, window, name):
        return self.run(["xprop", "-id", str(window), name])

    def net_wm_state(self, window):
        text = self.prop(window, "_NET_WM_STATE")
        return set(text.partition("=")[2].replace(",", " ").split()) if "=" in text else set()

    def grab(self, window):
        return Image(self.run(["import", "-window", str(window), "-depth", "8", "ppm:-"], binary=True))

    def screenshot(self, window, name):
        directory = os.path.join(self.artifacts, "screenshots")
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, name + ".png")
        self.run(["import", "-window", str(self.frame(window)), path])
        return path

    def program_windows(self):
        return {int(w) for w in self.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                          str(self.app.pid)], check=False).split()}

    def popups(self):
        """The program's open menus: its visible windows that the window manager does not manage."""
        # A menu closing meanwhile makes xwininfo fail: not a popup any more.
        return {w for w in self.program_windows()
                if "Override Redirect State: yes" in self.run(["xwininfo", "-id", str(w)], check=False)}

    def park_pointer(self):
        """Moves the pointer to the screen's corner, away from the program, whose menu bar and tree
        would otherwise highlight what is under it."""
        self.run(["xdotool", "mousemove", "--sync", "0", "0"])

    def menu_titles(self, window):
        """Screen centres of the captions on the window's menu bar, left to right: runs of columns
        with dark text, split where a gap is wider than the space between two characters. Park the
        pointer first: the caption under it is highlighted, light on dark."""
        bar = self.menu_bar_height(window)
        image = self.grab(window)
        columns = [x for x in range(image.width) if any(is_ink(image.pixel(x, y)) for y in range(1, bar - 1))]
        left, top = self.client_origin(window)
        return [(left + (a + b) // 2, top + bar // 2) for a, b in runs(columns, gap=8)]

    def menu_rows(self, popup):
        """Screen centres of an open menu's entries, top to bottom: runs of rows with dark text
        (the menu's one-pixel frame left out)."""
        image = self.grab(popup)
        rows = [y for y in range(2, image.height - 2)
                if any(is_ink(image.pixel(x, y)) for x in range(2, image.width - 2))]
        left, top = self.client_origin(popup)
        return [(left + image.width // 3, top + (a + b) // 2) for a, b in runs(rows, gap=3)]

    def close_popups(self):
        """Closes whatever menus are open (a failed test may leave one holding the pointer)."""
        for _ in range(4):
            if not self.popups():
                return
            self.run(["xdotool", "key", "Escape"], check=False)
            time.sleep(0.3)

    def menu_bar_height(self, window, timeout=30):
        """Where the client area starts below the menu bar: the first row, from the top of the
        window, showing a web pane's page (both panes start at the client area's left edge)."""
        # The compact layout (the only one 516 pixels high) hides the menu bar, and its pane, at the
        # top, may show a playing video rather than a page's background.
        if self.outer_size(window)[1] == COMPACT_OUTER_HEIGHT:
            return 0

        def probe():
            image = self.grab(window)
            for y in range(0, min(80, image.height)):
                if close_to(image.pixel(5, y), PAGE_BACKGROUND):
                    return (y,)
            return None

        return wait_for("a web pane's page at the left edge of the window", probe, timeout=timeout)[0]

    # ----- input -----

    def activate(self, window):
        self.run(["xdotool", "windowactivate", str(window)], check=False)
        wait_for(f"window {window:#x} to become active", lambda: self.active_window() == window, timeout=10)

    def active_window(self):
        value = self.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).rpartition("#")[2].split(",")[0].strip()
        return int(value, 16) if value.startswith("0x") else None

    def click(self, window, x, y, repeat=1):
        """A left click at (x, y) of the window's client area, which starts below the menu bar."""
        left, top = self.client_origin(window)
        top += self.menu_bar_height(window)
        self.click_at(left + x, top + y, repeat)

    def click_at(self, x, y, repeat=1):
        """A left click at (x, y) of the screen; repeat=2 is a double click."""
        # mousemove --sync waits for the pointer to move, which it never does when already there.
        here = f"X={x}\nY={y}\n" in self.run(["xdotool", "getmouselocation", "--shell"])
        self.run(["xdotool", "mousemove", *([] if here else ["--sync"]), str(x), str(y), "click", "--repeat",
                  str(repeat), "--delay", "60", "1"])

    def drag(self, window, points, step_delay=0.15):
        """Presses the left button at the first of points (client coordinates, as click), moves
        through the others with the button held and releases it at the last."""
        left, top = self.client_origin(window)
        top += self.menu_bar_height(window)
        (x, y), rest = points[0], points[1:]
        self.run(["xdotool", "mousemove", "--sync", str(left + x), str(top + y)], check=False)
        command = ["xdotool", "mousedown", "1"]
        for x, y in rest:
            command += ["sleep", str(step_delay), "mousemove", str(left + x), str(top + y)]
        self.run(command + ["sleep", str(step_delay), "mouseup", "1"])

    def key(self, window, *keys):
        self.activate(window)
        self.run(["xdotool", "key", "--delay", "80", *keys])

    def type_text(self, text):
        self.run(["xdotool", "type", "--delay", "80", text])


def run_desktop_tests(description, config, more_checks=()):
    """The command line every end-to-end test file takes (tests/e2e/CMakeLists.txt), then the
    unittest cases of the file run as the program, named on the rest of that line. config receives
    tivora, source_dir, sites, artifacts and portal_host; each of more_checks, given the options,
    returns a reason why this machine cannot run the tests, or None. Returns the exit code: SKIP
    when the machine cannot run them."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tivora", required=True, help="the built program")
    parser.add_argument("--source-dir", required=True, help="the source tree (for demo/portal.py)")
    parser.add_argument("--artifacts", required=True, help="where screenshots/ and logs/ go")
    parser.add_argument("--portal-host", help="the portal host the program was built with")
    parser.add_argument("--site", action="append", default=[], metavar="NAME=URL",
                        help="a base URL the program was built with")
    options, rest = parser.parse_known_args()
    sites = dict(item.split("=", 1) for item in options.site)
    config.update(tivora=options.tivora, source_dir=options.source_dir, sites=sites, artifacts=options.artifacts,
                  portal_host=options.portal_host)
    reason = DesktopSession.check_machine(sites)
    for check in more_checks:
        reason = reason or check(options)
    if reason:
        print(f"SKIPPED: {reason}")
        return SKIP
    program = unittest.main(module="__main__", argv=[sys.argv[0], "-v", *rest], exit=False)
    return 0 if program.result.wasSuccessful() else 1
