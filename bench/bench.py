#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Start-up time, memory, channel-change latency and idle CPU of tivora against two baselines; and,
while a channel plays (bench/playing.py), CPU, dropped frames and zap to first frame against the same
baselines, the program with Qt Quick's OpenGL renderer, and Debian's mpv playing the same stream.

Run through bench/run.sh, which installs what is missing first. Everything runs on a private Xvfb
display with openbox, against demo/portal.py on the loopback interface. Subjects:
  tivora     the program, as built with -DTIVORA_BUILD_BENCHMARKS=ON in the bench build directory
  bare       bench/bare_webengine_window.cpp: one QWebEngineView loading the start page
  chromium   Debian's chromium --app=<start page>, fresh profile directory each time
Each figure is the median over --runs runs; subjects take turns within a run. bench/README.md says
how each figure is taken and what the last results were.
"""
import argparse
import array
import io
import json
import math
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "support"))
from desktop_harness import DesktopHarness  # noqa: E402
from xclient import XClient  # noqa: E402
import evening  # noqa: E402
import playing  # noqa: E402
import recovery  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
SITES = ("portal", "forum", "blog", "guide", "chat")
START_PAGE = "/soft/1st.htm"
BANNER_PAGE = "/soft/ad/ad.htm"
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--disable-quic"]
# Not a measurement flag: a guarantee that no host name resolves anywhere but the loopback address.
CHROMIUM_SAFETY_FLAGS = ["--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"]
# The tree's first category is expanded; its first two channels are 513 and 514.
ZAP_PAGE = re.compile(r"/soft/51[34]\.htm")
TREE_CLICK = (600, 40)  # window coordinates: x 600 of the client area, first rows of the tree below the menu bar


def log(message):
    print(message, file=sys.stderr, flush=True)


# --------------------------------------------------------------------------------------------------
# Processes


def read_proc_table():
    """pid -> (ppid, session, utime+stime ticks, name) for every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                data = f.read().decode("latin-1")
        except OSError:
            continue
        name = data[data.index("(") + 1:data.rindex(")")]
        fields = data[data.rindex(")") + 2:].split()
        # fields[0] is state (field 3); ppid is field 4, session 6, utime 14, stime 15
        table[int(entry)] = (int(fields[1]), int(fields[3]), int(fields[11]) + int(fields[12]), name)
    return table


def process_tree(root_pid, table=None):
    """The process and all its descendants, plus anything left in its session (it was started in one)."""
    table = table or read_proc_table()
    members = {root_pid} if root_pid in table else set()
    changed = True
    while changed:
        changed = False
        for pid, (ppid, session, _, _) in table.items():
            if pid not in members and (ppid in members or session == root_pid):
                members.add(pid)
                changed = True
    return members


def memory_kib(pid):
    """(PSS, private dirty) of one process in KiB.

    PSS shares each page among the processes that map it, so it drops while other programs using the
    same libraries run (other Qt WebEngine programs on the machine). Private dirty pages (heaps, stacks,
    written data) belong to this process alone, whatever else runs.
    """
    pss = dirty = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith("Private_Dirty:"):
                    dirty = int(line.split()[1])
    except OSError:
        pass
    return pss, dirty


def process_kind(pid, name):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().split(b"\0")
    except OSError:
        args = []
    # Chromium rewrites its command line into one space-separated string.
    for arg in b" ".join(args).split():
        if arg.startswith(b"--type="):
            return f"{name}:{arg[7:].decode()}"
    return name


def unique_resident_mib(pids):
    """The physical pages mapped by any of these processes, each counted once, in MiB.

    This is the tree's total PSS as it would be with nothing else running: PSS splits a shared page
    among all processes mapping it, including other programs' (so a subject's PSS drops while another
    Qt WebEngine program runs on the machine); counting each physical page of the tree once splits
    it only among the tree's own processes. Reads /proc/PID/pagemap, which gives page frames to root.
    """
    frames = set()
    for pid in pids:
        try:
            resident_ranges = []
            with open(f"/proc/{pid}/smaps") as f:
                current = None
                for line in f:
                    first = line.split(None, 1)[0]
                    if "-" in first and not first.endswith(":"):
                        start, end = first.split("-")
                        current = (int(start, 16), int(end, 16))
                    elif first == "Rss:" and line.split()[1] != "0":
                        resident_ranges.append(current)
            with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
                for start, end in resident_ranges:
                    pagemap.seek(start // 4096 * 8)
                    entries = array.array("Q")
                    try:
                        entries.frombytes(pagemap.read((end - start) // 4096 * 8))
                    except OSError:
                        continue
                    frames.update(e & PFN_MASK for e in entries if e & PAGE_PRESENT)
        except OSError:
            continue
    frames.discard(0)  # without CAP_SYS_ADMIN every frame number reads as 0
    return len(frames) * 4096 / 2**20


PAGE_PRESENT = 1 << 63
PFN_MASK = (1 << 55) - 1


def tree_memory(root_pid):
    """Total PSS and private dirty memory of the tree in MiB, and (PSS, private dirty, kind) of each process."""
    table = read_proc_table()
    parts = []
    for pid in process_tree(root_pid, table):
        pss, dirty = memory_kib(pid)
        parts.append((pss / 1024, dirty / 1024, process_kind(pid, table[pid][3])))
    parts.sort(reverse=True)
    return sum(p[0] for p in parts), sum(p[1] for p in parts), parts


def tree_unique_mib(root_pid):
    return unique_resident_mib(process_tree(root_pid))


def tree_cpu_ticks(root_pid):
    table = read_proc_table()
    return {pid: table[pid][2] for pid in process_tree(root_pid, table)}


def stop_process_group(process, timeout=5.0):
    """Ends a subject we started in its own session, and everything it started."""
    if process.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, timeout), (signal.SIGKILL, timeout)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(wait)
            break
        except subprocess.TimeoutExpired:
            continue
    # Children that outlived the leader in the same session.
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        left = [pid for pid, (_, session, _, _) in read_proc_table().items() if session == process.pid]
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)


# --------------------------------------------------------------------------------------------------
# The demo portal, with time-stamped request lines


class Portal:
    # A request made while the portal was down (--outage-mode reset) has the method "DOWN GET".
    LINE = re.compile(r"^(\d+\.\d+) (\w+) ((?:DOWN )?\S+) (\S+)")

    def __init__(self, desktop, port_base, log_path):
        sites = {site: f"http://127.0.0.1:{port_base + offset}" for offset, site in enumerate(SITES)}
        self.requests = []  # (time, site, method, target)
        self.cond = threading.Condition()
        self.process = desktop.start_portal(str(ROOT), sites, str(log_path), timestamps=True,
                                            stdout=subprocess.PIPE)
        self.stdout = io.TextIOWrapper(self.process.stdout, encoding="utf-8")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.stdout:
            m = self.LINE.match(line)
            if m and m.group(2) != "#":
                with self.cond:
                    self.requests.append((float(m.group(1)), m.group(2), m.group(3), m.group(4)))
                    self.cond.notify_all()

    def wait_for(self, pattern, after, timeout, site="portal"):
        """Time of the first request for a target matching pattern logged after `after`."""
        regex = re.compile(pattern) if isinstance(pattern, str) else pattern
        deadline = time.monotonic() + timeout
        index = 0
        with self.cond:
            while True:
                while index < len(self.requests):
                    t, s, _, target = self.requests[index]
                    index += 1
                    if t >= after and s == site and regex.fullmatch(target.split("?")[0]):
                        return t
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self.cond.wait(remaining)



def ports_free(base):
    for port in range(base, base + len(SITES)):
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                return False
    return True


# --------------------------------------------------------------------------------------------------
# The X server


class Display:
    """Xvfb and openbox from the shared desktop harness, which also serves the demo portal."""

    def __init__(self, workdir):
        self.desktop = DesktopHarness(workdir=str(workdir), screen="1280x1024x24")
        try:
            self.name = self.desktop.start_display()
            self.x = XClient(self.name)
            self.desktop.start_window_manager()
        except BaseException:
            self.desktop.stop()
            raise

    def stop(self):
        self.desktop.stop()


# --------------------------------------------------------------------------------------------------
# One run of one subject


class Subject:
    def __init__(self, name, command, start_pages, zaps=False, env=None):
        self.name, self.command, self.start_pages, self.zaps = name, command, start_pages, zaps
        self.env = env or {}


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def percentile(values, fraction):
    values = sorted(values)
    if not values:
        return None
    return values[max(0, math.ceil(fraction * len(values)) - 1)]


def run_subject(subject, display, portal, opts, workdir):
    result = {"subject": subject.name}
    env = dict(os.environ, DISPLAY=display.name, **subject.env)
    env.pop("WAYLAND_DISPLAY", None)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    command = list(subject.command)
    profile_dir = None
    if subject.name == "chromium":
        profile_dir = tempfile.mkdtemp(prefix="chromium-profile-", dir=workdir)
        command.append(f"--user-data-dir={profile_dir}")
        # Everything it writes (its singleton socket goes to TMPDIR) is removed with the profile.
        env["XDG_CONFIG_HOME"] = env["XDG_CACHE_HOME"] = env["TMPDIR"] = profile_dir
    output = open(workdir / f"{subject.name}.log", "a")
    display.x.drain()
    exec_time = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=output, stderr=output, stdin=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        tree = set()

        def owned(pid):
            if pid == process.pid:
                return True
            tree.update(process_tree(process.pid))
            return pid in tree

        mapped = display.x.wait_for_window(owned, timeout=opts.timeout)
        if mapped is None:
            raise RuntimeError(f"{subject.name}: no window within {opts.timeout} s")
        result["map_ms"] = (mapped[0] - exec_time) * 1000
        window = mapped[1]
        unmaps_before = display.x.unmaps

        request_times = {}
        for page in subject.start_pages:
            t = portal.wait_for(re.escape(page), exec_time, opts.timeout)
            if t is None:
                raise RuntimeError(f"{subject.name}: the portal never saw {page}")
            request_times[page] = t
        result["request_ms"] = (request_times[START_PAGE] - exec_time) * 1000
        result["all_requests_ms"] = (max(request_times.values()) - exec_time) * 1000

        time.sleep(opts.settle)
        display.x.drain()
        # A native window re-created after it was shown vanishes and comes back (a flicker).
        result["unmaps"] = display.x.unmaps - unmaps_before
        result["pss_mib"], result["dirty_mib"], parts = tree_memory(process.pid)
        result["processes"] = len(parts)
        result["memory_parts"] = [[kind, round(pss, 1), round(dirty, 1)] for pss, dirty, kind in parts]
        result["alone_mib"] = tree_unique_mib(process.pid)

        result["idle_cpu_pct"] = measure_idle_cpu(process.pid, opts.idle)

        if subject.zaps and opts.zaps > 0:
            # The window found first may have been re-created since (see "unmaps"): take the current one.
            current = display.x.wait_for_window(owned, timeout=opts.timeout)
            if current is None:
                raise RuntimeError(f"{subject.name}: its window has gone")
            window = current[1]
            def halfway():
                time.sleep(opts.settle)
                result["pss_halfway_mib"], result["dirty_halfway_mib"], _ = tree_memory(process.pid)
                result["alone_halfway_mib"] = tree_unique_mib(process.pid)

            latencies = zap(display, portal, window, opts, halfway)
            measured = latencies[:opts.measured_zaps]
            result["zap_median_ms"] = statistics.median(measured)
            result["zap_p95_ms"] = percentile(measured, 0.95)
            result["zap_max_ms"] = max(measured)
            result["zap_all_median_ms"] = statistics.median(latencies)
            time.sleep(opts.settle)
            result["pss_after_zaps_mib"], result["dirty_after_zaps_mib"], parts = tree_memory(process.pid)
            result["memory_after_zaps_parts"] = [[kind, round(pss, 1), round(dirty, 1)] for pss, dirty, kind in parts]
            result["alone_after_zaps_mib"] = tree_unique_mib(process.pid)
            result["alone_growth_pct"] = (result["alone_after_zaps_mib"] / result["alone_mib"] - 1) * 100
            result["pss_growth_pct"] = (result["pss_after_zaps_mib"] / result["pss_mib"] - 1) * 100
            result["dirty_growth_pct"] = (result["dirty_after_zaps_mib"] / result["dirty_mib"] - 1) * 100
            if "alone_halfway_mib" in result:
                # A leak keeps growing; a warm-up stops: the second half of the channel changes tells which.
                result["alone_growth_second_half_pct"] = (result["alone_after_zaps_mib"] /
                                                          result["alone_halfway_mib"] - 1) * 100
            result["idle_cpu_after_zaps_pct"] = measure_idle_cpu(process.pid, opts.idle_after_zaps)
        if process.poll() is not None:
            raise RuntimeError(f"{subject.name} exited early with status {process.returncode}")
    finally:
        stop_process_group(process)
        output.close()
        if profile_dir:
            shutil.rmtree(profile_dir, ignore_errors=True)
    return result


def measure_idle_cpu(pid, seconds):
    if seconds <= 0:
        return None
    ticks_per_second = os.sysconf("SC_CLK_TCK")
    before = tree_cpu_ticks(pid)
    t0 = time.monotonic()
    time.sleep(seconds)
    after = tree_cpu_ticks(pid)
    elapsed = time.monotonic() - t0
    used = sum(after[p] - before.get(p, 0) for p in after)
    return used / ticks_per_second / elapsed * 100


def zap(display, portal, window, opts, halfway=None):
    """Focuses the tree, opens the first category and walks Down/Up between its first two channels.

    halfway() is called once half of the channel changes are done."""
    x = display.x
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window)], env=dict(os.environ, DISPLAY=display.name),
                   check=False, timeout=10, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(TREE_CLICK[0]), str(TREE_CLICK[1]),
                    "click", "1"], env=dict(os.environ, DISPLAY=display.name), check=True, timeout=10)
    time.sleep(0.3)
    home, right, down, up = (x.keycode(k) for k in ("Home", "Right", "Down", "Up"))
    for key in (home, right):  # the first category ("热门频道(23)"), opened
        x.press(key)
        time.sleep(0.2)
    latencies = []
    for i in range(opts.zaps):
        # 513 first; then 514, 513, 514, ... each one a new channel page.
        key = down if i == 0 or i % 2 == 1 else up
        sent = x.press(key)
        t = portal.wait_for(ZAP_PAGE, sent, 5.0)
        if t is None:
            raise RuntimeError(f"zap {i + 1}: no channel page request at the portal")
        latencies.append((t - sent) * 1000)
        time.sleep(opts.zap_gap)
        if halfway and i + 1 == opts.zaps // 2:
            halfway()
    return latencies


# --------------------------------------------------------------------------------------------------
# Building


def build(opts, port_base):
    settings = {"TIVORA_PORTAL_BASE_URL": port_base, "TIVORA_FORUM_BASE_URL": port_base + 1,
                "TIVORA_SCHEDULE_BLOG_BASE_URL": port_base + 2, "TIVORA_TV_GUIDE_BASE_URL": port_base + 3,
                "TIVORA_CHAT_SERVICE_BASE_URL": port_base + 4}
    configure = ["cmake", "-S", str(ROOT), "-B", str(opts.build_dir), "-G", "Ninja", "-DBUILD_TESTING=OFF",
                 "-DTIVORA_BUILD_BENCHMARKS=ON", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DTIVORA_PORTAL_HOST=127.0.0.1"]
    configure += [f"-D{name}=http://127.0.0.1:{port}" for name, port in settings.items()]
    if shutil.which("ccache"):
        configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(opts.build_dir), "--target", "tivora", "bare_webengine_window",
                    "startup_probe", "opengl_program"], check=True)


# --------------------------------------------------------------------------------------------------
# Start-up phases (--profile)


def profile_startup(opts, display, portal, workdir):
    """Runs bench/startup_probe (the program's start-up with time stamps) and lists its phases."""
    probe = opts.build_dir / "bench" / "startup_probe"
    phases = {}
    env = dict(os.environ, DISPLAY=display.name)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    for _ in range(opts.runs):
        display.x.drain()
        exec_time = time.monotonic()
        process = subprocess.Popen([str(probe)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True, start_new_session=True)
        stamps = {}

        def read():
            for line in process.stderr:
                parts = line.split()
                if len(parts) == 3 and parts[0] == "probe":
                    stamps[parts[1]] = float(parts[2])

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        mapped = display.x.wait_for_window(lambda pid: pid == process.pid, timeout=opts.timeout)
        for page in (BANNER_PAGE, START_PAGE):
            t = portal.wait_for(re.escape(page), exec_time, opts.timeout)
            if t is not None:
                stamps[f"portal_saw {page}"] = t
        time.sleep(1.5)
        if mapped:
            stamps["window_mapped (X server)"] = mapped[0]
        stop_process_group(process)
        reader.join(2)
        for phase, t in stamps.items():
            phases.setdefault(phase, []).append((t - exec_time) * 1000)
    rows = sorted(((median(v), k) for k, v in phases.items()))
    lines = [f"Start-up phases of the program (bench/startup_probe), median of {opts.runs} runs, ms after exec:"]
    lines += [f"  {ms:8.1f}  {phase}" for ms, phase in rows]
    return "\n".join(lines)


# --------------------------------------------------------------------------------------------------
# Report


FIGURES = [
    ("map_ms", "a) window mapped after exec", "ms", "{:.0f}"),
    ("request_ms", "b) portal receives /soft/1st.htm", "ms", "{:.0f}"),
    ("all_requests_ms", "   all start pages requested", "ms", "{:.0f}"),
    ("unmaps", "   unmapped again after (flicker)", "times", "{:.0f}"),
    ("pss_mib", "c) total PSS after start", "MiB", "{:.1f}"),
    ("alone_mib", "   PSS as if alone (unique pages)", "MiB", "{:.1f}"),
    ("dirty_mib", "   private dirty after start", "MiB", "{:.1f}"),
    ("processes", "   processes in the tree", "", "{:.0f}"),
    ("idle_cpu_pct", "f) idle CPU over {idle} s", "% core", "{:.2f}"),
    ("zap_median_ms", "d) zap latency median ({measured} zaps)", "ms", "{:.1f}"),
    ("zap_p95_ms", "   zap latency p95", "ms", "{:.1f}"),
    ("zap_max_ms", "   zap latency max", "ms", "{:.1f}"),
    ("zap_all_median_ms", "   zap latency median, all {zaps}", "ms", "{:.1f}"),
    ("pss_after_zaps_mib", "e) total PSS after {zaps} zaps", "MiB", "{:.1f}"),
    ("pss_growth_pct", "   PSS growth over the zaps", "%", "{:+.1f}"),
    ("alone_after_zaps_mib", "   PSS as if alone after the zaps", "MiB", "{:.1f}"),
    ("alone_growth_pct", "   growth of PSS as if alone", "%", "{:+.1f}"),
    ("alone_growth_second_half_pct", "   ... over the second half of the zaps", "%", "{:+.1f}"),
    ("dirty_after_zaps_mib", "   private dirty after the zaps", "MiB", "{:.1f}"),
    ("dirty_growth_pct", "   private dirty growth over the zaps", "%", "{:+.1f}"),
    ("idle_cpu_after_zaps_pct", "   idle CPU after the zaps ({idle2} s)", "% core", "{:.2f}"),
]
RATIO_KEYS = {"map_ms", "request_ms", "all_requests_ms", "pss_mib", "alone_mib", "dirty_mib", "idle_cpu_pct"}


def summarise(results, names):
    summary = {}
    for name in names:
        runs = [r for r in results if r["subject"] == name]
        summary[name] = {key: median([r.get(key) for r in runs]) for key, *_ in FIGURES}
        summary[name]["runs"] = len(runs)
    return summary


def fmt(value, pattern):
    return "-" if value is None else pattern.format(value)


def report(summary, names, opts):
    head = f"{'figure (median of %d runs)' % opts.runs:44}{'unit':>7}" + "".join(f"{n:>11}" for n in names)
    ratio_names = [n for n in names if n != "tivora"] if "tivora" in names else []
    head += "".join(f"{'tivora/' + n:>17}" for n in ratio_names)
    lines = [head, "-" * len(head)]
    for key, label, unit, pattern in FIGURES:
        values = [summary[n].get(key) for n in names]
        if all(v is None for v in values):
            continue
        label = label.format(idle=opts.idle, measured=opts.measured_zaps, zaps=opts.zaps, idle2=opts.idle_after_zaps)
        line = f"{label:44}{unit:>7}" + "".join(f"{fmt(v, pattern):>11}" for v in values)
        for other in ratio_names:
            t, o = summary["tivora"].get(key), summary[other].get(key)
            ratio = f"{t / o:.2f}x" if key in RATIO_KEYS and t is not None and o else "-"
            line += f"{ratio:>17}"
        lines.append(line)
    return "\n".join(lines)


def targets(summary):
    t, b, c = (summary.get(n, {}) for n in ("tivora", "bare", "chromium"))
    checks = []

    def check(label, ok, detail):
        checks.append(f"  [{'met' if ok else 'MISSED' if ok is not None else 'n/a'}] {label}: {detail}")

    def both(*values):
        return all(v is not None for v in values)

    if both(t.get("map_ms"), b.get("map_ms")):
        check("window mapped no later than the bare web view window", t["map_ms"] <= b["map_ms"],
              f"{t['map_ms']:.1f} ms vs {b['map_ms']:.1f} ms ({t['map_ms'] - b['map_ms']:+.1f} ms)")
    for key, what in (("pss_mib", "total PSS"), ("alone_mib", "PSS as if alone")):
        if both(t.get(key), b.get(key)):
            check(f"{what} <= 1.15x the bare single-view window", t[key] <= 1.15 * b[key],
                  f"{t[key]:.1f} MiB = {t[key] / b[key]:.2f}x {b[key]:.1f} MiB")
        if both(t.get(key), c.get(key)):
            check(f"{what} below chromium", t[key] < c[key], f"{t[key]:.1f} MiB vs {c[key]:.1f} MiB")
    if both(t.get("zap_median_ms")):
        check("zap latency median under 20 ms", t["zap_median_ms"] < 20,
              f"{t['zap_median_ms']:.1f} ms (p95 {t['zap_p95_ms']:.1f} ms)")
    for key, what in (("pss_growth_pct", "PSS"), ("alone_growth_pct", "PSS as if alone")):
        if both(t.get(key)):
            check(f"{what} after the zaps within 10% of the start figure", abs(t[key]) <= 10, f"{t[key]:+.1f}%")
    if both(t.get("idle_cpu_pct")):
        check("idle CPU near zero (< 1% of a core)", t["idle_cpu_pct"] < 1.0, f"{t['idle_cpu_pct']:.2f}% of a core")
    return "Targets (evaluated, not asserted):\n" + "\n".join(checks)


# --------------------------------------------------------------------------------------------------


def interrupted(*_):
    raise KeyboardInterrupt


def main():
    # Stopped by either signal (also when started in the background, where SIGINT comes ignored), it
    # still ends everything it started.
    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5, help="runs per subject; medians are reported (default 5)")
    parser.add_argument("--subjects", default="tivora,bare,chromium", help="comma-separated subset to run")
    parser.add_argument("--zaps", type=int, default=500, help="channel changes in tivora (default 500)")
    parser.add_argument("--measured-zaps", type=int, default=100,
                        help="the first N channel changes give the latency figures (default 100)")
    parser.add_argument("--zap-gap", type=float, default=0.03,
                        help="seconds to wait after each channel page request (default 0.03)")
    parser.add_argument("--idle", type=float, default=10, help="seconds of idle CPU measurement (default 10)")
    parser.add_argument("--idle-after-zaps", type=float, default=3,
                        help="seconds of idle CPU measurement after the zaps (default 3, 0 to skip)")
    parser.add_argument("--settle", type=float, default=2.5, help="seconds between the last request and PSS")
    parser.add_argument("--timeout", type=float, default=60, help="seconds to wait for a window or a request")
    parser.add_argument("--port-base", type=int, default=28731,
                        help="first of the five demo portal ports; the bench build is configured for them "
                             "(default 28731, or the next free range: not the default build's 8731, where "
                             "tests and other copies of the program would reach the bench's portal)")
    parser.add_argument("--build-dir", type=Path, default=ROOT / "build-bench")
    parser.add_argument("--no-build", action="store_true", help="use the bench build directory as it is")
    parser.add_argument("--no-warmup", action="store_true", help="skip the uncounted first start of each subject")
    parser.add_argument("--profile", action="store_true",
                        help="also time the program's start-up phases with bench/startup_probe")
    parser.add_argument("--json", type=Path,
                        help="write every run's figures to this file (default: BUILD_DIR/bench-results.json)")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=PATH",
                        help="also measure another build of the program like tivora (e.g. a proposed fix), "
                             "built for the same portal ports")
    parser.add_argument("--parts", default="startup,playing",
                        help="startup (start-up, memory, zap latency, idle CPU) and/or playing (CPU, dropped "
                             "frames and zap to first frame while a channel plays); default both. Also soak (a "
                             "channel left playing), zapsoak (memory over many zaps) and outage (a channel's return "
                             "after the portal was down): see bench/recovery.py; and evening (the program and chromium playing "
                             "side by side for an hour, then many zaps): see bench/evening.py")
    parser.add_argument("--playing-subjects", default=",".join(playing.SUBJECTS),
                        help="subjects of the playing part (default %(default)s)")
    parser.add_argument("--playing-runs", type=int, default=3, help="runs of the playing part (default 3)")
    parser.add_argument("--play-seconds", type=float, default=30, help="seconds of CPU measurement while playing")
    parser.add_argument("--play-settle", type=float, default=5,
                        help="seconds of playing before the CPU measurement (default 5)")
    parser.add_argument("--playing-zaps", type=int, default=20, help="zaps to first frame per run (default 20)")
    parser.add_argument("--zap-dwell", type=float, default=1.0,
                        help="seconds a channel plays after its first frame before the next zap (default 1)")
    parser.add_argument("--zap-timeout", type=float, default=15, help="seconds to wait for a zap's first frame")
    parser.add_argument("--soak-minutes", type=float, default=60,
                        help="soak: minutes one channel plays (default %(default)s)")
    parser.add_argument("--soak-marks", default="5,30,60",
                        help="soak: minutes at which CPU and PSS are taken (default %(default)s)")
    parser.add_argument("--zapsoak-zaps", type=int, default=360, help="zapsoak: channel changes (default %(default)s)")
    parser.add_argument("--zapsoak-gap", type=float, default=10,
                        help="zapsoak: seconds from one channel change to the next (default %(default)s)")
    parser.add_argument("--outages", default="5,60,300",
                        help="outage: lengths in seconds of the portal's outages (default %(default)s)")
    parser.add_argument("--outage-mode", choices=("reset", "refuse"), default="reset",
                        help="outage: requests counted and reset, or connections refused (default %(default)s)")
    parser.add_argument("--outage-scenarios", default="zap,playing",
                        help="outage: zap (a channel chosen just after the portal went down) and/or playing "
                             "(default %(default)s)")
    parser.add_argument("--evening-minutes", type=float, default=60,
                        help="evening: minutes the program and chromium play side by side (default %(default)s)")
    parser.add_argument("--evening-marks", default="5,15,30,60",
                        help="evening: minutes at which CPU, memory and frames are taken (default %(default)s)")
    parser.add_argument("--evening-zaps", type=int, default=360,
                        help="evening: channel changes in the program afterwards (default %(default)s)")
    parser.add_argument("--evening-gap", type=float, default=5,
                        help="evening: seconds from one channel change to the next (default %(default)s)")
    parser.add_argument("--nice", type=int, default=0,
                        help="run the subjects of the playing part at this nice value (negative, as root: ahead "
                             "of other work on a busy machine, so that a zap's time is the subject's own)")
    opts = parser.parse_args()
    parts = set(opts.parts.split(","))
    opts.soak_marks = [float(m) for m in opts.soak_marks.split(",") if m]
    opts.evening_marks = [float(m) for m in opts.evening_marks.split(",") if m]
    opts.outages = [float(m) for m in opts.outages.split(",") if m]
    opts.outage_scenarios = [m for m in opts.outage_scenarios.split(",") if m in ("zap", "playing")]
    recovery_parts = [p for p in ("soak", "zapsoak", "outage") if p in parts]
    playing_names = [n for n in opts.playing_subjects.split(",") if n]
    for n in playing_names:
        if n not in playing.SUBJECTS:
            parser.error(f"unknown playing subject {n}")
    names = [n for n in opts.subjects.split(",") if n] if "startup" in parts else []
    variants = dict(item.split("=", 1) for item in opts.variant)
    names += list(variants)
    for n in names:
        if n not in ("tivora", "bare", "chromium", *variants):
            parser.error(f"unknown subject {n}")
    opts.measured_zaps = min(opts.measured_zaps, opts.zaps)

    port_base = opts.port_base
    if not ports_free(port_base):
        candidates = (p for p in range(max(opts.port_base, 1024), 60000, 10) if ports_free(p))
        port_base = next(candidates)
        log(f"ports {opts.port_base}-{opts.port_base + 4} are in use; the demo portal and the bench build use "
            f"{port_base}-{port_base + 4}")
    if not opts.no_build:
        build(opts, port_base)
    start_url = f"http://127.0.0.1:{port_base}{START_PAGE}"
    subjects = {
        "tivora": Subject("tivora", [str(opts.build_dir / "src" / "app" / "tivora")], [BANNER_PAGE, START_PAGE],
                          zaps=True),
        "bare": Subject("bare", [str(opts.build_dir / "bench" / "bare_webengine_window")], [START_PAGE]),
        "chromium": Subject("chromium", ["chromium", f"--app={start_url}", *CHROMIUM_FLAGS,
                                         *CHROMIUM_SAFETY_FLAGS], [START_PAGE]),
    }
    for n, path in variants.items():
        subjects[n] = Subject(n, [path], [BANNER_PAGE, START_PAGE], zaps=True)
    for n in names:
        if n != "chromium" and not Path(subjects[n].command[0]).exists():
            sys.exit(f"{subjects[n].command[0]} is missing: build first (bench/run.sh builds it)")
    if "chromium" in names and not shutil.which("chromium"):
        sys.exit("chromium is not installed (bench/run.sh installs it)")
    if "playing" not in parts:
        playing_names = []
    workdir_playing = opts.build_dir / "bench-logs"
    playing_commands = playing.commands(opts, port_base, workdir_playing)
    for n in playing_names:
        program = playing_commands[n][0][0]
        if not (Path(program).exists() or shutil.which(program)):
            sys.exit(f"{program} is missing (bench/run.sh builds and installs everything)")

    workdir = opts.build_dir / "bench-logs"  # the subjects' output and the portal's log, of the last run
    shutil.rmtree(workdir, ignore_errors=True)
    workdir.mkdir(parents=True)
    display = portal = None
    results = []
    try:
        display = Display(workdir)
        portal = Portal(display.desktop, port_base, workdir / "portal.log")
        log(f"display {display.name}, portal on 127.0.0.1:{port_base}, logs in {workdir}")
        quick = argparse.Namespace(**vars(opts))
        quick.settle, quick.idle, quick.zaps = 0.5, 0, 0
        if not opts.no_warmup:
            for n in names:
                log(f"warm-up: {n}")
                run_subject(subjects[n], display, portal, quick, workdir)
        for run in range(opts.runs if names else 0):
            order = names[run % len(names):] + names[:run % len(names)]
            for n in order:
                log(f"run {run + 1}/{opts.runs}: {n}")
                r = run_subject(subjects[n], display, portal, opts, workdir)
                r["run"] = run + 1
                results.append(r)
                log("   " + ", ".join(f"{k}={v:.1f}" for k, v in r.items() if isinstance(v, float)))
        playing_results = []
        for run in range(opts.playing_runs if playing_names else 0):
            order = playing_names[run % len(playing_names):] + playing_names[:run % len(playing_names)]
            for n in order:
                log(f"playing, run {run + 1}/{opts.playing_runs}: {n}")
                command, kind = playing_commands[n]
                r = playing.run(n, command, kind, display, portal, opts, workdir)
                r["run"] = run + 1
                playing_results.append(r)
                log("   " + ", ".join(f"{k}={v:.1f}" for k, v in r.items() if isinstance(v, float)))
        summary = summarise(results, names)
        playing_summary = playing.summarise(playing_results, playing_names)
        print()
        print(f"load average at the end: {' '.join(Path('/proc/loadavg').read_text().split()[:3])} "
              f"({os.cpu_count()} cores; other work on the machine slows every subject)")
        if names:
            print(report(summary, names, opts))
            print()
            print(targets(summary))
            print()
            print("Processes, PSS / private dirty in MiB, first run:")
            for n in names:
                first = next(r for r in results if r["subject"] == n)
                print(f"  {n:9} " + ", ".join(f"{kind} {pss}/{dirty}" for kind, pss, dirty in first["memory_parts"]))
                if "memory_after_zaps_parts" in first:
                    print(f"  {'':9} after zaps: " +
                          ", ".join(f"{kind} {pss}/{dirty}" for kind, pss, dirty in first["memory_after_zaps_parts"]))
        if playing_names:
            print()
            print(playing.report(playing_summary, playing_names, opts))
            print()
            print(playing.targets(playing_summary))
            print("CPU seconds per process while playing, first run:")
            for n in playing_names:
                first = next(r for r in playing_results if r["subject"] == n)
                print(f"  {n:9} " + ", ".join(f"{kind} {cpu:.2f}" for kind, cpu in first.get("cpu_parts", [])))
            loads = [r["load1"] for r in playing_results if "load1" in r]
            if loads:
                print(f"  (1-minute load average while playing: {min(loads):.1f}-{max(loads):.1f}, "
                      f"median {median(loads):.1f})")
        recovery_results = {}
        for part in recovery_parts:
            log(f"{part}")
            if part == "outage":
                recovery_results[part] = recovery.outage(opts, display, portal, workdir, port_base)
            else:
                recovery_results[part] = getattr(recovery, part)(opts, display, portal, workdir)
        if recovery_results:
            print()
            print(recovery.report(recovery_results))
        evening_results = None
        if "evening" in parts or "evening-bare" in parts:
            log("evening")
            evening_results = (evening.evening if "evening" in parts else evening.bare)(opts, display, portal,
                                                                                        workdir, port_base)
            print()
            print(evening.report(evening_results))
        if opts.profile:
            print()
            print(profile_startup(opts, display, portal, workdir))
        if opts.json is None:
            opts.json = opts.build_dir / "bench-results.json"
        if opts.json:
            opts.json.write_text(json.dumps({"runs": results, "summary": summary, "playing_runs": playing_results,
                                                "playing_summary": playing_summary, "recovery": recovery_results,
                                                "evening": evening_results}, indent=1, ensure_ascii=False))
    finally:
        if display:
            display.stop()  # the portal with it
    return 0


if __name__ == "__main__":
    sys.exit(main())
