#!/usr/bin/env python3
"""A proxy that forwards nothing: it records every connection made to it and answers 502.

    trap_proxy.py LOG

Listens on 127.0.0.1 on a port the system picks and prints "PORT <n>" on stdout once it accepts
connections. Each connection appends one line to LOG (the first line of the request, or "(nothing
said)") and is answered "502 Bad Gateway", so that a client sent here fails instead of waiting. Runs
until killed. Python 3 standard library only.
"""
import socket
import sys
import threading


def answer(conn, log, lock):
    with conn:
        conn.settimeout(5)
        try:
            first = conn.recv(4096).split(b"\r\n", 1)[0].decode("latin-1") or "(nothing said)"
        except OSError:
            first = "(nothing said)"
        with lock, open(log, "a") as f:
            f.write(first + "\n")
        try:
            conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        except OSError:
            pass


def main():
    log = sys.argv[1]
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    lock = threading.Lock()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=answer, args=(conn, log, lock), daemon=True).start()


if __name__ == "__main__":
    main()
