#!/usr/bin/env python3
"""Draws the tray owls (32x32 RGBA PNG): owl_32.png for logging, owl_black_32.png for paused.

Standard library only; run from this folder to regenerate both files."""
import struct
import zlib

SIZE = 32
SAMPLES = 4  # supersampling per axis, for soft edges


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (x - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (y - q[1])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def shade(x, y, palette):
    """Colour of the owl at a point, or None outside it (painter's order: last wins)."""
    colour = None
    if inside_ellipse(x, y, 16, 19.5, 11.5, 11.5):          # body
        colour = palette["body"]
    if inside_ellipse(x, y, 16, 22.5, 7, 7.5):             # breast
        colour = palette["breast"]
    for tuft in (((4.5, 2), (6, 12), (12, 8)), ((27.5, 2), (26, 12), (20, 8))):
        if inside_triangle(x, y, *tuft):                   # ear tufts
            colour = palette["body"]
    for ex in (10.5, 21.5):
        if inside_ellipse(x, y, ex, 13.5, 5, 5):           # eye discs
            colour = palette["eye"]
        if inside_ellipse(x, y, ex, 13.5, 2.3, 2.3):       # pupils
            colour = palette["pupil"]
    if inside_triangle(x, y, (14, 17), (18, 17), (16, 21.5)):  # beak
        colour = palette["beak"]
    for fx in (12, 20):
        if inside_ellipse(x, y, fx, 30.5, 2.5, 1.3):       # feet
            colour = palette["beak"]
    return colour


def render(palette):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter: none
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = shade(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES, palette)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 255
            hits = acc[3] // 255
            n = SAMPLES * SAMPLES
            if hits:
                row += bytes([acc[0] // hits, acc[1] // hits, acc[2] // hits, acc[3] // n])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


ACTIVE = {"body": (121, 85, 61), "breast": (196, 160, 120), "eye": (255, 236, 179),
          "pupil": (33, 33, 33), "beak": (245, 166, 35)}
PAUSED = {"body": (28, 28, 30), "breast": (62, 62, 66), "eye": (150, 150, 155),
          "pupil": (10, 10, 10), "beak": (90, 90, 95)}

if __name__ == "__main__":
    for name, palette in (("owl_32.png", ACTIVE), ("owl_black_32.png", PAUSED)):
        with open(name, "wb") as f:
            f.write(png(render(palette)))
