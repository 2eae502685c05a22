"""Tests of tools/gnss-sim: each test runs the simulator, opens its pseudo-terminal
like a program opening a COM port, sets the line and talks to it.

Frames are checked with helpers written here from the published protocols, not
with the simulator's own code."""

import json
import os
import re
import select
import signal
import struct
import subprocess
import tempfile
import termios
import time
import tty
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIM = os.path.join(ROOT, "tools", "gnss-sim")
DEADLINE_S = 6.0    # generous: the machines are shared


# --- protocol helpers -------------------------------------------------------

def nmea_sentence(body):
    x = 0
    for b in body.encode():
        x ^= b
    return ("$%s*%02X\r\n" % (body, x)).encode()


def nmea_ok(line):
    """A "$body*hh" sentence whose checksum is the XOR of the body."""
    m = re.fullmatch(rb"\$([^*$]*)\*([0-9A-F]{2})", line)
    if not m:
        return False
    x = 0
    for b in m.group(1):
        x ^= b
    return x == int(m.group(2), 16)


def ubx_frame(cls, mid, payload=b""):
    body = bytes((cls, mid)) + struct.pack("<H", len(payload)) + payload
    a = b = 0
    for x in body:
        a = (a + x) & 0xFF
        b = (b + a) & 0xFF
    return b"\xb5\x62" + body + bytes((a, b))


def ubx_frames(data):
    """(class, id, payload, raw) of every frame with a valid 8-bit Fletcher check."""
    out, i = [], 0
    while True:
        i = data.find(b"\xb5\x62", i)
        if i < 0 or len(data) - i < 8:
            return out
        n = struct.unpack_from("<H", data, i + 4)[0]
        raw = data[i:i + 8 + n]
        if len(raw) == 8 + n and ubx_frame(raw[2], raw[3], raw[6:6 + n]) == raw:
            out.append((raw[2], raw[3], raw[6:6 + n], raw))
            i += 8 + n
        else:
            i += 1


def tsip_packets(data):
    """Splits a TSIP stream: every packet must be DLE, id, data with each DLE
    doubled, DLE, ETX. Returns (id, data, raw) per packet."""
    out, i = [], 0
    while i < len(data):
        if data[i] != 0x10:
            raise AssertionError("byte 0x%02x outside a packet at %d" % (data[i], i))
        j, body = i + 1, bytearray()
        while True:
            if j + 1 >= len(data):
                return out                      # cut at the end of the read
            if data[j] == 0x10:
                if data[j + 1] == 0x10:
                    body.append(0x10)
                    j += 2
                    continue
                if data[j + 1] == 0x03:
                    break
                raise AssertionError("lone DLE inside a packet at %d" % j)
            body.append(data[j])
            j += 1
        out.append((body[0], bytes(body[1:]), data[i:j + 2]))
        i = j + 2
    return out


# --- the simulator on its pty -----------------------------------------------

class Sim:
    def __init__(self, *args):
        self.tmp = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.tmp.name, "rx.log")
        self.counts = os.path.join(self.tmp.name, "counts.json")
        self.proc = subprocess.Popen([SIM, *args, "--log", self.log, "--count-file", self.counts],
                                     stdout=subprocess.PIPE)
        self.path = self.proc.stdout.readline().decode().strip()
        self.fd = None

    def open(self, fmt):
        self.fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        self.set_line(fmt)

    def set_line(self, fmt):
        baud, parity, stop = re.fullmatch(r"(\d+)([NO])([12])", fmt).groups()
        a = termios.tcgetattr(self.fd)
        a[4] = a[5] = getattr(termios, "B" + baud)
        a[2] &= ~(termios.PARENB | termios.PARODD | termios.CSTOPB)
        # A pty drops PARENB (and glibc then reports EINVAL when nothing else
        # changed); PARODD alone is what the simulator sees of odd parity.
        if parity == "O":
            a[2] |= termios.PARODD
        if stop == "2":
            a[2] |= termios.CSTOPB
        termios.tcsetattr(self.fd, termios.TCSANOW, a)

    def write(self, data):
        os.write(self.fd, data)

    def read_for(self, seconds):
        buf, end = b"", time.monotonic() + seconds
        while time.monotonic() < end:
            if select.select([self.fd], [], [], 0.05)[0]:
                buf += os.read(self.fd, 65536)
        return buf

    def read_until(self, done, seconds=DEADLINE_S):
        buf, end = b"", time.monotonic() + seconds
        while time.monotonic() < end and not done(buf):
            if select.select([self.fd], [], [], 0.05)[0]:
                buf += os.read(self.fd, 65536)
        return buf

    def drain(self):
        self.read_for(0.3)

    def wait_quiet(self, quiet=0.3):
        """Reads until nothing arrived for `quiet` seconds (between two epochs)."""
        end = time.monotonic() + DEADLINE_S
        while time.monotonic() < end:
            if not select.select([self.fd], [], [], quiet)[0]:
                return
            os.read(self.fd, 65536)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(timeout=DEADLINE_S)
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        return code

    def log_lines(self):
        with open(self.log) as f:
            return [line.split() for line in f if not line.startswith("#")]

    def close(self):
        try:
            self.stop()
        finally:
            self.proc.stdout.close()
            self.tmp.cleanup()


class SimTest(unittest.TestCase):
    def sim(self, *args):
        s = Sim(*args)
        self.addCleanup(s.close)
        return s


class NmeaOutput(SimTest):
    def test_generic_epoch_is_gga_gsa_gsv_rmc_with_valid_checksums(self):
        s = self.sim("--kind", "nmea", "--format", "115200N1", "--rate", "4")
        s.open("115200N1")
        buf = s.read_until(lambda b: b.count(b"RMC,") >= 3)
        lines = buf.split(b"\r\n")[1:-1]       # the first may be cut, the last unfinished
        self.assertGreater(len(lines), 10)
        for line in lines:
            self.assertTrue(nmea_ok(line), line)
        ids = [line[1:6].decode() for line in lines]
        first = ids.index("GPRMC") + 1
        second = ids.index("GPRMC", first) + 1
        self.assertEqual(ids[first:second], ["GPGGA", "GPGSA", "GPGSV", "GPGSV", "GPGSV", "GPRMC"])

    def test_pause_stops_output_and_input_then_goes_on(self):
        s = self.sim("--kind", "nmea", "--format", "115200N1", "--rate", "4", "--pause", "2:2")
        s.open("115200N1")
        s.read_until(lambda b: b.count(b"RMC,") >= 1)
        # At 4 Hz the line is never quiet for 1.2 s but in the pause.
        end = time.monotonic() + DEADLINE_S
        while time.monotonic() < end and select.select([s.fd], [], [], 1.2)[0]:
            os.read(s.fd, 65536)
        self.assertLess(time.monotonic(), end)
        s.write(b"$PQTEST*00\r\n")              # taken in by nobody
        self.assertIn(b"RMC,", s.read_until(lambda b: b"RMC," in b))
        s.stop()
        with open(s.log) as f:
            lines = [line.strip() for line in f]
        self.assertIn("# paused", lines)
        self.assertIn("# pause over", lines)
        self.assertTrue(any(line.endswith(" ignored-paused") for line in lines), lines)

    def test_after_pause_another_receiver_comes_back_at_factory_settings(self):
        # A NEO-M9N at 4 Hz pauses; a u-blox 8 at 1 Hz comes back on the open line.
        s = self.sim("--kind", "ublox", "--model", "neo-m9n", "--format", "115200N1", "--rate", "4",
                     "--pause", "1:1.5", "--after-pause", "8")
        s.open("115200N1")
        s.read_until(lambda b: b.count(b"RMC,") >= 1)
        end = time.monotonic() + DEADLINE_S
        while time.monotonic() < end and select.select([s.fd], [], [], 1.0)[0]:
            os.read(s.fd, 65536)
        buf = s.read_until(lambda b: b.count(b"RMC,") >= 3)
        rmc = [line for line in buf.split(b"\r\n") if b"RMC," in line and nmea_ok(line)]
        self.assertGreaterEqual(len(rmc), 3)
        # Whole seconds apart: 1 Hz, not the 4 Hz of the one before.
        stamps = [float(line.split(b",")[1]) for line in rmc[-3:]]
        self.assertTrue(all(b - a >= 0.99 for a, b in zip(stamps, stamps[1:])), stamps)
        s.write(ubx_frame(0x0A, 0x04))
        buf = s.read_until(lambda b: any(f[:2] == (0x0A, 0x04) for f in ubx_frames(b)))
        frames = [f for f in ubx_frames(buf) if f[:2] == (0x0A, 0x04)]
        self.assertEqual(frames[0][2][30:40], b"00080000".ljust(10, b"\0"))
        s.stop()
        with open(s.log) as f:
            self.assertIn("came back as 8", f.read())

    def test_pause_at_sigusr1_and_another_kind_after_it(self):
        # No pause before the signal; then a generic NMEA receiver comes back
        # on the u-blox's line, at the line's format, and answers no UBX poll.
        s = self.sim("--kind", "ublox", "--model", "neo-m9n", "--format", "115200N1", "--rate", "4",
                     "--pause", "usr1:1.5", "--after-pause", "nmea")
        s.open("115200N1")
        s.read_until(lambda b: b.count(b"RMC,") >= 8)
        s.proc.send_signal(signal.SIGUSR1)
        end = time.monotonic() + DEADLINE_S
        while time.monotonic() < end and select.select([s.fd], [], [], 1.0)[0]:
            os.read(s.fd, 65536)
        self.assertLess(time.monotonic(), end)
        s.write(ubx_frame(0x0A, 0x04))
        buf = s.read_until(lambda b: b.count(b"RMC,") >= 3)
        self.assertIn(b"$GPRMC,", buf)
        self.assertNotIn(b"$GNRMC,", buf)
        self.assertEqual(ubx_frames(buf), [])
        s.stop()
        with open(s.log) as f:
            log = f.read()
        self.assertIn("# pause asked", log)
        self.assertIn("came back as nmea", log)

    def test_garble_sends_noise_that_makes_no_message(self):
        s = self.sim("--kind", "nmea", "--format", "115200N1", "--rate", "4", "--garble", "1:2")
        s.open("115200N1")
        s.read_until(lambda b: b.count(b"RMC,") >= 1)
        # Within the window: bytes come, not one sentence or frame.
        time.sleep(1.2)
        os.read(s.fd, 65536)
        noise = s.read_until(lambda b: len(b) > 2000, seconds=1.0)
        self.assertGreater(len(noise), 2000)
        self.assertNotIn(b"$", noise)
        self.assertEqual(ubx_frames(noise), [])
        self.assertIn(b"RMC,", s.read_until(lambda b: b"RMC," in b))
        s.stop()

    def test_satellites_option_cuts_or_fills_the_sky(self):
        # The generic receiver reports GPS only: the fixed sky's first five
        # are GPS; 40 adds GPS, Galileo, BeiDou and GLONASS in turn, three GPS.
        for count, gps in ((5, 5), (40, 12)):
            s = self.sim("--kind", "nmea", "--format", "115200N1", "--rate", "4", "--satellites", str(count))
            s.open("115200N1")
            buf = s.read_until(lambda b: b.count(b"RMC,") >= 2)
            gsv = [line for line in buf.split(b"\r\n") if line.startswith(b"$GPGSV") and nmea_ok(line)]
            self.assertTrue(gsv)
            self.assertEqual({int(line.split(b",")[3]) for line in gsv}, {gps}, count)
            prns = [int(f) for line in gsv for f in line.split(b"*")[0].split(b",")[4::4] if f]
            self.assertTrue(all(1 <= p <= 32 for p in prns), prns)
            s.close()
        with subprocess.Popen([SIM, "--kind", "nmea", "--satellites", "1000"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE) as p:
            self.assertEqual(p.wait(timeout=DEADLINE_S), 2)

    def test_nvs_answers_version_query_and_switches_on_gsa_gsv(self):
        s = self.sim("--kind", "nvs", "--format", "115200N1")
        s.open("115200N1")
        s.write(nmea_sentence("POVER"))
        buf = s.read_until(lambda b: b"$ALVER" in b and b"PORZD" in b.split(b"$ALVER")[1])
        alver = re.search(rb"\$ALVER[^\r]*", buf).group(0)
        self.assertTrue(nmea_ok(alver))
        self.assertTrue(alver.startswith(b"$ALVER,NVS,CSM54,"))
        self.assertNotIn(b"GSV,", buf)          # off after power-up
        s.write(nmea_sentence("PORZB,GSA,2,GSV,3"))
        buf = s.read_until(lambda b: b"GSV," in b and b"GSA," in b)
        self.assertIn(b"$GPGSV,", buf)
        self.assertIn(b"$GNGSA,", buf)

    def test_nvs_at_5hz_sends_gga_and_rmc_every_second_for_good(self):
        # Its GGA and RMC go out on the whole second; epoch times that drift
        # off it would stop them after a few seconds, leaving only $PORZD.
        s = self.sim("--kind", "nvs", "--format", "115200N1", "--rate", "5")
        s.open("115200N1")
        buf = s.read_until(lambda b: b.count(b"RMC,") >= 9, seconds=30)
        lines = [line for line in buf.split(b"\r\n")[1:-1] if nmea_ok(line)]
        times = {name: [line.split(b",")[1] for line in lines if line.startswith(b"$GN" + name)]
                 for name in (b"GGA", b"RMC")}
        self.assertGreaterEqual(len(times[b"RMC"]), 8, times)
        for name, stamps in times.items():
            seconds = [int(t[0:2]) * 3600 + int(t[2:4]) * 60 + int(t[4:6]) for t in stamps]
            self.assertTrue(all(t.endswith(b".00") for t in stamps), (name, stamps))
            self.assertEqual([b - a for a, b in zip(seconds, seconds[1:])], [1] * (len(seconds) - 1),
                             (name, stamps))
        self.assertGreater(sum(1 for line in lines if line.startswith(b"$PORZD,")), 3 * len(times[b"RMC"]))


class LineSettings(SimTest):
    # Each row: the program's line against a receiver at 115200N1.
    MISMATCHES = (
        ("baud rate", "9600N1"),
        ("odd parity", "115200O1"),
        ("two stop bits", "115200N2"),
    )

    def test_mismatched_line_garbles_output_and_ignores_input(self):
        s = self.sim("--kind", "ublox", "--model", "neo-m9n", "--format", "115200N1", "--rate", "4")
        s.open("115200N1")
        for name, fmt in self.MISMATCHES:
            with self.subTest(name):
                s.set_line(fmt)
                s.drain()
                s.write(ubx_frame(0x0A, 0x04))  # never heard
                buf = s.read_for(1.0)
                self.assertGreater(len(buf), 200)
                for sync in (b"$", b"\xb5", b"\x10"):
                    self.assertNotIn(sync, buf)
                s.set_line("115200N1")
                s.drain()
                buf = s.read_until(lambda b: b"\r\n$" in b and b"\r\n" in b.split(b"\r\n$", 1)[1])
                line = b"$" + buf.split(b"\r\n$", 1)[1].split(b"\r\n")[0]
                self.assertTrue(nmea_ok(line), line)
                self.assertEqual([f for f in ubx_frames(buf) if f[:2] == (0x0A, 0x04)], [])
        names = [fields[1] for fields in s.log_lines()]
        self.assertIn("ignored-line-mismatch", names)
        self.assertNotIn("UBX-MON-VER", names)

    @staticmethod
    def write_then_leave(s, program_line, leave, name):
        """The simulator is stopped while the program writes a MON-VER poll and
        then changes or closes the line, so it reads the bytes only after that;
        returns the names in its log once `name` shows (or the time is up)."""
        s.open(program_line)
        s.wait_quiet()
        s.proc.send_signal(signal.SIGSTOP)
        try:
            s.write(ubx_frame(0x0A, 0x04))
            leave(s)
        finally:
            s.proc.send_signal(signal.SIGCONT)
        end = time.monotonic() + DEADLINE_S
        while time.monotonic() < end and not any(f[1] == name for f in s.log_lines()):
            time.sleep(0.05)
        return [f[1] for f in s.log_lines()]

    @staticmethod
    def close_port(s):
        os.close(s.fd)
        s.fd = None

    def test_bytes_written_before_leaving_the_format_are_received(self):
        for name, leave in (("new settings", lambda s: s.set_line("9600N1")), ("close", self.close_port)):
            with self.subTest(name):
                s = self.sim("--kind", "ublox", "--model", "neo-m9n", "--format", "115200N1")
                names = self.write_then_leave(s, "115200N1", leave, "UBX-MON-VER")
                self.assertIn("UBX-MON-VER", names)

    def test_bytes_written_at_other_settings_before_a_close_are_ignored(self):
        s = self.sim("--kind", "ublox", "--model", "neo-m9n", "--format", "115200N1")
        names = self.write_then_leave(s, "9600N1", self.close_port, "ignored-line-mismatch")
        self.assertIn("ignored-line-mismatch", names)
        self.assertNotIn("UBX-MON-VER", names)

class UbloxReplies(SimTest):
    # model, hwVersion, extensions expected, extension that must be absent
    MON_VER = (
        ("neo-m9n", (), b"00190000", (b"PROTVER=32.01", b"MOD=NEO-M9N"), None),
        ("8", (), b"00080000", (b"PROTVER=18.00",), b"MOD="),
        ("7", (), b"00070000", (b"PROTVER 14.00",), b"MOD="),
        ("6", (), b"00040007", (b"PROTVER 13.00",), b"MOD="),
        ("max-m10s", ("--protver", "34.11"), b"000A0000", (b"PROTVER=34.11", b"MOD=MAX-M10S"), None),
    )

    def test_mon_ver_reply_follows_a_whole_sentence(self):
        for model, extra, hw, exts, absent in self.MON_VER:
            with self.subTest(model):
                s = self.sim("--kind", "ublox", "--model", model, *extra, "--format", "115200N1")
                s.open("115200N1")
                s.wait_quiet()
                s.write(ubx_frame(0x0A, 0x04))
                buf = s.read_until(lambda b: any(f[:2] == (0x0A, 0x04) for f in ubx_frames(b)))
                frames = [f for f in ubx_frames(buf) if f[:2] == (0x0A, 0x04)]
                self.assertEqual(len(frames), 1)
                payload, raw = frames[0][2], frames[0][3]
                self.assertEqual((len(payload) - 40) % 30, 0)
                self.assertEqual(payload[30:40], hw.ljust(10, b"\0"))
                extensions = [payload[i:i + 30].rstrip(b"\0") for i in range(40, len(payload), 30)]
                for ext in exts:
                    self.assertIn(ext, extensions)
                if absent:
                    self.assertFalse(any(e.startswith(absent) for e in extensions))
                # The line was idle when the poll went: a reply sent at once would
                # come first; it must follow a whole sentence.
                before = buf[:buf.index(raw)]
                self.assertTrue(before.startswith(b"$") and before.endswith(b"\r\n"), before[:80])
                self.assertTrue(nmea_ok(before[:-2].rsplit(b"\r\n", 1)[-1]))

    def test_mon_ver_reply_comes_on_a_line_full_of_periodic_output(self):
        # NMEA and every UBX message on at 10 Hz, far more than 9600 baud
        # carries: the sentences the reply would follow are dropped, but the
        # reply is not periodic output and still goes.
        s = self.sim("--kind", "ublox", "--model", "neo-m9n", "--format", "9600N1", "--rate", "10")
        s.open("9600N1")
        uart1 = (0x2091002A, 0x20910039, 0x20910043, 0x2091005C, 0x20910016, 0x20910346, 0x2091017E)
        s.write(self.valset(*((key, 1) for key in uart1)))
        s.read_until(lambda b: any(f[:2] == (0x05, 0x01) for f in ubx_frames(b)))
        s.read_for(1.0)
        for poll in range(3):
            s.write(ubx_frame(0x0A, 0x04))
            buf = s.read_until(lambda b: any(f[:2] == (0x0A, 0x04) for f in ubx_frames(b)))
            self.assertTrue(any(f[:2] == (0x0A, 0x04) for f in ubx_frames(buf)), "poll %d" % poll)

    def test_mon_ver_poll_with_bad_checksum_is_not_answered(self):
        s = self.sim("--kind", "ublox", "--model", "neo-m9n", "--format", "115200N1", "--rate", "4")
        s.open("115200N1")
        s.write(b"\xb5\x62\x0a\x04\x00\x00\x0e\x35")
        buf = s.read_for(1.5)
        self.assertEqual([f for f in ubx_frames(buf) if f[0] == 0x0A], [])
        self.assertIn(["b5620a0400000e35", "UBX-MON-VER", "bad-checksum"], s.log_lines())

    def valset(self, *items):
        payload = bytes((0, 1, 0, 0))
        for key, value in items:
            payload += struct.pack("<IB", key, value)
        return ubx_frame(0x06, 0x8A, payload)

    # model, items, ACK (True) or NAK (False)
    VALSET = (
        ("UART1 output UBX only", "neo-m9n", ((0x10740001, 1), (0x10740002, 0)), True),
        ("unknown key", "neo-m9n", ((0x10740001, 1), (0x10FE0001, 0)), False),
        ("no keys below protocol 23.01", "8", ((0x10740001, 1),), False),
        ("M10 BeiDou B1I with GLONASS", "max-m10s", ((0x1031000D, 1), (0x10310022, 1), (0x10310025, 1)), False),
        ("M10 BeiDou B1I alone", "max-m10s", ((0x1031000D, 1), (0x1031000F, 0), (0x10310025, 0)), True),
    )

    def test_cfg_valset_is_acknowledged_the_way_the_model_does(self):
        for name, model, items, ok in self.VALSET:
            with self.subTest(name):
                s = self.sim("--kind", "ublox", "--model", model, "--format", "115200N1")
                s.open("115200N1")
                s.write(self.valset(*items))
                buf = s.read_until(lambda b: any(f[0] == 0x05 for f in ubx_frames(b)))
                acks = [f for f in ubx_frames(buf) if f[0] == 0x05]
                self.assertEqual(len(acks), 1)
                self.assertEqual(acks[0][:3], (0x05, 0x01 if ok else 0x00, b"\x06\x8a"))

    def test_valset_switches_nmea_off_and_enabled_messages_on(self):
        s = self.sim("--kind", "ublox", "--model", "neo-m9n", "--format", "115200N1", "--rate", "4")
        s.open("115200N1")
        s.write(self.valset((0x10740001, 1), (0x10740002, 0), (0x20910016, 1)))   # + NAV-SAT on UART1
        buf = s.read_until(lambda b: any(f[:2] == (0x05, 0x01) for f in ubx_frames(b)))
        buf = s.read_for(1.0)
        self.assertIsNone(re.search(rb"\$G[A-Z]{4},", buf))
        sats = [f for f in ubx_frames(buf) if f[:2] == (0x01, 0x35)]
        self.assertGreater(len(sats), 0)
        version, count = sats[0][2][4], sats[0][2][5]
        self.assertEqual((version, len(sats[0][2])), (1, 8 + 12 * count))

    # CFG id, poll payload, whether the u-blox 6 answers it
    UBLOX6_POLLS = (("CFG-PRT of UART1", 0x00, b"\x01", True), ("CFG-TP5", 0x31, b"", True),
                    ("CFG-GNSS: none before generation 7", 0x3E, b"", False))

    def test_ublox6_refuses_cfg_gnss(self):
        for name, mid, payload, known in self.UBLOX6_POLLS:
            with self.subTest(name):
                s = self.sim("--kind", "ublox", "--model", "6", "--format", "9600N1")
                s.open("9600N1")
                s.write(ubx_frame(0x06, mid, payload))
                buf = s.read_until(lambda b: any(f[0] == 0x05 for f in ubx_frames(b)))
                frames = ubx_frames(buf)
                acks = [f[:3] for f in frames if f[0] == 0x05]
                self.assertEqual(acks, [(0x05, 0x01 if known else 0x00, bytes((0x06, mid)))])
                self.assertEqual(any(f[:2] == (0x06, mid) for f in frames), known)

    def poll(self, s, cls, mid, payload=b""):
        s.write(ubx_frame(cls, mid, payload))
        buf = s.read_until(lambda b: any(f[:2] == (cls, mid) for f in ubx_frames(b)))
        return next(f[2] for f in ubx_frames(buf) if f[:2] == (cls, mid))

    def test_time_pulse_has_a_locked_set_of_its_own(self):
        # CFG-TP5: freqPeriod, freqPeriodLock, pulseLenRatio, pulseLenRatioLock, flags
        s = self.sim("--kind", "ublox", "--model", "8", "--format", "9600N1")
        s.open("9600N1")
        tp5 = struct.unpack_from("<IIIIiI", self.poll(s, 0x06, 0x31), 8)
        # The factory's: 1 s, no pulse until locked (lockedOtherSet), 100 ms once locked.
        self.assertEqual(tp5, (1000000, 1000000, 0, 100000, 0, 0x77))
        # A setting with two different sets comes back as it was given.
        given = struct.pack("<BBHhhIIIIiI", 0, 1, 0, 0, 0, 2, 4, 0x40000000, 0x80000000, 0, 0x6F)
        s.write(ubx_frame(0x06, 0x31, given))
        tp5 = struct.unpack_from("<IIIIiI", self.poll(s, 0x06, 0x31), 8)
        self.assertEqual(tp5, (2, 4, 0x40000000, 0x80000000, 0, 0x6F))

        s = self.sim("--kind", "ublox", "--model", "neo-m9n", "--format", "115200N1")
        s.open("115200N1")
        keys = (0x10050009, 0x40050002, 0x40050003, 0x40050004, 0x40050005, 0x5005002B)
        reply = self.poll(s, 0x06, 0x8B, struct.pack("<BBH", 0, 0, 0) + b"".join(struct.pack("<I", k) for k in keys))
        self.assertEqual(reply[4:], struct.pack("<IBIIIIIIIIId", 0x10050009, 1, 0x40050002, 1000000,
                                                 0x40050003, 1000000, 0x40050004, 0, 0x40050005, 100000,
                                                 0x5005002B, 10.0))

    def test_time_pulse_switched_off_and_its_reply_lost(self):
        # --tp-lost 1: the first poll gets its ACK alone, the next its reply.
        s = self.sim("--kind", "ublox", "--model", "8", "--format", "9600N1", "--tp-lost", "1")
        s.open("9600N1")
        s.write(ubx_frame(0x06, 0x31))
        buf = s.read_until(lambda b: any(f[0] == 0x05 for f in ubx_frames(b)))
        self.assertFalse(any(f[:2] == (0x06, 0x31) for f in ubx_frames(buf)))
        # The active flag clear is the pulse switched off, and read back so.
        off = struct.pack("<BBHhhIIIIiI", 0, 1, 0, 50, 0, 1000000, 1000000, 0, 100000, 0, 0x76)
        s.write(ubx_frame(0x06, 0x31, off))
        self.assertEqual(struct.unpack_from("<I", self.poll(s, 0x06, 0x31), 28)[0], 0x76)

        s = self.sim("--kind", "ublox", "--model", "neo-m9n", "--format", "115200N1", "--tp-lost", "-1")
        s.open("115200N1")
        acked = lambda mid: lambda b: any(f[:3] == (0x05, 0x01, bytes((0x06, mid))) for f in ubx_frames(b))
        s.write(self.valset((0x10050007, 0)))
        s.read_until(acked(0x8A))
        tp_poll = struct.pack("<BBHII", 0, 0, 0, 0x20050023, 0x10050007)
        for _ in range(2):      # -1: every one lost
            s.write(ubx_frame(0x06, 0x8B, tp_poll))
            buf = s.read_until(acked(0x8B))
            self.assertTrue(acked(0x8B)(buf))
            self.assertFalse(any(f[:2] == (0x06, 0x8B) for f in ubx_frames(buf)))
        reply = self.poll(s, 0x06, 0x8B, struct.pack("<BBHI", 0, 0, 0, 0x10050007))
        self.assertEqual(reply[4:], struct.pack("<IB", 0x10050007, 0))

    def test_comms_lost_loses_the_first_replies(self):
        s = self.sim("--kind", "ublox", "--model", "neo-m9n", "--format", "115200N1", "--comms-lost", "2")
        s.open("115200N1")
        comms = lambda b: any(f[:2] == (0x0A, 0x36) for f in ubx_frames(b))
        for _ in range(2):
            s.write(ubx_frame(0x0A, 0x36))
            self.assertFalse(comms(s.read_for(1.0)))
        self.assertEqual(self.poll(s, 0x0A, 0x36)[1], 5)   # nPorts: the third is answered

    def test_time_pulse_setting_unanswered(self):
        # --tp-set-unanswered 2: a setting is taken without its ACK, the next
        # poll's reply is lost (its ACK comes), the one after is answered.
        s = self.sim("--kind", "ublox", "--model", "8", "--format", "9600N1", "--tp-set-unanswered", "2")
        s.open("9600N1")
        setting = struct.pack("<BBHhhIIIIiI", 0, 1, 0, 50, 0, 5, 5, 0, 0x1999999A, 0, 0x6F)
        s.write(ubx_frame(0x06, 0x31, setting))
        s.write(ubx_frame(0x06, 0x31))
        buf = s.read_until(lambda b: any(f[0] == 0x05 for f in ubx_frames(b)))
        buf += s.read_for(0.5)
        acks = [f for f in ubx_frames(buf) if f[0] == 0x05]
        self.assertEqual([f[2] for f in acks], [bytes((0x06, 0x31))], "the poll's ACK only")
        self.assertFalse(any(f[:2] == (0x06, 0x31) for f in ubx_frames(buf)))
        self.assertEqual(struct.unpack_from("<I", self.poll(s, 0x06, 0x31), 8)[0], 5)

    def test_ublox6_sends_svinfo_once_switched_on(self):
        s = self.sim("--kind", "ublox", "--model", "6", "--format", "9600N1", "--rate", "4")
        s.open("9600N1")
        s.write(ubx_frame(0x06, 0x01, bytes((0x01, 0x30, 1))))     # NAV-SVINFO at every epoch
        s.write(ubx_frame(0x06, 0x01, bytes((0x01, 0x35, 1))))     # NAV-SAT: not before 15.00
        buf = s.read_until(lambda b: sum(f[:2] == (0x01, 0x30) for f in ubx_frames(b)) >= 2)
        frames = ubx_frames(buf)
        self.assertIn((0x05, 0x00, b"\x06\x01"), [f[:3] for f in frames])
        info = [f[2] for f in frames if f[:2] == (0x01, 0x30)]
        self.assertGreaterEqual(len(info), 2)
        self.assertEqual(info[0][5], 2)                            # globalFlags: u-blox 6
        self.assertEqual({b[1] < 33 or 120 <= b[1] <= 158 for b in
                          (info[0][8 + 12 * i:20 + 12 * i] for i in range(info[0][4]))}, {True})
        self.assertRegex(buf, rb"\$GPGGA,")

    def test_fast_fills_the_line_and_counts_what_it_sent(self):
        s = self.sim("--kind", "ublox", "--model", "8", "--format", "115200N1", "--fast")
        s.open("115200N1")
        s.write(ubx_frame(0x06, 0x01, bytes((0x01, 0x35, 1))))     # NAV-SAT at every epoch
        s.read_for(2.0)
        self.assertEqual(s.stop(), 0)
        with open(s.counts) as f:
            counts = json.load(f)
        # One epoch a second could send 2 or 3; the line carries some 30 a second.
        self.assertGreater(counts["sent"].get("UBX-NAV-SAT", 0), 10)
        self.assertEqual(counts["received"], {"UBX-CFG-MSG": 1})


class TsipFraming(SimTest):
    def test_acutime_answers_hardware_query_with_stuffed_packet(self):
        s = self.sim("--kind", "tsip", "--model", "acutime")
        s.open("9600O1")
        s.drain()
        s.write(b"\x10\x1c\x03\x10\x03")
        buf = s.read_until(lambda b: b"\x10\x1c\x83" in b and b.endswith(b"\x10\x03"))
        packets = tsip_packets(buf[buf.index(b"\x10\x1c\x83"):])
        reply = next(p for p in packets if p[0] == 0x1C)
        data, raw = reply[1], reply[2]
        self.assertEqual(data[0], 0x83)
        self.assertEqual(struct.unpack_from(">I", data, 1)[0], 0x00101010)   # serial number: three DLEs
        self.assertEqual(raw.count(b"\x10\x10"), 3)
        self.assertEqual(struct.unpack_from(">H", data, 10)[0], 3001)

    def test_resolution_does_not_know_hardware_query_and_sends_timing_packets(self):
        s = self.sim("--kind", "tsip", "--model", "resolution", "--rate", "2")
        s.open("9600O1")
        s.drain()
        s.write(b"\x10\x1c\x03\x10\x03")
        buf = s.read_until(lambda b: b"\x10\x13\x1c\x03\x10\x03" in b and b.count(b"\x10\x8f\xab") >= 2)
        start = min(buf.index(b"\x10\x13\x1c\x03"), buf.index(b"\x10\x8f\xab"))
        packets = tsip_packets(buf[start:])
        ids = [(p[0], p[1][0]) for p in packets if p[0] == 0x8F]
        self.assertEqual(ids[:2], [(0x8F, 0xAB), (0x8F, 0xAC)])
        timing = next(p[1] for p in packets if p[0] == 0x8F and p[1][0] == 0xAB)
        self.assertEqual(len(timing), 17)
        self.assertIn((0x13, b"\x1c\x03"), [p[:2] for p in packets])

    def test_unsolicited_mode_sends_only_health_status_and_levels(self):
        s = self.sim("--kind", "tsip", "--model", "lassen", "--tsip-mode", "unsolicited", "--rate", "4")
        s.open("9600O1")
        s.drain()
        s.write(b"\x10\x1f\x10\x03")
        buf = s.read_for(1.5)
        packets = tsip_packets(buf[buf.index(b"\x10\x46"):])
        self.assertGreater(len(packets), 3)
        self.assertEqual({p[0] for p in packets}, {0x46, 0x4B, 0x47})
        self.assertEqual(next(p[1] for p in packets if p[0] == 0x4B)[0], 0x5A)


class Link(SimTest):
    def test_link_points_at_the_pty_and_stays_after_sigterm(self):
        with tempfile.TemporaryDirectory() as d:
            link = os.path.join(d, "com5")
            os.symlink("/nonexistent", link)      # a stale link from an earlier run
            s = self.sim("--kind", "nmea", "--link", link)
            self.assertEqual(os.readlink(link), s.path)
            self.assertEqual(s.stop(), 0)
            self.assertEqual(os.readlink(link), s.path)
            self.assertEqual(sorted(os.listdir(d)), ["com5"])


if __name__ == "__main__":
    unittest.main()
