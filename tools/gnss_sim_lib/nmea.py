"""NMEA 0183 sentences: building them from the simulated sky, and reading the
sentences a program sends."""

import math
import time

from . import sky


def checksum(body):
    c = 0
    for b in body.encode("ascii"):
        c ^= b
    return c


def sentence(body):
    return ("$%s*%02X\r\n" % (body, checksum(body))).encode("ascii")


def parse_sentence(raw):
    """(fields, checksum ok) of "$...*hh" (without CR LF); a sentence without a
    checksum is accepted as it stands."""
    text = raw.decode("ascii", "replace")[1:]
    ok = True
    if len(text) >= 3 and text[-3] == "*":
        try:
            ok = int(text[-2:], 16) == checksum(text[:-3])
        except ValueError:
            ok = False
        text = text[:-3]
    return text.split(","), ok


# --- fields ---------------------------------------------------------------

def _hms(utc):
    t = time.gmtime(int(utc))
    return "%02d%02d%02d.%02d" % (t.tm_hour, t.tm_min, t.tm_sec, int(round((utc % 1) * 100)) % 100)


def _date(utc):
    t = time.gmtime(int(utc))
    return "%02d%02d%02d" % (t.tm_mday, t.tm_mon, t.tm_year % 100)


def _lat():
    v = abs(sky.LAT_DEG)
    return "%02d%08.5f,%s" % (int(v), (v - int(v)) * 60, "N" if sky.LAT_DEG >= 0 else "S")


def _lon():
    v = abs(sky.LON_DEG)
    return "%03d%08.5f,%s" % (int(v), (v - int(v)) * 60, "E" if sky.LON_DEG >= 0 else "W")


def _knots():
    return sky.speed_ms() * 3600 / 1852


class Style:
    """How a receiver writes its sentences: `main` is the talker of GGA/RMC/VTG/GLL;
    NMEA 4.11 receivers (u-blox 8 and later) write one GSA per system with its
    system id and one GSV set per signal with the signal id; older ones one GSA
    and one GSV set per talker."""

    def __init__(self, main, nmea411):
        self.main, self.nmea411 = main, nmea411


_TALKER = {"GPS": "GP", "SBAS": "GP", "GAL": "GA", "BDS": "GB", "QZSS": "GQ", "GLO": "GL", "NAVIC": "GI"}
_SYSTEM_ID = {"GPS": 1, "SBAS": 1, "GLO": 2, "GAL": 3, "BDS": 4, "QZSS": 5, "NAVIC": 6}
_TALKER_ORDER = ("GP", "GL", "GA", "GB", "GQ", "GI")


def _talker(sat, style):
    if sat.system == "QZSS" and not style.nmea411:
        return "GP"
    return _TALKER[sat.system]


def gga(utc, style, sats):
    used = sum(1 for s in sats if s.used)
    return "%sGGA,%s,%s,%s,1,%02d,%.2f,%.1f,M,%.1f,M,," % (
        style.main, _hms(utc), _lat(), _lon(), min(used, 12), sky.HDOP, sky.ALT_MSL_M, sky.GEOID_SEP_M)


def rmc(utc, style):
    tail = ",,,A,V" if style.nmea411 else ",,,A"
    return "%sRMC,%s,A,%s,%s,%.3f,%.2f,%s%s" % (
        style.main, _hms(utc), _lat(), _lon(), _knots(), sky.track_deg(), _date(utc), tail)


def vtg(style):
    return "%sVTG,%.2f,T,,M,%.3f,N,%.3f,K,A" % (style.main, sky.track_deg(), _knots(), sky.speed_ms() * 3.6)


def gll(utc, style):
    return "%sGLL,%s,%s,%s,A,A" % (style.main, _lat(), _lon(), _hms(utc))


def gsa(sats, style):
    """GSA bodies: with NMEA 4.11 one per system that has used satellites."""
    dops = "%.2f,%.2f,%.2f" % (sky.PDOP, sky.HDOP, sky.VDOP)
    groups = []
    if style.nmea411:
        for sid in sorted(set(_SYSTEM_ID[s.system] for s in sats)):
            groups.append((sid, [s for s in sats if s.used and _SYSTEM_ID[s.system] == sid]))
    else:
        groups.append((None, [s for s in sats if s.used]))
    bodies = []
    for sid, used in groups:
        if not used and sid is not None:
            continue
        numbers = ["%02d" % s.nmea_number(style.nmea411) for s in used[:12]]
        numbers += [""] * (12 - len(numbers))
        body = "%sGSA,A,3,%s,%s" % ("GN" if style.main == "GN" else style.main, ",".join(numbers), dops)
        if sid is not None:
            body += ",%d" % sid
        bodies.append(body)
    return bodies


def gsv(sats, style, signals=None):
    """GSV bodies grouped by talker; with NMEA 4.11 one set per enabled signal
    (`signals`: system -> list of sky.Signal) ending in the signal id."""
    sets = []
    for talker in _TALKER_ORDER:
        group = [s for s in sats if _talker(s, style) == talker]
        if not group:
            continue
        if not style.nmea411:
            sets.append((talker, group, None, 0))
            continue
        # Signals of the talker's main system; SBAS rides in the GPS L1 set.
        main = next(s.system for s in group if s.system != "SBAS") if any(
            s.system != "SBAS" for s in group) else "SBAS"
        for sig in (signals or {}).get(main, []):
            members = [s for s in group if s.system == main or (sig.name == "GPS_L1CA" and s.system == "SBAS")]
            sets.append((talker, members, sig.nmea_sig, sig.cno_offset))
    bodies = []
    for talker, members, sig_id, offset in sets:
        count = max(1, math.ceil(len(members) / 4))
        for i in range(count):
            fields = []
            for s in members[i * 4:i * 4 + 4]:
                fields.append("%02d,%02d,%03d,%02d" % (s.nmea_number(style.nmea411), s.elev, s.azim, s.cno + offset))
            body = "%sGSV,%d,%d,%02d" % (talker, count, i + 1, len(members))
            if fields:
                body += "," + ",".join(fields)
            if sig_id is not None:
                body += "," + sig_id
            bodies.append(body)
    return bodies


# --- receivers ------------------------------------------------------------

class GenericNmea:
    """A plain GPS receiver: GGA, GSA, GSV, RMC every epoch; it listens to nothing."""

    style = Style("GP", False)

    def __init__(self, line, log, stats, opts):
        self.line, self.log, self.stats = line, log, stats
        self.framer = SentenceFramer()
        self.silent_until = 0.0

    def sats(self):
        return [s for s in sky.SKY if s.system == "GPS"]

    def out(self, body, periodic=True):
        self.line.send("NMEA-" + body.split(",", 1)[0], sentence(body), periodic=periodic, sentence=True)

    def boot(self):
        pass

    def epoch(self, utc, index):
        sats = self.sats()
        bodies = [gga(utc, self.style, sats)] + gsa(sats, self.style) + gsv(sats, self.style)
        for body in bodies + [rmc(utc, self.style)]:
            self.out(body)

    def reset_input(self):
        self.framer = SentenceFramer()

    def feed(self, data):
        for raw in self.framer.feed(data):
            fields, ok = parse_sentence(raw)
            name = "NMEA-" + fields[0] + ("" if ok else " bad-checksum")
            self.log.frame(raw, name)
            self.stats.received[name] += 1
            if ok and time.monotonic() >= self.silent_until:
                self.command(fields)

    def command(self, fields):
        pass

    def fill(self):
        return []


class Nvs(GenericNmea):
    """An NVS NV08C-CSM: GPS and GLONASS, its proprietary $PORZD accuracy sentence
    every epoch, $ALVER in answer to $POVER, GSA/GSV switched on by $PORZB, and
    a cold start on $PORST,F."""

    style = Style("GN", False)
    RESET_SILENCE_S = 1.0

    def __init__(self, line, log, stats, opts):
        super().__init__(line, log, stats, opts)
        self.factory()

    def factory(self):
        # Output intervals in seconds (0 = off), as $PORZB sets them.
        self.interval = {"GGA": 1, "GSA": 0, "GSV": 0, "RMC": 1}

    def sats(self):
        return [s for s in sky.SKY if s.system in ("GPS", "GLO")]

    def _due(self, name, utc):
        n = self.interval.get(name, 0)
        return n > 0 and abs(utc - round(utc)) < 1e-6 and int(round(utc)) % n == 0

    def epoch(self, utc, index):
        sats = self.sats()
        if self._due("GGA", utc):
            self.out(gga(utc, self.style, sats))
        if self._due("GSA", utc):
            for body in gsa(sats, self.style):
                self.out(body)
        if self._due("GSV", utc):
            for body in gsv(sats, self.style):
                self.out(body)
        if self._due("RMC", utc):
            self.out(rmc(utc, self.style))
        self.out("PORZD,A,001.5")

    def command(self, fields):
        cmd = fields[0]
        if cmd == "POVER":
            self.out("ALVER,NVS,CSM54,V5.1,NV08C-CSM", periodic=False)
        elif cmd == "PORZB":
            # Pairs of sentence name and interval; unnamed sentences keep theirs.
            for name, value in zip(fields[1::2], fields[2::2]):
                if name in self.interval and value.isdigit():
                    self.interval[name] = int(value)
        elif cmd == "PORST" and len(fields) > 1 and fields[1] == "F":
            self.stats.counters["resets"] += 1
            self.log.event("cold start: silent for %.1f s, output back to defaults" % self.RESET_SILENCE_S)
            self.line.clear()
            self.factory()
            self.silent_until = time.monotonic() + self.RESET_SILENCE_S


class SentenceFramer:
    """Collects "$...CR LF" sentences; bytes outside sentences are dropped."""

    MAX = 200

    def __init__(self):
        self.buf = None

    def feed(self, data):
        out = []
        for b in data:
            out.extend(self.byte(b))
        return out

    def byte(self, b):
        if b == 0x24:
            self.buf = bytearray(b"$")
        elif self.buf is not None:
            if b in (0x0D, 0x0A):
                raw, self.buf = bytes(self.buf), None
                return [raw]
            self.buf.append(b)
            if len(self.buf) > self.MAX:
                self.buf = None
        return []
