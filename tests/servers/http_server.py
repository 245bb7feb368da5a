#!/usr/bin/env python3
"""A scripted, fault-injecting HTTP/1.1 (and HTTPS) server for tests. Python 3 standard library only.

Serve:
    http_server.py serve --script SCRIPT.json [--port 0] [--host 127.0.0.1]
                         [--tls-cert CERT.pem --tls-key KEY.pem] [--log REQUESTS.jsonl]

  Listens on 127.0.0.1 (never another address), prints one line "PORT <n>" on stdout once it accepts
  connections, and runs until killed (SIGTERM/SIGKILL) or, when its standard input is a pipe, until
  that pipe is closed (so a test that dies takes its server with it). With --tls-cert/--tls-key it speaks HTTPS only.

  --log appends one JSON object per request: {"method", "path", "headers": {lower-case name: value},
  "route"}; tests read it to see what a client asked for (Range, Accept-Encoding, ...).

Make a test certificate authority (needs the openssl command):
    http_server.py make-ca DIR
  writes DIR/ca.pem (the authority), DIR/server.pem + DIR/server.key (valid for 127.0.0.1 and localhost)
  and DIR/wronghost.pem + DIR/wronghost.key (same authority, valid only for wrong.example).

A logging forward proxy (plain HTTP requests in absolute form, and CONNECT tunnels for HTTPS):
    http_server.py proxy --log REQUESTS.txt
  prints "PORT <n>" like serve; appends one line "<method> <target>" per request it is asked to forward
  (each forwarded request on a connection of its own), and forwards only to 127.0.0.1 (403 otherwise).

The script (JSON, re-read whenever its modification time changes, so a test may change the answers
between requests):
    {"routes": [ROUTE, ...]}
  A request takes the first route whose "path" equals its path (the query included, if the route's
  path has one; else the query is ignored). No route: 404. A ROUTE holds:
    "path":            "/software/133"
    "redirect":        "/<md5>/package.bin"  answer with this Location (status "status", default 302)
    "file":            a file to serve, or "body": a text to serve (UTF-8)
    "status":          the status of the answer (default 200; with "redirect" 302)
    "head_status":     the status of HEAD answers only (default: "status"); an answer of 400 or more
                       carries the short body "status <n>\n" instead of the file
    "content_length":  false: no Content-Length; the body ends when the connection closes (default true)
    "head_length":     false: no Content-Length on HEAD answers only (default: "content_length")
    "length":          N: announce this Content-Length (HEAD and GET) whatever the body holds
    "head_size":       N: HEAD answers announce this Content-Length; GET answers serve the body as it
                       is (a range beyond its end is cut at the end: a shorter, complete 206 answer)
    "endless":         true: after the body, GET answers go on sending filler bytes until the client
                       goes away (use with "content_length": false, or a "length" the body exceeds)
    "ranges":          false: ignore Range and answer 200 with the whole body (default true: honour
                       "bytes=a-b" and "bytes=a-" with 206 and Content-Range; 416 when a is past the end)
    "drop_after":      N: close the connection after N body bytes of a GET answer ...
    "drop_times":      ... for the first K GET answers of this route (default 1); later ones complete
    "stall_after":     N: after N body bytes of a GET answer, send nothing for "stall_seconds" ...
    "stall_seconds":   S (default 10), then go on ...
    "stall_times":     ... for the first K GET answers (default 1)
    "faults_from":     N: "drop_after" and "stall_after" apply only to answers that begin at byte N or
                       later of the body (one range of several; default 0: every answer)
    "trickle_bytes":   send the GET body in blocks of this many bytes ...
    "trickle_interval": ... with this pause in seconds between blocks (default 0.05)
    "mute_seconds":    S: accept the request and answer nothing for S seconds, then close the connection
    "trickle_headers": S: send the answer's status line and headers one byte every S seconds (the
                       body, when they are done, as usual)
    "encoding":        "gzip": when the request's Accept-Encoding names gzip, send the body compressed
                       with Content-Encoding: gzip (the length is then that of the compressed body)
    "rename":          [FROM, TO]: before answering a GET, rename the file FROM over TO (when FROM is
                       still there): a file swapped under a client while it asks for this route
  Counters ("drop_times", "stall_times") are kept per route path for the life of the server.
"""

import gzip
import http.server
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

SCRIPT = {"path": None, "mtime": None, "routes": []}
SCRIPT_LOCK = threading.Lock()
COUNTERS = {}
LOG = {"path": None, "lock": threading.Lock()}


def load_routes():
    with SCRIPT_LOCK:
        try:
            mtime = os.stat(SCRIPT["path"]).st_mtime_ns
        except OSError:
            return SCRIPT["routes"]
        if mtime != SCRIPT["mtime"]:
            with open(SCRIPT["path"], "rb") as f:
                SCRIPT["routes"] = json.loads(f.read().decode("utf-8")).get("routes", [])
            SCRIPT["mtime"] = mtime
        return SCRIPT["routes"]


def take(route, counter, limit):
    """True for the first `limit` uses of a fault of this route."""
    key = (route["path"], counter)
    with SCRIPT_LOCK:
        used = COUNTERS.get(key, 0)
        if used >= limit:
            return False
        COUNTERS[key] = used + 1
        return True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet: tests read the JSON log instead
        pass

    def find_route(self):
        routes = load_routes()
        path_only = self.path.split("?", 1)[0]
        for route in routes:
            want = route.get("path", "")
            if want == self.path or ("?" not in want and want == path_only):
                return route
        return None

    def record(self, route):
        if not LOG["path"]:
            return
        entry = {"method": self.command, "path": self.path,
                 "headers": {k.lower(): v for k, v in self.headers.items()},
                 "route": route.get("path") if route else None}
        with LOG["lock"]:
            with open(LOG["path"], "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def do_HEAD(self):
        self.answer(head=True)

    def do_GET(self):
        self.answer(head=False)

    def answer(self, head):
        route = self.find_route()
        self.record(route)
        if route is not None and "rename" in route and not head:
            try:
                os.rename(route["rename"][0], route["rename"][1])
            except OSError:
                pass
        if route is not None and "mute_seconds" in route:
            time.sleep(route["mute_seconds"])
            self.close_connection = True
            return
        if route is not None and "trickle_headers" in route:
            head_text = b"HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\nConnection: close\r\n\r\n"
            try:
                for i in range(len(head_text)):
                    self.wfile.write(head_text[i:i + 1])
                    self.wfile.flush()
                    time.sleep(route["trickle_headers"])
            except OSError:
                pass
            self.close_connection = True
            return
        if route is None:
            body = b"not found\n"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if not head:
                self.wfile.write(body)
            return
        if "redirect" in route:
            status = route.get("status", 302)
            if head and "head_status" in route:
                status = route["head_status"]
            self.send_response(status)
            self.send_header("Location", route["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "file" in route:
            with open(route["file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode("utf-8")
        encoding = route.get("encoding")
        if encoding == "gzip" and "gzip" not in self.headers.get("Accept-Encoding", ""):
            encoding = None
        if encoding == "gzip":
            body = gzip.compress(body)
        status = route.get("status", 200)
        if head and "head_status" in route:
            status = route["head_status"]
        if status >= 400:
            body = ("status %d\n" % status).encode("ascii")  # an error page, not the file
        with_length = route.get("content_length", True)
        if head and "head_length" in route:
            with_length = route["head_length"]
        start, end = 0, len(body) - 1
        content_range = None
        wanted = self.headers.get("Range")
        if wanted and route.get("ranges", True) and status == 200 and not head:
            parsed = parse_range(wanted, len(body))
            if parsed is None:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(body))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            start, end = parsed
            status = 206
            content_range = "bytes %d-%d/%d" % (start, end, len(body))
        part = body[start:end + 1]
        self.send_response(status)
        if encoding:
            self.send_header("Content-Encoding", encoding)
        if route.get("ranges", True):
            self.send_header("Accept-Ranges", "bytes")
        if content_range:
            self.send_header("Content-Range", content_range)
        if with_length:
            length = route.get("length", len(part))
            if head and "head_size" in route:
                length = route["head_size"]
            self.send_header("Content-Length", str(length))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if head:
            return
        self.send_body(route, part, start)

    def send_body(self, route, part, start):
        faulty = start >= route.get("faults_from", 0)
        drop_at = None
        if faulty and "drop_after" in route and take(route, "drop", route.get("drop_times", 1)):
            drop_at = route["drop_after"]
        stall_at = None
        if faulty and "stall_after" in route and take(route, "stall", route.get("stall_times", 1)):
            stall_at = route["stall_after"]
        block = route.get("trickle_bytes") or 65536
        pause = route.get("trickle_interval", 0.05) if route.get("trickle_bytes") else 0
        sent = 0
        try:
            while sent < len(part):
                if drop_at is not None and sent >= drop_at:
                    self.drop()
                    return
                if stall_at is not None and sent >= stall_at:
                    self.wfile.flush()
                    time.sleep(route.get("stall_seconds", 10))
                    stall_at = None
                    continue
                limit = len(part)
                if drop_at is not None:
                    limit = min(limit, drop_at)
                if stall_at is not None:
                    limit = min(limit, stall_at)
                n = min(block, limit - sent)
                self.wfile.write(part[sent:sent + n])
                sent += n
                if pause:
                    self.wfile.flush()
                    time.sleep(pause)
            if route.get("endless"):
                self.close_connection = True
                filler = b"\0" * 65536
                while True:
                    self.wfile.write(filler)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True

    def drop(self):
        self.wfile.flush()
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def parse_range(text, size):
    if not text.startswith("bytes=") or "," in text:
        return None
    first, _, last = text[6:].partition("-")
    try:
        if first == "":
            n = int(last)
            return (max(0, size - n), size - 1) if n > 0 else None
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if start >= size or start > end:
        return None
    return start, min(end, size - 1)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a client that hangs up mid-answer is what these tests provoke


def make_ca(folder):
    os.makedirs(folder, exist_ok=True)

    def run(*args):
        subprocess.run(["openssl"] + list(args), check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "2", "-subj", "/CN=Vozizur Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    for name, san in (("server", "IP:127.0.0.1,DNS:localhost"), ("wronghost", "DNS:wrong.example")):
        run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
            "-subj", "/CN=" + name)
        with open(os.path.join(folder, name + ".ext"), "w") as f:
            f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % san)
        run("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext")


def watch_stdin():
    # The test that started us holds our standard input (a pipe); when it goes, so do we. Anything
    # else on standard input (a terminal, /dev/null, a file) is left alone.
    try:
        import stat
        if not stat.S_ISFIFO(os.fstat(0).st_mode):
            return
    except OSError:
        return
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except OSError:
        pass
    os._exit(0)


def serve(args):
    options = {"--port": "0", "--host": "127.0.0.1"}
    i = 0
    while i < len(args):
        options[args[i]] = args[i + 1]
        i += 2
    if options["--host"] not in ("127.0.0.1", "localhost"):
        sys.exit("loopback only")
    SCRIPT["path"] = options["--script"]
    LOG["path"] = options.get("--log")
    server = Server(("127.0.0.1", int(options["--port"])), Handler)
    if "--tls-cert" in options:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options["--tls-cert"], options["--tls-key"])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=watch_stdin, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


class ProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        client = self.request
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = client.recv(65536)
            if not chunk:
                return
            head += chunk
        head, rest = head.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        method, target, version = lines[0].split(" ", 2)
        with LOG["lock"]:
            with open(LOG["path"], "a") as f:
                f.write("%s %s\n" % (method, target))
        if method == "CONNECT":
            host, port = target.rsplit(":", 1)
        else:
            url = urllib.parse.urlsplit(target)
            host, port = url.hostname, url.port or 80
        if host not in ("127.0.0.1", "localhost"):
            client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        upstream = socket.create_connection(("127.0.0.1", int(port)))
        if method == "CONNECT":
            client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        else:
            path = url.path + ("?" + url.query if url.query else "")
            headers = [l for l in lines[1:] if l.split(":", 1)[0].strip().lower()
                       not in ("connection", "proxy-connection", "keep-alive", "proxy-authorization")]
            request = "\r\n".join(["%s %s %s" % (method, path or "/", version)] + headers + ["Connection: close"])
            upstream.sendall(request.encode("latin-1") + b"\r\n\r\n" + rest)

        def pump(source, sink):
            try:
                while True:
                    data = source.recv(65536)
                    if not data:
                        break
                    sink.sendall(data)
            except OSError:
                pass
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        other = threading.Thread(target=pump, args=(upstream, client), daemon=True)
        other.start()
        pump(client, upstream)
        other.join()
        upstream.close()


def proxy(args):
    LOG["path"] = args[args.index("--log") + 1]
    LOG["lock"] = threading.Lock()
    server = Server(("127.0.0.1", 0), ProxyHandler)
    threading.Thread(target=watch_stdin, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "make-ca":
        make_ca(sys.argv[2])
    elif len(sys.argv) >= 2 and sys.argv[1] == "proxy":
        proxy(sys.argv[2:])
    elif len(sys.argv) >= 2 and sys.argv[1] == "serve":
        serve(sys.argv[2:])
    else:
        sys.exit(__doc__)
