#!/usr/bin/env python3
"""Draws the program's icon and the About box logo.

Both are the same picture: a globe with a receiver's view of the sky, an
orbit and a satellite sending towards the globe. Shapes are drawn from
signed distances, so every size is antialiased without a graphics library.

  artwork.py OUTDIR   writes OUTDIR/Orbilux.ico (16 to 256 pixels) and
                      OUTDIR/logo.bgr (142 x 104, 24-bit B, G, R rows
                      padded to 4 bytes, top row first)
"""
import math
import os
import struct
import sys
import zlib

LOGO_WIDTH, LOGO_HEIGHT = 142, 104
ICON_SIZES = (16, 24, 32, 48, 64, 256)

NAVY_TOP = (0x0B, 0x1E, 0x3A)
NAVY_BOTTOM = (0x16, 0x44, 0x7A)
OCEAN = (0x1F, 0x7A, 0xB8)
OCEAN_DARK = (0x14, 0x55, 0x8C)
GRID = (0x8F, 0xD3, 0xF5)
ORBIT = (0xFF, 0xB3, 0x2E)
SATELLITE = (0xFF, 0xF1, 0xC9)
PANEL = (0x5C, 0xC8, 0xFF)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def cover(distance, width=1.0):
    """Coverage of a pixel whose centre lies `distance` pixels outside an
    edge (negative inside), for an edge `width` pixels soft."""
    return min(1.0, max(0.0, 0.5 - distance / width))


def ellipse_distance(x, y, cx, cy, a, b, angle):
    """Approximate signed distance to a rotated ellipse's outline region:
    negative inside the ellipse."""
    c, s = math.cos(angle), math.sin(angle)
    dx, dy = x - cx, y - cy
    u, v = dx * c + dy * s, -dx * s + dy * c
    f = (u / a) ** 2 + (v / b) ** 2 - 1.0
    gu, gv = 2 * u / (a * a), 2 * v / (b * b)
    g = math.hypot(gu, gv) or 1e-9
    return f / g


class Scene:
    """The picture in a unit frame: the globe's centre at (gx, gy) with
    radius r, all in pixels of the target size."""

    def __init__(self, width, height, gx, gy, r, detail, rounded):
        self.w, self.h = width, height
        self.gx, self.gy, self.r = gx, gy, r
        self.detail = detail
        self.rounded = rounded
        self.orbit_a, self.orbit_b = r * 1.55, r * 0.5
        self.orbit_angle = math.radians(-24)
        t = math.radians(-38)  # where the satellite sits on its orbit
        c, s = math.cos(self.orbit_angle), math.sin(self.orbit_angle)
        u, v = self.orbit_a * math.cos(t), self.orbit_b * math.sin(t)
        self.sat = (gx + u * c - v * s, gy + u * s + v * c)

    def pixel(self, x, y):
        """Colour and alpha of the pixel centred at (x, y)."""
        w, h, r = self.w, self.h, self.r
        colour = mix(NAVY_TOP, NAVY_BOTTOM, y / h)
        alpha = 1.0
        if self.rounded:
            # Rounded square: the icon's outline.
            radius = w * 0.18
            qx = max(abs(x - w / 2) - (w / 2 - radius), 0.0)
            qy = max(abs(y - h / 2) - (h / 2 - radius), 0.0)
            alpha = cover(math.hypot(qx, qy) - radius)
        elif self.detail:
            # A few stars on the logo's sky.
            for sx, sy in ((0.08, 0.12), (0.9, 0.2), (0.78, 0.86), (0.16, 0.8), (0.6, 0.07)):
                d = math.hypot(x - sx * w, y - sy * h) - 0.9
                colour = mix(colour, (255, 255, 255), 0.8 * cover(d))

        dx, dy = x - self.gx, y - self.gy
        dist = math.hypot(dx, dy)
        front = self.orbit_front(x, y)
        # Orbit behind the globe.
        if not front:
            colour = self.orbit(colour, x, y)
        # Globe: shaded sphere with parallels and meridians.
        globe = cover(dist - r)
        if globe > 0:
            shade = max(0.0, min(1.0, 0.5 + (dx * -0.5 + dy * -0.6) / (r * 1.6)))
            sphere = mix(OCEAN_DARK, OCEAN, shade)
            if self.detail and dist < r:
                z = math.sqrt(max(r * r - dist * dist, 0.0))
                lat = math.degrees(math.asin(max(-1.0, min(1.0, -dy / r))))
                lon = math.degrees(math.atan2(dx, z))
                px = r * math.pi / 180.0  # pixels per degree near the centre
                line = 0.0
                for step in (30.0,):
                    dlat = abs((lat + 90) % step - step / 2) - step / 2
                    dlon = abs((lon + 90) % step - step / 2) - step / 2
                    slat = abs(dlat) * px * max(z / r, 0.25)
                    slon = abs(dlon) * px * max(z / r, 0.25) * math.cos(math.radians(lat))
                    line = max(line, cover(min(slat, slon) - 0.35 * max(1.0, r / 30)))
                sphere = mix(sphere, GRID, 0.55 * line)
            colour = mix(colour, sphere, globe)
        # Globe outline, a thin bright rim.
        colour = mix(colour, GRID, 0.6 * cover(abs(dist - r) - max(0.5, r / 40)))
        if front:
            colour = self.orbit(colour, x, y)
        # Signal arcs from the satellite towards the globe.
        sx, sy = self.sat
        if self.detail:
            ang = math.atan2(self.gy - sy, self.gx - sx)
            d = math.hypot(x - sx, y - sy)
            off = abs((math.atan2(y - sy, x - sx) - ang + math.pi) % (2 * math.pi) - math.pi)
            if off < math.radians(32):
                for k in (1, 2, 3):
                    ring = abs(d - r * 0.22 * (k + 0.6)) - max(0.5, r / 45)
                    colour = mix(colour, SATELLITE, 0.85 * cover(ring))
        # The satellite: a body with two panels.
        size = max(1.2, r * 0.12)
        body = math.hypot(x - sx, y - sy) - size
        c, s = math.cos(self.orbit_angle + 0.6), math.sin(self.orbit_angle + 0.6)
        u, v = (x - sx) * c + (y - sy) * s, -(x - sx) * s + (y - sy) * c
        panel = max(abs(u) - size * 3.2, abs(v) - size * 0.6)
        colour = mix(colour, PANEL, cover(panel))
        colour = mix(colour, SATELLITE, cover(body))
        return colour, alpha

    def orbit_front(self, x, y):
        """The part of the orbit below the globe's centre line passes in
        front of it."""
        c, s = math.cos(self.orbit_angle), math.sin(self.orbit_angle)
        return (-(x - self.gx) * s + (y - self.gy) * c) > 0

    def orbit(self, colour, x, y):
        d = ellipse_distance(x, y, self.gx, self.gy, self.orbit_a, self.orbit_b, self.orbit_angle)
        return mix(colour, ORBIT, cover(abs(d) - max(0.45, self.r / 28)))


def render(scene):
    rows = []
    for j in range(scene.h):
        row = []
        for i in range(scene.w):
            colour, alpha = scene.pixel(i + 0.5, j + 0.5)
            row.append(tuple(int(round(max(0, min(255, c)))) for c in colour) + (int(round(alpha * 255)),))
        rows.append(row)
    return rows


def logo():
    w, h = LOGO_WIDTH, LOGO_HEIGHT
    return render(Scene(w, h, w * 0.5, h * 0.54, h * 0.3, detail=True, rounded=False))


def icon(size):
    return render(Scene(size, size, size * 0.5, size * 0.54, size * 0.27,
                        detail=size >= 32, rounded=True))


def bgr_rows(rows):
    """24-bit rows, bottom-up order not used: top row first, padded to 4."""
    out = bytearray()
    for row in rows:
        line = bytearray()
        for r, g, b, _a in row:
            line += bytes((b, g, r))
        line += bytes((-len(line)) % 4)
        out += line
    return bytes(out)


def png(rows):
    size_w, size_h = len(rows[0]), len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size_w, size_h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def dib(rows):
    """A 32-bit icon image: BITMAPINFOHEADER, bottom-up BGRA, AND mask."""
    n = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((n + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for i, (_r, _g, _b, a) in enumerate(row):
            if a == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for size, blob in images:
        dim = 0 if size >= 256 else size
        entries.append(struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    images = []
    for size in ICON_SIZES:
        rows = icon(size)
        images.append((size, png(rows) if size >= 256 else dib(rows)))
    with open(os.path.join(out, "Orbilux.ico"), "wb") as f:
        f.write(ico(images))
    with open(os.path.join(out, "logo.bgr"), "wb") as f:
        f.write(bgr_rows(logo()))


if __name__ == "__main__":
    main()
