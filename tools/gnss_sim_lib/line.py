"""The serial line: a pseudo-terminal, the receiver's own serial format, a
transmit queue paced at the format's character rate, and the garbling of a
line whose settings on the program's side do not match."""

import collections
import json
import os
import random
import re
import select
import termios
import time
import tty
import zlib

BAUDS = {b: getattr(termios, "B%d" % b) for b in (
    1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600)}
SPEED_TO_BAUD = {v: k for k, v in BAUDS.items()}

# Bytes that start a frame in one of the protocols: garbage never contains them,
# so a mismatched line cannot fake a frame by chance and tests stay deterministic.
_SYNC = (0x24, 0xB5, 0x10)
_GARBLE_TABLE = bytes((b ^ 0x41) if b in _SYNC else b for b in range(256))


class Format:
    """Baud rate, parity (N, O or E) and stop bits; always 8 data bits."""

    def __init__(self, baud, parity="N", stop=1):
        if baud not in BAUDS:
            raise ValueError("unsupported baud rate %d" % baud)
        self.baud, self.parity, self.stop = baud, parity, stop

    @classmethod
    def parse(cls, text):
        m = re.fullmatch(r"(\d+)(?:-?8)?([NOE])([12])", text.strip().upper())
        if not m:
            raise ValueError("bad serial format %r (expected e.g. 9600N1 or 9600O1)" % text)
        return cls(int(m.group(1)), m.group(2), int(m.group(3)))

    def __str__(self):
        return "%d%s%d" % (self.baud, self.parity, self.stop)

    def __eq__(self, other):
        return isinstance(other, Format) and str(self) == str(other)

    def bytes_per_second(self):
        bits = 1 + 8 + (0 if self.parity == "N" else 1) + self.stop
        return self.baud / bits

    def matches(self, attrs):
        """A pty keeps the speed, PARODD and CSTOPB the program set but always clears
        PARENB, so even parity cannot be told from none; odd shows as PARODD."""
        cflag, ospeed = attrs[2], attrs[5]
        return (ospeed == BAUDS[self.baud]
                and bool(cflag & termios.PARODD) == (self.parity == "O")
                and bool(cflag & termios.CSTOPB) == (self.stop == 2))


def describe(attrs):
    cflag, ospeed = attrs[2], attrs[5]
    baud = SPEED_TO_BAUD.get(ospeed, "B?%d" % ospeed)
    return "%s%s%d" % (baud, "O" if cflag & termios.PARODD else "N", 2 if cflag & termios.CSTOPB else 1)


class Stats:
    """Counters of what went out and came in; written as JSON for soak tests."""

    def __init__(self, path):
        self.path = path
        self.counters = collections.Counter()
        self.sent = collections.Counter()
        self.dropped = collections.Counter()
        self.received = collections.Counter()

    def write(self):
        if not self.path:
            return
        doc = dict(self.counters)
        doc.update(sent=dict(self.sent), dropped=dict(self.dropped), received=dict(self.received))
        tmp = "%s.tmp.%d" % (self.path, os.getpid())
        with open(tmp, "w") as f:
            json.dump(doc, f, sort_keys=True, indent=1)
            f.write("\n")
        os.replace(tmp, self.path)


class Log:
    """One line per received frame: its bytes in hex, a space, its name.
    Lines starting with '#' are events (line settings, resets)."""

    def __init__(self, path):
        self.f = open(path, "a", buffering=1) if path else None

    def frame(self, raw, name):
        if self.f:
            self.f.write("%s %s\n" % (bytes(raw).hex(), name))
            self.f.flush()

    def event(self, text):
        if self.f:
            self.f.write("# %s\n" % text)
            self.f.flush()


class Stamps:
    """One line per frame delivered whole on a matching line, for latency
    measurements: the Unix times at which its first and its last byte were
    written, its name, its length and the CRC-32 of its bytes."""

    def __init__(self, path):
        self.f = open(path, "a", buffering=1) if path else None

    def frame(self, item, last):
        if self.f and item.first is not None:
            self.f.write("%.6f %.6f %s %d %08x\n" % (item.first, last, item.name, len(item.data),
                                                    zlib.crc32(item.data)))


class Item:
    __slots__ = ("name", "data", "pos", "sentence", "action", "first")

    def __init__(self, name, data, sentence=False, action=None):
        self.name, self.data, self.pos, self.sentence, self.action = name, data, 0, sentence, action
        self.first = None               # time its first byte was written, when clean


class Line:
    def __init__(self, fmt, stats, log, seed=1, any_format=False, stamps=None):
        self.fmt = fmt
        self.stats, self.log = stats, log
        self.stamps = stamps or Stamps(None)
        self.any_format = any_format          # USB: the line settings mean nothing
        self.rng = random.Random(seed)
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        tty.setraw(slave)
        attrs = termios.tcgetattr(slave)
        # Until the program applies its own settings the line matches no
        # format: a pty keeps the last settings across a close, and bytes
        # sent clean in the moment between an open and the program's
        # settings would be read at the new ones as if they were right.
        self._apply_idle(attrs)
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        # Not holding the slave open lets poll() report whether anyone listens:
        # bytes sent to nobody are lost, as on a real cable.
        os.close(slave)
        os.set_blocking(self.master, False)
        self.poller = select.poll()
        self.poller.register(self.master, select.POLLIN)
        self.queue = collections.deque()
        self.queued = 0
        self.held = []
        self.credit = 0.0
        self.last_pump = time.monotonic()
        self.matched = None
        self.listening = None
        self.stale = b""

    @staticmethod
    def _apply_idle(attrs):
        # Odd parity is left for the program to set: glibc's tcsetattr reports
        # EINVAL on a pty when PARODD is already set and only PARENB is asked for.
        attrs[4] = attrs[5] = termios.B50
        attrs[2] &= ~(termios.PARENB | termios.PARODD | termios.CSTOPB)

    def _reset_settings(self):
        try:
            attrs = termios.tcgetattr(self.master)
            self._apply_idle(attrs)
            termios.tcsetattr(self.master, termios.TCSANOW, attrs)
        except termios.error:
            pass

    def close(self):
        os.close(self.master)

    # --- line state -------------------------------------------------------

    def listener(self):
        """True while some process has the slave side open."""
        hup = any(ev & select.POLLHUP for _, ev in self.poller.poll(0))
        if self.listening is not None and self.listening == hup:
            self.log.event("port %s" % ("closed" if hup else "opened"))
            if hup:
                # Written before the close, so at the settings last seen.
                pending = self._read_pending()
                if self.matched:
                    self.stale += pending
                elif pending:
                    self.log.frame(pending, "ignored-line-mismatch")
                    self.stats.counters["rx_bytes_ignored"] += len(pending)
                self._flush_slave()
                self._reset_settings()
        self.listening = not hup
        return self.listening

    def _read_pending(self):
        out = b""
        while True:
            try:
                part = os.read(self.master, 4096)
            except OSError:             # nothing left, or the port closed and drained
                return out
            if not part:
                return out
            out += part

    def take_stale(self):
        """Bytes the program wrote while the line matched that were still unread
        when it stopped matching (or the port closed): they count as received."""
        out, self.stale = self.stale, b""
        return out

    def _flush_slave(self):
        """Bytes that reached the pty just before the program closed it would be
        read at its next open, maybe at other line settings; a serial driver
        starts afresh at open, so drop them."""
        try:
            fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError:
            return
        try:
            termios.tcflush(fd, termios.TCIFLUSH)
        finally:
            os.close(fd)

    def check(self):
        """Re-reads the program's line settings; returns True when they changed
        from matching to not matching or back."""
        try:
            attrs = termios.tcgetattr(self.master)
        except termios.error:
            return False
        matched = self.any_format or self.fmt.matches(attrs)
        changed = self.matched is not None and matched != self.matched
        if changed and not matched:
            # What went out at the old settings and is still unread arrives
            # as garbage at the new ones on a real line.
            self._flush_slave()
            # The other way, what the program wrote before it left the
            # matching settings went out at them: a command sent just before
            # a close (a reset) reaches a real receiver, however late we look.
            self.stale += self._read_pending()
        if changed or self.matched is None:
            self.log.event("line %s, receiver %s: %s" % (
                describe(attrs), self.fmt, "match" if matched else "mismatch"))
        self.matched = matched
        return changed

    def set_format(self, fmt):
        if fmt != self.fmt:
            self.log.event("receiver switches to %s" % fmt)
            self.fmt = fmt
            self.matched = None
            self.check()

    # --- transmit ---------------------------------------------------------

    def limit(self):
        """A receiver's transmit buffer holds about a second of output; periodic
        messages that do not fit are dropped, as u-blox and others do."""
        return max(1024, int(self.fmt.bytes_per_second()))

    def send(self, name, data, periodic=False, sentence=False):
        if periodic and self.queued + len(data) > self.limit():
            self.stats.dropped[name] += 1
            if sentence:
                # The sentence a reply waits behind is lost; the reply is not
                # periodic output and goes all the same.
                self.release_held()
            return False
        self.queue.append(Item(name, bytes(data), sentence))
        self.queued += len(data)
        if sentence and self.held:
            for item in self.held:
                self.queue.append(item)
                self.queued += len(item.data)
            self.held = []
        return True

    def send_after_next_sentence(self, name, data):
        """Queues a reply right behind the next NMEA sentence that has not started
        to go out, so the program always sees a whole sentence first."""
        item = Item(name, bytes(data))
        for i, queued in enumerate(self.queue):
            if queued.sentence and queued.pos == 0:
                self.queue.insert(i + 1, item)
                self.queued += len(item.data)
                return
        self.held.append(item)

    def release_held(self):
        for item in self.held:
            self.queue.append(item)
            self.queued += len(item.data)
        self.held = []

    def then(self, action):
        """Runs `action` once everything queued so far has gone out (a receiver
        acknowledges a new baud rate at the old one)."""
        self.queue.append(Item("", b"", action=action))

    def clear(self):
        self.queue.clear()
        self.held = []
        self.queued = 0

    def pump(self, now):
        bps = self.fmt.bytes_per_second()
        self.credit = min(self.credit + (now - self.last_pump) * bps, max(bps * 0.02, 32.0))
        self.last_pump = now
        out = bytearray()
        done = []
        started = []
        while self.queue and (self.queue[0].action or len(out) < int(self.credit)):
            item = self.queue[0]
            if item.action:
                if out:
                    break               # the bytes before it go at the old settings
                self.queue.popleft()
                item.action()
                continue
            take = item.data[item.pos:item.pos + int(self.credit) - len(out)]
            if item.pos == 0:
                started.append(item)
            out += take
            item.pos += len(take)
            if item.pos == len(item.data):
                self.queue.popleft()
                done.append(item)
        if out:
            self.credit -= len(out)
            self.queued -= len(out)
            self._deliver(bytes(out), done, started)

    def next_due(self):
        """Seconds until pump has something to do (None: nothing queued)."""
        if not self.queue:
            return None
        return 0.005

    def garble(self, data):
        return self.rng.randbytes(len(data)).translate(_GARBLE_TABLE)

    def _deliver(self, data, done, started=()):
        if not self.listener():
            self.stats.counters["bytes_lost"] += len(data)
            return
        self.check()
        clean = self.matched
        out = data if clean else self.garble(data)
        began = time.time()             # stamps: the write's start, before any reader can see it
        try:
            written = os.write(self.master, out)
        except OSError:                 # full (nobody reads) or just closed
            written = 0
        if written < len(out):
            self.stats.counters["bytes_overrun"] += len(out) - written
        if not clean:
            self.stats.counters["bytes_garbled"] += written
            return
        self.stats.counters["bytes_sent"] += written
        if written == len(out):
            for item in started:
                item.first = began
            for item in done:
                self.stats.sent[item.name] += 1
                self.stamps.frame(item, began)

    # --- receive ----------------------------------------------------------

    def wait(self, timeout):
        """Waits up to `timeout` seconds for input; returns the bytes read."""
        events = self.poller.poll(max(0, int(timeout * 1000)))
        if any(ev & select.POLLHUP for _, ev in events):
            time.sleep(timeout)         # nobody listens: poll would spin
            return b""
        if not events:
            return b""
        try:
            return os.read(self.master, 4096)
        except OSError:
            return b""
