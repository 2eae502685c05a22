"""Command line and main loop of the receiver simulator."""

import argparse
import copy
import math
import os
import random
import signal
import sys
import time

from . import nmea, sky, tsip, ubx
from .line import Format, Line, Log, Stamps, Stats

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))

KINDS = {
    # kind: (receiver class, models, default model, default format)
    "nmea": (nmea.GenericNmea, None, None, "4800N1"),
    "nvs": (nmea.Nvs, None, None, "9600N1"),
    "ublox": (ubx.Ublox, tuple(ubx.MODELS), "8", "9600N1"),
    "tsip": (tsip.Tsip, tuple(tsip.MODELS), "resolution", "9600O1"),
}
TERMIOS_POLL_S = 0.05


def parse_args(argv):
    p = argparse.ArgumentParser(prog="gnss-sim", description="GNSS receiver simulator on a pseudo-terminal.")
    p.add_argument("--kind", required=True, choices=tuple(KINDS))
    p.add_argument("--model", help="ublox: %s; tsip: %s" % (", ".join(ubx.MODELS), ", ".join(tsip.MODELS)))
    p.add_argument("--protver", help="u-blox protocol version, e.g. 18.00 (default by model)")
    p.add_argument("--format", help="serial format, e.g. 9600O1 (default by kind)")
    p.add_argument("--rate", type=float, default=1.0, help="navigation epochs per second (default 1)")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--link", help="(re)point this symlink at the pseudo-terminal")
    where.add_argument("--com", type=int, help="same as --link <repo>/build/run/comN")
    p.add_argument("--log", help="append one line per received frame to this file")
    p.add_argument("--count-file", help="keep counters of what was sent in this JSON file")
    p.add_argument("--stamp-file", help="append the write times of every frame sent to this file")
    p.add_argument("--tsip-mode", default="normal", choices=("normal", "unsolicited", "quiet"))
    p.add_argument("--port", default="uart1", choices=("uart1", "uart2", "usb"),
                   help="u-blox port the pseudo-terminal stands for (usb: line settings never matter)")
    p.add_argument("--fast", action="store_true", help="u-blox: fill the line with NAV-SAT and NAV-SIG")
    p.add_argument("--seed", type=int, default=1, help="seed of the garbling")
    p.add_argument("--satellites", type=int, help="satellites in the sky (default 30)")
    p.add_argument("--tp-lost", type=int, default=0, metavar="N",
                   help="u-blox: the replies to the first N time-pulse polls are lost (their ACK "
                        "still comes); -1: every one")
    p.add_argument("--comms-lost", type=int, default=0, metavar="N",
                   help="u-blox: the replies to the first N MON-COMMS polls are lost; -1: every one")
    p.add_argument("--pause", metavar="START:SECONDS",
                   help="START seconds after it starts (START 'usr1': when it gets SIGUSR1), the "
                        "receiver stops for SECONDS: it sends nothing and takes nothing in, then "
                        "goes on as before")
    p.add_argument("--after-pause", metavar="WHO",
                   help="the receiver that comes back after --pause: 'factory' (the same model "
                        "at its factory settings, 1 epoch a second), another model of the same "
                        "kind, or another kind as KIND or KIND:MODEL (at its factory settings "
                        "too, on the line's format), as if swapped on the open port")
    p.add_argument("--garble", metavar="START:SECONDS",
                   help="START seconds after it starts (START 'usr1': when it gets SIGUSR1), for "
                        "SECONDS the line carries noise instead of the receiver's output (which "
                        "takes nothing in meanwhile)")
    p.add_argument("--tp-set-unanswered", type=int, default=0, metavar="N",
                   help="u-blox: every time-pulse setting is taken, but its ACK and the replies to "
                        "the N-1 time-pulse polls after it are lost")
    opts = p.parse_args(argv)

    cls, models, default_model, default_format = KINDS[opts.kind]
    if models is None:
        if opts.model:
            p.error("--model does not apply to --kind %s" % opts.kind)
    else:
        opts.model = (opts.model or default_model).lower()
        if opts.model not in models:
            p.error("--model for %s must be one of %s" % (opts.kind, ", ".join(models)))
    if opts.protver is not None:
        if opts.kind != "ublox":
            p.error("--protver applies to --kind ublox only")
        parts = opts.protver.split(".")
        if len(parts) != 2 or not all(x.isdigit() for x in parts) or not 0 <= int(parts[1]) < 100:
            p.error("--protver must look like 18.00")
    if opts.fast and opts.kind != "ublox":
        p.error("--fast applies to --kind ublox only")
    if opts.port != "uart1" and opts.kind != "ublox":
        p.error("--port applies to --kind ublox only")
    if opts.tp_lost and opts.kind != "ublox":
        p.error("--tp-lost applies to --kind ublox only")
    if opts.comms_lost and opts.kind != "ublox":
        p.error("--comms-lost applies to --kind ublox only")
    def window(text, option, example):
        # (start, seconds); start None: at SIGUSR1.
        try:
            start, seconds = text.split(":")
            start = None if start == "usr1" else float(start)
            seconds = float(seconds)
            if not ((start is None or start >= 0) and seconds > 0 and
                    math.isfinite((start or 0) + seconds)):
                raise ValueError
        except ValueError:
            p.error("%s must look like %s (start and length in seconds; start may be usr1)"
                    % (option, example))
        return (start, seconds)
    opts.pause_at = None
    if opts.pause is not None:
        opts.pause_at = window(opts.pause, "--pause", "10:60")
    opts.garble_at = None
    if opts.garble is not None:
        opts.garble_at = window(opts.garble, "--garble", "10:20")
    if opts.after_pause is not None:
        if opts.pause is None:
            p.error("--after-pause needs --pause")
        who = opts.after_pause.lower()
        kind, _, model = who.partition(":")
        if kind in KINDS and kind != opts.kind:
            other = KINDS[kind][1]
            if model and (other is None or model not in other):
                p.error("--after-pause %s: no model %r" % (kind, model))
            opts.after_pause = (kind, model or KINDS[kind][2])
        elif who == "factory" or (models is not None and who in models):
            opts.after_pause = (opts.kind, None if who == "factory" else who)
        else:
            p.error("--after-pause must be 'factory', a model of --kind %s, or another kind "
                    "as KIND[:MODEL]" % opts.kind)
    if opts.tp_set_unanswered and (opts.kind != "ublox" or opts.tp_set_unanswered < 0):
        p.error("--tp-set-unanswered applies to --kind ublox only, with N of 1 or more")
    if not 0.1 <= opts.rate <= 50:
        p.error("--rate must be between 0.1 and 50")
    try:
        opts.fmt = Format.parse(opts.format or default_format)
    except ValueError as e:
        p.error(str(e))
    if opts.satellites is not None:
        try:
            if opts.satellites < 0:
                raise ValueError("--satellites must not be negative")
            sky.set_sky_size(opts.satellites)
        except ValueError as e:
            p.error(str(e))
    if opts.com is not None:
        if opts.com < 1:
            p.error("--com must be a port number")
        opts.link = os.path.join(REPO, "build", "run", "com%d" % opts.com)
    opts.receiver = cls
    return opts


def wall_due(now, window, period=0.25):
    """True once per `period` seconds within the window (kept on the window)."""
    slot = int((now - window[0]) / period)
    if window[2:] and window[2] == slot:
        return False
    window[2:] = [slot]
    return True


def point_link(path, target):
    """Points `path` at `target` in one step, so a program never sees it missing."""
    path = os.path.abspath(path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = os.path.join(os.path.dirname(path), ".%s.tmp.%d" % (os.path.basename(path), os.getpid()))
    os.symlink(target, tmp)
    try:
        os.replace(tmp, path)
    except OSError:
        os.unlink(tmp)
        raise


def run(opts):
    stop = []
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.append(1))
    # Caught from the start: a signal sent while the receiver boots would
    # otherwise end the simulator. A window that starts at SIGUSR1 starts
    # at the first one.
    usr1 = []
    signal.signal(signal.SIGUSR1, lambda *_: usr1.append(1))
    stats = Stats(opts.count_file)
    log = Log(opts.log)
    line = Line(opts.fmt, stats, log, seed=opts.seed, any_format=(opts.kind == "ublox" and opts.port == "usb"),
                stamps=Stamps(opts.stamp_file))
    try:
        rx = opts.receiver(line, log, stats, opts)
    except ValueError as e:
        print("gnss-sim: %s" % e, file=sys.stderr)
        return 2
    if opts.link:
        point_link(opts.link, line.path)
    log.event("gnss-sim %s on %s" % (" ".join(sys.argv[1:]), line.path))
    try:
        print(line.path, flush=True)
    except BrokenPipeError:
        pass

    # Epoch k falls at k / rate, worked out afresh for each k: a period added
    # up epoch after epoch drifts off the whole second (at 5 Hz by a
    # microsecond within 5 s), and output due on the whole second stops.
    epoch = math.floor(time.time() * opts.rate + 1)
    next_epoch = epoch / opts.rate
    last_stats = 0.0
    def feed_stale():
        stale = line.take_stale()
        if stale:
            rx.feed(stale)

    rx.boot()
    line.check()
    started = time.monotonic()
    pause = None
    if opts.pause_at and opts.pause_at[0] is not None:
        pause = (started + opts.pause_at[0], started + sum(opts.pause_at))
    garble = None
    if opts.garble_at and opts.garble_at[0] is not None:
        garble = [started + opts.garble_at[0], started + sum(opts.garble_at)]
    noise = random.Random(opts.seed)
    was_paused = False
    was_garbling = False
    while not stop:
        now = time.monotonic()
        if usr1:
            del usr1[:]
            if opts.pause_at and pause is None:
                pause = (now, now + opts.pause_at[1])
                log.event("pause asked")
            if opts.garble_at and garble is None:
                garble = [now, now + opts.garble_at[1]]
                log.event("garbling asked")
        garbling = garble is not None and garble[0] <= now < garble[1]
        if garbling != was_garbling:
            log.event("garbling" if garbling else "garbling over")
            was_garbling = garbling
        paused = (pause is not None and pause[0] <= now < pause[1]) or garbling
        if paused != was_paused:
            log.event("paused" if paused else "pause over")
            was_paused = paused
            if not paused and opts.after_pause and pause is not None and now >= pause[1]:
                # Another receiver, or this one power-cycled: its factory
                # settings and its own pace.
                fresh = copy.copy(opts)
                fresh.rate = 1.0
                kind, model = opts.after_pause
                if kind != opts.kind or model is not None:
                    fresh.kind = kind
                    fresh.model = model
                    fresh.protver = None
                    fresh.receiver = KINDS[kind][0]
                    opts.fast = opts.fast and kind == "ublox"
                opts.after_pause = None
                opts.rate = 1.0
                rx = fresh.receiver(line, log, stats, fresh)
                rx.boot()
                log.event("came back as %s at factory settings" % (fresh.model or fresh.kind))
                epoch = math.floor(time.time() * opts.rate + 1)
                next_epoch = epoch / opts.rate
        if garbling and wall_due(now, garble):
            # Noise that makes no message of any protocol: no sync, start or
            # DLE bytes.
            n = max(16, int(line.fmt.bytes_per_second() * 0.2))
            data = bytes(b for b in (noise.randrange(256) for _ in range(n))
                         if b not in (0xB5, 0x24, 0x10, 0x21))
            line.send("noise", data, periodic=True)
        if rx.silent_until and now >= rx.silent_until:
            rx.silent_until = 0.0
            rx.boot()
        wall = time.time()
        if wall >= next_epoch:
            if not rx.silent_until and not paused:
                rx.epoch(next_epoch, epoch)
            epoch += 1
            next_epoch = epoch / opts.rate
            if wall - next_epoch > 1.0:          # the machine slept: do not catch up
                epoch = math.floor(wall * opts.rate + 1)
                next_epoch = epoch / opts.rate
        if opts.fast and not rx.silent_until and not paused:
            low = max(256, line.fmt.bytes_per_second() * 0.1)
            while line.queued < low:
                frames = rx.fill()
                if not frames:
                    break
                for name, data in frames:
                    line.send(name, data, periodic=True)
        was_listening = line.listening
        closed = not line.listener() and was_listening
        changed = line.check()
        feed_stale()
        if closed or changed:
            rx.reset_input()            # a half-received frame dies with the session
        line.pump(now)

        timeout = min(TERMIOS_POLL_S, max(0.0, next_epoch - time.time()))
        due = line.next_due()
        if due is not None:
            timeout = min(timeout, due)
        data = line.wait(timeout)
        if data:
            was_matched = line.matched
            if line.check():
                if was_matched:
                    # Read before the change was seen: written at the old settings.
                    rx.feed(data)
                    data = b""
                feed_stale()
                rx.reset_input()
            if data and paused:
                log.frame(data, "ignored-paused")
            elif data and line.matched:
                rx.feed(data)
            elif data:
                log.frame(data, "ignored-line-mismatch")
                stats.counters["rx_bytes_ignored"] += len(data)
        if now - last_stats >= 1.0:
            stats.write()
            last_stats = now
    stats.write()
    log.event("stopped")
    line.close()
    return 0


def main(argv=None):
    return run(parse_args(argv))
