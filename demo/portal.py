#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The demo portal: the five sites the program talks to, served on the loopback interface.

Every request's raw request line is logged (to stdout and, with --log, to a file) exactly as it
reached the server, so that tests can check what a view or the browser really asked for.
"""
import argparse
import html
import ipaddress
import re
import signal
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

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


# The player area of a channel page: a video filling it, which a double-click takes to fullscreen
# and back with the page's own script, as a portal's player does.
PLAYER = """<video id="player" playsinline style="position:fixed; left:0; right:0; top:150px; bottom:0;
width:100%; height:calc(100% - 150px); background:#000; display:block"></video>
<script>
const player = document.getElementById("player");
player.addEventListener("dblclick", () => {
  if (document.fullscreenElement) document.exitFullscreen(); else player.requestFullscreen();
});
</script>"""


def page(title, body):
    return (f"<!doctype html><html><head><meta charset=\"utf-8\"><title>{html.escape(title)}</title>"
            f"{STYLE}</head><body>{body}</body></html>")


def decode_percent_u(text):
    """Decodes %uXXXX escapes (UTF-16 code units), as the chat service reads its title."""
    return re.sub(r"%u([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), text)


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
        code = urllib.parse.unquote(m.group(1))
        return page(f"channel {code}", f"<h1>频道</h1><div class=\"code\">{html.escape(code)}</div>"
                    "<p>(演示门户：这里是该频道的播放页面)</p>" + PLAYER)
    return page(path, f"<h1>门户页面</h1><p>{html.escape(urllib.parse.unquote(path))}</p>")


def chat_page(path, query, sites):
    params = dict(p.split("=", 1) if "=" in p else (p, "") for p in query.split("&") if p)
    title = decode_percent_u(params.get("title", ""))
    room = params.get("roomid", "")
    return page(title, f"<h1>{html.escape(title)}</h1><p>房间：{html.escape(room)}</p>"
                f"<p style=\"color:#{html.escape(params.get('color', 'ffffff'))}\">聊天室（演示）</p>")


def make_handler(site, sites, log):
    class Handler(BaseHTTPRequestHandler):
        server_version = "TivoraDemo/1"

        def do_GET(self):
            raw = self.raw_requestline.decode("latin-1").rstrip("\r\n")
            log(f"{site} {raw}")
            target = raw.split(" ")[1] if raw.count(" ") >= 2 else "/"
            path, _, query = target.partition("?")
            if path == "/favicon.ico":
                self.send_error(404)
                return
            if site == "portal":
                body = portal_page(path, sites)
            elif site == "chat" and path.startswith("/webchat/"):
                body = chat_page(path, query, sites)
            else:
                body = page(f"{site} {path}", f"<h1>{html.escape(site)}</h1>"
                            f"<p>{html.escape(urllib.parse.unquote(target))}</p>")
            data = body.encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(data)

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
    args = parser.parse_args()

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

    servers = []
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
        server = ThreadingHTTPServer((host, parts.port or 80), make_handler(name, sites, log))
        server.daemon_threads = True
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        log(f"# serving {name} at {url}")

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    for server in servers:
        server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
