#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A portal whose channel pages misbehave on purpose, for the end-to-end tests of hostile pages.

It serves the same sites as the demo portal and logs every raw request line the same way
("SITE GET /path HTTP/1.1"), but the channel pages at the codes in HOSTILE misbehave: a script
that never returns, dialog loops, requests for every device, a download, printing, a page behind
a certificate nobody trusts (an HTTPS server on its own port, with a self-signed certificate
made by openssl at start-up), a pop-up storm, a window on every key press, a page that allocates until its renderer dies.
Every other page is ordinary and, once loaded, asks for /shown/PATH, so a test can see it shown.
Hostile pages ask for /beacon/CODE when they start misbehaving.
"""
import argparse
import html
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STYLE = ("<style>html, body { margin: 0; height: 100%; background: #10141c; color: #e8ecf4; font-family: sans-serif; }"
         " #go { display: block; width: 100%; height: 100%; color: #e8ecf4; }</style>")

# Clicking anywhere on a hostile page hits this: what a page may only do after a user's click.
CLICK_TARGET = "<a id=\"go\" href=\"javascript:void 0\" onclick=\"{onclick}; return false\">{text}</a>"

PERMISSIONS = """
function ask(start) { try { start().catch(() => {}); } catch (e) {} }
function askForEverything() {
  ask(() => navigator.mediaDevices.getUserMedia({video: true, audio: true}));
  ask(() => navigator.mediaDevices.getDisplayMedia({video: true}));
  ask(() => new Promise((ok, ko) => navigator.geolocation.getCurrentPosition(ok, ko)));
  ask(() => Notification.requestPermission());
  ask(() => navigator.clipboard.readText());
  ask(() => navigator.requestMIDIAccess({sysex: true}));
  ask(() => navigator.storage.persist());
  ask(() => Promise.resolve(document.body.requestPointerLock()));
}
"""


def hostile_pages(sites, https_base):
    forum = sites["forum"]
    return {
        "9001": ("a script that never returns", "<script>fetch('/beacon/9001'); for (;;) {}</script>"),
        "9002": ("a script that stops answering later",
                 "<p>9002</p><script>setTimeout(() => { fetch('/beacon/9002'); for (;;) {} }, 500)</script>"),
        "9003": ("an alert loop", "<script>setTimeout(() => { fetch('/beacon/9003'); for (;;) alert('9003'); }, 0)"
                                  "</script>"),
        "9004": ("a confirm loop", "<script>setTimeout(() => { fetch('/beacon/9004'); while (!confirm('9004')); }, 0)"
                                   "</script>"),
        "9005": ("a prompt loop", "<script>setTimeout(() => { fetch('/beacon/9005'); while (!prompt('9005')); }, 0)"
                                  "</script>"),
        "9006": ("a beforeunload handler",
                 CLICK_TARGET.format(onclick="fetch('/beacon/9006')", text="9006") +
                 "<script>addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = 'stay';"
                 " return 'stay'; });</script>"),
        "9007": ("every permission request",
                 CLICK_TARGET.format(onclick="fetch('/beacon/9007'); askForEverything()", text="9007") +
                 f"<script>{PERMISSIONS} askForEverything();</script>"),
        "9008": ("a download",
                 CLICK_TARGET.format(onclick="fetch('/beacon/9008'); const a = document.createElement('a');"
                                             " a.href = '/files/tv.bin'; a.download = 'tv.bin'; a.click()",
                                     text="9008") +
                 "<iframe src=\"/files/attached.htm\" style=\"display:none\"></iframe>"),
        "9009": ("window.print()", CLICK_TARGET.format(onclick="window.print()", text="9009") +
                 "<script>fetch('/beacon/9009'); for (let i = 0; i < 20; ++i) window.print();</script>"),
        "9010": ("a certificate nobody trusts",
                 f"<script>fetch('/beacon/9010'); location.replace('{https_base}/secret.htm')</script>"),
        "9011": ("a pop-up storm",
                 CLICK_TARGET.format(onclick=f"fetch('/beacon/9011'); for (let i = 0; i < 300; ++i)"
                                             f" window.open('{forum}/popup-' + i + '.htm')", text="9011")),
        "9013": ("a window on every key press",
                 CLICK_TARGET.format(onclick="fetch('/beacon/9013')", text="9013") +
                 f"<script>addEventListener('keydown', () => window.open('{forum}/key-' + Date.now() + '.htm'));"
                 "</script>"),
        "9012": ("a page that allocates until its renderer dies",
                 "<script>fetch('/beacon/9012'); const keep = [];"
                 " for (;;) keep.push(new Array(1 << 20).fill(Math.random()));</script>"),
    }


def page(title, body, shown=True):
    beacon = "<script>addEventListener('load', () => fetch('/shown' + location.pathname))</script>" if shown else ""
    return (f"<!doctype html><html><head><meta charset=\"utf-8\"><title>{html.escape(title)}</title>{STYLE}"
            f"</head><body>{body}{beacon}</body></html>")


def make_handler(site, sites, https_base, log):
    pages = hostile_pages(sites, https_base)

    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            raw = self.raw_requestline.decode("latin-1").rstrip("\r\n")
            log(f"{site} {raw}")
            path = (raw.split(" ")[1] if raw.count(" ") >= 2 else "/").partition("?")[0]
            headers = {"Content-Type": "text/html; charset=utf-8"}
            code = path[len("/soft/"):-len(".htm")] if path.startswith("/soft/") and path.endswith(".htm") else None
            if path == "/favicon.ico":
                self.send_error(404)
                return
            if site == "portal" and code in pages:
                body = page(pages[code][0], pages[code][1], shown=False)
            elif path == "/files/tv.bin":
                headers = {"Content-Type": "application/octet-stream"}
                body = "x" * 100000
            elif path == "/files/attached.htm":
                headers["Content-Disposition"] = "attachment; filename=\"attached.htm\""
                body = "<p>attached</p>"
            elif path.startswith(("/shown/", "/beacon/")):
                body = ""
            else:
                body = page(f"{site} {path}", f"<p>{html.escape(urllib.parse.unquote(path))}</p>")
            data = body.encode("utf-8")
            self.send_response(200)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, format, *args):
            pass

    return Handler


def https_server(workdir, log):
    """An HTTPS server on a free loopback port with a throwaway self-signed certificate."""
    key, cert = os.path.join(workdir, "key.pem"), os.path.join(workdir, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-keyout", key, "-out", cert], check=True, capture_output=True)

    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            log(f"https {self.raw_requestline.decode('latin-1').rstrip()}")
            data = page("secret", "<p>secret</p>").encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, format, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--site", action="append", default=[], metavar="NAME=URL", required=True)
    parser.add_argument("--log", required=True, help="append each raw request line to this file")
    args = parser.parse_args()
    sites = dict(item.split("=", 1) for item in args.site)

    lock = threading.Lock()
    log_file = open(args.log, "a", encoding="utf-8", buffering=1)

    def log(line):
        with lock:
            print(line, flush=True)
            log_file.write(line + "\n")

    workdir = tempfile.mkdtemp(prefix="tivora-hostile-")
    servers = [https_server(workdir, log)]
    https_base = f"https://127.0.0.1:{servers[0].server_address[1]}"
    for name, url in sites.items():
        parts = urllib.parse.urlsplit(url)
        servers.append(ThreadingHTTPServer((parts.hostname, parts.port or 80),
                                           make_handler(name, sites, https_base, log)))
    for server in servers:
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    for name, url in sites.items():
        log(f"# serving {name} at {url}")
    log(f"# https at {https_base}")

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    for server in servers:
        server.shutdown()
    for name in os.listdir(workdir):
        os.remove(os.path.join(workdir, name))
    os.rmdir(workdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
