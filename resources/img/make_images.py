# Draws the program's interface pictures: the icons are white shapes on a
# transparent background (the icon stylizer colours them at run time), except
# those of the buttons styled with icon colour scheme 6 (the movie transport
# and the sketch editor's tool bar), which are black shapes: that scheme
# gives black the text colour and turns white transparent. The canvas's
# corner marks, the transform handles, the vertex marker textures and the
# preview background are drawn in their own colours.
# Run: python3 resources/img/make_images.py
import math, os, struct, zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, size, inside, shade=255):
    """inside(x, y) -> coverage 0..1 for a point in unit coordinates; the
    shape's grey level is shade."""
    w, h = size
    ss = 4
    rows = []
    for j in range(h):
        row = bytearray([0])
        for i in range(w):
            c = 0.0
            for sj in range(ss):
                for si in range(ss):
                    x = (i + (si + 0.5) / ss) / w
                    y = (j + (sj + 0.5) / ss) / h
                    c += 1.0 if inside(x, y) else 0.0
            a = int(round(255 * c / (ss * ss)))
            row += bytes((shade, shade, shade, a))
        rows.append(bytes(row))
    write_rgba_png(path, w, h, b"".join(rows))


def dark_png(path, size, inside):
    """A button picture for icon colour scheme 6: a black shape."""
    png(path, size, inside, shade=0)


def write_rgba_png(path, w, h, raw):
    """raw: h rows, each a filter byte 0 and w RGBA pixels."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, path), "wb") as f:
        f.write(data)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def frame(x0, y0, x1, y1, t):
    outer = rect(x0, y0, x1, y1)
    inner = rect(x0 + t, y0 + t, x1 - t, y1 - t)
    return lambda x, y: outer(x, y) and not inner(x, y)


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, t):
    return lambda x, y: (r - t) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def quad(points):
    def inside(x, y):
        sign = None
        for k in range(len(points)):
            x1, y1 = points[k]
            x2, y2 = points[(k + 1) % len(points)]
            c = (x2 - x1) * (y - y1) - (y2 - y1) * (x - x1)
            if sign is None:
                sign = c > 0
            elif (c > 0) != sign:
                return False
        return True
    return inside


# Input side: a straight frame (the source picture) with an arrow into it.
png("input_icon.png", (24, 24), union(frame(0.30, 0.15, 0.92, 0.85, 0.09),
                                      rect(0.05, 0.45, 0.55, 0.55),
                                      quad([(0.45, 0.32), (0.66, 0.50), (0.45, 0.68)])))
# Output side: a warped slice with its corners.
warped = [(0.15, 0.25), (0.85, 0.12), (0.78, 0.88), (0.10, 0.75)]
png("output_icon.png", (24, 24), union(minus(quad(warped), quad([(0.27, 0.33), (0.72, 0.25), (0.67, 0.76), (0.23, 0.66)])),
                                       *[disc(px, py, 0.09) for px, py in warped]))
# Other settings: three sliders.
png("effects_icon.png", (24, 24), union(*[union(rect(0.1, y - 0.035, 0.9, y + 0.035), disc(k, y, 0.1))
                                          for y, k in ((0.22, 0.3), (0.5, 0.7), (0.78, 0.45))]))
# Zoom buttons of the canvas.
lens = ring(0.42, 0.42, 0.32, 0.09)
handle = quad([(0.62, 0.70), (0.70, 0.62), (0.95, 0.87), (0.87, 0.95)])
png("zoomPlus.png", (24, 24), union(lens, handle, rect(0.27, 0.38, 0.57, 0.46), rect(0.38, 0.27, 0.46, 0.57)))
png("zoomMinus.png", (24, 24), union(lens, handle, rect(0.27, 0.38, 0.57, 0.46)))
png("images/zoomNorm.png", (24, 24), union(frame(0.1, 0.1, 0.9, 0.9, 0.08), rect(0.3, 0.3, 0.7, 0.7)))
# Preview pictures of the stream sources: a screen with waves (NDI) and two
# linked frames (Spout).
png("images/ndi_icon.png", (46, 46), union(frame(0.12, 0.2, 0.88, 0.72, 0.06), rect(0.4, 0.72, 0.6, 0.8),
                                           rect(0.3, 0.8, 0.7, 0.86), ring(0.5, 0.46, 0.16, 0.06)))
png("images/spout.png", (46, 46), union(frame(0.08, 0.18, 0.55, 0.62, 0.06), frame(0.45, 0.38, 0.92, 0.82, 0.06)))
# Header mark of the collapsible parameter groups: a small down-pointing triangle.
png("images/slideDown.png", (24, 24), quad([(0.28, 0.38), (0.72, 0.38), (0.5, 0.64)]))
# Colour editor modes: three overlapping discs (red, green and blue
# channels) and a hue ring around a disc (hue, saturation, lightness).
png("images/rgba_icon.png", (24, 24), union(ring(0.36, 0.38, 0.26, 0.07), ring(0.64, 0.38, 0.26, 0.07),
                                            ring(0.50, 0.64, 0.26, 0.07)))
png("images/hsla_icon.png", (24, 24), union(ring(0.5, 0.5, 0.46, 0.12), disc(0.5, 0.5, 0.2)))
# Project explorer: add a slice, a triangle, a group, mask-shaped slices and
# the list of them; remove; collapse or expand the tree; a row's rename,
# hide-from-output and hide-on-canvas toggles and its group collapse mark.
plus = union(rect(0.66, 0.56, 0.94, 0.64), rect(0.76, 0.46, 0.84, 0.74))
png("images/addAreaIcon.png", (46, 46), union(frame(0.18, 0.22, 0.66, 0.70, 0.06), plus))
png("images/addTriAreaIcon.png", (46, 46), union(minus(quad([(0.40, 0.18), (0.70, 0.72), (0.10, 0.72)]),
                                                       quad([(0.40, 0.34), (0.58, 0.66), (0.22, 0.66)])), plus))
png("images/addGroupIcon.png", (46, 46), union(frame(0.12, 0.18, 0.48, 0.52, 0.05), frame(0.30, 0.36, 0.66, 0.70, 0.05),
                                               plus))
png("images/addTriMaskAreaIcon.png", (46, 46), union(quad([(0.40, 0.18), (0.70, 0.72), (0.10, 0.72)]), plus))
pentagon = [(0.40 + 0.30 * math.sin(math.radians(72 * k)), 0.47 - 0.30 * math.cos(math.radians(72 * k)))
            for k in range(5)]
png("images/addPentagonMaskAreaIcon.png", (46, 46), union(quad(pentagon), plus))
hexagon = [(0.40 + 0.30 * math.cos(math.radians(60 * k)), 0.45 + 0.30 * math.sin(math.radians(60 * k)))
           for k in range(6)]
png("images/addHexagonMaskAreaIcon.png", (46, 46), union(quad(hexagon), plus))
png("images/addCircleMaskAreaIcon.png", (46, 46), union(disc(0.40, 0.45, 0.28), plus))
png("images/addCustomIcon.png", (46, 46), union(disc(0.30, 0.50, 0.06), disc(0.50, 0.50, 0.06), disc(0.70, 0.50, 0.06)))
png("images/deleteArea.png", (46, 46), union(frame(0.22, 0.30, 0.78, 0.86, 0.06), rect(0.14, 0.18, 0.86, 0.24),
                                             rect(0.40, 0.10, 0.60, 0.18), rect(0.38, 0.40, 0.44, 0.76),
                                             rect(0.56, 0.40, 0.62, 0.76)))
png("images/toggleTreeview.png", (46, 46), union(rect(0.20, 0.20, 0.80, 0.28), rect(0.34, 0.46, 0.80, 0.54),
                                                 rect(0.34, 0.72, 0.80, 0.80), rect(0.20, 0.20, 0.26, 0.80)))
png("images/editName.png", (21, 21), union(quad([(0.18, 0.70), (0.62, 0.22), (0.78, 0.38), (0.34, 0.86)]),
                                           quad([(0.12, 0.92), (0.16, 0.74), (0.30, 0.88)])))
png("images/hideInRender.png", (21, 21), union(frame(0.10, 0.18, 0.90, 0.70, 0.09), rect(0.40, 0.70, 0.60, 0.80),
                                               rect(0.28, 0.80, 0.72, 0.88)))
png("images/hideInEditor.png", (21, 21), union(minus(disc(0.5, 0.5, 0.42), disc(0.5, 0.5, 0.30)), disc(0.5, 0.5, 0.14)))
png("images/groupCollapse.png", (16, 46), quad([(0.25, 0.44), (0.75, 0.44), (0.50, 0.56)]))
png("images/groupExpand.png", (16, 46), quad([(0.35, 0.40), (0.65, 0.50), (0.35, 0.60)]))
# About window: a projector's beam falling on a warped slice with its four
# corner marks, drawn large for the window's header.
beam = union(quad([(0.06, 0.44), (0.14, 0.40), (0.46, 0.14), (0.46, 0.86), (0.14, 0.60), (0.06, 0.56)]))
slice_outline = [(0.50, 0.14), (0.94, 0.06), (0.90, 0.94), (0.50, 0.86)]
png("images/about_logo@2x.png", (320, 128),
    union(minus(beam, quad([(0.16, 0.46), (0.40, 0.26), (0.40, 0.74), (0.16, 0.54)])),
          minus(quad(slice_outline), quad([(0.55, 0.21), (0.88, 0.15), (0.85, 0.86), (0.55, 0.80)])),
          *[disc(px * 1.0, py, 0.035) for px, py in slice_outline]))

# --- Editing tools: the tool-bar buttons and the Select tool's settings bar.
def arrow(s=1.0, dx=0.0, dy=0.0):
    def at(x, y):
        return (dx + x * s, dy + y * s)
    head = quad([at(0.22, 0.08), at(0.22, 0.78), at(0.72, 0.58)])
    stem = quad([at(0.40, 0.56), at(0.52, 0.52), at(0.72, 0.92), at(0.60, 0.96)])
    return union(head, stem)


def ellipse_ring(cx, cy, rx, ry, t):
    def inside(x, y):
        outer = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0
        inner = ((x - cx) / (rx - t)) ** 2 + ((y - cy) / (ry - t)) ** 2 <= 1.0
        return outer and not inner
    return inside


def dashed(shape, period, duty):
    # Keeps the parts of a thin outline whose position along x + y falls in
    # the first duty share of each period.
    return lambda x, y: shape(x, y) and ((x + y) % period) < period * duty


png("move_btn_icon.png", (24, 24), arrow())
png("images/color_btn_icon.png", (24, 24), union(disc(0.5, 0.62, 0.27), quad([(0.5, 0.06), (0.26, 0.55), (0.74, 0.55)])))
png("images/selectNormal.png", (32, 32), arrow(0.9, 0.08, 0.03))
png("images/selectRect.png", (32, 32), union(dashed(frame(0.1, 0.18, 0.9, 0.82, 0.07), 0.2, 0.6),
                                             arrow(0.45, 0.52, 0.5)))
png("images/selectFree.png", (32, 32), union(dashed(ellipse_ring(0.48, 0.42, 0.4, 0.3, 0.07), 0.2, 0.6),
                                             arrow(0.45, 0.52, 0.5)))
# QML sketch source: its preview picture (a frame holding the letter Q, white
# on transparent) and the checkerboard laid under every source's preview.
png("images/qmlSource.png", (46, 46), union(frame(0.08, 0.08, 0.92, 0.92, 0.06), ring(0.47, 0.47, 0.25, 0.08),
                                             quad([(0.52, 0.60), (0.60, 0.52), (0.80, 0.72), (0.72, 0.80)])))


def checker_png(path, size, cell, dark, light):
    w, h = size
    raw = b"".join(b"\x00" + b"".join(bytes(light if (i // cell + j // cell) % 2 else dark) + b"\xff"
                                      for i in range(w)) for j in range(h))
    write_rgba_png(path, w, h, raw)


checker_png("images/previewBG.png", (46, 46), 6, (40, 40, 40), (72, 72, 72))

# --- Control-system panel: the tree's keyboard and MIDI marks (a key cap, a
# five-pin MIDI socket) and the assignment editors' delete cross.
png("images/keys16x16.png", (16, 16), union(frame(0.06, 0.16, 0.94, 0.84, 0.12), rect(0.30, 0.58, 0.70, 0.68)))
png("images/midi16x16.png", (16, 16), union(ring(0.5, 0.5, 0.46, 0.11), rect(0.44, 0.04, 0.56, 0.18),
                                            *[disc(0.5 + 0.24 * math.cos(math.radians(a)),
                                                   0.5 + 0.24 * math.sin(math.radians(a)), 0.07)
                                              for a in (0, 45, 90, 135, 180)]))
png("images/x.png", (32, 32), union(quad([(0.22, 0.16), (0.84, 0.78), (0.78, 0.84), (0.16, 0.22)]),
                                    quad([(0.78, 0.16), (0.84, 0.22), (0.22, 0.84), (0.16, 0.78)])))


# ---------------------------------------------------------------------------
# The rest of the tree: tool, panel and dialog icons, the canvas's corner
# marks, the transform handles and the source preview pictures.
#
# paint() composes layers of (shape, colour) with the later layers on top,
# for pictures that are drawn as they are (corner marks, handles, marker
# textures, preview background); the icons the stylizer colours stay one
# grey level on transparent (png and dark_png above).


def paint(path, size, layers):
    w, h = size
    ss = 4
    rows = []
    for j in range(h):
        row = bytearray([0])
        for i in range(w):
            pr = pg = pb = pa = 0.0
            for sj in range(ss):
                for si in range(ss):
                    x = (i + (si + 0.5) / ss) / w
                    y = (j + (sj + 0.5) / ss) / h
                    r = g = b = a = 0.0
                    for shape, (cr, cg, cb, ca) in layers:
                        if shape(x, y):
                            sa = ca / 255.0
                            r = cr * sa + r * (1 - sa)
                            g = cg * sa + g * (1 - sa)
                            b = cb * sa + b * (1 - sa)
                            a = sa + a * (1 - sa)
                    pr += r
                    pg += g
                    pb += b
                    pa += a
            n = ss * ss
            if pa > 0:
                px = (int(round(pr / pa)), int(round(pg / pa)), int(round(pb / pa)), int(round(255 * pa / n)))
            else:
                px = (0, 0, 0, 0)
            row += bytes(min(255, v) for v in px)
        rows.append(bytes(row))
    write_rgba_png(path, w, h, b"".join(rows))


def seg(x0, y0, x1, y1, t):
    """A stroke of width t from (x0, y0) to (x1, y1) with round ends."""
    dx, dy = x1 - x0, y1 - y0
    ll = dx * dx + dy * dy
    r2 = (t / 2) ** 2
    lo_x, hi_x = min(x0, x1) - t, max(x0, x1) + t
    lo_y, hi_y = min(y0, y1) - t, max(y0, y1) + t

    def inside(x, y):
        if x < lo_x or x > hi_x or y < lo_y or y > hi_y:
            return False
        k = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / ll))
        ex, ey = x0 + k * dx - x, y0 + k * dy - y
        return ex * ex + ey * ey <= r2
    return inside


def path(points, t, closed=False):
    pts = list(points) + ([points[0]] if closed else [])
    return union(*[seg(pts[k][0], pts[k][1], pts[k + 1][0], pts[k + 1][1], t) for k in range(len(pts) - 1)])


def poly(points):
    """A filled polygon, convex or not (even-odd rule)."""
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    lo_x, hi_x, lo_y, hi_y = min(xs), max(xs), min(ys), max(ys)

    def inside(x, y):
        if x < lo_x or x > hi_x or y < lo_y or y > hi_y:
            return False
        c = False
        n = len(points)
        for k in range(n):
            xa, ya = points[k]
            xb, yb = points[(k + 1) % n]
            if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
                c = not c
        return c
    return inside


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def arc(cx, cy, r, t, a0, a1):
    """Part of a ring from angle a0 to a1 in degrees, clockwise on screen
    (0 points right, 90 down)."""
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not (r - t / 2) ** 2 <= d2 <= (r + t / 2) ** 2:
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        lo, hi = a0 % 360, a1 % 360
        return lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
    return inside


def rrect(x0, y0, x1, y1, r):
    return union(rect(x0 + r, y0, x1 - r, y1), rect(x0, y0 + r, x1, y1 - r),
                 disc(x0 + r, y0 + r, r), disc(x1 - r, y0 + r, r), disc(x0 + r, y1 - r, r), disc(x1 - r, y1 - r, r))


def head(tx, ty, angle, length, width):
    """An arrow head with its tip at (tx, ty) pointing at angle (degrees, as arc)."""
    a = math.radians(angle)
    ux, uy = math.cos(a), math.sin(a)
    bx, by = tx - ux * length, ty - uy * length
    return poly([(tx, ty), (bx - uy * width / 2, by + ux * width / 2), (bx + uy * width / 2, by - ux * width / 2)])


def arrow(x0, y0, x1, y1, t, hl=0.22, hw=0.26, both=False):
    a = math.degrees(math.atan2(y1 - y0, x1 - x0))
    ux, uy = math.cos(math.radians(a)), math.sin(math.radians(a))
    sx0, sy0 = (x0 + ux * hl * 0.8, y0 + uy * hl * 0.8) if both else (x0, y0)
    shape = union(seg(sx0, sy0, x1 - ux * hl * 0.8, y1 - uy * hl * 0.8, t), head(x1, y1, a, hl, hw))
    if both:
        shape = union(shape, head(x0, y0, a + 180, hl, hw))
    return shape


def curve(p0, p1, p2, p3, t, steps=24):
    pts = []
    for k in range(steps + 1):
        s = k / steps
        a, b, c, d = (1 - s) ** 3, 3 * s * (1 - s) ** 2, 3 * s * s * (1 - s), s ** 3
        pts.append((a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0], a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]))
    return path(pts, t)


def regular(cx, cy, r, n, start=-90):
    return [(cx + r * math.cos(math.radians(start + 360 * k / n)), cy + r * math.sin(math.radians(start + 360 * k / n)))
            for k in range(n)]


def outline(points, t):
    return path(points, t, closed=True)


def dilate(shape, r):
    """The shape grown by r all round (for a rim under it)."""
    offsets = [(0.0, 0.0)] + [(r * math.cos(math.radians(a)), r * math.sin(math.radians(a))) for a in range(0, 360, 30)]
    return lambda x, y: any(shape(x + dx, y + dy) for dx, dy in offsets)


def mirrored(shape):
    return lambda x, y: shape(1 - x, y)


def flipped(shape):
    return lambda x, y: shape(x, 1 - y)


def turned(shape, quarter_turns):
    """The shape turned clockwise by quarter turns about the centre."""
    def inside(x, y):
        for _ in range(quarter_turns % 4):
            x, y = y, 1 - x
        return shape(x, y)
    return inside


def moved(shape, dx, dy, scale=1.0):
    """The shape scaled about the centre, then moved."""
    return lambda x, y: shape((x - dx - 0.5) / scale + 0.5, (y - dy - 0.5) / scale + 0.5)


def plus(cx, cy, r, t):
    return union(rect(cx - r, cy - t / 2, cx + r, cy + t / 2), rect(cx - t / 2, cy - r, cx + t / 2, cy + r))


def cross(cx, cy, r, t):
    return union(seg(cx - r, cy - r, cx + r, cy + r, t), seg(cx - r, cy + r, cx + r, cy - r, t))


def badge(base, mark, cx, cy, r):
    """A small mark in a corner, cut free of what lies under it."""
    return union(minus(base, disc(cx, cy, r)), mark)


def add_badge(base):
    return badge(base, plus(0.78, 0.78, 0.2, 0.1), 0.78, 0.78, 0.3)


def minus_badge(base):
    return badge(base, rect(0.58, 0.73, 0.98, 0.83), 0.78, 0.78, 0.3)


def x_badge(base):
    return badge(base, cross(0.78, 0.78, 0.15, 0.09), 0.78, 0.78, 0.3)


# The canvas's corner marks, drawn as they are on the corners of the current
# slice: a bracket that opens towards the slice, white with a dark rim so it
# shows on light content too.
def corner_bracket(t):
    return union(seg(0.12, 0.12, 0.12, 0.62, t), seg(0.12, 0.12, 0.62, 0.12, t))


for name, turns in (("cor_tl", 0), ("cor_tr", 1), ("cor_dr", 2), ("cor_dl", 3)):
    paint(name + ".png", (16, 16), [(dilate(turned(corner_bracket(0.18), turns), 0.07), (0, 0, 0, 170)),
                                    (turned(corner_bracket(0.18), turns), (255, 255, 255, 255))])

# Tool bar: the selecting pointer and the split tool (a slice cut in two).
pointer = poly([(0.28, 0.1), (0.28, 0.8), (0.44, 0.64), (0.56, 0.92), (0.68, 0.86), (0.56, 0.6), (0.78, 0.6)])
png("split_btn_icon.png", (32, 32), union(outline([(0.1, 0.2), (0.44, 0.2), (0.38, 0.8), (0.1, 0.8)], 0.08),
                                          outline([(0.56, 0.2), (0.9, 0.2), (0.9, 0.8), (0.5, 0.8)], 0.08),
                                          *[seg(0.47, 0.04 + 0.2 * k, 0.47, 0.1 + 0.2 * k, 0.05)
                                            for k in range(5)]))

# The other tools: bezier edges, edge blending, colour, vector and bitmap
# masks, transform and warp.
png("images/bezier_btn_icon.png", (32, 32), union(curve((0.1, 0.82), (0.2, 0.15), (0.8, 0.85), (0.9, 0.18), 0.07),
                                                  seg(0.1, 0.82, 0.2, 0.15, 0.04), seg(0.9, 0.18, 0.8, 0.85, 0.04),
                                                  rect(0.14, 0.09, 0.26, 0.21), rect(0.74, 0.79, 0.86, 0.91),
                                                  disc(0.1, 0.82, 0.07), disc(0.9, 0.18, 0.07)))


png("images/blend_btn_icon.png", (32, 32), union(frame(0.06, 0.22, 0.62, 0.78, 0.07), frame(0.38, 0.22, 0.94, 0.78, 0.07),
                                                 rect(0.38, 0.22, 0.62, 0.78)))
# A painter's palette: its thumb hole, a bite at the edge and the paints.
png("images/edit_btn_icon.png", (32, 32), union(outline([(0.2, 0.22), (0.78, 0.16), (0.86, 0.66), (0.48, 0.86), (0.14, 0.64)], 0.06),
                                                *[rect(px - 0.08, py - 0.08, px + 0.08, py + 0.08)
                                                  for px, py in ((0.2, 0.22), (0.78, 0.16), (0.86, 0.66), (0.48, 0.86), (0.14, 0.64))]))
picture = union(frame(0.1, 0.18, 0.9, 0.82, 0.07), poly([(0.14, 0.78), (0.4, 0.44), (0.56, 0.64), (0.66, 0.52), (0.86, 0.78)]),
                disc(0.68, 0.36, 0.08))
png("images/imageMaskTool.png", (32, 32), picture)
png("images/trans_btn_icon.png", (32, 32), union(*[seg(x0, y0, x1, y1, 0.04) for x0, y0, x1, y1 in
                                                   ((0.12, 0.12, 0.88, 0.12), (0.88, 0.12, 0.88, 0.88),
                                                    (0.88, 0.88, 0.12, 0.88), (0.12, 0.88, 0.12, 0.12))],
                                                 *[rect(px - 0.08, py - 0.08, px + 0.08, py + 0.08)
                                                   for px in (0.12, 0.5, 0.88) for py in (0.12, 0.5, 0.88) if (px, py) != (0.5, 0.5)],
                                                 arrow(0.5, 0.3, 0.5, 0.7, 0.06, 0.14, 0.18, both=True),
                                                 arrow(0.3, 0.5, 0.7, 0.5, 0.06, 0.14, 0.18, both=True)))


def warped_grid(t):
    lines = []
    for k in range(4):
        s = k / 3
        lines.append(curve((0.1, 0.1 + 0.8 * s), (0.4, 0.1 + 0.8 * s + 0.15), (0.6, 0.1 + 0.8 * s - 0.15),
                           (0.9, 0.1 + 0.8 * s), t, 16))
        lines.append(curve((0.1 + 0.8 * s, 0.1), (0.1 + 0.8 * s - 0.12, 0.4), (0.1 + 0.8 * s + 0.12, 0.6),
                           (0.1 + 0.8 * s, 0.9), t, 16))
    return union(*lines)


png("images/warp_btn_icon.png", (32, 32), warped_grid(0.06))

# Main tool bar of the element panel: add a slice, a triangle slice, the
# custom shapes, remove, and fold the tree.
quad_corners = [(0.1, 0.18), (0.78, 0.1), (0.7, 0.7), (0.16, 0.62)]
tri_corners = [(0.4, 0.08), (0.76, 0.68), (0.06, 0.68)]
bin_shape = union(rect(0.12, 0.16, 0.88, 0.24), rect(0.38, 0.08, 0.62, 0.16),
                  minus(poly([(0.2, 0.3), (0.8, 0.3), (0.74, 0.92), (0.26, 0.92)]),
                        union(rect(0.34, 0.38, 0.4, 0.84), rect(0.47, 0.38, 0.53, 0.84), rect(0.6, 0.38, 0.66, 0.84))))
png("images/delete.png", (24, 24), bin_shape)

# Custom slice shapes and groups (buttons with captions).

# Masks: the default mask, image masks (add, remove, reset, fit), mask
# figures (add a figure, remove points) and the corner kinds of a figure.
png("images/addDefMask.png", (24, 24), add_badge(minus(rect(0.06, 0.1, 0.76, 0.74), ellipse(0.41, 0.42, 0.24, 0.2))))
png("images/addImage.png", (24, 24), add_badge(moved(picture, -0.08, -0.08, 0.85)))
png("images/delImage.png", (24, 24), x_badge(moved(picture, -0.08, -0.08, 0.85)))
png("images/fitImage.png", (24, 24), union(moved(picture, 0, 0, 0.62), arc(0.5, 0.5, 0.42, 0.08, 200, 340), head(0.9, 0.44, 100, 0.16, 0.2),
                                           arc(0.5, 0.5, 0.42, 0.08, 20, 160), head(0.1, 0.56, 280, 0.16, 0.2)))
png("images/fitImage2.png", (24, 24), union(frame(0.3, 0.3, 0.7, 0.7, 0.07),
                                            arrow(0.36, 0.36, 0.08, 0.08, 0.07, 0.2, 0.22), arrow(0.64, 0.36, 0.92, 0.08, 0.07, 0.2, 0.22),
                                            arrow(0.64, 0.64, 0.92, 0.92, 0.07, 0.2, 0.22), arrow(0.36, 0.64, 0.08, 0.92, 0.07, 0.2, 0.22)))
png("images/plusPoint.png", (24, 24), add_badge(union(ring(0.36, 0.36, 0.2, 0.08), disc(0.36, 0.36, 0.06))))
png("images/delPoint.png", (24, 24), x_badge(union(ring(0.36, 0.36, 0.2, 0.08), disc(0.36, 0.36, 0.06))))
png("images/linearCorner.png", (24, 24), union(path([(0.1, 0.85), (0.5, 0.18), (0.9, 0.85)], 0.08), rect(0.4, 0.08, 0.6, 0.28)))
png("images/bezier1.png", (24, 24), union(curve((0.1, 0.85), (0.3, 0.1), (0.7, 0.1), (0.9, 0.85), 0.08),
                                          seg(0.12, 0.28, 0.88, 0.28, 0.04), rect(0.42, 0.2, 0.58, 0.36),
                                          disc(0.12, 0.28, 0.07), disc(0.88, 0.28, 0.07)))
png("images/bezier2.png", (24, 24), union(curve((0.1, 0.85), (0.2, 0.1), (0.45, 0.25), (0.5, 0.3), 0.08),
                                          curve((0.5, 0.3), (0.65, 0.45), (0.8, 0.5), (0.9, 0.85), 0.08),
                                          seg(0.5, 0.3, 0.2, 0.12, 0.04), seg(0.5, 0.3, 0.86, 0.42, 0.04), rect(0.42, 0.22, 0.58, 0.38),
                                          disc(0.2, 0.12, 0.07), disc(0.86, 0.42, 0.07)))

# Selection modes of the select tool.
lasso = [(0.5 + 0.4 * math.cos(math.radians(a)) * (1 + 0.15 * math.sin(math.radians(3 * a))),
          0.45 + 0.3 * math.sin(math.radians(a))) for a in range(0, 360, 10)]

# Warp handles and warp reset.
grid = union(*[rect(0.1, 0.1 + 0.4 * k - 0.02, 0.9, 0.1 + 0.4 * k + 0.02) for k in range(3)],
             *[rect(0.1 + 0.4 * k - 0.02, 0.1, 0.1 + 0.4 * k + 0.02, 0.9) for k in range(3)])
png("images/warpPoint.png", (24, 24), union(minus(grid, disc(0.62, 0.38, 0.2)), disc(0.62, 0.38, 0.13)))
png("images/warpLine.png", (24, 24), union(minus(grid, seg(0.22, 0.72, 0.78, 0.28, 0.3)), seg(0.22, 0.72, 0.78, 0.28, 0.1),
                                           disc(0.22, 0.72, 0.12), disc(0.78, 0.28, 0.12)))
png("images/warpRect.png", (24, 24), union(minus(grid, rect(0.22, 0.22, 0.78, 0.78)), frame(0.28, 0.28, 0.72, 0.72, 0.08),
                                           *[rect(px - 0.09, py - 0.09, px + 0.09, py + 0.09) for px in (0.28, 0.72) for py in (0.28, 0.72)]))
png("images/warpReset.png", (24, 24), union(minus(warped_grid(0.05), disc(0.72, 0.72, 0.3)),
                                            arc(0.72, 0.72, 0.17, 0.07, 300, 200), head(0.6, 0.56, 220, 0.13, 0.16)))

# Orientation buttons: a frame with its first corner marked; the buttons turn it.
png("images/setOrientation.png", (24, 24), union(frame(0.12, 0.12, 0.88, 0.88, 0.08), poly([(0.12, 0.12), (0.56, 0.12), (0.12, 0.56)])))

# Input/output and slice/mask switches.
png("images/io_btn_icon.png", (24, 24), union(arrow(0.12, 0.32, 0.86, 0.32, 0.09, 0.26, 0.3), arrow(0.88, 0.7, 0.14, 0.7, 0.09, 0.26, 0.3)))
png("images/sm_btn_icon.png", (24, 24), union(outline([(0.08, 0.18), (0.66, 0.1), (0.6, 0.66), (0.12, 0.6)], 0.08),
                                              ellipse(0.64, 0.64, 0.3, 0.26)))

# Project explorer rows and their groups.
eye = union(minus(union(poly([(0.04, 0.5), (0.3, 0.26), (0.7, 0.26), (0.96, 0.5), (0.7, 0.74), (0.3, 0.74)])),
                  union(poly([(0.14, 0.5), (0.34, 0.34), (0.66, 0.34), (0.86, 0.5), (0.66, 0.66), (0.34, 0.66)]))),
            disc(0.5, 0.5, 0.14))
monitor = union(frame(0.06, 0.14, 0.94, 0.72, 0.1), rect(0.42, 0.72, 0.58, 0.84), rect(0.26, 0.84, 0.74, 0.92))

# Small buttons: information, add, remove.
png("images/info.png", (24, 24), union(ring(0.5, 0.5, 0.42, 0.09), disc(0.5, 0.3, 0.07), rect(0.44, 0.42, 0.56, 0.74)))
png("images/smallPlus.png", (16, 16), plus(0.5, 0.5, 0.36, 0.16))

# Transport of movies and decks (the frame and play buttons are black
# shapes, see the top).
dark_png("images/play.png", (24, 24), poly([(0.28, 0.16), (0.82, 0.5), (0.28, 0.84)]))
dark_png("images/pause.png", (24, 24), union(rect(0.24, 0.18, 0.42, 0.82), rect(0.58, 0.18, 0.76, 0.82)))
dark_png("images/toStart.png", (24, 24), union(rect(0.18, 0.2, 0.3, 0.8), poly([(0.84, 0.2), (0.34, 0.5), (0.84, 0.8)])))
dark_png("images/nextframe.png", (24, 24), union(poly([(0.16, 0.2), (0.62, 0.5), (0.16, 0.8)]), rect(0.68, 0.2, 0.8, 0.8)))
dark_png("images/prevframe.png", (24, 24), union(poly([(0.84, 0.2), (0.38, 0.5), (0.84, 0.8)]), rect(0.2, 0.2, 0.32, 0.8)))
png("images/beginLoop.png", (24, 24), union(path([(0.3, 0.14), (0.14, 0.14), (0.14, 0.86), (0.3, 0.86)], 0.09),
                                            arrow(0.34, 0.5, 0.88, 0.5, 0.09, 0.24, 0.34)))
png("images/endLoop.png", (24, 24), union(path([(0.7, 0.14), (0.86, 0.14), (0.86, 0.86), (0.7, 0.86)], 0.09),
                                          arrow(0.12, 0.5, 0.66, 0.5, 0.09, 0.24, 0.34)))
png("images/resetLoop.png", (24, 24), union(path([(0.22, 0.2), (0.1, 0.2), (0.1, 0.8), (0.22, 0.8)], 0.08),
                                            path([(0.78, 0.2), (0.9, 0.2), (0.9, 0.8), (0.78, 0.8)], 0.08),
                                            cross(0.5, 0.5, 0.17, 0.1)))
dark_png("images/Fullscreen.png", (24, 24), union(*[turned(union(seg(0.1, 0.1, 0.1, 0.36, 0.09), seg(0.1, 0.1, 0.36, 0.1, 0.09),
                                                            seg(0.12, 0.12, 0.34, 0.34, 0.09)), k) for k in range(4)]))

# Decoder kinds of a movie (software, and two hardware paths): one to three
# chevrons.
for k in (1, 2, 3):
    png("images/accel%d.png" % k, (16, 16), union(*[path([(0.14 + 0.28 * m, 0.22), (0.38 + 0.28 * m, 0.5), (0.14 + 0.28 * m, 0.78)], 0.14)
                                                    for m in range(k)]))

# Sketch editor: new, save, save and reload, save as, reload (black shapes,
# see the top).
sheet = minus(poly([(0.16, 0.06), (0.6, 0.06), (0.84, 0.3), (0.84, 0.94), (0.16, 0.94)]),
              poly([(0.26, 0.16), (0.54, 0.16), (0.54, 0.36), (0.74, 0.36), (0.74, 0.84), (0.26, 0.84)]))
dark_png("images/NewFile.png", (24, 24), add_badge(moved(sheet, -0.08, -0.04, 0.85)))
floppy = minus(poly([(0.08, 0.08), (0.76, 0.08), (0.92, 0.24), (0.92, 0.92), (0.08, 0.92)]),
               union(rect(0.26, 0.08, 0.66, 0.32), rect(0.22, 0.5, 0.78, 0.92)))
floppy = union(floppy, rect(0.5, 0.12, 0.6, 0.28), rect(0.3, 0.6, 0.7, 0.66), rect(0.3, 0.74, 0.7, 0.8))
dark_png("images/Save.png", (24, 24), floppy)
reload = union(arc(0.5, 0.5, 0.34, 0.12, 310, 230), head(0.76, 0.3, 290, 0.24, 0.3))
dark_png("images/Reload.png", (24, 24), reload)
dark_png("images/SaveAndReload.png", (24, 24), badge(moved(floppy, -0.1, -0.1, 0.8),
                                                moved(reload, 0.26, 0.26, 0.46), 0.76, 0.76, 0.3))
dark_png("images/SaveAs.png", (24, 24), badge(moved(floppy, -0.1, -0.1, 0.8),
                                         union(disc(0.58, 0.88, 0.06), disc(0.76, 0.88, 0.06), disc(0.94, 0.88, 0.06)), 0.76, 0.88, 0.2))

# Transform handles of the slice transform, drawn as they are: green with
# a dark rim.
HANDLE_GREEN = (86, 255, 60, 255)
RIM = (0, 0, 0, 180)


def handle(name, shape):
    paint("images/" + name, (24, 24), [(dilate(shape, 0.06), RIM), (shape, HANDLE_GREEN)])


handle("leftright_arr_green.png", arrow(0.1, 0.5, 0.9, 0.5, 0.12, 0.3, 0.44, both=True))
handle("updown_arr_green.png", arrow(0.5, 0.1, 0.5, 0.9, 0.12, 0.3, 0.44, both=True))
handle("diag_arr_geen.png", arrow(0.14, 0.14, 0.86, 0.86, 0.12, 0.3, 0.44, both=True))
handle("diag2_arr_geen.png", arrow(0.86, 0.14, 0.14, 0.86, 0.12, 0.3, 0.44, both=True))
handle("rotate_green.png", union(arc(0.5, 0.5, 0.32, 0.12, 200, 100), head(0.36, 0.86, 160, 0.28, 0.36)))
handle("anchor_green.png", union(ring(0.5, 0.5, 0.28, 0.12), seg(0.5, 0.1, 0.5, 0.9, 0.1), seg(0.1, 0.5, 0.9, 0.5, 0.1)))

# Vertex marker textures of the output overlay: the ring, the mask that
# darkens under it and the ring of a fired (hovered) vertex.
paint("images/circle.png", (64, 64), [(ring(0.5, 0.5, 0.4, 0.09), (255, 255, 255, 255)), (disc(0.5, 0.5, 0.07), (255, 255, 255, 255))])
paint("images/circleMask.png", (64, 64), [(disc(0.5, 0.5, 0.45), (0, 0, 0, 255))])
paint("images/circleFired.png", (64, 64), [(disc(0.5, 0.5, 0.3), (255, 160, 0, 110)), (ring(0.5, 0.5, 0.4, 0.12), (255, 160, 0, 255)),
                                           (disc(0.5, 0.5, 0.08), (255, 160, 0, 255))])

# Preview pictures of sources (46 x 46, drawn on the preview background).
png("images/web-camera.png", (46, 46), union(ring(0.5, 0.4, 0.28, 0.08), disc(0.5, 0.4, 0.12), disc(0.72, 0.2, 0.04),
                                             rect(0.46, 0.68, 0.54, 0.78), rrect(0.26, 0.78, 0.74, 0.86, 0.03)))
png("images/decklink.png", (46, 46), union(frame(0.08, 0.26, 0.92, 0.66, 0.05), rect(0.08, 0.66, 0.2, 0.8),
                                           *[ring(0.3 + 0.2 * k, 0.46, 0.07, 0.04) for k in range(3)],
                                           *[rect(0.26 + 0.1 * k, 0.66, 0.31 + 0.1 * k, 0.74) for k in range(6)]))
png("images/screen.png", (46, 46), moved(monitor, 0, 0, 0.8))
png("images/network_stream.png", (46, 46), union(ring(0.5, 0.5, 0.36, 0.06), ellipse(0.5, 0.5, 0.04, 0.36),
                                                 minus(ellipse(0.5, 0.5, 0.18, 0.36), ellipse(0.5, 0.5, 0.12, 0.32)),
                                                 rect(0.14, 0.48, 0.86, 0.52), rect(0.22, 0.3, 0.78, 0.33), rect(0.22, 0.67, 0.78, 0.7)))
png("images/audio_source.png", (46, 46), union(poly([(0.14, 0.4), (0.28, 0.4), (0.46, 0.22), (0.46, 0.78), (0.28, 0.6), (0.14, 0.6)]),
                                               arc(0.46, 0.5, 0.16, 0.06, 300, 60), arc(0.46, 0.5, 0.28, 0.06, 305, 55),
                                               arc(0.46, 0.5, 0.4, 0.06, 310, 50)))
strip = union(frame(0.1, 0.2, 0.9, 0.8, 0.05),
              *[rect(0.16 + 0.12 * k, 0.24, 0.22 + 0.12 * k, 0.3) for k in range(6)],
              *[rect(0.16 + 0.12 * k, 0.7, 0.22 + 0.12 * k, 0.76) for k in range(6)])
png("images/movieLoadFailed.png", (46, 46), union(minus(strip, disc(0.5, 0.5, 0.2)), cross(0.5, 0.5, 0.12, 0.07)))
