# SPDX-License-Identifier: MIT
"""An evening of television, beside Chromium (bench.py --parts evening):

  side by side  the program and Debian's chromium (--app, as the other parts start it) play the same
                channel at the same time for --evening-minutes. At each of --evening-marks: CPU of
                each process tree over the 30 s before the mark, total and per-process PSS and
                private dirty memory, and the frames decoded and dropped that each page reported.
  zaps          then, chromium closed, --evening-zaps channel changes in the program, one every
                --evening-gap seconds: key press to first frame of each, PSS after the first tenth
                and at the end, and whether each new page plays with sound (not muted, volume above
                zero, its decoded audio growing). A zap whose page came up in a render process the
                program did not have before (the pane moves to a fresh one every
                WebPane::kNavigationsPerRenderer documents) is marked as such.

The two pages report to the same portal with the same channel code: a page is told apart by the
wall-clock time of its first frame (`shown`), which each page load has of its own.
"""
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

import bench as B
import playing as P
import recovery as R

CHROMIUM_PLACE = ["--window-position=760,0", "--window-size=510,520"]  # beside the program's window


def wall_ms():
    return time.time() * 1000


def load1():
    return float(open("/proc/loadavg").read().split()[0])


def page_reports(portal, shown, start=0):
    return [f for _, _, f in P.reports(portal, start)[0] if f.get("shown") == shown]


def plays_with_sound(reports):
    """Whether these reports of one page show it playing with sound: not muted, volume above zero,
    not paused, and its decoded audio growing between two reports."""
    audible = [f for f in reports if f.get("muted") == "false" and (P.number(f, "volume") or 0) > 0
               and f.get("paused") == "false"]
    audio = [P.number(f, "audio") or 0 for f in audible]
    return len(audio) >= 2 and audio[-1] > audio[0] > -1 and audio[-1] > 0


def start_chromium(opts, display, portal, workdir, port_base, program_shown):
    """chromium --app on the program's channel; (process, profile dir, the page's `shown`)."""
    command = [*P.commands(opts, port_base, workdir)["chromium"][0], *CHROMIUM_PLACE]
    # In /tmp: its singleton socket goes there too, and a socket's path has at most 107 bytes.
    profile_dir = tempfile.mkdtemp(prefix="chromium-evening-")
    command.append(f"--user-data-dir={profile_dir}")
    env = dict(os.environ, DISPLAY=display.name)
    env.pop("WAYLAND_DISPLAY", None)
    env["XDG_CONFIG_HOME"] = env["XDG_CACHE_HOME"] = env["TMPDIR"] = profile_dir
    output = open(workdir / "evening-chromium.log", "a")
    first_index = len(portal.requests)
    process = subprocess.Popen(command, env=env, stdout=output, stderr=output, stdin=subprocess.DEVNULL,
                               start_new_session=True)
    output.close()
    try:
        fields = P.wait_report(portal, lambda f: f.get("code") == R.CHANNEL and f.get("shown") not in (None, "-1", program_shown),
                               opts.timeout, first_index)
        if fields is None:
            raise RuntimeError(f"chromium: channel {R.CHANNEL} never showed a frame")
        return process, profile_dir, fields["shown"]
    except BaseException:
        B.stop_process_group(process)
        shutil.rmtree(profile_dir, ignore_errors=True)
        raise


def place_program_window(display, window):
    subprocess.run(["xdotool", "windowmove", str(window), "0", "0"], env=dict(os.environ, DISPLAY=display.name),
                   check=False, timeout=10, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cpu_parts(before, after, table):
    tck = os.sysconf("SC_CLK_TCK")
    return sorted(([B.process_kind(p, table[p][3]) if p in table else "?", round((after[p] - before.get(p, 0)) / tck, 2)]
                   for p in after), key=lambda e: -e[1])


SAMPLE_S = 20  # the trees' memory is also sampled this often between the marks
WINDOW_MIN = 5  # and each mark gives the mean, least and most of the samples of this many minutes before it


def sample_until(deadline, subjects, samples, also=lambda: None):
    """Samples each tree's PSS and private dirty every SAMPLE_S seconds until deadline (monotonic):
    a renderer's heap grows and is given back in waves of some tens of MiB, so one reading at a mark
    says little on its own."""
    while time.monotonic() < deadline:
        for n, (pid, _) in subjects.items():
            pss, dirty, _ = B.tree_memory(pid)
            samples.setdefault(n, []).append((time.monotonic(), pss, dirty))
        also()
        time.sleep(max(0.1, min(SAMPLE_S, deadline - time.monotonic())))


def window_stats(samples, end):
    inside = [(p, d) for t, p, d in samples if end - WINDOW_MIN * 60 <= t <= end]
    if not inside:
        return None
    pss, dirty = [p for p, _ in inside], [d for _, d in inside]
    return {"samples": len(inside), "pss_mean_mib": statistics.mean(pss), "pss_min_mib": min(pss),
            "pss_max_mib": max(pss), "dirty_mean_mib": statistics.mean(dirty), "dirty_min_mib": min(dirty),
            "dirty_max_mib": max(dirty)}


def measure_mark(subjects, portal, mark, started_index):
    """CPU over the next 30 s, then memory and the last report, of each subject (name -> (pid, pages))."""
    before = {n: B.tree_cpu_ticks(pid) for n, (pid, _) in subjects.items()}
    t0 = time.monotonic()
    time.sleep(30)
    after = {n: B.tree_cpu_ticks(pid) for n, (pid, _) in subjects.items()}
    elapsed = time.monotonic() - t0
    table = B.read_proc_table()
    entry = {"minute": mark, "load1": load1()}
    found = P.reports(portal, started_index)[0]
    for n, (pid, pages) in subjects.items():
        pss, dirty, parts = B.tree_memory(pid)
        ticks = sum(after[n][p] - before[n].get(p, 0) for p in after[n])
        mine = [f for _, _, f in found if pages(f)]
        last = mine[-1] if mine else {}
        entry[n] = {
            "cpu_pct": ticks / os.sysconf("SC_CLK_TCK") / elapsed * 100,
            "cpu_parts": cpu_parts(before[n], after[n], table),
            "pss_mib": pss, "private_dirty_mib": dirty, "alone_mib": B.tree_unique_mib(pid),
            "processes": len(parts), "memory_parts": [[kind, round(p, 1), round(d, 1)] for p, d, kind in parts],
            "frames": P.number(last, "frames"), "dropped": P.number(last, "dropped"),
            "position_s": P.number(last, "t"), "muted": last.get("muted"), "volume": P.number(last, "volume"),
            "audio_bytes": P.number(last, "audio"), "pages": len({f.get("shown") for f in mine}),
        }
    return entry


def side_by_side(opts, display, portal, workdir, port_base, result, save):
    marks = sorted({m for m in opts.evening_marks if m <= opts.evening_minutes} | {opts.evening_minutes})
    program, window, _, first_index = R.start_program(opts, display, portal, workdir, "evening-tivora")
    chromium = profile_dir = None
    try:
        place_program_window(display, window)
        program_page = R.first_frame_after(portal, R.CHANNEL, 0, opts.timeout, first_index)["shown"]
        chromium, profile_dir, chromium_page = start_chromium(opts, display, portal, workdir, port_base, program_page)
        B.log(f"   evening: both play channel {R.CHANNEL} (tivora's page {program_page}, chromium's {chromium_page})")
        subjects = {
            "tivora": (program.pid, lambda f: f.get("code") == R.CHANNEL and f.get("shown") not in (None, "-1", chromium_page)),
            "chromium": (chromium.pid, lambda f: f.get("code") == R.CHANNEL and f.get("shown") == chromium_page),
        }
        begun = time.monotonic()
        result["side_by_side"] = {"minutes": opts.evening_minutes, "marks": [], "load1_start": load1()}
        seen = R.renderers(program.pid)
        samples = {}

        def also():
            seen.update(R.renderers(program.pid))
            for name, process in (("tivora", program), ("chromium", chromium)):
                if process.poll() is not None:
                    raise RuntimeError(f"{name} exited early with status {process.returncode}")

        for mark in marks:
            sample_until(begun + mark * 60 - 30, subjects, samples, also)
            entry = measure_mark(subjects, portal, mark, first_index)
            for n in subjects:
                entry[n]["window"] = window_stats(samples[n], time.monotonic()) if n in samples else None
            result["side_by_side"]["marks"].append(entry)
            B.log(f"   evening {mark:g} min, load {entry['load1']:.1f}: " + "; ".join(
                f"{n} CPU {entry[n]['cpu_pct']:.1f} %, PSS {entry[n]['pss_mib']:.0f} MiB, dirty "
                f"{entry[n]['private_dirty_mib']:.0f} MiB, frames {entry[n]['frames']}, dropped {entry[n]['dropped']}"
                for n in subjects))
            save()
        # Each of the two loaded the channel's page once; any more loads are reloads.
        result["side_by_side"]["channel_page_reloads"] = R.page_loads(portal, R.CHANNEL, first_index) - 2
        result["side_by_side"]["tivora_renderers_seen"] = len(seen | R.renderers(program.pid))
    except BaseException:
        B.stop_process_group(program)
        raise
    finally:
        if chromium:
            B.stop_process_group(chromium)
        if profile_dir:
            shutil.rmtree(profile_dir, ignore_errors=True)
    return program, window


def zaps(opts, display, portal, program, result, save):
    keys = {k: display.x.keycode(k) for k in ("Down", "Up")}
    early = max(1, opts.evening_zaps // 10)
    z = result["zaps"] = {"zaps": opts.evening_zaps, "gap_s": opts.evening_gap, "load1_start": load1(), "each": []}
    # The program has shown the start page and channel 513 in its playback pane so far.
    for i in range(opts.evening_zaps):
        code = P.CHANNELS[(i + 1) % 2]
        renderers_before = R.renderers(program.pid)
        start_index = len(portal.requests)
        pressed = display.x.press(keys["Down"] if code == P.CHANNELS[1] else keys["Up"])
        sent = wall_ms() - (time.monotonic() - pressed) * 1000
        fields = R.first_frame_after(portal, code, sent, opts.zap_timeout, start_index)
        entry = {"zap": i + 1, "code": code, "first_frame_ms": None, "sound": False}
        if fields is not None:
            entry["first_frame_ms"] = round(P.number(fields, "shown") - sent, 1)
            entry["new_renderer"] = bool(R.renderers(program.pid) - renderers_before)
        # Its reports until the next zap say whether it plays with sound.
        time.sleep(max(0.0, opts.evening_gap - (wall_ms() - sent) / 1000))
        if fields is not None:
            mine = page_reports(portal, fields["shown"], start_index)
            entry["sound"] = plays_with_sound(mine)
            last = mine[-1] if mine else {}
            entry.update(muted=last.get("muted"), volume=P.number(last, "volume"), audio_bytes=P.number(last, "audio"),
                         paused=last.get("paused"), reports=len(mine))
        z["each"].append(entry)
        if entry.get("new_renderer") or not entry["sound"] or entry["first_frame_ms"] is None:
            B.log(f"   zap {i + 1}: " + ", ".join(f"{k}={v}" for k, v in entry.items()))
        if i + 1 == early or i + 1 == opts.evening_zaps:
            pss, dirty, parts = B.tree_memory(program.pid)
            key = "early" if i + 1 == early else "end"
            z[key] = {"after_zaps": i + 1, "pss_mib": pss, "private_dirty_mib": dirty,
                      "alone_mib": B.tree_unique_mib(program.pid), "load1": load1(),
                      "memory_parts": [[kind, round(p, 1), round(d, 1)] for p, d, kind in parts]}
            B.log(f"   after {i + 1} zaps: PSS {pss:.0f} MiB, private dirty {dirty:.0f} MiB")
        if (i + 1) % 36 == 0:
            save()
        if program.poll() is not None:
            raise RuntimeError(f"tivora exited early with status {program.returncode}")


def evening(opts, display, portal, workdir, port_base):
    result = {}
    partial = (opts.json or opts.build_dir / "bench-results.json").with_name("evening-partial.json")

    def save():
        partial.write_text(json.dumps(result, indent=1, ensure_ascii=False))

    program, _ = side_by_side(opts, display, portal, workdir, port_base, result, save)
    try:
        if opts.evening_zaps > 0:
            zaps(opts, display, portal, program, result, save)
    finally:
        save()
        B.stop_process_group(program)
    return result


def bare(opts, display, portal, workdir, port_base):
    """bench.py --parts evening-bare: the bare Qt WebEngine window (the program's engine without the
    program) plays the same channel page for --evening-minutes, composing with Qt Quick's software
    renderer like the program: its tree's CPU and memory and the page's frames at the marks. It
    tells whether memory that the program's renderer gains is the engine's or the program's."""
    marks = sorted({m for m in opts.evening_marks if m <= opts.evening_minutes} | {opts.evening_minutes})
    command, _ = P.commands(opts, port_base, workdir)["bare"]
    env = dict(os.environ, DISPLAY=display.name, QT_QUICK_BACKEND="software")
    env.pop("WAYLAND_DISPLAY", None)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    output = open(workdir / "evening-bare.log", "a")
    first_index = len(portal.requests)
    process = subprocess.Popen(command, env=env, stdout=output, stderr=output, stdin=subprocess.DEVNULL,
                               start_new_session=True)
    output.close()
    result = {"side_by_side": {"minutes": opts.evening_minutes, "marks": [], "load1_start": load1()}}
    try:
        if P.wait_report(portal, lambda f: f.get("code") == R.CHANNEL and (P.number(f, "shown") or -1) > 0,
                         opts.timeout, first_index) is None:
            raise RuntimeError(f"bare: channel {R.CHANNEL} never showed a frame")
        begun = time.monotonic()
        subjects = {"bare": (process.pid, lambda f: f.get("code") == R.CHANNEL)}
        samples = {}
        for mark in marks:
            sample_until(begun + mark * 60 - 30, subjects, samples)
            entry = measure_mark(subjects, portal, mark, first_index)
            entry["bare"]["window"] = window_stats(samples["bare"], time.monotonic()) if "bare" in samples else None
            result["side_by_side"]["marks"].append(entry)
            B.log(f"   bare {mark:g} min, load {entry['load1']:.1f}: CPU {entry['bare']['cpu_pct']:.1f} %, PSS "
                  f"{entry['bare']['pss_mib']:.0f} MiB, dirty {entry['bare']['private_dirty_mib']:.0f} MiB, "
                  f"frames {entry['bare']['frames']}, dropped {entry['bare']['dropped']}")
        if process.poll() is not None:
            raise RuntimeError(f"bare exited early with status {process.returncode}")
    finally:
        B.stop_process_group(process)
    return result


# --------------------------------------------------------------------------------------------------


def growth(marks, name, key, first_minute):
    start = next((m for m in marks if m["minute"] == first_minute), None)
    if not start or not marks:
        return None
    return (marks[-1][name][key] / start[name][key] - 1) * 100


def report(r):
    lines = []
    s = r.get("side_by_side")
    if s:
        lines.append(f"An evening: {' and '.join(n for n in ('tivora', 'chromium', 'bare') if n in s['marks'][0])} "
                     f"play channel {R.CHANNEL} for {s['minutes']:g} min "
                     "(CPU over the 30 s before each mark; frames since each page loaded):")
        lines.append(f"  {'minute':>6} {'load':>5}  {'subject':9} {'CPU %':>6} {'PSS MiB':>8} {'alone MiB':>9} "
                     f"{'dirty MiB':>9} {'frames':>7} {'dropped':>7} {'muted':>6} {'audio bytes':>11}")
        names = [n for n in ("tivora", "chromium", "bare") if n in s["marks"][0]]
        for m in s["marks"]:
            for n in names:
                e = m[n]
                lines.append(f"  {m['minute']:>6g} {m['load1']:>5.1f}  {n:9} {e['cpu_pct']:>6.1f} {e['pss_mib']:>8.1f} "
                             f"{e['alone_mib']:>9.1f} {e['private_dirty_mib']:>9.1f} {B.fmt(e['frames'], '{:.0f}'):>7} "
                             f"{B.fmt(e['dropped'], '{:.0f}'):>7} {str(e['muted']):>6} {B.fmt(e['audio_bytes'], '{:.0f}'):>11}")
        for m in s["marks"]:
            for n in names:
                w = m[n].get("window")
                if w:
                    lines.append(f"  minute {m['minute']:g}, {n}, the {w['samples']} samples of the {WINDOW_MIN} min before: "
                                 f"PSS mean {w['pss_mean_mib']:.1f} ({w['pss_min_mib']:.1f}-{w['pss_max_mib']:.1f}) MiB, "
                                 f"private dirty mean {w['dirty_mean_mib']:.1f} ({w['dirty_min_mib']:.1f}-"
                                 f"{w['dirty_max_mib']:.1f}) MiB")
        for m in s["marks"]:
            for n in names:
                lines.append(f"  minute {m['minute']:g}, {n}, PSS / private dirty MiB by process: " +
                             ", ".join(f"{kind} {p:.1f}/{d:.1f}" for kind, p, d in m[n]["memory_parts"]))
        for m in s["marks"]:
            for n in names:
                lines.append(f"  minute {m['minute']:g}, {n}, CPU s by process over 30 s: " +
                             ", ".join(f"{kind} {c:.2f}" for kind, c in m[n]["cpu_parts"] if c > 0))
        first = 15 if any(m["minute"] == 15 for m in s["marks"]) else s["marks"][0]["minute"]
        last = s["marks"][-1]
        for n in names:
            lines.append(f"  {n} from minute {first:g} to {last['minute']:g}: PSS "
                         f"{B.fmt(growth(s['marks'], n, 'pss_mib', first), '{:+.1f} %')}, as if alone "
                         f"{B.fmt(growth(s['marks'], n, 'alone_mib', first), '{:+.1f} %')}, private dirty "
                         f"{B.fmt(growth(s['marks'], n, 'private_dirty_mib', first), '{:+.1f} %')}")
            start = next((m for m in s["marks"] if m["minute"] == first), None)
            w0, w1 = (start or {}).get(n, {}).get("window"), last[n].get("window")
            if w0 and w1:
                lines.append(f"  {n} from minute {first:g} to {last['minute']:g}, means of the {WINDOW_MIN} min before "
                             f"each: PSS {(w1['pss_mean_mib'] / w0['pss_mean_mib'] - 1) * 100:+.1f} %, private dirty "
                             f"{(w1['dirty_mean_mib'] / w0['dirty_mean_mib'] - 1) * 100:+.1f} %")
        g = {n: growth(s["marks"], n, "pss_mib", first) for n in names}
        ga = {n: growth(s["marks"], n, "alone_mib", first) for n in names}
        if g.get("tivora") is not None and g.get("chromium") is not None:
            lines.append(f"  PSS from minute {first:g} to {last['minute']:g}: tivora {g['tivora']:+.1f} %, chromium "
                         f"{g['chromium']:+.1f} % (as if alone: {ga['tivora']:+.1f} %, {ga['chromium']:+.1f} %)")
            lines.append(f"  [{'met' if g['tivora'] < 5 else 'MISSED'}] tivora's PSS grows under 5 %")
            lines.append(f"  [{'met' if g['tivora'] <= max(g['chromium'], 0) else 'MISSED'}] no more than chromium's")
        dt, dc = last.get("tivora", {}).get("dropped"), last.get("chromium", {}).get("dropped")
        if dt is not None and dc is not None:
            lines.append(f"  [{'met' if dt <= dc else 'MISSED'}] dropped frames no more than chromium's: {dt:.0f} "
                         f"against {dc:.0f} (of {B.fmt(last['tivora']['frames'], '{:.0f}')} and "
                         f"{B.fmt(last['chromium']['frames'], '{:.0f}')})")
        if "channel_page_reloads" in s:
            lines.append(f"  the channel page reloaded (by either): {s.get('channel_page_reloads', '?')} times; tivora's "
                         f"render processes seen: {s.get('tivora_renderers_seen', '?')}")
    z = r.get("zaps")
    if z and z["each"]:
        each = z["each"]
        times = [e["first_frame_ms"] for e in each if e["first_frame_ms"] is not None]
        missed = len(each) - len(times)
        # A page whose first frame came late has had one report before the next zap: its sound had
        # begun (decoded audio, not muted, volume up) but could not be seen to go on.
        begun = [e["zap"] for e in each if not e["sound"] and e.get("muted") == "false" and (e.get("volume") or 0) > 0
                 and (e.get("audio_bytes") or 0) > 0 and e.get("paused") == "false"]
        silent = [e["zap"] for e in each if not e["sound"] and e["zap"] not in begun]
        renewed = [e for e in each if e.get("new_renderer")]
        lines.append(f"{len(each)} zaps in tivora, one every {z['gap_s']:g} s (load at the start {z['load1_start']:.1f}):")
        if times:
            lines.append(f"  key press to first frame: median {statistics.median(times):.0f} ms, p95 "
                         f"{B.percentile(times, 0.95):.0f} ms, max {max(times):.0f} ms; without a first frame in time: {missed}")
        if "early" in z and "end" in z:
            pe, pn = z["early"]["pss_mib"], z["end"]["pss_mib"]
            lines.append(f"  PSS after {z['early']['after_zaps']} zaps {pe:.1f} MiB, after {z['end']['after_zaps']} "
                         f"{pn:.1f} MiB ({(pn / pe - 1) * 100:+.1f} %); as if alone {z['early']['alone_mib']:.1f} -> "
                         f"{z['end']['alone_mib']:.1f} MiB; private dirty {z['early']['private_dirty_mib']:.1f} -> "
                         f"{z['end']['private_dirty_mib']:.1f} MiB")
            lines.append("  at the end, PSS / private dirty MiB by process: " +
                         ", ".join(f"{kind} {p:.1f}/{d:.1f}" for kind, p, d in z["end"]["memory_parts"]))
        lines.append(f"  zaps into a fresh render process: {len(renewed)} (zaps " +
                     ", ".join(str(e["zap"]) for e in renewed) + "); with sound: "
                     f"{sum(1 for e in renewed if e['sound'])} of {len(renewed)}")
        verdict = "MISSED" if silent or missed else "not shown for all" if begun else "met"
        lines.append(f"  [{verdict}] every zap shows its first frame with "
                     f"sound: {len(each) - len(silent) - len(begun)} of {len(each)} seen playing with sound, {len(begun)} "
                     f"with their sound begun in the one report before the next zap" +
                     (f" (zaps {', '.join(map(str, begun[:20]))}{' ...' if len(begun) > 20 else ''})" if begun else "") +
                     f", {len(silent)} without" +
                     (f" (zaps {', '.join(map(str, silent[:20]))}{' ...' if len(silent) > 20 else ''})" if silent else ""))
    return "\n".join(lines)

