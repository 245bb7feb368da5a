#!/usr/bin/env python3
"""A scripted analytics collector on 127.0.0.1 for the tests and the benchmark.

It takes the batch protocol's POST bodies ("data_list=<payload>&gzip=1"), decodes them with Python's own
urllib, base64 and gzip (a decoder that is not ours), checks that the batch is a JSON array and keeps
every batch, whatever it answers. Its behaviour is scripted over HTTP:

  GET /_control?status=N&delay=S&silent=0|1   answer status N, after S seconds, or never (silent)
  GET /_log                                   one line per batch: status TAB records TAB batch text
                                              ("invalid" as status when the body did not decode)
  GET /_requests                              one line per POST: path TAB user agent TAB content type
  GET /_reset                                 forget batches and requests, answer 200 again

Prints "PORT <n>" on standard output once listening; exits when standard input closes, so that it never
outlives the test that started it. With --cert and --key it speaks TLS.
"""
import argparse
import base64
import gzip
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse

lock = threading.Lock()
mode = {"status": 200, "delay": 0.0, "silent": False}
batches = []   # (answered status or "invalid", record count, batch text)
requests = []  # (path, user agent, content type)
stop = threading.Event()


def decode(body):
    text = body.decode("ascii")
    if not text.startswith("data_list=") or not text.endswith("&gzip=1"):
        raise ValueError("not a batch body")
    payload = urllib.parse.unquote(text[len("data_list="):-len("&gzip=1")])
    raw = gzip.decompress(base64.b64decode(payload, validate=True)).decode("utf-8")
    records = json.loads(raw)
    if not isinstance(records, list):
        raise ValueError("batch is not an array")
    return raw, len(records)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, text=""):
        data = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        if status in (301, 302, 303, 307, 308):
            self.send_header("Location", "/elsewhere")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        args = dict(urllib.parse.parse_qsl(query))
        with lock:
            if path == "/_control":
                if "status" in args:
                    mode["status"] = int(args["status"])
                if "delay" in args:
                    mode["delay"] = float(args["delay"])
                if "silent" in args:
                    mode["silent"] = args["silent"] == "1"
                text = "ok"
            elif path == "/_log":
                text = "".join("%s\t%d\t%s\n" % b for b in batches)
            elif path == "/_requests":
                text = "".join("%s\t%s\t%s\n" % r for r in requests)
            elif path == "/_reset":
                batches.clear()
                requests.clear()
                mode.update(status=200, delay=0.0, silent=False)
                text = "ok"
            else:
                text = None
        if text is None:
            self.reply(404, "unknown")
        else:
            self.reply(200, text)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with lock:
            status, delay, silent = mode["status"], mode["delay"], mode["silent"]
            requests.append((self.path, self.headers.get("User-Agent", ""), self.headers.get("Content-Type", "")))
        try:
            raw, count = decode(body)
            entry = [str(status), count, raw]
        except Exception as error:  # a body we cannot decode is kept as evidence
            entry = ["invalid", 0, repr(error)]
        with lock:
            batches.append(tuple(entry))
        if silent:
            stop.wait(120)
            self.close_connection = True
            return
        if delay:
            time.sleep(delay)
        try:
            self.reply(status, "ok" if status == 200 else "refused")
        except OSError:
            pass  # the client gave up waiting


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    options = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()  # until the test closes our standard input (or dies)
    stop.set()
    os._exit(0)


if __name__ == "__main__":
    main()
