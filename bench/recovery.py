# SPDX-License-Identifier: MIT
"""The benchmarks of a channel left on and of channels that come back (bench.py --parts soak,
zapsoak,outage):

  soak     one channel plays for --soak-minutes: CPU and PSS of the process tree at the marks of
           --soak-marks, frames decoded and dropped, channel page reloads and render processes seen
  zapsoak  --zapsoak-zaps channel changes, one every --zapsoak-gap seconds: PSS after the first
           tenth of them and at the end
  outage   for each of --outage-scenarios and each length of --outages: the demo portal goes down
           (--outage-mode reset: every request counted and reset unanswered; refuse: connections
           refused, as a restarting portal's) while a channel plays, and the viewer zaps
           just after (zap) or not (playing); the time from its return to a moving picture (reports
           come every second), and the requests made while it was down: the program's own (document
           loads and probes of the channel page) and the page's own (its player, its reports)

Durations are parameters: the figures in bench/README.md say what length they were taken over.
"""
import os
import re
import statistics
import subprocess
import time
import urllib.request

import bench as B
import playing as P

CHANNEL = "513"  # the first channel of the tree, as playing.CHANNELS[0] (not read at import: a cycle)


def start_program(opts, display, portal, workdir, name):
    """The program, playing the first channel of the tree; (process, window, keys, first index)."""
    env = dict(os.environ, DISPLAY=display.name)
    env.pop("WAYLAND_DISPLAY", None)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    output = open(workdir / f"{name}.log", "a")
    display.x.drain()
    first_index = len(portal.requests)
    started = time.monotonic()
    process = subprocess.Popen([str(opts.build_dir / "src" / "app" / "tivora")], env=env, stdout=output,
                               stderr=output, stdin=subprocess.DEVNULL, start_new_session=True)
    output.close()
    try:
        tree = set()

        def owned(pid):
            tree.update(B.process_tree(process.pid))
            return pid == process.pid or pid in tree

        mapped = display.x.wait_for_window(owned, timeout=opts.timeout)
        if mapped is None:
            raise RuntimeError("tivora: no window")
        if portal.wait_for(re.escape(B.START_PAGE), started, opts.timeout) is None:
            raise RuntimeError("tivora: the portal never saw the start page")
        time.sleep(1.0)
        keys = P.open_first_category(display, mapped[1])
        display.x.press(keys["Down"])  # 513
        if first_frame_after(portal, CHANNEL, 0, opts.timeout, first_index) is None:
            raise RuntimeError(f"tivora: channel {CHANNEL} never showed a frame")
        return process, mapped[1], keys, first_index
    except BaseException:
        B.stop_process_group(process)
        raise


def first_frame_after(portal, code, wall_ms, timeout, start=0):
    """The first report of a page of this channel whose first frame was shown after wall_ms."""
    return P.wait_report(portal, lambda f: f.get("code") == code and (P.number(f, "shown") or -1) > wall_ms,
                         timeout, start)


def picture_moving_after(portal, code, since, timeout):
    """When (on the portal's clock) a page of this channel first reported its video further on than
    in its previous report, both reports made after `since`: the reports come every second."""
    deadline = time.monotonic() + timeout
    last = {}  # a page's first-frame time -> its position in its last report
    index = 0
    while time.monotonic() < deadline:
        found, index = P.reports(portal, index)
        for _, t, fields in found:
            if t < since or fields.get("code") != code:
                continue
            page, position = fields.get("shown"), P.number(fields, "t")
            if page in last and position is not None and position > last[page]:
                return t
            last[page] = position
        time.sleep(0.2)
    return None


def renderers(pid):
    """The tree's render processes: forked by the engine's zygote, they keep its command line."""
    table = B.read_proc_table()
    kinds = {p: B.process_kind(p, table[p][3]) for p in B.process_tree(pid, table)}
    return {p for p, kind in kinds.items()
            if kind.endswith(":renderer") or (kind.endswith(":zygote") and kinds.get(table[p][0], "").endswith(":zygote"))}


def cpu_percent(pid, seconds):
    before = B.tree_cpu_ticks(pid)
    t0 = time.monotonic()
    time.sleep(seconds)
    after = B.tree_cpu_ticks(pid)
    used = sum(after[p] - before.get(p, 0) for p in after)
    return used / os.sysconf("SC_CLK_TCK") / (time.monotonic() - t0) * 100


def page_loads(portal, code, start=0):
    with portal.cond:
        return sum(1 for _, site, method, target in portal.requests[start:]
                   if site == "portal" and method == "GET" and target == f"/soft/{code}.htm")


# --------------------------------------------------------------------------------------------------


def soak(opts, display, portal, workdir):
    """One channel playing for opts.soak_minutes."""
    marks = sorted({m for m in opts.soak_marks if m <= opts.soak_minutes} | {opts.soak_minutes})
    process, _, _, first_index = start_program(opts, display, portal, workdir, "soak")
    result = {"minutes": opts.soak_minutes, "marks": []}
    try:
        begun = time.monotonic()
        seen = renderers(process.pid)
        for mark in marks:
            # CPU over the last 30 s before the mark; the render processes are looked at every 10 s.
            while time.monotonic() < begun + mark * 60 - 30:
                time.sleep(min(10, max(0.1, begun + mark * 60 - 30 - time.monotonic())))
                seen |= renderers(process.pid)
            cpu = cpu_percent(process.pid, 30)
            pss, dirty, parts = B.tree_memory(process.pid)
            report = P.latest_report(portal, CHANNEL, first_index) or {}
            entry = {"minute": mark, "cpu_pct": cpu, "pss_mib": pss, "private_dirty_mib": dirty,
                     "frames": P.number(report, "frames"), "dropped": P.number(report, "dropped"),
                     "t": P.number(report, "t"), "load1": float(open("/proc/loadavg").read().split()[0]),
                     "memory_parts": [[kind, round(p, 1), round(d, 1)] for p, d, kind in parts]}
            result["marks"].append(entry)
            B.log(f"   soak {mark} min: " + ", ".join(f"{k}={v}" for k, v in entry.items() if k != "memory_parts"))
        result["page_loads"] = page_loads(portal, CHANNEL, first_index)
        result["renderers_seen"] = len(seen | renderers(process.pid))
        if process.poll() is not None:
            raise RuntimeError(f"tivora exited early with status {process.returncode}")
    finally:
        B.stop_process_group(process)
    return result


def zapsoak(opts, display, portal, workdir):
    """opts.zapsoak_zaps channel changes, one every opts.zapsoak_gap seconds."""
    process, _, keys, _ = start_program(opts, display, portal, workdir, "zapsoak")
    early = max(1, opts.zapsoak_zaps // 10)
    result = {"zaps": opts.zapsoak_zaps, "gap_s": opts.zapsoak_gap, "missed": 0}
    try:
        for i in range(opts.zapsoak_zaps):
            code = P.CHANNELS[(i + 1) % 2]
            sent_wall_ms = (display.x.press(keys["Down"] if code == P.CHANNELS[1] else keys["Up"]) +
                            time.time() - time.monotonic()) * 1000
            if first_frame_after(portal, code, sent_wall_ms, opts.zap_timeout) is None:
                result["missed"] += 1
            time.sleep(max(0.0, opts.zapsoak_gap - (time.time() * 1000 - sent_wall_ms) / 1000))
            if i + 1 == early:
                result["pss_after_early_mib"], _, _ = B.tree_memory(process.pid)
                result["early_zaps"] = early
                B.log(f"   after {early} zaps: PSS {result['pss_after_early_mib']:.0f} MiB")
        result["pss_end_mib"], result["private_dirty_end_mib"], _ = B.tree_memory(process.pid)
        result["growth_pct"] = (result["pss_end_mib"] / result["pss_after_early_mib"] - 1) * 100
        B.log(f"   after {opts.zapsoak_zaps} zaps: PSS {result['pss_end_mib']:.0f} MiB "
              f"({result['growth_pct']:+.1f} %)")
    finally:
        B.stop_process_group(process)
    return result


def outage(opts, display, portal, workdir, port_base):
    """For each scenario and outage length: the portal goes down and comes back. "zap": the viewer
    chooses another channel just after it went down (the pane shows the engine's error page and the
    program retries); "playing": the channel just plays on (what happens is the page's own doing,
    unless its video stalls)."""
    control = f"http://127.0.0.1:{port_base}/control/outage?mode={opts.outage_mode}&seconds="
    results = []
    process, _, keys, _ = start_program(opts, display, portal, workdir, "outage")
    code = CHANNEL
    try:
        for scenario in opts.outage_scenarios:
            for seconds in opts.outages:
                P.wait_report(portal, lambda f: f.get("code") == code and P.number(f, "frames"), opts.timeout,
                              len(portal.requests))
                time.sleep(5)
                with urllib.request.urlopen(control + f"{seconds:g}", timeout=10):
                    pass
                down_at = time.monotonic()
                start_index = len(portal.requests)
                if scenario == "zap":
                    code = P.CHANNELS[1] if code == P.CHANNELS[0] else P.CHANNELS[0]
                    display.x.press(keys["Down"] if code == P.CHANNELS[1] else keys["Up"])
                back = down_at + seconds
                time.sleep(max(0.0, back - time.monotonic()))
                back_wall_ms = (time.time() - (time.monotonic() - back)) * 1000
                moving = picture_moving_after(portal, code, back, max(120.0, opts.timeout))
                # A page loaded after the return: its first frame, to the millisecond.
                shown = first_frame_after(portal, code, back_wall_ms, 1.0, start_index)
                with portal.cond:
                    down = [(t, method, target) for t, site, method, target in portal.requests[start_index:]
                            if method.startswith("DOWN ") and t <= back + 0.5]
                own = [d for d in down if d[2] == f"/soft/{code}.htm"]
                # After the two quick tries (1 s and 5 s after the first failure): probes and reloads.
                late = [d[0] for d in own if d[0] - own[0][0] >= 6]
                gaps = [y - x for x, y in zip(late, late[1:])]
                entry = {"scenario": scenario, "mode": opts.outage_mode, "outage_s": seconds,
                         "back_to_moving_picture_s": moving - back if moving else None,
                         "back_to_first_frame_s": (P.number(shown, "shown") - back_wall_ms) / 1000 if shown else None,
                         "page_loads_after": page_loads(portal, code, start_index),
                         "requests_while_down": len(down), "program_requests": len(own),
                         "program_probes": sum(1 for d in own if d[1] == "DOWN HEAD"),
                         "page_requests": len(down) - len(own),
                         "min_gap_after_quick_tries_s": min(gaps, default=None)}
                results.append(entry)
                B.log("   outage: " + ", ".join(f"{k}={v}" for k, v in entry.items()))
    finally:
        B.stop_process_group(process)
    return results


# --------------------------------------------------------------------------------------------------


def report(results):
    lines = []
    if "soak" in results:
        s = results["soak"]
        lines.append(f"A channel playing for {s['minutes']:g} min (CPU over the 30 s before each mark):")
        lines.append(f"  {'minute':>6} {'CPU %':>7} {'PSS MiB':>8} {'dirty MiB':>10} {'frames':>8} {'dropped':>8} "
                     f"{'load':>5}")
        for m in s["marks"]:
            lines.append(f"  {m['minute']:>6g} {m['cpu_pct']:>7.1f} {m['pss_mib']:>8.0f} {m['private_dirty_mib']:>10.0f}"
                         f" {B.fmt(m['frames'], '{:.0f}'):>8} {B.fmt(m['dropped'], '{:.0f}'):>8} {m['load1']:>5.1f}")
        first, last = s["marks"][0], s["marks"][-1]
        growth = (last["pss_mib"] / first["pss_mib"] - 1) * 100
        for m in s["marks"]:
            lines.append(f"  minute {m['minute']:g}, PSS / private dirty MiB by process: " +
                         ", ".join(f"{kind} {pss:.0f}/{dirty:.0f}" for kind, pss, dirty in m["memory_parts"]))
        lines.append(f"  PSS from minute {first['minute']:g} to {last['minute']:g}: {growth:+.1f} % "
                     f"[{'met' if growth < 5 else 'MISSED'}: under 5 %]; channel page loads {s['page_loads']} "
                     f"(1 = never reloaded), render processes seen {s['renderers_seen']}")
    if "zapsoak" in results:
        z = results["zapsoak"]
        lines.append(f"{z['zaps']} zaps, one every {z['gap_s']:g} s: PSS {z['pss_after_early_mib']:.0f} MiB after "
                     f"{z['early_zaps']}, {z['pss_end_mib']:.0f} MiB at the end: {z['growth_pct']:+.1f} % "
                     f"[{'met' if z['growth_pct'] < 10 else 'MISSED'}: under 10 %]; zaps without a frame in time: "
                     f"{z['missed']}")
    if "outage" in results:
        mode = results["outage"][0]["mode"] if results["outage"] else ""
        lines.append("Outages while a channel plays " + (
            "(requests counted and reset by the portal):" if mode == "reset" else
            "(connections refused: no request reaches the portal, none can be counted):"))
        lines.append(f"  {'scenario':>8} {'outage':>7} {'first frame':>12} {'back to moving':>15} {'requests down':>14} {'program':>8} {'probes':>7} "
                     f"{'page':>5} {'min gap':>8} {'loads after':>12}")
        for o in results["outage"]:
            lines.append(f"  {o['scenario']:>8} {o['outage_s']:>6g}s {B.fmt(o['back_to_first_frame_s'], '{:.1f} s'):>12} {B.fmt(o['back_to_moving_picture_s'], '{:.1f} s'):>15} "
                         f"{o['requests_while_down']:>14} {o['program_requests']:>8} {o['program_probes']:>7} "
                         f"{o['page_requests']:>5} {B.fmt(o['min_gap_after_quick_tries_s'], '{:.1f} s'):>8} "
                         f"{o['page_loads_after']:>12}")
    return "\n".join(lines)
