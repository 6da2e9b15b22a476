# SPDX-License-Identifier: MIT
"""The benchmarks while a channel plays (bench.py --parts playing): CPU of the whole process tree
while the demo's 720p 25 fps live stream plays, frames dropped, and zap to first frame.

The channel pages report to the portal every second (GET /report?...): `frames` and `dropped` from
getVideoPlaybackQuality(), `first` (ms from the navigation start to the first video frame, taken in
requestVideoFrameCallback) and `shown` (that moment on the wall clock). mpv, the native player, is
asked over its JSON IPC socket instead.
"""
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import tempfile
import time
import urllib.parse

import bench as B

CHANNELS = ("513", "514")  # the first two channels of the tree's first category
PANE_SIZE = (500, 455)  # what the playback pane shows of a channel page
SUBJECTS = ("tivora", "tivora-gl", "bare", "chromium", "mpv")


def channel_url(port_base, code):
    return f"http://127.0.0.1:{port_base}/soft/{code}.htm"


def stream_url(port_base, code):
    return f"http://127.0.0.1:{port_base}/live/{code}/index.m3u8"


def commands(opts, port_base, workdir):
    """name -> (command, kind) of every subject that plays."""
    page = channel_url(port_base, CHANNELS[0])
    return {
        "tivora": ([str(opts.build_dir / "src" / "app" / "tivora")], "program"),
        "tivora-gl": ([str(opts.build_dir / "bench" / "opengl_program")], "program"),
        "bare": ([str(opts.build_dir / "bench" / "bare_webengine_window"), page], "page"),
        # Like the program and the bare window, chromium lets the page start its sound without a gesture.
        "chromium": (["chromium", f"--app={page}", *B.CHROMIUM_FLAGS, *B.CHROMIUM_SAFETY_FLAGS,
                      "--autoplay-policy=no-user-gesture-required"], "page"),
        "mpv": (["mpv", "--no-config", "--ytdl=no", "--ao=null", "--force-window=immediate",
                 f"--geometry={PANE_SIZE[0]}x{PANE_SIZE[1]}", "--autofit-larger=100%x100%",
                 "--title=mpv-bench", f"--input-ipc-server={workdir / 'mpv.socket'}",
                 stream_url(port_base, CHANNELS[0])], "mpv"),
    }


# --------------------------------------------------------------------------------------------------
# The pages' reports, as the portal logged them


def reports(portal, start=0):
    """(index, time, fields) of the /report requests from index `start` on, and the index after the
    last request read."""
    found = []
    with portal.cond:
        requests = portal.requests[start:]
        end = len(portal.requests)
    for offset, (t, site, method, target) in enumerate(requests):
        path, _, query = target.partition("?")
        if site == "portal" and path == "/report" and not method.startswith("DOWN"):
            fields = {k: v[0] for k, v in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
            found.append((start + offset, t, fields))
    return found, end


def wait_report(portal, predicate, timeout, start=0):
    """The first report (fields) satisfying predicate among the requests from index start on,
    waiting for more up to timeout seconds."""
    deadline = time.monotonic() + timeout
    index = start
    while True:
        found, index = reports(portal, index)
        for _, _, fields in found:
            if predicate(fields):
                return fields
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return None
        with portal.cond:
            if len(portal.requests) <= index:
                portal.cond.wait(min(remaining, 0.5))


def latest_report(portal, code, after_index=0):
    found = [f for _, _, f in reports(portal, after_index)[0] if f.get("code") == code]
    return found[-1] if found else None


def number(fields, key):
    try:
        return float(fields[key])
    except (KeyError, TypeError, ValueError):
        return None


# --------------------------------------------------------------------------------------------------
# mpv over its IPC socket


class MpvIpc:
    def __init__(self, path, timeout):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(str(path))
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise RuntimeError("mpv: no IPC socket")
                time.sleep(0.1)
        self.sock.settimeout(5)
        self.buffer = b""
        self.request = 0

    def get(self, name):
        self.request += 1
        self.sock.sendall(json.dumps({"command": ["get_property", name], "request_id": self.request}).encode() + b"\n")
        while True:
            while b"\n" not in self.buffer:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise RuntimeError("mpv closed its IPC socket")
                self.buffer += chunk
            line, self.buffer = self.buffer.split(b"\n", 1)
            message = json.loads(line)
            if message.get("request_id") == self.request:
                return message.get("data") if message.get("error") == "success" else None

    def close(self):
        self.sock.close()


# --------------------------------------------------------------------------------------------------
# One run of one subject


def cpu_ticks(pids_of):
    table = B.read_proc_table()
    return {pid: table[pid][2] for pid in pids_of(table)}


def run(name, command, kind, display, portal, opts, workdir):
    result = {"subject": name, "load1": float(open("/proc/loadavg").read().split()[0])}
    env = dict(os.environ, DISPLAY=display.name)
    env.pop("WAYLAND_DISPLAY", None)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    command = list(command)
    profile_dir = None
    if name == "chromium":
        profile_dir = tempfile.mkdtemp(prefix="chromium-profile-", dir=workdir)
        command.append(f"--user-data-dir={profile_dir}")
        env["XDG_CONFIG_HOME"] = env["XDG_CACHE_HOME"] = env["TMPDIR"] = profile_dir
    socket_path = workdir / "mpv.socket"
    if kind == "mpv" and socket_path.exists():
        socket_path.unlink()
    output = open(workdir / f"playing-{name}.log", "a")
    display.x.drain()
    first_index = len(portal.requests)
    exec_time = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=output, stderr=output, stdin=subprocess.DEVNULL,
                               start_new_session=True,
                               preexec_fn=(lambda: os.nice(opts.nice)) if opts.nice else None)
    ipc = None
    try:
        tree = set()

        def owned(pid):
            if pid == process.pid:
                return True
            tree.update(B.process_tree(process.pid))
            return pid in tree

        mapped = display.x.wait_for_window(owned, timeout=opts.timeout)
        if mapped is None:
            raise RuntimeError(f"{name}: no window within {opts.timeout} s")
        window = mapped[1]
        code = CHANNELS[0]
        if kind == "program":
            if portal.wait_for(re.escape(B.START_PAGE), exec_time, opts.timeout) is None:
                raise RuntimeError(f"{name}: the portal never saw the start page")
            time.sleep(1.0)
            keys = open_first_category(display, window)
            display.x.press(keys["Down"])  # the first channel: 513
        if kind == "mpv":
            ipc = MpvIpc(socket_path, opts.timeout)
            deadline = time.monotonic() + opts.timeout
            while (ipc.get("estimated-frame-number") or 0) < 1:
                if time.monotonic() > deadline or process.poll() is not None:
                    raise RuntimeError("mpv shows no frame")
                time.sleep(0.2)
        else:
            shown = wait_report(portal, lambda f: f.get("code") == code and (number(f, "first") or -1) >= 0,
                                opts.timeout, first_index)
            if shown is None:
                raise RuntimeError(f"{name}: channel {code} never showed a frame")
        time.sleep(opts.play_settle)

        # CPU of the tree (and of the X server, which receives every picture) while it plays.
        xvfb = display.desktop.processes[0].pid
        before_index = len(portal.requests)
        before_report = latest_report(portal, code, first_index)
        before_drops = mpv_drops(ipc) if ipc else None
        before = cpu_ticks(lambda table: B.process_tree(process.pid, table))
        x_before = cpu_ticks(lambda table: {xvfb})
        t0 = time.monotonic()
        time.sleep(opts.play_seconds)
        after = cpu_ticks(lambda table: B.process_tree(process.pid, table))
        x_after = cpu_ticks(lambda table: {xvfb})
        elapsed = time.monotonic() - t0
        tck = os.sysconf("SC_CLK_TCK")
        result["cpu_s"] = sum(after[p] - before.get(p, 0) for p in after) / tck
        result["cpu_pct"] = result["cpu_s"] / elapsed * 100
        result["play_elapsed_s"] = elapsed
        result["x_cpu_s"] = sum(x_after[p] - x_before.get(p, 0) for p in x_after) / tck
        result["play_processes"] = len(after)
        table = B.read_proc_table()
        result["cpu_parts"] = sorted(([B.process_kind(p, table[p][3]) if p in table else "?",
                                       (after[p] - before.get(p, 0)) / tck] for p in after), key=lambda e: -e[1])
        if ipc:
            after_drops = mpv_drops(ipc)
            result["dropped"] = after_drops[0] - before_drops[0]
            # Its frame number follows the stream's timestamps, which restart where the loop wraps.
            if after_drops[1] > before_drops[1]:
                result["frames"] = after_drops[1] - before_drops[1]
            result["dropped_total"] = after_drops[0]
        else:
            after_report = latest_report(portal, code, before_index)
            if before_report and after_report:
                result["dropped"] = number(after_report, "dropped") - number(before_report, "dropped")
                result["frames"] = number(after_report, "frames") - number(before_report, "frames")
                result["dropped_total"] = number(after_report, "dropped")
                result["state"] = {k: after_report.get(k) for k in ("muted", "paused", "error")}

        if (result.get("frames") or 0) > 0:
            # A starved player decodes fewer frames and spends less: the cost of one second of video
            # (25 decoded frames) does not move with the rest of the machine as much.
            result["cpu_per_video_s"] = result["cpu_s"] / (result["frames"] / 25)
        if kind != "mpv" and opts.playing_zaps > 0:
            zap_to_first_frame(name, kind, display, portal, window, opts, result)
        if process.poll() is not None:
            raise RuntimeError(f"{name} exited early with status {process.returncode}")
    finally:
        if ipc:
            ipc.close()
        B.stop_process_group(process)
        output.close()
        if profile_dir:
            shutil.rmtree(profile_dir, ignore_errors=True)
    return result


def mpv_drops(ipc):
    """(frames dropped by the decoder or the output, frames shown so far)."""
    dropped = (ipc.get("frame-drop-count") or 0) + (ipc.get("decoder-frame-drop-count") or 0)
    return dropped, ipc.get("estimated-frame-number") or 0


def open_first_category(display, window):
    """Focuses the program's tree and opens its first category, as bench.zap() does."""
    env = dict(os.environ, DISPLAY=display.name)
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window)], env=env, check=False, timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(B.TREE_CLICK[0]), str(B.TREE_CLICK[1]),
                    "click", "1"], env=env, check=True, timeout=10)
    time.sleep(0.3)
    keys = {k: display.x.keycode(k) for k in ("Home", "Right", "Down", "Up", "F5")}
    for key in ("Home", "Right"):
        display.x.press(keys[key])
        time.sleep(0.2)
    return keys


def zap_to_first_frame(name, kind, display, portal, window, opts, result):
    """tivora: Up/Down between the two channels; the baselines: F5 on the same channel page. Each time
    from the key press to the new page's first frame, and from its navigation start to it."""
    if kind == "program":
        keys = {k: display.x.keycode(k) for k in ("Down", "Up")}
    else:
        subprocess.run(["xdotool", "windowactivate", "--sync", str(window)],
                       env=dict(os.environ, DISPLAY=display.name), check=False, timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.3)
        keys = {"F5": display.x.keycode("F5")}
    key_ms, first_ms, missed = [], [], 0
    for i in range(opts.playing_zaps):
        if kind == "program":
            code = CHANNELS[(i + 1) % 2]
            key = keys["Down"] if code == CHANNELS[1] else keys["Up"]
        else:
            code, key = CHANNELS[0], keys["F5"]
        wall_offset = time.time() - time.monotonic()
        sent_wall_ms = (display.x.press(key) + wall_offset) * 1000
        fields = wait_report(portal, lambda f: f.get("code") == code and (number(f, "shown") or -1) >= sent_wall_ms,
                             opts.zap_timeout)
        if fields is None:
            missed += 1
        else:
            key_ms.append(number(fields, "shown") - sent_wall_ms)
            first_ms.append(number(fields, "first"))
        time.sleep(opts.zap_dwell)
    result["zaps_missed"] = missed
    for label, values in (("key", key_ms), ("nav", first_ms)):
        if values:
            result[f"{label}_first_frame_median_ms"] = statistics.median(values)
            result[f"{label}_first_frame_p95_ms"] = B.percentile(values, 0.95)
            result[f"{label}_first_frame_all"] = [round(v, 1) for v in values]


# --------------------------------------------------------------------------------------------------
# Report


FIGURES = [
    ("cpu_s", "CPU of the process tree over {seconds:.0f} s", "s", "{:.2f}"),
    ("cpu_pct", "   as a share of one core", "%", "{:.1f}"),
    ("cpu_per_video_s", "   per second of video decoded (25 frames)", "s", "{:.3f}"),
    ("x_cpu_s", "   the X server's CPU meanwhile", "s", "{:.2f}"),
    ("play_processes", "   processes in the tree", "", "{:.0f}"),
    ("frames", "frames decoded over that time", "", "{:.0f}"),
    ("dropped", "frames dropped over that time", "", "{:.0f}"),
    ("dropped_total", "frames dropped since the page loaded", "", "{:.0f}"),
    ("key_first_frame_median_ms", "zap: key press to first frame, median", "ms", "{:.0f}"),
    ("key_first_frame_p95_ms", "   p95", "ms", "{:.0f}"),
    ("nav_first_frame_median_ms", "page load start to first frame, median", "ms", "{:.0f}"),
    ("nav_first_frame_p95_ms", "   p95", "ms", "{:.0f}"),
    ("zaps_missed", "zaps without a first frame in time", "", "{:.0f}"),
]


def summarise(results, names):
    summary = {}
    for name in names:
        runs = [r for r in results if r["subject"] == name]
        summary[name] = {key: B.median([r.get(key) for r in runs]) for key, *_ in FIGURES}
        summary[name]["runs"] = len(runs)
    return summary


def report(summary, names, opts):
    head = f"{'while playing (median of runs)':44}{'unit':>6}" + "".join(f"{n:>11}" for n in names)
    lines = [head, "-" * len(head)]
    for key, label, unit, pattern in FIGURES:
        values = [summary[n].get(key) for n in names]
        if all(v is None for v in values):
            continue
        label = label.format(seconds=opts.play_seconds)
        lines.append(f"{label:44}{unit:>6}" + "".join(f"{B.fmt(v, pattern):>11}" for v in values))
    return "\n".join(lines)


def targets(summary):
    t, gl, b, c, m = (summary.get(n, {}) for n in ("tivora", "tivora-gl", "bare", "chromium", "mpv"))
    checks = []

    def check(label, ok, detail):
        checks.append(f"  [{'met' if ok else 'MISSED'}] {label}: {detail}")

    cpu = t.get("cpu_s")
    if cpu is not None:
        if b.get("cpu_s"):
            check("CPU no more than the bare window's", cpu <= b["cpu_s"],
                  f"{cpu:.2f} s vs {b['cpu_s']:.2f} s ({cpu / b['cpu_s']:.2f}x)")
        if c.get("cpu_s"):
            check("CPU below chromium's", cpu < c["cpu_s"], f"{cpu:.2f} s vs {c['cpu_s']:.2f} s ({cpu / c['cpu_s']:.2f}x)")
        if m.get("cpu_s"):
            check("CPU within 1.5x mpv's", cpu <= 1.5 * m["cpu_s"],
                  f"{cpu:.2f} s vs {m['cpu_s']:.2f} s ({cpu / m['cpu_s']:.2f}x)")
        if gl.get("cpu_s"):
            checks.append(f"  [info] Qt Quick software renderer vs OpenGL: {cpu:.2f} s vs {gl['cpu_s']:.2f} s "
                          f"({cpu / gl['cpu_s']:.2f}x)")
    if t.get("dropped") is not None:
        check("no dropped frames", t["dropped"] == 0 and (t.get("dropped_total") or 0) == 0,
              f"{t['dropped']:.0f} over the measurement, {t.get('dropped_total') or 0:.0f} since the page loaded")
    if t.get("key_first_frame_median_ms") is not None:
        check("zap to first frame under 500 ms median", t["key_first_frame_median_ms"] < 500,
              f"{t['key_first_frame_median_ms']:.0f} ms (p95 {t['key_first_frame_p95_ms']:.0f} ms)")
    return "Targets while playing (evaluated, not asserted):\n" + "\n".join(checks)
