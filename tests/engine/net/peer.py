#!/usr/bin/env python3
"""A native Linux peer for the remote-control link tests.

Run as a wrapper around the test program:

  peer.py -- wine-run net_tests.exe --gtest_filter=NetLinuxPeer.*

It listens on 127.0.0.1 at a port the system chooses, passes that port to
the program as ORB_NET_PEER, and returns the program's exit code. Every
connection is greeted as a server greets ("Orbilux Server v20240612") and
then obeys the test's messages (8-byte header {u32 id, u32 length},
little-endian, then the body):

  SEND <u32 count, u32 seed>  sends count "GNSS"/"STRM" messages of the
                              stream named by seed, then "DONE"
  GNSS "STRM"+bytes           echoed back the same
  PING <u32 n>                sends a "NOOP" of n bytes, expects it back
                              unchanged, answers "PONG" "ok" (or "bad")
  DIAL <u16 port>             connects to the test's server as a client:
                              checks its greeting, greets, checks a "NOOP"
                              echo, then echoes every stream message back
                              until one carries "bye"; answers "DIAL" with
                              "greeting=<text>;noop=ok|bad"
  HUGE                        sends a header announcing 0xFFFFFFFF bytes and
                              some of them, then watches how the link ends
  DEAF                        stops reading this connection
  LAST                        answers "LAST" with how the last HUGE or DEAF
                              connection ended: "reset after N", "eof after
                              N" or "open"

Everything it writes goes out in pieces of random size. Standard library
only.
"""

import os
import random
import socket
import struct
import subprocess
import sys
import threading
import time

SERVER_IDENT = b"Orbilux Server v20240612"
CLIENT_IDENT = b"Orbilux Client v20240612"
GREETING = 0xFFFF0001


def code(text):
    return struct.unpack("<I", text.encode("ascii"))[0]


GNSS, STRM, NOOP = code("GNSS"), code("STRM"), code("NOOP")


def stream_byte(offset, seed):
    """Byte offset of the stream named by seed; the test computes the same."""
    return (offset * 31 + seed * 7 + (offset >> 8)) & 0xFF


def stream_sizes(count):
    return [(i * 7919) % 2000 + 1 for i in range(count)]


def frame(ident, body=b""):
    return struct.pack("<II", ident, len(body)) + body


def write_split(sock, data, rng):
    while data:
        n = rng.randint(1, 3000)
        sock.sendall(data[:n])
        data = data[n:]
        if rng.random() < 0.05:
            time.sleep(0.002)


def read_exact(sock, n):
    out = b""
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            return None
        out += chunk
    return out


def read_frame(sock):
    head = read_exact(sock, 8)
    if head is None:
        return None
    ident, length = struct.unpack("<II", head)
    body = read_exact(sock, length)
    if body is None:
        return None
    return ident, body


class Peer:
    def __init__(self):
        self.lock = threading.Lock()
        self.watched = None  # the last HUGE or DEAF socket

    def serve(self, sock, seed):
        rng = random.Random(seed)
        try:
            write_split(sock, frame(GREETING, SERVER_IDENT), rng)
            while True:
                message = read_frame(sock)
                if message is None:
                    break
                if not self.handle(sock, rng, *message):
                    return  # the socket now belongs to LAST
        except OSError:
            pass
        sock.close()

    def handle(self, sock, rng, ident, body):
        if ident == GNSS:
            write_split(sock, frame(GNSS, body), rng)
        elif ident == code("SEND"):
            count, seed = struct.unpack("<II", body[:8])
            out, offset = bytearray(), 0
            for size in stream_sizes(count):
                data = bytes(stream_byte(offset + k, seed) for k in range(size))
                out += frame(GNSS, struct.pack("<I", STRM) + data)
                offset += size
            out += frame(code("DONE"))
            write_split(sock, bytes(out), rng)
        elif ident == code("PING"):
            (n,) = struct.unpack("<I", body[:4])
            noop = frame(NOOP, bytes(rng.getrandbits(8) for _ in range(n)))
            write_split(sock, noop, rng)
            echo = read_frame(sock)
            ok = echo is not None and frame(*echo) == noop
            write_split(sock, frame(code("PONG"), b"ok" if ok else b"bad"), rng)
        elif ident == code("DIAL"):
            (port,) = struct.unpack("<H", body[:2])
            write_split(sock, frame(code("DIAL"), self.dial(port, rng)), rng)
        elif ident == code("HUGE"):
            with self.lock:
                self.watched = sock
            write_split(sock, struct.pack("<II", GNSS, 0xFFFFFFFF) + b"x" * 5000, rng)
            return False
        elif ident == code("DEAF"):
            with self.lock:
                self.watched = sock
            return False
        elif ident == code("LAST"):
            write_split(sock, frame(code("LAST"), self.last()), rng)
        return True

    def dial(self, port, rng):
        with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
            greeting = read_frame(s)
            text = greeting[1] if greeting and greeting[0] == GREETING else b"(none)"
            write_split(s, frame(GREETING, CLIENT_IDENT), rng)
            noop = frame(NOOP, b"native peer")
            write_split(s, noop, rng)
            noop_ok = False
            while True:
                message = read_frame(s)
                if message is None:
                    break
                ident, body = message
                if ident == NOOP:
                    noop_ok = frame(*message) == noop
                elif ident == GNSS and body == struct.pack("<I", STRM) + b"bye":
                    break
                elif ident == GNSS:
                    write_split(s, frame(GNSS, body), rng)
        return b"greeting=" + text + b";noop=" + (b"ok" if noop_ok else b"bad")

    def last(self):
        with self.lock:
            sock, self.watched = self.watched, None
        if sock is None:
            return b"none"
        got = 0
        sock.settimeout(20)
        try:
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    return b"eof after %d" % got
                got += len(chunk)
        except ConnectionResetError:
            return b"reset after %d" % got
        except socket.timeout:
            return b"open"
        finally:
            sock.close()


def main():
    if "--" not in sys.argv:
        sys.exit("usage: peer.py -- command...")
    command = sys.argv[sys.argv.index("--") + 1:]
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    peer = Peer()

    def accept_loop():
        seed = 1
        while True:
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=peer.serve, args=(sock, seed), daemon=True).start()
            seed += 1

    threading.Thread(target=accept_loop, daemon=True).start()
    env = dict(os.environ, ORB_NET_PEER=str(listener.getsockname()[1]))
    code_ = subprocess.call(command, env=env)
    listener.close()
    sys.exit(code_)


if __name__ == "__main__":
    main()
