#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The demo portal: the five sites the program talks to, served on the loopback interface. Its
channel pages broadcast: each plays the live test card with hls.js and reports how playback goes.

Every request's raw request line is logged (to stdout and, with --log, to a file) exactly as it
reached the server, so that tests can check what a view or the browser really asked for.

Faults on demand, to watch the program recover (and for its tests): an outage of every site
(--outage-every/--outage-for, or GET /control/outage?seconds=N on any site), and a stalled live
stream (GET /control/stall?seconds=N, or ?players=current for the players playing now, for good).
"""
import argparse
import errno
import html
import ipaddress
import json
import os
import re
import signal
import socket
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import media

DEFAULT_SITES = {
    "portal": "http://127.0.0.1:8731",
    "forum": "http://127.0.0.1:8732",
    "blog": "http://127.0.0.1:8733",
    "guide": "http://127.0.0.1:8734",
    "chat": "http://127.0.0.1:8735",
}

STYLE = """<style>
body { font-family: sans-serif; margin: 0; padding: 12px; background: #10141c; color: #e8ecf4; }
a { color: #8cc4ff; } h1 { font-size: 20px; margin: 0 0 8px; } .code { font-size: 64px; font-weight: bold; }
.banner { background: linear-gradient(90deg, #a4102c, #e0781c); padding: 8px 12px; height: 60px; box-sizing: border-box; }
</style>"""


def page(title, body):
    return (f"<!doctype html><html><head><meta charset=\"utf-8\"><title>{html.escape(title)}</title>"
            f"{STYLE}</head><body>{body}</body></html>")


def decode_percent_u(text):
    """Decodes %uXXXX escapes (UTF-16 code units), as the chat service reads its title."""
    return re.sub(r"%u([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), text)


DEMO_DIR = os.path.dirname(os.path.abspath(__file__))
HLS_JS = os.path.join(DEMO_DIR, "node_modules", "hls.js", "dist", "hls.min.js")
MEDIA_WAIT = 180  # seconds a playlist request waits for the first encoding of the test card


def channel_page(code):
    with open(os.path.join(DEMO_DIR, "channel.html"), encoding="utf-8") as f:
        template = f.read()
    return (template.replace("@CODE_HTML@", html.escape(code))
            .replace("@CODE_JSON@", json.dumps(code).replace("</", "<\\/")))


class Faults:
    """The outage and the stalls in force, shared by every site's server."""

    def __init__(self):
        self.lock = threading.Lock()
        self.down_until = 0.0  # monotonic
        self.mode = "refuse"
        self.stall_from = None  # wall clock at which the stream stands still for everyone
        self.stall_until = 0.0  # wall clock
        self.players = set()  # the sessions of the players seen so far
        self.frozen = {}  # session -> wall clock at which its stream stopped

    def is_down(self):
        return time.monotonic() < self.down_until

    def start_outage(self, seconds, mode):
        with self.lock:
            self.down_until = time.monotonic() + seconds
            self.mode = mode

    def stall(self, seconds=None, current_players=False):
        now = time.time()
        with self.lock:
            if current_players:
                for session in self.players:
                    self.frozen.setdefault(session, now)
            elif seconds:
                self.stall_from, self.stall_until = now, now + seconds
            else:
                self.stall_from, self.stall_until = None, 0.0
                self.frozen.clear()

    def stream_time(self, session):
        """The wall-clock time at which this player's live stream stands (now, unless stalled)."""
        now = time.time()
        with self.lock:
            if session:
                self.players.add(session)
                if session in self.frozen:
                    return self.frozen[session]
            if self.stall_from is not None and now < self.stall_until:
                return self.stall_from
        return now


def portal_media(path, broadcast, query="", faults=None):
    """(status, content type, body) for the player library and the live stream, or None."""
    if path == "/player/hls.min.js":
        if not os.path.isfile(HLS_JS):
            return 404, "text/plain", b"hls.js is not installed: run npm ci in demo/"
        with open(HLS_JS, "rb") as f:
            # A portal's player library is a versioned static file that browsers keep: a zap then
            # neither fetches nor compiles it again.
            return 200, "text/javascript", f.read(), "max-age=86400"
    if path == "/report":
        return 204, None, b""
    m = re.fullmatch(r"/live/([^/]+)/(index\.m3u8|(\d+)\.ts)", path)
    if not m:
        return None
    if not broadcast.ready.wait(MEDIA_WAIT) or broadcast.error:
        return 503, "text/plain", (broadcast.error or "the test card is still being made").encode("utf-8")
    if m.group(3) is None:
        session = urllib.parse.parse_qs(query).get("s", [""])[0]
        now = faults.stream_time(session) if faults else None
        playlist = media.Broadcast.live_playlist(lambda sequence: f"{sequence}.ts", now=now, origin=broadcast.origin)
        return 200, "application/vnd.apple.mpegurl", playlist.encode("utf-8")
    with open(broadcast.segment_path(int(m.group(3)) % media.LOOP_SEGMENTS), "rb") as f:
        return 200, "video/mp2t", f.read()


def portal_page(path, sites):
    if path == "/soft/ad/ad.htm":
        return page("banner", "<div class=\"banner\"><b>Tivora 推荐</b> · 今晚精彩赛事 · "
                    f"<a href=\"{sites['forum']}/forum-100-1.html\" target=\"_blank\">论坛</a></div>")
    if path == "/soft/1st.htm":
        return page("start", "<h1>欢迎使用 Tivora 网络电视</h1><p>请在右侧选择频道，或在下方输入频道编号。</p>")
    if path == "/soft/2st.htm":
        return page("hidden", "<h1>隐藏频道如何观看？</h1><p>在下方输入频道编号后按“播放”。</p>")
    m = re.fullmatch(r"/soft/(.*)\.htm", path)
    if m:
        return channel_page(urllib.parse.unquote(m.group(1)))
    return page(path, f"<h1>门户页面</h1><p>{html.escape(urllib.parse.unquote(path))}</p>")


def chat_page(path, query, sites):
    params = dict(p.split("=", 1) if "=" in p else (p, "") for p in query.split("&") if p)
    title = decode_percent_u(params.get("title", ""))
    room = params.get("roomid", "")
    return page(title, f"<h1>{html.escape(title)}</h1><p>房间：{html.escape(room)}</p>"
                f"<p style=\"color:#{html.escape(params.get('color', 'ffffff'))}\">聊天室（演示）</p>")


def control(path, query, faults):
    """(status, content type, body) for a fault switch, or None."""
    params = urllib.parse.parse_qs(query)
    try:
        seconds = float(params.get("seconds", ["0"])[0])
    except ValueError:
        return 400, "text/plain", b"seconds must be a number"
    if path == "/control/outage":
        mode = params.get("mode", ["refuse"])[0]
        if mode not in ("refuse", "reset") or seconds <= 0:
            return 400, "text/plain", b"/control/outage?seconds=N[&mode=refuse|reset]"
        faults.start_outage(seconds, mode)
        return 200, "text/plain", f"every site down for {seconds:g} s ({mode})\n".encode()
    if path == "/control/stall":
        current = params.get("players", [""])[0] == "current"
        faults.stall(seconds, current)
        what = "the players playing now, for good" if current else f"{seconds:g} s" if seconds else "nothing"
        return 200, "text/plain", f"stream stalled: {what}\n".encode()
    return None


def make_handler(site, sites, log, broadcast, faults):
    class Handler(BaseHTTPRequestHandler):
        server_version = "TivoraDemo/1"

        def do_HEAD(self):
            self.do_GET(head=True)

        def do_GET(self, head=False):
            raw = self.raw_requestline.decode("latin-1").rstrip("\r\n")
            if faults.is_down():
                # Down in "reset" mode: the request is counted, then the connection is reset unanswered.
                log(f"{site} DOWN {raw}")
                self.close_connection = True
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                return
            log(f"{site} {raw}")
            self.head = head
            target = raw.split(" ")[1] if raw.count(" ") >= 2 else "/"
            path, _, query = target.partition("?")
            if path == "/favicon.ico":
                self.send_error(404)
                return
            if path.startswith("/control/"):
                self.answer(*(control(path, query, faults) or (404, "text/plain", b"no such switch")))
                return
            served = portal_media(path, broadcast, query, faults) if site == "portal" else None
            if served:
                self.answer(*served)
                return
            if site == "portal":
                body = portal_page(path, sites)
            elif site == "chat" and path.startswith("/webchat/"):
                body = chat_page(path, query, sites)
            else:
                body = page(f"{site} {path}", f"<h1>{html.escape(site)}</h1>"
                            f"<p>{html.escape(urllib.parse.unquote(target))}</p>")
            self.answer(200, "text/html; charset=utf-8", body.encode("utf-8"))

        def answer(self, status, content_type, data, cache="no-store"):
            self.send_response(status)
            if content_type:
                self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", cache)
            self.end_headers()
            if getattr(self, "head", False):
                return
            try:
                self.wfile.write(data)
            except (BrokenPipeError, ConnectionResetError):
                pass  # a player that zapped away meanwhile

        def log_message(self, format, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--site", action="append", default=[], metavar="NAME=URL",
                        help="serve a site (portal, forum, blog, guide, chat) at this loopback base URL")
    parser.add_argument("--log", help="append each raw request line to this file")
    parser.add_argument("--timestamps", action="store_true",
                        help="start each log line with the time it was logged, in seconds on the system's "
                             "monotonic clock (CLOCK_MONOTONIC, as Python's time.monotonic())")
    parser.add_argument("--media-dir", default=media.default_media_dir(),
                        help="where the live stream's test card is encoded once and cached "
                             "(default: %(default)s)")
    parser.add_argument("--prepare-media", action="store_true",
                        help="only make the test card (unless cached) and exit")
    parser.add_argument("--outage-every", type=float, default=0, metavar="SECONDS",
                        help="make every site unreachable every SECONDS seconds (default: never)")
    parser.add_argument("--outage-for", type=float, default=10, metavar="SECONDS",
                        help="how long each of those outages lasts (default: %(default)s)")
    parser.add_argument("--outage-mode", choices=("refuse", "reset"), default="refuse",
                        help="refuse: connections are refused; reset: each request is logged as DOWN and its "
                             "connection reset unanswered (default: %(default)s)")
    args = parser.parse_args()

    broadcast = media.Broadcast(args.media_dir)
    if args.prepare_media:
        broadcast.prepare()
        if broadcast.error:
            print(broadcast.error, file=sys.stderr)
            return 1
        print(broadcast.directory)
        return 0

    sites = dict(DEFAULT_SITES)
    for item in args.site:
        name, _, url = item.partition("=")
        if name not in sites:
            parser.error(f"unknown site {name!r}")
        sites[name] = url

    lock = threading.Lock()
    log_file = open(args.log, "a", encoding="utf-8", buffering=1) if args.log else None

    def log(line):
        if args.timestamps:
            line = f"{time.monotonic():.6f} {line}"
        with lock:
            print(line, flush=True)
            if log_file:
                log_file.write(line + "\n")

    served = []
    for name, url in sites.items():
        parts = urllib.parse.urlsplit(url)
        host = parts.hostname or ""
        try:
            loopback = host == "localhost" or ipaddress.ip_address(host).is_loopback
        except ValueError:
            loopback = False
        if not loopback:
            log(f"# {name}: {url} is not on the loopback interface, not served")
            continue
        served.append((name, url, host, parts.port or 80))

    faults = Faults()
    servers = []

    def open_servers():
        """Listens on every site's port; returns the error of the first it cannot listen on."""
        for name, url, host, port in served:
            try:
                server = ThreadingHTTPServer((host, port), make_handler(name, sites, log, broadcast, faults))
            except OSError as error:
                return name, url, host, port, error
            server.daemon_threads = True
            servers.append(server)
            threading.Thread(target=server.serve_forever, daemon=True).start()
        return None

    def close_servers():
        for server in servers:
            server.shutdown()
            server.server_close()
        servers.clear()

    failure = open_servers()
    if failure:
        # Most often another demo portal (a second ./run.sh, a stale one) holds the port.
        name, url, host, port, error = failure
        reason = "is in use" if error.errno == errno.EADDRINUSE else f"cannot be listened on: {error.strerror}"
        print(f"The demo portal cannot serve {name} at {url}: {host}:{port} {reason}.", file=sys.stderr, flush=True)
        close_servers()
        return 1
    for name, url, host, port in served:
        log(f"# serving {name} at {url}")

    stop = threading.Event()

    def supervise():
        """Closes the listening sockets while an outage in "refuse" mode lasts (connections are
        refused, as for a portal that restarts), opens them again after it; starts the outages of
        --outage-every."""
        next_outage = time.monotonic() + args.outage_every if args.outage_every else None
        while not stop.wait(0.05):
            if next_outage is not None and time.monotonic() >= next_outage:
                faults.start_outage(args.outage_for, args.outage_mode)
                next_outage += args.outage_every
            refusing = faults.is_down() and faults.mode == "refuse"
            if refusing and servers:
                close_servers()
                log("# outage: every site refuses connections")
            elif not refusing and not servers:
                open_servers()
                log("# outage over: serving again")

    threading.Thread(target=supervise, daemon=True).start()
    broadcast.prepare_in_background()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    close_servers()
    return 0


if __name__ == "__main__":
    sys.exit(main())
