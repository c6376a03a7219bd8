#!/usr/bin/env python3
"""Draws the viewer's pictures and writes them as PNG files next to this script.

Standard library only: shapes are rasterised with 4 x 4 supersampling and written
with zlib. Run it again after changing a drawing; the PNGs are committed.

Look: dark greys with one warm amber accent, the colours of the window's theme.
Pictures whose transparency is a magenta key (tree strip, splash) are drawn on a
transparent layer and then keyed at half coverage, so no pink fringe is left at
their edges.
"""

import math
import os
import struct
import zlib

ACCENT = (216, 138, 46)
ACCENT_DARK = (160, 96, 24)
ACCENT_LIGHT = (255, 200, 120)
LIGHT = (232, 232, 232)
MID = (150, 150, 150)
GREY = (84, 84, 84)
DARK = (43, 43, 43)
DARKER = (24, 24, 24)
MAGENTA = (255, 0, 255)

SAMPLES = 4


# --- canvas ----------------------------------------------------------------------------

class Canvas:
    """RGBA pixels, straight (not premultiplied) alpha, values 0..1."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def blend(self, x, y, colour, coverage):
        if coverage <= 0.0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        pixel = self.pixels[y * self.width + x]
        src_a = coverage * (colour[3] / 255.0 if len(colour) > 3 else 1.0)
        out_a = src_a + pixel[3] * (1.0 - src_a)
        if out_a <= 0.0:
            return
        for i in range(3):
            src = colour[i] / 255.0
            pixel[i] = (src * src_a + pixel[i] * pixel[3] * (1.0 - src_a)) / out_a
        pixel[3] = out_a

    def fill(self, inside, bbox, paint):
        """Fills the shape `inside(x, y)` (continuous coordinates) within `bbox`
        (x0, y0, x1, y1) with `paint`, a colour or a function of (x, y)."""
        x0, y0, x1, y1 = bbox
        x0 = max(0, int(math.floor(x0)))
        y0 = max(0, int(math.floor(y0)))
        x1 = min(self.width, int(math.ceil(x1)))
        y1 = min(self.height, int(math.ceil(y1)))
        step = 1.0 / SAMPLES
        offsets = [(i + 0.5) * step for i in range(SAMPLES)]
        total = SAMPLES * SAMPLES
        for py in range(y0, y1):
            for px in range(x0, x1):
                hits = 0
                for oy in offsets:
                    for ox in offsets:
                        if inside(px + ox, py + oy):
                            hits += 1
                if hits:
                    colour = paint(px + 0.5, py + 0.5) if callable(paint) else paint
                    self.blend(px, py, colour, hits / total)

    def keyed(self, key=MAGENTA):
        """An opaque copy in which pixels under half coverage become the key colour
        and the others lose their transparency."""
        out = Canvas(self.width, self.height)
        for i, pixel in enumerate(self.pixels):
            if pixel[3] < 0.5:
                out.pixels[i] = [key[0] / 255.0, key[1] / 255.0, key[2] / 255.0, 1.0]
            else:
                out.pixels[i] = [pixel[0], pixel[1], pixel[2], 1.0]
        return out

    def paste(self, other, at_x, at_y):
        for y in range(other.height):
            for x in range(other.width):
                src = other.pixels[y * other.width + x]
                if 0 <= at_x + x < self.width and 0 <= at_y + y < self.height:
                    self.pixels[(at_y + y) * self.width + at_x + x] = list(src)

    def write_png(self, path, alpha=True):
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)  # filter: none
            for x in range(self.width):
                pixel = self.pixels[y * self.width + x]
                values = pixel if alpha else pixel[:3]
                rows.extend(max(0, min(255, int(round(v * 255.0)))) for v in values)
        colour_type = 6 if alpha else 2

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, colour_type, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", header))
            out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
            out.write(chunk(b"IEND", b""))


# --- shapes (in pixel coordinates of the canvas) ---------------------------------------

def circle(c, cx, cy, r, paint):
    c.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, (cx - r, cy - r, cx + r, cy + r), paint)


def ellipse(c, cx, cy, rx, ry, paint):
    c.fill(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0,
           (cx - rx, cy - ry, cx + rx, cy + ry), paint)


def ring(c, cx, cy, r_out, r_in, paint, start_deg=0.0, sweep_deg=360.0):
    """A ring, or the arc of it from start_deg over sweep_deg (degrees, clockwise
    from 3 o'clock in screen coordinates)."""

    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not (r_in * r_in <= d2 <= r_out * r_out):
            return False
        if sweep_deg >= 360.0:
            return True
        angle = (math.degrees(math.atan2(y - cy, x - cx)) - start_deg) % 360.0
        return angle <= sweep_deg

    c.fill(inside, (cx - r_out, cy - r_out, cx + r_out, cy + r_out), paint)


def rounded_rect(c, x0, y0, x1, y1, r, paint):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        qx = min(max(x, x0 + r), x1 - r)
        qy = min(max(y, y0 + r), y1 - r)
        return (x - qx) ** 2 + (y - qy) ** 2 <= r * r

    c.fill(inside, (x0, y0, x1, y1), paint)


def polygon(c, points, paint):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result

    c.fill(inside, (min(xs), min(ys), max(xs), max(ys)), paint)


def segment(c, ax, ay, bx, by, width, paint):
    half = width / 2.0

    def inside(x, y):
        dx, dy = bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half * half

    c.fill(inside, (min(ax, bx) - half, min(ay, by) - half, max(ax, bx) + half, max(ay, by) + half), paint)


def vertical_gradient(top, bottom, y0, y1):
    def paint(x, y):
        t = min(1.0, max(0.0, (y - y0) / max(1.0, y1 - y0)))
        return tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))

    return paint


# --- pictures, drawn in a unit box scaled to `s` pixels ---------------------------------

def draw_cylinder(c, ox, oy, s, body=LIGHT, band=ACCENT):
    """A database drum: three stacked discs."""
    cx = ox + s * 0.5
    rx = s * 0.36
    ry = s * 0.12
    top, bottom = oy + s * 0.22, oy + s * 0.78
    rounded_rect(c, cx - rx, top, cx + rx, bottom, 0.0, body)
    ellipse(c, cx, bottom, rx, ry, body)
    for t in (0.42, 0.61):
        y = oy + s * t
        # The lower rim of a disc: the part of a thin elliptic band below its centre.
        c.fill(lambda x, yy, y=y: 0.55 <= ((x - cx) / rx) ** 2 + ((yy - y) / ry) ** 2 <= 1.0 and yy > y,
               (cx - rx, y, cx + rx, y + ry), GREY)
    ellipse(c, cx, top, rx, ry, band)
    ellipse(c, cx, top, rx * 0.7, ry * 0.55, ACCENT_DARK)


def icon_open(c, ox, oy, s):
    # A folder: back with its tab, a slanted front flap.
    polygon(c, [(ox + s * 0.08, oy + s * 0.22), (ox + s * 0.38, oy + s * 0.22), (ox + s * 0.46, oy + s * 0.32),
                (ox + s * 0.86, oy + s * 0.32), (ox + s * 0.86, oy + s * 0.84), (ox + s * 0.08, oy + s * 0.84)],
            ACCENT_DARK)
    polygon(c, [(ox + s * 0.24, oy + s * 0.44), (ox + s * 0.98, oy + s * 0.44), (ox + s * 0.84, oy + s * 0.84),
                (ox + s * 0.08, oy + s * 0.84)], ACCENT)
    segment(c, ox + s * 0.30, oy + s * 0.56, ox + s * 0.80, oy + s * 0.56, max(1.0, s * 0.06), ACCENT_LIGHT)


def icon_stop(c, ox, oy, s):
    cx, cy, r = ox + s * 0.5, oy + s * 0.5, s * 0.46
    octagon = [(cx + r * math.cos(math.radians(22.5 + 45 * k)), cy + r * math.sin(math.radians(22.5 + 45 * k)))
               for k in range(8)]
    polygon(c, octagon, ACCENT)
    rounded_rect(c, cx - s * 0.17, cy - s * 0.17, cx + s * 0.17, cy + s * 0.17, s * 0.03, LIGHT)


def icon_help(c, ox, oy, s):
    cx, cy = ox + s * 0.5, oy + s * 0.5
    circle(c, cx, cy, s * 0.47, ACCENT)
    stroke = s * 0.11
    ring(c, cx, oy + s * 0.38, s * 0.17 + stroke / 2, s * 0.17 - stroke / 2, LIGHT, start_deg=170.0, sweep_deg=200.0)
    segment(c, cx + s * 0.06, oy + s * 0.50, cx, oy + s * 0.58, stroke, LIGHT)
    segment(c, cx, oy + s * 0.58, cx, oy + s * 0.64, stroke, LIGHT)
    circle(c, cx, oy + s * 0.78, stroke * 0.62, LIGHT)


def icon_about(c, ox, oy, s):
    cx, cy = ox + s * 0.5, oy + s * 0.5
    circle(c, cx, cy, s * 0.47, ACCENT)
    circle(c, cx, oy + s * 0.27, s * 0.075, LIGHT)
    segment(c, cx, oy + s * 0.45, cx, oy + s * 0.76, s * 0.13, LIGHT)


def icon_upgrade(c, ox, oy, s):
    cx = ox + s * 0.5
    polygon(c, [(cx, oy + s * 0.06), (ox + s * 0.90, oy + s * 0.46), (ox + s * 0.66, oy + s * 0.46),
                (ox + s * 0.66, oy + s * 0.74), (ox + s * 0.34, oy + s * 0.74), (ox + s * 0.34, oy + s * 0.46),
                (ox + s * 0.10, oy + s * 0.46)], ACCENT)
    rounded_rect(c, ox + s * 0.22, oy + s * 0.82, ox + s * 0.78, oy + s * 0.94, s * 0.03, LIGHT)


def icon_info(c, ox, oy, s):
    circle(c, ox + s * 0.5, oy + s * 0.5, s * 0.47, ACCENT)
    circle(c, ox + s * 0.5, oy + s * 0.27, s * 0.085, DARKER)
    segment(c, ox + s * 0.5, oy + s * 0.46, ox + s * 0.5, oy + s * 0.76, s * 0.15, DARKER)


def icon_table(c, ox, oy, s):
    rounded_rect(c, ox + s * 0.1, oy + s * 0.16, ox + s * 0.9, oy + s * 0.84, s * 0.05, LIGHT)
    rounded_rect(c, ox + s * 0.1, oy + s * 0.16, ox + s * 0.9, oy + s * 0.36, s * 0.05, ACCENT)
    for t in (0.56,):
        segment(c, ox + s * 0.1, oy + s * t, ox + s * 0.9, oy + s * t, max(1.0, s * 0.07), GREY)
    segment(c, ox + s * 0.5, oy + s * 0.36, ox + s * 0.5, oy + s * 0.84, max(1.0, s * 0.07), GREY)


def arrow_down(c, cx, top, bottom, s, paint):
    """A downward arrow whose tip is at `bottom`: shaft and head."""
    head = s * 0.2
    segment(c, cx, top, cx, bottom - head * 0.8, max(1.0, s * 0.1), paint)
    polygon(c, [(cx - head, bottom - head), (cx + head, bottom - head), (cx, bottom)], paint)


def icon_save_recovered(c, ox, oy, s):
    # A database drum with an arrow into it: what was read goes to a new file.
    draw_cylinder(c, ox - s * 0.12, oy + s * 0.12, s * 0.9)
    arrow_down(c, ox + s * 0.8, oy + s * 0.08, oy + s * 0.7, s, ACCENT_LIGHT)


def icon_export_table(c, ox, oy, s):
    # A table with an arrow out of it to the right.
    icon_table(c, ox - s * 0.1, oy + s * 0.06, s * 0.8)
    segment(c, ox + s * 0.5, oy + s * 0.72, ox + s * 0.78, oy + s * 0.72, max(1.0, s * 0.1), ACCENT_LIGHT)
    polygon(c, [(ox + s * 0.74, oy + s * 0.54), (ox + s * 0.98, oy + s * 0.72), (ox + s * 0.74, oy + s * 0.90)],
            ACCENT_LIGHT)


# Ribbon strip: the commands' pictures at their indexes, the rest left empty.
RIBBON = {0: icon_open, 1: icon_stop, 2: icon_save_recovered, 3: icon_export_table, 8: icon_help,
          9: icon_about, 10: icon_upgrade}
RIBBON_CELLS = 11


def ribbon_strip(size):
    c = Canvas(size * RIBBON_CELLS, size)
    for index, draw in RIBBON.items():
        draw(c, index * size, 0, size)
    return c


def tree_strip():
    layer = Canvas(16 * 2, 16)
    draw_cylinder(layer, 0, 0, 16)
    icon_table(layer, 16, 0, 16)
    return layer.keyed()


def app_icon(size):
    """The program's picture: the application button's drawing at `size` pixels."""
    k = size / 42.0
    c = Canvas(size, size)
    circle(c, 21 * k, 21 * k, 20 * k, vertical_gradient((70, 70, 70), (30, 30, 30), 1 * k, 41 * k))
    ring(c, 21 * k, 21 * k, 20 * k, 20 * k - max(1.0, 1.4 * k), ACCENT)
    draw_cylinder(c, 5 * k, 4 * k, 30 * k)
    # A magnifier over the drum's lower right: the recovery.
    ring(c, 28 * k, 27 * k, 7.5 * k, 5.0 * k, ACCENT_LIGHT)
    segment(c, 33 * k, 32 * k, 38 * k, 37 * k, max(1.0, 3.2 * k), ACCENT_LIGHT)
    return c


def app_button():
    return app_icon(42)


# The desktop's icon theme sizes; written beside the desktop entry.
DESKTOP_ICON_SIZES = (16, 32, 48, 64, 128, 256)


def splash():
    width, height = 480, 270
    layer = Canvas(width, height)
    card_top = 40
    rounded_rect(layer, 0, card_top, width, height, 26, vertical_gradient((52, 52, 52), (16, 16, 16), card_top, height))
    rounded_rect(layer, 26, height - 8, width - 26, height, 4, ACCENT_DARK)
    # Amber rules to the right of the emblem.
    for i, (y, length) in enumerate(((110, 250), (140, 190), (170, 220), (200, 150))):
        rounded_rect(layer, 196, y, 196 + length, y + 12, 6, ACCENT if i == 0 else GREY)
    # The emblem: a disc rising above the card, with the drum and a circular arrow.
    cx, cy, r = 104, 108, 92
    circle(layer, cx, cy, r, (30, 30, 30))
    ring(layer, cx, cy, r, r - 6, ACCENT)
    ring(layer, cx, cy, 70, 60, ACCENT_LIGHT, start_deg=200.0, sweep_deg=290.0)
    # Arrowhead at the arc's end, pointing along its clockwise direction.
    end = math.radians(200.0 + 290.0)
    radial = (math.cos(end), math.sin(end))
    ahead = (-math.sin(end), math.cos(end))
    base = (cx + 65 * radial[0], cy + 65 * radial[1])
    polygon(layer, [(base[0] + 15 * radial[0], base[1] + 15 * radial[1]),
                    (base[0] - 15 * radial[0], base[1] - 15 * radial[1]),
                    (base[0] + 18 * ahead[0], base[1] + 18 * ahead[1])], ACCENT_LIGHT)
    draw_cylinder(layer, cx - 45, cy - 45, 90)
    return layer.keyed()


def about_banner():
    width, height = 526, 104
    c = Canvas(width, height)
    rounded_rect(c, 0, 0, width, height, 0, vertical_gradient((58, 58, 58), (20, 20, 20), 0, height))
    # A field of pages, fading to the right.
    for col in range(14):
        for row in range(3):
            x = 150 + col * 26 + (row % 2) * 13
            y = 14 + row * 26
            shade = max(0, 90 - col * 5)
            rounded_rect(c, x, y, x + 20, y + 20, 3, (40 + shade // 2, 40 + shade // 2, 40 + shade // 2))
    rounded_rect(c, 150, 14, 170, 34, 3, ACCENT)
    rounded_rect(c, 228, 66, 248, 86, 3, ACCENT_DARK)
    circle(c, 70, 52, 42, (30, 30, 30))
    ring(c, 70, 52, 42, 39, ACCENT)
    draw_cylinder(c, 38, 20, 64)
    rounded_rect(c, 0, height - 4, width, height, 0, ACCENT)
    return c


def caption_info():
    c = Canvas(16, 16)
    icon_info(c, 0, 0, 16)
    return c


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    outputs = [
        ("ribbon_small.png", ribbon_strip(16), True),
        ("ribbon_large.png", ribbon_strip(32), True),
        ("app_button.png", app_button(), True),
        ("caption_info.png", caption_info(), True),
        ("tree_strip.png", tree_strip(), False),
        ("splash.png", splash(), False),
        ("about_banner.png", about_banner(), True),
    ]
    for name, canvas, alpha in outputs:
        canvas.write_png(os.path.join(here, name), alpha)
        print(name, canvas.width, "x", canvas.height)
    icons = os.path.join(here, "..", "..", "..", "desktop", "icons")
    os.makedirs(icons, exist_ok=True)
    for size in DESKTOP_ICON_SIZES:
        name = "quorlex-%d.png" % size
        app_icon(size).write_png(os.path.join(icons, name), True)
        print(os.path.join("desktop", "icons", name), size, "x", size)


if __name__ == "__main__":
    main()
