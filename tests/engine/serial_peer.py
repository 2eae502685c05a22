#!/usr/bin/env python3
"""The other end of a test's serial cable.

A COM port of the project's Wine prefix is a symlink in the run folder; for
each port given, this opens a pseudo-terminal, points the port's symlink at
it, and then echoes or only records what the program writes, or reads
nothing at all and takes none of it (a receiver that has stopped taking
input: the line's output is suspended, so nothing is buffered). For each port N
it keeps, in the peer folder:

  portN.status  the line settings the program applied, one key=value a line
                (baud, csize, parodd, parenb, cstopb, crtscts), rewritten
                whenever they change
  portN.rx      every byte received, in order
  portN.vanish  created by a test: the peer closes its pseudo-terminal and
                removes the symlink, as if the cable were pulled
  portN.gone    written once that has happened

(Not "comN.*": Windows opens the device COMN for any such name.)

A port may instead get the receiver simulator (tools/gnss-sim), which logs
what it receives to portN.simlog in the peer folder and counts what it sent in
portN.simcount. A test creates portN.kill to kill it (SIGKILL, as a receiver
that is unplugged); the port's link is then removed and portN.gone written.
Once it is gone, a test creates portN.revive to start it again with the same
arguments on a new pseudo-terminal behind the same link (plugged in again);
portN.gone is then removed and portN.alive written. A portN.revive that holds
gnss-sim arguments starts that receiver instead, once (another receiver put
on the cable). A test creates portN.usr1 to send it SIGUSR1 (a --pause or
--garble that starts at it); the file is removed once it is sent.

Run as a wrapper around a test program:

  serial_peer.py --run-dir DIR --peer-dir DIR --port 5:echo --port 8:sink \\
                 [--sim-exe tools/gnss-sim --sim "10:--kind nmea --format 4800N1"] \\
                 -- wine-run engine_tests.exe --gtest_filter=...

The program sees ORB_PEER_DIR (the peer folder) and ORB_PEER_COMS (the port
numbers, comma-separated: the --port ones in their order, then the --sim
ones). Standard library only.
"""

import argparse
import ctypes
import os
import select
import shlex
import signal
import subprocess
import sys
import termios
import threading
import time
import tty

POLL_S = 0.01

_SPEEDS = {getattr(termios, name): int(name[1:])
           for name in dir(termios)
           if name.startswith("B") and name[1:].isdigit()}

_SIZES = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}


def describe(attrs):
    """The line settings of a tcgetattr() list, as key=value text."""
    _iflag, _oflag, cflag, _lflag, _ispeed, ospeed, _cc = attrs
    crtscts = getattr(termios, "CRTSCTS", 0)
    items = [
        ("baud", _SPEEDS.get(ospeed, 0)),
        ("csize", _SIZES.get(cflag & termios.CSIZE, 0)),
        # Linux keeps PARODD on a pseudo-terminal but clears PARENB.
        ("parodd", int(bool(cflag & termios.PARODD))),
        ("parenb", int(bool(cflag & termios.PARENB))),
        ("cstopb", int(bool(cflag & termios.CSTOPB))),
        ("crtscts", int(bool(cflag & crtscts))),
    ]
    return "".join(f"{key}={value}\n" for key, value in items)


def write_atomically(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(tmp, path)


def point_link(link, target):
    tmp = link + ".tmp"
    if os.path.lexists(tmp):
        os.remove(tmp)
    os.symlink(target, tmp)
    os.replace(tmp, link)


class Peer(threading.Thread):
    def __init__(self, number, mode, run_dir, peer_dir, stop):
        super().__init__(daemon=True)
        self.number = number
        self.mode = mode
        self.link = os.path.join(run_dir, f"com{number}")
        base = os.path.join(peer_dir, f"port{number}")
        self.status_path = base + ".status"
        self.rx_path = base + ".rx"
        self.vanish_path = base + ".vanish"
        self.gone_path = base + ".gone"
        self.stop = stop
        for path in (self.status_path, self.rx_path, self.vanish_path, self.gone_path):
            if os.path.exists(path):
                os.remove(path)
        self.master, self.slave = os.openpty()
        # Raw from the start; the program's SetCommState keeps it raw. The
        # peer holds the slave open too, so the program may close and reopen
        # the port without the pseudo-terminal hanging up.
        tty.setraw(self.slave)
        if mode == "stall":
            # Output suspended: the line takes not one byte of what the
            # program writes, from the first on, whatever ran before.
            termios.tcflow(self.slave, termios.TCOOFF)
        self.status = ""
        self.refresh_status()
        open(self.rx_path, "wb").close()
        point_link(self.link, os.ttyname(self.slave))

    def refresh_status(self):
        try:
            text = describe(termios.tcgetattr(self.slave))
        except termios.error:
            return
        if text != self.status:
            self.status = text
            write_atomically(self.status_path, text)

    def vanish(self):
        if os.path.lexists(self.link):
            os.remove(self.link)
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
        self.master = self.slave = -1

    def run(self):
        # Echoes wait in `pending` while the program is not reading, so the
        # peer keeps reading, reporting and watching for the vanish request.
        os.set_blocking(self.master, False)
        pending = bytearray()
        with open(self.rx_path, "ab", buffering=0) as rx:
            while not self.stop.is_set():
                self.refresh_status()
                if os.path.exists(self.vanish_path):
                    self.vanish()
                    write_atomically(self.gone_path, "1\n")
                    return
                if self.mode == "stall":
                    time.sleep(POLL_S)
                    continue
                readable, writable, _ = select.select(
                    [self.master], [self.master] if pending else [], [], POLL_S)
                if writable:
                    try:
                        del pending[:os.write(self.master, pending)]
                    except (BlockingIOError, OSError):
                        pass
                if not readable:
                    continue
                try:
                    data = os.read(self.master, 65536)
                except (BlockingIOError, OSError):
                    continue  # no slave open at the moment
                if not data:
                    continue
                rx.write(data)
                if self.mode == "echo":
                    pending += data
        self.vanish()


def parse_port(text):
    number, _, mode = text.partition(":")
    mode = mode or "echo"
    if not number.isdigit() or mode not in ("echo", "sink", "stall"):
        raise argparse.ArgumentTypeError(f"bad port {text!r}; use N:echo, N:sink or N:stall")
    return int(number), mode


def die_with_parent():
    """Child setup: ends the child when this wrapper dies (a test timeout),
    so no simulator or test program is left running."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def drain(stream, out=None):
    """Reads a pipe to its end, passing what it reads to the file descriptor
    out (when given)."""
    while True:
        data = stream.read1(65536) if hasattr(stream, "read1") else stream.read(65536)
        if not data:
            return
        if out is not None:
            try:
                os.write(out, data)
            except OSError:
                out = None


def run_command(command, env):
    """Runs the test program; returns its exit code once it has ended.

    Its output reaches ours through a pipe of our own: background Wine
    processes that inherit the pipe (a wineserver this run had to start)
    then keep only that pipe open, and not the test runner's, which would
    otherwise wait for them."""
    proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
    sys.stdout.flush()
    forward = threading.Thread(target=drain, args=(proc.stdout, sys.stdout.fileno()),
                               daemon=True)
    forward.start()
    code = proc.wait()
    forward.join(timeout=2)
    return code


def parse_sim(text):
    number, _, args = text.partition(":")
    if not number.isdigit():
        raise argparse.ArgumentTypeError(f"bad simulator {text!r}; use N:ARGUMENTS")
    return int(number), shlex.split(args)


def start_sim(exe, number, args, run_dir, peer_dir):
    """Starts gnss-sim on port N; returns once its link is in place."""
    base = os.path.join(peer_dir, f"port{number}")
    # The previous run's log is kept beside the new one: when a failed test
    # passes on its retry, the failed run's log is the one that explains it.
    for suffix in (".simlog", ".simcount"):
        if os.path.exists(base + suffix):
            os.replace(base + suffix, base + suffix + ".previous")
    for suffix in (".kill", ".gone", ".revive", ".alive", ".usr1"):
        if os.path.exists(base + suffix):
            os.remove(base + suffix)
    log = base + ".simlog"
    command = [sys.executable, exe, *args, "--link", os.path.join(run_dir, f"com{number}"),
               "--log", log, "--count-file", base + ".simcount"]
    sim = subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                           preexec_fn=die_with_parent)
    # Its first line (the pseudo-terminal's path) says the link is in place.
    if not sim.stdout.readline():
        sim.wait()
        raise RuntimeError(f"gnss-sim on port {number} failed: {' '.join(command)}")
    threading.Thread(target=drain, args=(sim.stdout,), daemon=True).start()
    return sim


def watch_kills(exe, sims, sim_args, run_dir, peer_dir, stop):
    """Kills a simulator whose portN.kill file appears, removes its link and
    writes portN.gone; starts a killed one again when portN.revive appears,
    then removes portN.gone and writes portN.alive. `sims` (port number to
    process) is kept up to date for the final clean-up."""
    while not stop.wait(POLL_S):
        for number in list(sims):
            base = os.path.join(peer_dir, f"port{number}")
            sim = sims[number]
            if sim.poll() is None:
                if os.path.exists(base + ".usr1"):
                    sim.send_signal(signal.SIGUSR1)
                    os.remove(base + ".usr1")
                if not os.path.exists(base + ".kill"):
                    continue
                sim.kill()
                sim.wait()
                # An earlier revival's mark would announce the next one early.
                if os.path.exists(base + ".alive"):
                    os.remove(base + ".alive")
                link = os.path.join(run_dir, f"com{number}")
                if os.path.lexists(link):
                    os.remove(link)
                write_atomically(base + ".gone", "1\n")
            elif os.path.exists(base + ".revive"):
                with open(base + ".revive") as f:
                    other = shlex.split(f.read())
                sims[number] = start_sim(exe, number, other or sim_args[number], run_dir, peer_dir)
                write_atomically(base + ".alive", "1\n")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--run-dir", required=True, help="folder of the comN symlinks")
    parser.add_argument("--peer-dir", required=True, help="folder for status and received bytes")
    parser.add_argument("--port", action="append", type=parse_port, default=[],
                        help="N:echo, N:sink or N:stall; repeatable")
    parser.add_argument("--sim-exe", help="the receiver simulator, tools/gnss-sim")
    parser.add_argument("--sim", action="append", type=parse_sim, default=[],
                        help="N:ARGUMENTS of gnss-sim for port N; repeatable")
    parser.add_argument("command", nargs=argparse.REMAINDER,
                        help="-- followed by the program to run while the peers live")
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    if args.sim and not args.sim_exe:
        parser.error("--sim needs --sim-exe")

    os.makedirs(args.run_dir, exist_ok=True)
    os.makedirs(args.peer_dir, exist_ok=True)
    stop = threading.Event()
    peers = [Peer(n, mode, args.run_dir, args.peer_dir, stop) for n, mode in args.port]
    for peer in peers:
        peer.start()
    sims = {}
    watcher = None
    try:
        for number, sim_args in args.sim:
            sims[number] = start_sim(args.sim_exe, number, sim_args, args.run_dir, args.peer_dir)
        watcher = threading.Thread(target=watch_kills, daemon=True,
                                   args=(args.sim_exe, sims, dict(args.sim), args.run_dir,
                                         args.peer_dir, stop))
        watcher.start()
        env = dict(os.environ)
        env["ORB_PEER_DIR"] = os.path.abspath(args.peer_dir)
        coms = [n for n, _ in args.port] + [n for n, _ in args.sim]
        env["ORB_PEER_COMS"] = ",".join(str(n) for n in coms)
        return run_command(command, env)
    finally:
        stop.set()
        for peer in peers:
            peer.join(timeout=5)
        if watcher is not None:
            watcher.join(timeout=10)  # no simulator starts after this
        for sim in sims.values():
            sim.send_signal(signal.SIGTERM)
        for sim in sims.values():
            try:
                sim.wait(timeout=10)
            except subprocess.TimeoutExpired:
                sim.kill()
                sim.wait()


if __name__ == "__main__":
    code = main(sys.argv[1:])
    sys.stdout.flush()
    sys.stderr.flush()
    # Not sys.exit: the forwarding thread may still sit on a pipe that a
    # Wine background process holds open.
    os._exit(code)
