"""A u-blox receiver (generation 6 to 10) speaking UBX and NMEA, after the
u-blox interface descriptions: identification, legacy CFG messages for the
older protocol versions, configuration keys for the newer, NAV/TIM output."""

import math
import struct
import time

from . import nmea
from . import sky
from .line import Format

NAMES = {
    (0x01, 0x02): "NAV-POSLLH", (0x01, 0x04): "NAV-DOP", (0x01, 0x12): "NAV-VELNED",
    (0x01, 0x21): "NAV-TIMEUTC", (0x01, 0x30): "NAV-SVINFO", (0x01, 0x35): "NAV-SAT",
    (0x01, 0x43): "NAV-SIG", (0x05, 0x00): "ACK-NAK", (0x05, 0x01): "ACK-ACK",
    (0x06, 0x00): "CFG-PRT", (0x06, 0x01): "CFG-MSG", (0x06, 0x04): "CFG-RST",
    (0x06, 0x09): "CFG-CFG", (0x06, 0x31): "CFG-TP5", (0x06, 0x3E): "CFG-GNSS",
    (0x06, 0x8A): "CFG-VALSET", (0x06, 0x8B): "CFG-VALGET", (0x06, 0x8C): "CFG-VALDEL",
    (0x0A, 0x04): "MON-VER", (0x0A, 0x31): "MON-SPAN", (0x0A, 0x36): "MON-COMMS",
    (0x0D, 0x01): "TIM-TP",
}


def name_of(cls, mid):
    return "UBX-" + NAMES.get((cls, mid), "%02X-%02X" % (cls, mid))


def fletcher(data):
    a = b = 0
    for x in data:
        a = (a + x) & 0xFF
        b = (b + a) & 0xFF
    return a, b


def frame(cls, mid, payload=b""):
    body = bytes((cls, mid)) + struct.pack("<H", len(payload)) + bytes(payload)
    return b"\xb5\x62" + body + bytes(fletcher(body))


class FrameReader:
    """Splits received bytes into NMEA sentences and UBX frames, as a u-blox port
    with both input protocols on does. Yields ("nmea", raw, None) and
    ("ubx", raw, (cls, id, payload, checksum ok))."""

    def __init__(self):
        self.nmea = nmea.SentenceFramer()
        self.ubx = None

    def feed(self, data):
        out = []
        for b in data:
            if self.ubx is not None:
                self.ubx.append(b)
                if len(self.ubx) == 2 and b != 0x62:
                    self.ubx = None
                elif len(self.ubx) >= 6 and len(self.ubx) == 8 + struct.unpack_from("<H", self.ubx, 4)[0]:
                    raw, self.ubx = bytes(self.ubx), None
                    n = len(raw) - 8
                    ok = bytes(fletcher(raw[2:6 + n])) == raw[6 + n:]
                    out.append(("ubx", raw, (raw[2], raw[3], raw[6:6 + n], ok)))
                continue
            if b == 0xB5 and self.nmea.buf is None:
                self.ubx = bytearray((b,))
                continue
            for raw in self.nmea.byte(b):
                out.append(("nmea", raw, None))
        return out


# --- models ---------------------------------------------------------------

_L1_ONLY = ("GPS_L1CA", "SBAS_L1CA", "GAL_E1", "BDS_B1I", "QZSS_L1CA", "QZSS_L1S", "GLO_L1")
_F9 = ("GPS_L1CA", "GPS_L2C", "SBAS_L1CA", "GAL_E1", "GAL_E5B", "BDS_B1I", "BDS_B2I",
       "QZSS_L1CA", "QZSS_L1S", "QZSS_L2C", "GLO_L1", "GLO_L2")
_M10 = ("GPS_L1CA", "SBAS_L1CA", "GAL_E1", "BDS_B1I", "BDS_B1C", "QZSS_L1CA", "QZSS_L1S", "GLO_L1")
_F10 = ("GPS_L1CA", "GPS_L5", "SBAS_L1CA", "GAL_E1", "GAL_E5A", "BDS_B1C", "BDS_B2A",
        "QZSS_L1CA", "QZSS_L1S", "QZSS_L5", "NAVIC_L5")

# gen, hwVersion, MOD extension, default PROTVER, swVersion, FWVER, signals, off after power-up
# (signal names, or "sys:" and a system: the system is off, its signals stay selected)
MODELS = {
    "6": (6, "00040007", None, "13.00", "7.03 (45969)", None, ("GPS_L1CA", "SBAS_L1CA"), ()),
    "7": (7, "00070000", None, "14.00", "1.00 (59842)", None,
          ("GPS_L1CA", "SBAS_L1CA", "QZSS_L1CA", "GLO_L1"), ("sys:GLO",)),
    "8": (8, "00080000", None, "18.00", "ROM CORE 3.01 (107888)", "SPG 3.01",
          _L1_ONLY, ("sys:GAL", "sys:BDS", "QZSS_L1S")),
    "9": (9, "00190000", "ZED-F9P", "27.12", "EXT CORE 1.00 (61b2dd)", "HPG 1.13", _F9, ("QZSS_L1S",)),
    "neo-m9n": (9, "00190000", "NEO-M9N", "32.01", "EXT CORE 4.04 (7f89f7)", "SPG 4.04", _L1_ONLY, ("QZSS_L1S",)),
    "zed-f9r": (9, "00190000", "ZED-F9R", "33.21", "EXT CORE 1.00 (a59682)", "HPS 1.21", _F9, ("QZSS_L1S",)),
    "10": (10, "000A0000", None, "34.10", "ROM SPG 5.10 (7b202e)", "SPG 5.10", _M10, ("BDS_B1I", "QZSS_L1S")),
    "max-m10s": (10, "000A0000", "MAX-M10S", "34.10", "ROM SPG 5.10 (7b202e)", "SPG 5.10", _M10,
                 ("BDS_B1I", "QZSS_L1S")),
    "neo-f10n": (10, "000A0000", "NEO-F10N", "40.00", "EXT SPG 6.00 (9d7a1c)", "SPG 6.00", _F10,
                 ("QZSS_L1S", "sys:NAVIC")),
}

PORT_IDS = (0x0000, 0x0100, 0x0201, 0x0300, 0x0400)       # I2C, UART1, UART2, USB, SPI
PORT_NAMES = {"i2c": 0, "uart1": 1, "uart2": 2, "usb": 3, "spi": 4}

# Periodic UBX messages in output order: (class, id), CFG-MSGOUT key of the I2C port.
UBX_OUT = (((0x01, 0x02), 0x20910029), ((0x01, 0x04), 0x20910038), ((0x01, 0x12), 0x20910042),
           ((0x01, 0x21), 0x2091005B), ((0x01, 0x35), 0x20910015), ((0x01, 0x30), None),
           ((0x01, 0x43), 0x20910345), ((0x0D, 0x01), 0x2091017D))
# NMEA messages in u-blox output order: (0xF0, id), name, CFG-MSGOUT key of the I2C port.
NMEA_OUT = (((0xF0, 0x04), "RMC", 0x209100AB), ((0xF0, 0x05), "VTG", 0x209100B0),
            ((0xF0, 0x00), "GGA", 0x209100BA), ((0xF0, 0x02), "GSA", 0x209100BF),
            ((0xF0, 0x03), "GSV", 0x209100C4), ((0xF0, 0x01), "GLL", 0x209100C9))

KEY_PULSE_DEF, KEY_PULSE_LENGTH_DEF = 0x20050023, 0x20050030
KEY_PERIOD_TP1, KEY_FREQ_TP1, KEY_LEN_TP1, KEY_DUTY_TP1 = 0x40050002, 0x40050024, 0x40050004, 0x5005002A
# The set used once locked to GNSS time, when USE_LOCKED_TP1 is on.
KEY_USE_LOCKED_TP1 = 0x10050009
KEY_TP1_ENA = 0x10050007                # 0: no pulse at all
KEY_PERIOD_LOCK_TP1, KEY_FREQ_LOCK_TP1, KEY_LEN_LOCK_TP1, KEY_DUTY_LOCK_TP1 = (0x40050003, 0x40050025,
                                                                              0x40050005, 0x5005002B)
KEY_UART_BAUD = {1: 0x40520001, 2: 0x40530001}
_FLOAT_KEYS = {KEY_DUTY_TP1, KEY_DUTY_LOCK_TP1}

# CFG-GNSS: gnssId -> (system, resTrkCh, maxTrkCh, sigCfgMask bit -> signal)
_GNSS_BLOCKS = {
    0: ("GPS", 8, 16, {0x01: "GPS_L1CA", 0x10: "GPS_L2C"}),
    1: ("SBAS", 1, 3, {0x01: "SBAS_L1CA"}),
    2: ("GAL", 4, 8, {0x01: "GAL_E1", 0x20: "GAL_E5B"}),
    3: ("BDS", 8, 16, {0x01: "BDS_B1I", 0x10: "BDS_B2I"}),
    4: ("IMES", 0, 8, {0x01: "IMES"}),
    5: ("QZSS", 0, 3, {0x01: "QZSS_L1CA", 0x04: "QZSS_L1S", 0x10: "QZSS_L2C"}),
    6: ("GLO", 8, 14, {0x01: "GLO_L1", 0x10: "GLO_L2"}),
}


def key_size(key):
    return {1: 1, 2: 1, 3: 2, 4: 4, 5: 8}.get((key >> 28) & 7)


def _svinfo_svid(s):
    return {"SBAS": s.svid, "GLO": s.svid + 64, "QZSS": s.svid + 192}.get(s.system, s.svid)


class Ublox:
    RESET_SILENCE_S = 1.0

    def __init__(self, line, log, stats, opts):
        self.line, self.log, self.stats = line, log, stats
        (self.gen, self.hw, self.mod, protver, self.sw, self.fwver,
         self.supported, default_off) = MODELS[opts.model]
        protver = opts.protver or protver
        major, minor = protver.split(".")
        self.pv = int(major) * 100 + int(minor)
        self.pv_text = "%d.%02d" % (int(major), int(minor))
        self.default_off = set(default_off)
        self.ports = (0, 1, 4) if self.gen == 10 else (0, 1, 2, 3, 4)
        self.port = PORT_NAMES[opts.port]
        if self.port not in self.ports:
            raise ValueError("u-blox model %s has no %s port" % (opts.model, opts.port))
        self.initial_format = line.fmt
        self.reader = FrameReader()
        self.rx_bytes = 0
        self.silent_until = 0.0
        self.epoch_index = 0
        self.tp_lost = opts.tp_lost     # time-pulse replies still to lose; < 0: all
        self.comms_lost = getattr(opts, "comms_lost", 0)  # MON-COMMS replies still to lose; < 0: all
        self.tp_set_unanswered = getattr(opts, "tp_set_unanswered", 0)
        self.tp_silent = 0              # replies still to lose after an unanswered setting
        self.factory()

    # --- capabilities: by protocol version where u-blox tied them to it ----

    @property
    def keys_ok(self):
        return self.pv > 2301

    @property
    def legacy_ok(self):
        return self.gen < 10            # generation 10 dropped CFG-PRT, -MSG, -GNSS, -TP5

    @property
    def gnss_ok(self):
        return 7 <= self.gen < 10       # CFG-GNSS came with generation 7

    def has(self, msg):
        if msg == (0x01, 0x35):
            return self.pv >= 1500
        if msg == (0x01, 0x30):
            return self.pv < 2700
        if msg in ((0x01, 0x43), (0x0A, 0x31)):
            return self.gen >= 9
        if msg == (0x0A, 0x36):
            return self.keys_ok
        return True

    # --- configuration store: one value per configuration key -------------

    def factory(self):
        self.cfg = self.default_cfg()
        self.known = set(self.cfg) if self.keys_ok else set()
        self.svinfo_rate = [0] * 6      # NAV-SVINFO has no key
        self.imes = False
        self.line.set_format(self.initial_format)

    def default_cfg(self):
        """RAM configuration after power-up: NMEA on, no UBX output."""
        c = {}
        for p in self.ports:
            c[0x10710001 + 0x20000 * p] = 1      # CFG-xxxINPROT-UBX
            c[0x10710002 + 0x20000 * p] = 1      # CFG-xxxINPROT-NMEA
            c[0x10720001 + 0x20000 * p] = 1      # CFG-xxxOUTPROT-UBX
            c[0x10720002 + 0x20000 * p] = 1      # CFG-xxxOUTPROT-NMEA
            for msg, key in UBX_OUT:
                if key and self.has(msg):
                    c[key + p] = 0
            for msg, _, key in NMEA_OUT:
                c[key + p] = 1
        for name in self.supported:
            sig = sky.SIGNALS[name]
            c[sig.key] = 0 if name in self.default_off else 1
            system_key = sky.SYSTEM_KEYS[sig.system]
            c[system_key] = 0 if "sys:" + sig.system in self.default_off else max(c.get(system_key, 0), c[sig.key])
        # The factory's time pulse: none until locked to GNSS time, then 1 s
        # periods with 100 ms pulses.
        c.update({KEY_PULSE_DEF: 0, KEY_PULSE_LENGTH_DEF: 1, KEY_PERIOD_TP1: 1000000,
                  KEY_FREQ_TP1: 1, KEY_LEN_TP1: 0, KEY_DUTY_TP1: 0.0, KEY_USE_LOCKED_TP1: 1,
                  KEY_PERIOD_LOCK_TP1: 1000000, KEY_FREQ_LOCK_TP1: 1, KEY_LEN_LOCK_TP1: 100000,
                  KEY_DUTY_LOCK_TP1: 10.0, KEY_TP1_ENA: 1})
        for p, key in KEY_UART_BAUD.items():
            if p in self.ports:
                c[key] = self.initial_format.baud if p == self.port else (9600 if p == 1 else 38400)
        return c

    def rate(self, msg, port=None):
        port = self.port if port is None else port
        if msg == (0x01, 0x30):
            return self.svinfo_rate[port] if self.has(msg) else 0
        key = self._msg_key(msg)
        return self.cfg.get(key + port, 0) if key else 0

    def _msg_key(self, msg):
        for m, key in UBX_OUT:
            if m == msg:
                return key if self.has(msg) else None
        for m, _, key in NMEA_OUT:
            if m == msg:
                return key
        return None

    def set_rate(self, msg, port, value):
        if msg == (0x01, 0x30):
            self.svinfo_rate[port] = value
        elif port in self.ports:
            self.cfg[self._msg_key(msg) + port] = value

    def out_on(self, proto, port=None):
        port = self.port if port is None else port
        return bool(self.cfg.get(0x10720001 + 0x20000 * port + (proto == "nmea"), 0))

    def in_on(self, proto):
        return bool(self.cfg.get(0x10710001 + 0x20000 * self.port + (proto == "nmea"), 0))

    def enabled_signals(self):
        """system -> enabled sky.Signal list (a signal needs its system on too)."""
        out = {}
        for name in self.supported:
            sig = sky.SIGNALS[name]
            if self.cfg.get(sky.SYSTEM_KEYS[sig.system]) and self.cfg.get(sig.key):
                out.setdefault(sig.system, []).append(sig)
        return out

    def valid_signals(self, cfg):
        def on(name):
            sig = sky.SIGNALS[name]
            return bool(cfg.get(sig.key) and cfg.get(sky.SYSTEM_KEYS[sig.system]))

        if self.gen == 8 and on("GLO_L1") and on("BDS_B1I"):
            return False                # one second RF path: GLONASS or BeiDou
        if self.gen == 10 and self.mod != "NEO-F10N" and on("BDS_B1I") and (on("BDS_B1C") or on("GLO_L1")):
            return False
        return True

    # --- output -------------------------------------------------------------

    def send(self, cls, mid, payload=b"", periodic=False):
        if self.out_on("ubx"):
            self.line.send(name_of(cls, mid), frame(cls, mid, payload), periodic=periodic)

    def ack(self, cls, mid, ok=True):
        self.send(0x05, 0x01 if ok else 0x00, bytes((cls, mid)))

    def nmea_active(self):
        return self.out_on("nmea") and any(self.rate(msg) for msg, _, _ in NMEA_OUT)

    def sats(self):
        systems = set(self.enabled_signals())
        if self.imes:
            systems.add("IMES")
        return [s for s in sky.SKY if s.system in systems]

    def boot(self):
        if self.nmea_active():
            talker = "GP" if self.gen <= 7 else "GN"
            self.line.send("NMEA-%sTXT" % talker, nmea.sentence("%sTXT,01,01,02,u-blox AG - www.u-blox.com" % talker),
                           periodic=True, sentence=True)

    def epoch(self, utc, index):
        self.epoch_index = index
        for msg, _ in UBX_OUT:
            r = self.rate(msg)
            if r and index % r == 0 and self.out_on("ubx"):
                self.send(msg[0], msg[1], self.build(msg, utc), periodic=True)
        if not self.nmea_active():
            self.line.release_held()
            return
        style = nmea.Style("GP" if self.gen <= 7 else "GN", self.gen >= 8)
        sats = self.sats()
        for msg, name, _ in NMEA_OUT:
            r = self.rate(msg)
            if not r or index % r:
                continue
            if name == "RMC":
                bodies = [nmea.rmc(utc, style)]
            elif name == "VTG":
                bodies = [nmea.vtg(style)]
            elif name == "GGA":
                bodies = [nmea.gga(utc, style, sats)]
            elif name == "GSA":
                bodies = nmea.gsa(sats, style)
            elif name == "GSV":
                bodies = nmea.gsv(sats, style, self.enabled_signals())
            else:
                bodies = [nmea.gll(utc, style)]
            for body in bodies:
                self.line.send("NMEA-" + body.split(",", 1)[0], nmea.sentence(body), periodic=True, sentence=True)

    def fill(self):
        """--fast: NAV-SAT and NAV-SIG (those enabled on the port) back to back."""
        if not self.out_on("ubx"):
            return []
        utc = time.time()
        return [(name_of(*msg), frame(msg[0], msg[1], self.build(msg, utc)))
                for msg in ((0x01, 0x35), (0x01, 0x43)) if self.rate(msg)]

    def build(self, msg, utc):
        week, tow = sky.gps_time(utc)
        itow = int(round(tow * 1000))
        if msg == (0x01, 0x02):
            return struct.pack("<IiiiiII", itow, round(sky.LON_DEG * 1e7), round(sky.LAT_DEG * 1e7),
                               round((sky.ALT_MSL_M + sky.GEOID_SEP_M) * 1000), round(sky.ALT_MSL_M * 1000),
                               sky.H_ACC_MM, sky.V_ACC_MM)
        if msg == (0x01, 0x04):
            return struct.pack("<I7H", itow, *(round(v * 100) for v in (
                sky.GDOP, sky.PDOP, sky.TDOP, sky.VDOP, sky.HDOP, 0.60, 0.50)))
        if msg == (0x01, 0x12):
            n, e, d = (round(v * 100) for v in (sky.VEL_N_MS, sky.VEL_E_MS, sky.VEL_D_MS))
            return struct.pack("<IiiiIIiII", itow, n, e, d, round(math.sqrt(n * n + e * e + d * d)),
                               round(math.hypot(n, e)), round(sky.track_deg() * 1e5), 40, 150000)
        if msg == (0x01, 0x21):
            t = time.gmtime(int(utc))
            nano = int(round((utc % 1) * 1e9))
            return struct.pack("<IIiHBBBBBB", itow, 20, nano, t.tm_year, t.tm_mon, t.tm_mday,
                               t.tm_hour, t.tm_min, t.tm_sec, 0x37)
        if msg == (0x01, 0x35):
            sats = self.sats()
            body = struct.pack("<IBBH", itow, 1, len(sats), 0)
            for s in sats:
                flags = (7 if s.used else 4) | (0x08 if s.used else 0) | (1 << 4) | (1 << 8) | (1 << 11)
                body += struct.pack("<BBBbhhI", sky.GNSS_ID[s.system], s.svid, s.cno, s.elev, s.azim, 0, flags)
            return body
        if msg == (0x01, 0x30):
            sats = self.sats()
            body = struct.pack("<IBBH", itow, len(sats), {6: 2, 7: 3}.get(self.gen, 4), 0)
            for i, s in enumerate(sats):
                flags = (0x01 if s.used else 0) | 0x0C
                body += struct.pack("<BBBBBbhi", i, _svinfo_svid(s), flags, 7 if s.used else 4, s.cno,
                                    s.elev, s.azim, 0)
            return body
        if msg == (0x01, 0x43):
            signals = self.enabled_signals()
            blocks = b""
            count = 0
            for s in self.sats():
                for sig in signals.get(s.system, []):
                    freq = (s.svid % 14) if s.system == "GLO" else 0
                    flags = 0x01 | (0x38 if s.used else 0)
                    blocks += struct.pack("<BBBBhBBBBHI", sky.GNSS_ID[s.system], s.svid, sig.ubx_sig, freq, 0,
                                          s.cno + sig.cno_offset, 7 if s.used else 4, 0, 0, flags, 0)
                    count += 1
            return struct.pack("<IBBH", itow, 0, count, 0) + blocks
        if msg == (0x0D, 0x01):
            # The next pulse is at the next whole second; qErr wanders by epoch.
            tow_ms = (int(tow) + 1) * 1000
            week_p = week + tow_ms // (sky.SECONDS_PER_WEEK * 1000)
            qerr = (self.epoch_index * 737) % 4001 - 2000
            return struct.pack("<IIiHBB", tow_ms % (sky.SECONDS_PER_WEEK * 1000), 0, qerr, week_p, 0x03, 0)
        raise KeyError(msg)

    # --- input ------------------------------------------------------------

    def reset_input(self):
        self.reader = FrameReader()

    def feed(self, data):
        self.rx_bytes += len(data)
        for kind, raw, ubx in self.reader.feed(data):
            if kind == "nmea":
                fields, ok = nmea.parse_sentence(raw)
                name = "NMEA-" + fields[0] + ("" if ok else " bad-checksum")
                self.log.frame(raw, name)
                self.stats.received[name] += 1
                continue
            cls, mid, payload, ok = ubx
            name = name_of(cls, mid) + ("" if ok else " bad-checksum")
            self.log.frame(raw, name)
            self.stats.received[name] += 1
            if ok and self.in_on("ubx") and time.monotonic() >= self.silent_until:
                self.handle(cls, mid, payload)

    def handle(self, cls, mid, p):
        if cls == 0x06:
            self.config(mid, p)
        elif (cls, mid) == (0x0A, 0x04) and not p:
            self.mon_ver()
        elif (cls, mid) == (0x0A, 0x36) and not p and self.has((0x0A, 0x36)):
            if self.comms_lost:
                if self.comms_lost > 0:
                    self.comms_lost -= 1
                self.log.event("MON-COMMS reply lost")
            else:
                self.send(0x0A, 0x36, self.mon_comms())
        elif (cls, mid) == (0x0A, 0x31) and not p and self.has((0x0A, 0x31)):
            self.send(0x0A, 0x31, self.mon_span())
        elif (cls, mid) in NAMES and cls in (0x01, 0x0D) and not p and self.has((cls, mid)):
            self.send(cls, mid, self.build((cls, mid), time.time()))   # a poll of an output message
        # Other classes and unknown messages get no answer.

    def mon_ver(self):
        ext = []
        if self.fwver:
            ext.append("FWVER=" + self.fwver)
        ext.append("PROTVER%s%s" % (" " if self.pv < 1600 else "=", self.pv_text))
        if self.mod:
            ext.append("MOD=" + self.mod)
        systems = [s for s in ("GPS", "GLO", "GAL", "BDS", "NAVIC")
                   if any(sig.startswith(s) for sig in self.supported)]
        ext.append(";".join(systems))
        ext.append(";".join(["SBAS"] + (["IMES"] if self.gen == 8 else []) + ["QZSS"]))
        payload = self.sw.encode().ljust(30, b"\0") + self.hw.encode().ljust(10, b"\0")
        payload += b"".join(e.encode().ljust(30, b"\0") for e in ext)
        data = frame(0x0A, 0x04, payload)
        if not self.out_on("ubx"):
            return
        if self.nmea_active():
            # Behind a whole sentence: the NMEA side of a program sees the
            # receiver talk NMEA before it sees the binary reply.
            self.line.send_after_next_sentence(name_of(0x0A, 0x04), data)
        else:
            self.line.send(name_of(0x0A, 0x04), data)

    def mon_comms(self):
        body = struct.pack("<BBBB4B", 0, len(self.ports), 0, 0, 0, 1, 5, 0xFF)
        for p in self.ports:
            here = p == self.port
            tx = self.stats.counters["bytes_sent"] if here else 0
            rx = self.rx_bytes if here else 0
            body += struct.pack("<HHIBBHIBBH4H8sI", PORT_IDS[p], 0, tx & 0xFFFFFFFF, 1 if here else 0, 5 if here else 0,
                                0, rx & 0xFFFFFFFF, 0, 1 if here else 0, 0, 0, 0, 0, 0, b"", 0)
        return body

    def mon_span(self):
        bands = [(1575420000, 54)]
        if self.mod in ("ZED-F9P", "ZED-F9R"):
            bands.append((1227600000, 50))
        elif self.mod == "NEO-F10N":
            bands.append((1176450000, 52))
        body = struct.pack("<BB2x", 0, len(bands))
        for center, pga in bands:
            levels = bytes(max(0, min(255, int(70 + 60 * math.exp(-((j - 128) / 40.0) ** 2) + 4 * math.sin(j / 3.0))))
                           for j in range(256))
            body += levels + struct.pack("<IIIB3x", 128000000, 500000, center, pga)
        return body

    # --- CFG --------------------------------------------------------------

    def config(self, mid, p):
        handler = {0x00: self.cfg_prt, 0x01: self.cfg_msg, 0x04: self.cfg_rst, 0x31: self.cfg_tp5,
                   0x3E: self.cfg_gnss, 0x8A: self.cfg_valset, 0x8B: self.cfg_valget}.get(mid)
        legacy = mid in (0x00, 0x01, 0x31, 0x3E)
        if (handler is None or (legacy and not self.legacy_ok) or (mid == 0x3E and not self.gnss_ok)
                or (mid in (0x8A, 0x8B) and not self.keys_ok)):
            self.ack(0x06, mid, False)
            return
        self._pending_format = None
        result = handler(p)
        if result and self.tp_set_unanswered and self._is_tp_setting(mid, p):
            self.tp_silent = self.tp_set_unanswered - 1
            self.log.event("time-pulse setting taken, its ACK lost")
            return
        if result is not None:          # CFG-RST is not acknowledged
            self.ack(0x06, mid, result)
        fmt = self._pending_format
        if result and fmt is not None:
            self.line.then(lambda: self.line.set_format(fmt))

    def _port_reply(self, port):
        if port in (1, 2):
            fmt = self.line.fmt if port == self.port else None
            parity = fmt.parity if fmt else "N"
            stop = fmt.stop if fmt else 1
            mode = 0xD0 | {"N": 0x800, "O": 0x200, "E": 0x000}[parity] | (0x2000 if stop == 2 else 0)
            baud = self.cfg[KEY_UART_BAUD[port]]
        else:
            mode, baud = (0x84 if port == 0 else 0), 0
        inmask = int(self.cfg[0x10710001 + 0x20000 * port]) | int(self.cfg[0x10710002 + 0x20000 * port]) << 1
        outmask = int(self.cfg[0x10720001 + 0x20000 * port]) | int(self.cfg[0x10720002 + 0x20000 * port]) << 1
        return struct.pack("<BBHIIHHHH", port, 0, 0, mode, baud, inmask, outmask, 0, 0)

    def cfg_prt(self, p):
        if len(p) <= 1:
            port = p[0] if p else self.port
            if port not in self.ports:
                return False
            self.send(0x06, 0x00, self._port_reply(port))
            return True
        if len(p) != 20 or p[0] not in self.ports:
            return False
        port, mode, baud, inmask, outmask = p[0], *struct.unpack_from("<I I H H", p, 4)
        for bit, proto in ((1, 0), (2, 1)):
            self.cfg[0x10710001 + 0x20000 * port + proto] = 1 if inmask & bit else 0
            self.cfg[0x10720001 + 0x20000 * port + proto] = 1 if outmask & bit else 0
        if port in (1, 2):
            parity = {0: "E", 1: "O"}.get((mode >> 9) & 7, "N")
            stop = 2 if (mode >> 12) & 3 == 2 else 1
            self.cfg[KEY_UART_BAUD[port]] = baud
            self._switch_after_ack(port, baud, parity, stop)
        return True

    def _switch_after_ack(self, port, baud, parity=None, stop=None):
        if port != self.port:
            return
        try:
            fmt = Format(baud, parity or self.line.fmt.parity, stop or self.line.fmt.stop)
        except ValueError:
            return
        # The ACK is queued after this returns; the switch follows it out.
        self._pending_format = fmt

    def cfg_msg(self, p):
        if len(p) < 2:
            return False
        msg = (p[0], p[1])
        known = msg == (0x01, 0x30) and self.has(msg) or self._msg_key(msg) is not None
        if not known:
            return False
        if len(p) == 2:
            rates = bytes(self.rate(msg, port) if port in self.ports else 0 for port in range(6))
            self.send(0x06, 0x01, bytes(p[:2]) + rates)
        elif len(p) == 3:
            self.set_rate(msg, self.port, p[2])
        elif len(p) == 8:
            for port in range(5):
                self.set_rate(msg, port, p[2 + port])
        else:
            return False
        return True

    def cfg_rst(self, p):
        if len(p) != 4:
            return None
        mode = p[2]
        self.stats.counters["resets"] += 1
        if mode in (0, 1, 4):
            self.log.event("reset (mode %d): silent for %.1f s, configuration back to defaults"
                           % (mode, self.RESET_SILENCE_S))
            self.line.clear()
            self.factory()
            self.silent_until = time.monotonic() + self.RESET_SILENCE_S
        else:
            self.log.event("GNSS reset (mode %d): configuration kept" % mode)
        return None

    def _tp_set(self, locked):
        """freqPeriod and pulseLenRatio of CFG-TP5 for one of the two sets."""
        c = self.cfg
        period, freq, length, duty = (c[k] for k in (
            (KEY_PERIOD_LOCK_TP1, KEY_FREQ_LOCK_TP1, KEY_LEN_LOCK_TP1, KEY_DUTY_LOCK_TP1) if locked else
            (KEY_PERIOD_TP1, KEY_FREQ_TP1, KEY_LEN_TP1, KEY_DUTY_TP1)))
        fp = freq if c[KEY_PULSE_DEF] else period
        ratio = length if c[KEY_PULSE_LENGTH_DEF] else min(0xFFFFFFFF, int(duty / 100.0 * 2 ** 32))
        return fp, ratio

    def _is_tp_setting(self, mid, p):
        """A CFG-TP5 setting, or a CFG-VALSET with CFG-TP keys (group 0x05)."""
        if mid == 0x31:
            return len(p) == 32
        items = self._items(p[4:]) if mid == 0x8A and len(p) >= 4 else None
        return bool(items) and any(key >> 16 & 0xFF == 0x05 for key, _ in items)

    def _tp_reply_lost(self):
        """Whether the reply to this time-pulse poll is lost on its way (--tp-lost,
        --tp-set-unanswered)."""
        if self.tp_silent > 0:
            self.tp_silent -= 1
            self.log.event("time-pulse reply lost")
            return True
        if not self.tp_lost:
            return False
        if self.tp_lost > 0:
            self.tp_lost -= 1
        self.log.event("time-pulse reply lost")
        return True

    def cfg_tp5(self, p):
        if len(p) <= 1:
            if p and p[0] not in (0, 1):
                return False
            fp, ratio = self._tp_set(False)
            fp_lock, ratio_lock = self._tp_set(True)
            c = self.cfg
            flags = ((0x01 if c[KEY_TP1_ENA] else 0) | 0x02 | (0x04 if c[KEY_USE_LOCKED_TP1] else 0)
                     | (0x08 if c[KEY_PULSE_DEF] else 0) | (0x10 if c[KEY_PULSE_LENGTH_DEF] else 0)
                     | 0x20 | 0x40)
            version = 1 if self.pv >= 1600 else 0
            if self._tp_reply_lost():
                return True
            self.send(0x06, 0x31, struct.pack("<BBHhhIIIIiI", p[0] if p else 0, version, 0, 50, 0,
                                              fp, fp_lock, ratio, ratio_lock, 0, flags))
            return True
        if len(p) != 32 or p[0] != 0 or p[1] > 1:
            return False
        fp, fp_lock, ratio, ratio_lock, _, flags = struct.unpack_from("<IIIIiI", p, 8)
        is_freq, is_len = bool(flags & 0x08), bool(flags & 0x10)
        c = self.cfg
        c[KEY_PULSE_DEF], c[KEY_PULSE_LENGTH_DEF] = int(is_freq), int(is_len)
        c[KEY_TP1_ENA] = int(bool(flags & 0x01))
        c[KEY_USE_LOCKED_TP1] = int(bool(flags & 0x04))
        c[KEY_FREQ_TP1 if is_freq else KEY_PERIOD_TP1] = fp
        c[KEY_FREQ_LOCK_TP1 if is_freq else KEY_PERIOD_LOCK_TP1] = fp_lock
        if is_len:
            c[KEY_LEN_TP1], c[KEY_LEN_LOCK_TP1] = ratio, ratio_lock
        else:
            c[KEY_DUTY_TP1] = ratio / 2 ** 32 * 100.0
            c[KEY_DUTY_LOCK_TP1] = ratio_lock / 2 ** 32 * 100.0
        return True

    def _gnss_ids(self):
        ids = {7: (0, 1, 5, 6), 8: (0, 1, 2, 3, 4, 5, 6), 9: (0, 1, 2, 3, 5, 6)}
        return ids.get(self.gen, ())

    def cfg_gnss(self, p):
        if not p:
            blocks = b""
            for gid in self._gnss_ids():
                system, res, mx, bits = _GNSS_BLOCKS[gid]
                enable = self.imes if system == "IMES" else bool(self.cfg.get(sky.SYSTEM_KEYS[system]))
                mask = 0
                for bit, sig in bits.items():
                    if sig in self.supported and self.cfg.get(sky.SIGNALS[sig].key):
                        mask |= bit
                if system == "IMES":
                    mask = 0x01
                blocks += struct.pack("<BBBBI", gid, res, mx, 0, int(enable) | mask << 16)
            self.send(0x06, 0x3E, struct.pack("<BBBB", 0, 32, 32, len(self._gnss_ids())) + blocks)
            return True
        if len(p) < 4 or p[0] != 0 or len(p) != 4 + 8 * p[3]:
            return False
        new = dict(self.cfg)
        imes = self.imes
        for i in range(p[3]):
            gid, _, _, _, flags = struct.unpack_from("<BBBBI", p, 4 + 8 * i)
            if gid not in self._gnss_ids():
                return False
            system, _, _, bits = _GNSS_BLOCKS[gid]
            if system == "IMES":
                imes = bool(flags & 1)
                continue
            new[sky.SYSTEM_KEYS[system]] = flags & 1
            mask = (flags >> 16) & 0xFF
            for bit, sig in bits.items():
                if sig in self.supported:
                    new[sky.SIGNALS[sig].key] = 1 if mask & bit else 0
        if not self.valid_signals(new):
            return False
        self.cfg, self.imes = new, imes
        return True

    def cfg_valset(self, p):
        if len(p) < 4 or p[0] not in (0, 1):
            return False
        items = self._items(p[4:])
        if items is None:
            return False
        new = dict(self.cfg)
        for key, value in items:
            new[key] = value
        if not self.valid_signals(new):
            return False
        if p[1] & 0x01:                 # RAM layer; BBR and flash are not simulated
            self.cfg = new
            for port, key in KEY_UART_BAUD.items():
                if any(k == key for k, _ in items):
                    self._switch_after_ack(port, new[key])
        return True

    def _items(self, data):
        """Key/value pairs of a CFG-VALSET; None when a key is unknown or cut."""
        items, i = [], 0
        while i < len(data):
            if len(data) - i < 4:
                return None
            key = struct.unpack_from("<I", data, i)[0]
            size = key_size(key)
            if key not in self.known or size is None or i + 4 + size > len(data):
                return None
            raw = data[i + 4:i + 4 + size]
            value = struct.unpack("<d", raw)[0] if key in _FLOAT_KEYS else int.from_bytes(raw, "little")
            items.append((key, value))
            i += 4 + size
        return items

    def cfg_valget(self, p):
        if len(p) < 8 or p[0] != 0 or (len(p) - 4) % 4:
            return False
        layer, position = p[1], struct.unpack_from("<H", p, 2)[0]
        if layer not in (0, 7):         # nothing is ever saved to BBR or flash
            return False
        keys = []
        for i in range(4, len(p), 4):
            key = struct.unpack_from("<I", p, i)[0]
            if key & 0xFFFF == 0xFFFF:          # wildcard: a whole group, or everything
                group = (key >> 16) & 0xFF
                keys += sorted(k for k in self.known if key == 0x0FFFFFFF or (k >> 16) & 0xFF == group)
            elif key in self.known:
                keys.append(key)
            else:
                return False
        keys = keys[position:position + 64]
        if not keys:
            return False
        if KEY_PULSE_DEF in keys and self._tp_reply_lost():
            return True
        body = struct.pack("<BBH", 1, layer, position)
        source = self.default_cfg() if layer == 7 else self.cfg
        for key in keys:
            value = source[key]
            if key in _FLOAT_KEYS:
                raw = struct.pack("<d", value)
            else:
                raw = int(value).to_bytes(key_size(key), "little")
            body += struct.pack("<I", key) + raw
        self.send(0x06, 0x8B, body)
        return True
