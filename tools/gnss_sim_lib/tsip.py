"""A Trimble TSIP receiver: Acutime Gold, Lassen-SK8 or Resolution T, after
Trimble's TSIP reference (DLE framing, big-endian values, angles in radians)."""

import math
import struct
import time

from . import sky

DLE, ETX = 0x10, 0x03
SUBCODED = (0x1C, 0x8E, 0x8F, 0xBB)


def packet(pid, data=b""):
    body = bytes((pid,)) + bytes(data)
    return bytes((DLE,)) + body.replace(b"\x10", b"\x10\x10") + bytes((DLE, ETX))


def name_of(pid, data):
    if pid in SUBCODED and data:
        return "TSIP-%02X-%02X" % (pid, data[0])
    return "TSIP-%02X" % pid


class PacketReader:
    """DLE framing: DLE id ... DLE ETX, with DLE doubled inside. Yields
    (raw bytes as received, id, data); a broken packet is dropped."""

    MAX = 1024

    def __init__(self):
        self.state, self.raw, self.body = 0, bytearray(), bytearray()

    def feed(self, data):
        out = []
        for b in data:
            if self.state == 0:
                if b == DLE:
                    self.state, self.raw, self.body = 1, bytearray((b,)), bytearray()
                continue
            self.raw.append(b)
            if self.state == 1:
                self.state = 0 if b in (DLE, ETX) else 2
                if self.state == 2:
                    self.body.append(b)
            elif self.state == 2:
                if b == DLE:
                    self.state = 3
                else:
                    self.body.append(b)
            elif b == DLE:
                self.body.append(b)
                self.state = 2
            elif b == ETX:
                out.append((bytes(self.raw), self.body[0], bytes(self.body[1:])))
                self.state = 0
            else:
                self.state = 0
            if len(self.body) > self.MAX:
                self.state = 0
        return out


# machine id (0x4B), knows 1C-xx, knows 8E-xx
MODELS = {
    "acutime": (0x61, True, True),
    "lassen": (0x5A, False, False),
    "resolution": (0x00, False, True),
}

# Acutime Gold broadcast mask 0 as this simulator reads it.
ACUTIME_MASK_BITS = ((0x0001, "8F-0B"), (0x0004, "8F-AD"), (0x0020, "8F-AB"), (0x0040, "8F-AC"))


def _rad(deg):
    return math.radians(deg)


class Tsip:
    RESET_SILENCE_S = 1.0

    def __init__(self, line, log, stats, opts):
        self.line, self.log, self.stats = line, log, stats
        self.model = opts.model
        self.machine_id, self.knows_1c, self.knows_8e = MODELS[opts.model]
        self.mode = opts.tsip_mode
        self.reader = PacketReader()
        self.silent_until = 0.0
        self.epoch_index = 0
        self.factory()

    def factory(self):
        if self.model == "lassen":
            self.io = [0x02, 0x02, 0x00, 0x00]   # LLA single precision, ENU velocity, GPS time, AMU
        else:
            self.io = [0x02, 0x02, 0x00, 0x08]   # ... signal levels in dB-Hz
        self.mask = (0x0060, 0x0000) if self.model == "acutime" else (0x0005, 0x0000)
        self.utc_mode = 0x00                      # 8E-A2: GPS time, GPS PPS
        self.pps = (1, 0, 0, 0.0, 300.0)          # on, time base, polarity, offset, threshold
        self.survey = (1, 0, 2000)                # enabled, save, fixes
        self.survey_progress = 100
        self.dynamics = 4 if self.model != "lassen" else 1

    # --- output ---------------------------------------------------------

    def send(self, pid, data=b"", periodic=False):
        self.line.send(name_of(pid, data), packet(pid, data), periodic=periodic)

    def utc(self):
        return bool((self.utc_mode | self.io[2]) & 0x01)

    def boot(self):
        self.send(0x45, self.version(), periodic=True)

    def version(self):
        return bytes((1, 5, 6, 15, 108, 3, 7, 6, 15, 108))   # app 1.05 and core 3.07, 15 June 2008

    def epoch(self, utc, index):
        self.epoch_index = index
        if self.survey_progress < 100:
            self.survey_progress = min(100, self.survey_progress + 10)
        if self.mode == "quiet":
            return
        if self.mode == "unsolicited":
            for pid, data in ((0x46, self.p46()), (0x4B, self.p4b()), (0x47, self.p47())):
                self.send(pid, data, periodic=True)
            return
        if self.model == "lassen":
            whole = abs(utc - round(utc)) < 1e-6
            if whole and int(round(utc)) % 5 == 0:
                for pid, data in ((0x41, self.p41(utc)), (0x46, self.p46()), (0x4B, self.p4b()), (0x82, b"\x00")):
                    self.send(pid, data, periodic=True)
            if self.io[0] & 0x02:
                if self.io[0] & 0x10:
                    self.send(0x84, self.p84(utc), periodic=True)
                else:
                    self.send(0x4A, self.p4a(utc), periodic=True)
            if self.io[1] & 0x02:
                self.send(0x56, self.p56(utc), periodic=True)
            self.send(0x6D, self.p6d(), periodic=True)
            return
        if self.model == "acutime":
            for bit, name in ACUTIME_MASK_BITS:
                if self.mask[0] & bit:
                    builder = {"8F-0B": self.p8f0b, "8F-AD": self.p8fad, "8F-AB": self.p8fab, "8F-AC": self.p8fac}[name]
                    self.send(0x8F, builder(utc), periodic=True)
            return
        if self.mask[0] & 0x0001:
            self.send(0x8F, self.p8fab(utc), periodic=True)
        if self.mask[0] & 0x0004:
            self.send(0x8F, self.p8fac(utc), periodic=True)

    def fill(self):
        return []

    # --- packets --------------------------------------------------------

    def gps_sats(self):
        return [s for s in sky.SKY if s.system == "GPS"]

    def fix_time(self, utc):
        _, tow = sky.gps_time(utc)
        return tow - (sky.LEAP_SECONDS if self.io[2] & 0x01 else 0)

    def altitude(self):
        return sky.ALT_MSL_M if self.io[0] & 0x04 else sky.ALT_MSL_M + sky.GEOID_SEP_M

    def level(self, s):
        return float(s.cno) if self.io[3] & 0x08 else s.cno / 4.0

    def p41(self, utc):
        week, tow = sky.gps_time(utc)
        return struct.pack(">fhf", tow, week % 1024, float(sky.LEAP_SECONDS))

    def p46(self):
        return bytes((0x00, 0x00))

    def p4b(self):
        return bytes((self.machine_id, 0x00, 0x01))

    def p4a(self, utc):
        return struct.pack(">fffff", _rad(sky.LAT_DEG), _rad(sky.LON_DEG), self.altitude(), 12.5, self.fix_time(utc))

    def p84(self, utc):
        return struct.pack(">ddddf", _rad(sky.LAT_DEG), _rad(sky.LON_DEG), self.altitude(), 12.5, self.fix_time(utc))

    def p56(self, utc):
        return struct.pack(">fffff", sky.VEL_E_MS, sky.VEL_N_MS, -sky.VEL_D_MS, 0.01, self.fix_time(utc))

    def p6d(self):
        used = [s.svid for s in self.gps_sats() if s.used][:15]
        return (bytes(((len(used) << 4) | 0x04,)) + struct.pack(">ffff", sky.PDOP, sky.HDOP, sky.VDOP, sky.TDOP)
                + bytes(used))

    def p47(self):
        sats = self.gps_sats()
        return bytes((len(sats),)) + b"".join(struct.pack(">Bf", s.svid, self.level(s)) for s in sats)

    def p5c(self, s, utc):
        _, tow = sky.gps_time(utc)
        return struct.pack(">BBBBffffBBBB", s.svid, 0, 1, 1, self.level(s), tow, _rad(s.elev), _rad(s.azim), 0, 1, 0, 0)

    def p8fab(self, utc):
        week, tow = sky.gps_time(utc)
        shown = time.gmtime(int(utc) + (0 if self.utc() else sky.LEAP_SECONDS))
        flags = (0x01 if self.utc() else 0) | (0x02 if self.utc_mode & 0x02 else 0)
        return struct.pack(">BIHhBBBBBBH", 0xAB, int(tow), week % 1024, sky.LEAP_SECONDS, flags,
                           shown.tm_sec, shown.tm_min, shown.tm_hour, shown.tm_mday, shown.tm_mon, shown.tm_year)

    def p8fac(self, utc):
        surveying = self.survey_progress < 100
        qerr = ((self.epoch_index * 737) % 4001 - 2000) / 1000.0          # ns
        return struct.pack(">BBBBIHHBBBBffIffdddf4x", 0xAC, 0 if surveying else 7, 0, self.survey_progress, 0, 0,
                           0x0020 if surveying else 0, 0, 0, 0, 0, 12.5, 0.25, 0x8000, 1.5, 35.2,
                           _rad(sky.LAT_DEG), _rad(sky.LON_DEG), self.altitude(), qerr)

    def p8f0b(self, utc):
        week, tow = sky.gps_time(utc)
        shown = time.gmtime(int(utc))
        ids = bytes(s.svid for s in self.gps_sats() if s.used)[:8].ljust(8, b"\0")
        tow -= sky.LEAP_SECONDS if self.utc() else 0
        return (struct.pack(">BHdBBHBhddffddd", 0x0B, self.epoch_index & 0xFFFF, tow,
                            shown.tm_mday, shown.tm_mon, shown.tm_year, 7, sky.LEAP_SECONDS, 12.5, 0.01, 1.0, 0.1,
                            _rad(sky.LAT_DEG), _rad(sky.LON_DEG), self.altitude()) + ids)

    def p8fad(self, utc):
        t = time.gmtime(int(utc))
        return struct.pack(">BHdBBBBBHBBBx", 0xAD, self.epoch_index & 0xFFFF, utc % 1, t.tm_hour, t.tm_min, t.tm_sec,
                           t.tm_mday, t.tm_mon, t.tm_year, 0, 0x03, 0)

    # --- input ----------------------------------------------------------

    def reset_input(self):
        self.reader = PacketReader()

    def feed(self, data):
        for raw, pid, body in self.reader.feed(data):
            name = name_of(pid, body)
            self.log.frame(raw, name)
            self.stats.received[name] += 1
            if self.mode != "unsolicited" and time.monotonic() >= self.silent_until:
                self.handle(pid, body)

    def unknown(self, pid, body):
        self.send(0x13, bytes((pid,)) + body)

    def handle(self, pid, d):
        utc = time.time()
        if pid == 0x1C:
            if self.knows_1c and d[:1] == b"\x03":
                name = b"Acutime Gold"
                self.send(0x1C, struct.pack(">BIBBHBH", 0x83, 0x00101010, 15, 6, 2007, 10, 3001)
                          + bytes((len(name),)) + name)
            elif self.knows_1c and d[:1] == b"\x01":
                name = b"Acutime Gold"
                self.send(0x1C, struct.pack(">BBBBBBBH", 0x81, 0, 1, 12, 0, 6, 15, 2007) + bytes((len(name),)) + name)
            else:
                self.unknown(pid, d)
        elif pid == 0x1E:
            if d in (b"F", b"K"):
                self.cold_start(d == b"F")
            else:
                self.unknown(pid, d)
        elif pid == 0x1F and not d:
            self.send(0x45, self.version())
        elif pid == 0x21 and not d:
            self.send(0x41, self.p41(utc))
        elif pid == 0x24 and not d:
            self.send(0x6D, self.p6d())
        elif pid == 0x26 and not d:
            self.send(0x46, self.p46())
            self.send(0x4B, self.p4b())
        elif pid == 0x27 and not d:
            self.send(0x47, self.p47())
        elif pid == 0x2A and not d:
            # Reference altitude parameters (the short 0x4A).
            self.send(0x4A, struct.pack(">ffB", -sky.GEOID_SEP_M, 0.0, 0))
        elif pid == 0x35 and len(d) in (0, 4):
            if d:
                self.io = list(d)
            self.send(0x55, bytes(self.io))
        elif pid == 0x3C and len(d) == 1:
            for s in self.gps_sats():
                if d[0] in (0, s.svid):
                    self.send(0x5C, self.p5c(s, utc))
        elif pid == 0x8E and self.knows_8e and d:
            self.superpacket(d)
        elif pid == 0xBB and d[:1] == b"\x00":
            if len(d) >= 4 and d[3] != 0xFF:
                self.dynamics = d[3]
            self.send(0xBB, struct.pack(">BBBBBffffBBB", 0, 0, 0xFF, self.dynamics, 0xFF, _rad(10), 4.0, 12.0, 8.0,
                                        0xFF, 1, 0xFF).ljust(40, b"\xff"))
        else:
            self.unknown(pid, d)

    def superpacket(self, d):
        sub = d[0]
        if sub == 0xA5 and len(d) in (1, 5):
            if len(d) == 5:
                self.mask = struct.unpack_from(">HH", d, 1)
            self.send(0x8F, struct.pack(">BHH", 0xA5, *self.mask))
        elif sub == 0xA2 and len(d) in (1, 2):
            if len(d) == 2:
                self.utc_mode = d[1]
            self.send(0x8F, bytes((0xA2, self.utc_mode)))
        elif sub == 0x4A and len(d) in (1, 16):
            if len(d) == 16:
                self.pps = (d[1], d[2], d[3]) + struct.unpack_from(">df", d, 4)
            self.send(0x8F, struct.pack(">BBBBdf", 0x4A, *self.pps))
        elif sub == 0xA9 and len(d) in (1, 11):
            if len(d) == 11:
                self.survey = (d[1], d[2], struct.unpack_from(">I", d, 3)[0])
            self.send(0x8F, struct.pack(">BBBII", 0xA9, *self.survey, 0))
        elif sub == 0xA6 and len(d) == 2:
            if d[1] == 0:
                self.survey_progress = 0
            self.send(0x8F, bytes((0xA6, d[1], 0)))
        else:
            self.unknown(0x8E, d)

    def cold_start(self, factory):
        self.stats.counters["resets"] += 1
        self.log.event("%s reset: silent for %.1f s" % ("factory" if factory else "cold", self.RESET_SILENCE_S))
        self.line.clear()
        if factory:
            self.factory()
        self.silent_until = time.monotonic() + self.RESET_SILENCE_S
