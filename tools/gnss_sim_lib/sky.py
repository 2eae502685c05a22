"""The simulated receiver's world: a fixed position and velocity, a fixed sky,
the signals each system broadcasts, and GPS time from the system clock."""

import math

LEAP_SECONDS = 18
GPS_EPOCH_UNIX = 315964800          # 1980-01-06 00:00:00 UTC
SECONDS_PER_WEEK = 604800

LAT_DEG = 48.1173
LON_DEG = 11.516667
ALT_MSL_M = 545.4
GEOID_SEP_M = 46.9
VEL_N_MS = 1.0                      # a slow walk to the north-east, so speed and
VEL_E_MS = 1.0                      # track are non-zero and their scaling shows
VEL_D_MS = 0.0
GDOP, PDOP, HDOP, VDOP, TDOP = 1.37, 1.20, 0.70, 0.98, 0.65
H_ACC_MM, V_ACC_MM = 1500, 2500

# u-blox gnssId order; NMEA and TSIP use their own numbering (see sat numbers).
SYSTEMS = ("GPS", "SBAS", "GAL", "BDS", "IMES", "QZSS", "GLO", "NAVIC")
GNSS_ID = {name: i for i, name in enumerate(SYSTEMS)}


class Sat:
    __slots__ = ("system", "svid", "elev", "azim", "cno", "used")

    def __init__(self, system, svid, elev, azim, cno, used):
        self.system, self.svid, self.elev, self.azim, self.cno, self.used = system, svid, elev, azim, cno, used

    def nmea_number(self, nmea411):
        """Satellite number in GSA/GSV: NMEA 4.11 numbers Galileo, BeiDou, QZSS and
        NavIC per talker; older receivers put QZSS at 193 and up under GP."""
        if self.system == "SBAS":
            return self.svid - 87
        if self.system == "GLO":
            return self.svid + 64
        if self.system == "QZSS" and not nmea411:
            return self.svid + 192
        return self.svid


# system, id, elevation deg, azimuth deg, C/N0 dB-Hz, used in the solution
SKY = [Sat(*row) for row in (
    ("GPS", 2, 45, 60, 44, True), ("GPS", 5, 30, 130, 40, True), ("GPS", 12, 70, 210, 47, True),
    ("GPS", 13, 15, 300, 33, True), ("GPS", 15, 55, 20, 45, True), ("GPS", 18, 10, 250, 28, False),
    ("GPS", 20, 38, 95, 41, True), ("GPS", 25, 25, 175, 38, True), ("GPS", 29, 62, 330, 46, True),
    ("SBAS", 123, 30, 190, 38, False), ("SBAS", 127, 25, 150, 36, False),
    ("GAL", 4, 50, 80, 43, True), ("GAL", 9, 35, 250, 40, True), ("GAL", 11, 66, 300, 44, True),
    ("GAL", 19, 20, 120, 35, True), ("GAL", 36, 12, 30, 30, False),
    ("BDS", 6, 40, 110, 39, True), ("BDS", 11, 58, 160, 42, True), ("BDS", 14, 22, 280, 34, True),
    ("BDS", 23, 48, 60, 41, True), ("BDS", 28, 9, 220, 25, False),
    ("QZSS", 1, 18, 140, 35, True), ("QZSS", 2, 30, 170, 37, True),
    ("GLO", 1, 42, 70, 40, True), ("GLO", 8, 61, 200, 44, True), ("GLO", 15, 27, 320, 37, True),
    ("GLO", 17, 14, 10, 30, False), ("GLO", 23, 50, 260, 42, True),
    ("NAVIC", 2, 20, 200, 33, True), ("NAVIC", 5, 15, 230, 31, True),
)]


# Ids each system has room for, for the satellites added to the fixed sky.
_SVID_RANGE = {"GPS": range(1, 33), "GAL": range(1, 37), "BDS": range(1, 64), "GLO": range(1, 25)}


def set_sky_size(n):
    """Cuts the fixed sky to its first n satellites, or adds GPS, Galileo, BeiDou
    and GLONASS satellites in turn (free ids, spread over the sky) up to n."""
    if n <= len(SKY):
        del SKY[n:]
        return
    taken = {(s.system, s.svid) for s in SKY}
    free = {name: [i for i in ids if (name, i) not in taken] for name, ids in _SVID_RANGE.items()}
    k = 0
    while len(SKY) < n:
        name = ("GPS", "GAL", "BDS", "GLO")[k % 4]
        if not free[name]:
            if not any(free.values()):
                raise ValueError("the sky has room for %d satellites at most" % len(SKY))
            k += 1
            continue
        elev = 5 + (k * 37) % 80
        SKY.append(Sat(name, free[name].pop(0), elev, (k * 53) % 360, 25 + (k * 7) % 25, elev >= 10))
        k += 1


class Signal:
    __slots__ = ("name", "system", "key", "ubx_sig", "nmea_sig", "cno_offset")

    def __init__(self, name, system, key, ubx_sig, nmea_sig, cno_offset):
        self.name, self.system, self.key = name, system, key
        self.ubx_sig, self.nmea_sig, self.cno_offset = ubx_sig, nmea_sig, cno_offset


# The published CFG-SIGNAL keys, the NAV-SIG sigId a u-blox receiver reports for
# the signal, and the NMEA 4.11 signal id of its GSV sentences.
SIGNALS = {s.name: s for s in (
    Signal("GPS_L1CA", "GPS", 0x10310001, 0, "1", 0),
    Signal("GPS_L2C", "GPS", 0x10310003, 3, "6", -4),
    Signal("GPS_L5", "GPS", 0x10310004, 7, "8", -2),
    Signal("SBAS_L1CA", "SBAS", 0x10310005, 0, "1", 0),
    Signal("GAL_E1", "GAL", 0x10310007, 0, "7", 0),
    Signal("GAL_E5A", "GAL", 0x10310009, 4, "1", -2),
    Signal("GAL_E5B", "GAL", 0x1031000A, 6, "2", -3),
    Signal("BDS_B1I", "BDS", 0x1031000D, 0, "1", 0),
    Signal("BDS_B2I", "BDS", 0x1031000E, 2, "B", -3),
    Signal("BDS_B1C", "BDS", 0x1031000F, 5, "3", -1),
    Signal("BDS_B2A", "BDS", 0x10310028, 7, "5", -2),
    Signal("QZSS_L1CA", "QZSS", 0x10310012, 0, "1", 0),
    Signal("QZSS_L1S", "QZSS", 0x10310014, 1, "4", -3),
    Signal("QZSS_L2C", "QZSS", 0x10310015, 5, "6", -4),
    Signal("QZSS_L5", "QZSS", 0x10310017, 9, "8", -2),
    Signal("GLO_L1", "GLO", 0x10310018, 0, "1", 0),
    Signal("GLO_L2", "GLO", 0x1031001A, 2, "3", -4),
    Signal("NAVIC_L5", "NAVIC", 0x1031001D, 0, "1", 0),
)}

SYSTEM_KEYS = {"GPS": 0x1031001F, "SBAS": 0x10310020, "GAL": 0x10310021, "BDS": 0x10310022,
               "QZSS": 0x10310024, "GLO": 0x10310025, "NAVIC": 0x10310026}


def gps_time(utc):
    """(week, seconds of week) of GPS time at the UTC instant `utc` (Unix seconds)."""
    g = utc - GPS_EPOCH_UNIX + LEAP_SECONDS
    week = int(g // SECONDS_PER_WEEK)
    return week, g - week * SECONDS_PER_WEEK


def speed_ms():
    return math.hypot(VEL_N_MS, VEL_E_MS)


def track_deg():
    return math.degrees(math.atan2(VEL_E_MS, VEL_N_MS)) % 360.0
