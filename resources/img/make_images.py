# Draws the program's small interface pictures: white shapes on a
# transparent background (the icon stylizer colours them at run time).
# Run: python3 resources/img/make_images.py
import math, os, struct, zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, size, inside):
    """inside(x, y) -> coverage 0..1 for a point in unit coordinates."""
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
            row += bytes((255, 255, 255, a))
        rows.append(bytes(row))
    raw = b"".join(rows)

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

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, path), "wb") as f:
        f.write(data)


checker_png("images/previewBG.png", (46, 46), 6, (40, 40, 40), (72, 72, 72))

# Quick positioning: a slice outline whose first corner is marked; the
# orientation buttons show it mirrored.
png("images/setOrientation.png", (28, 28), union(frame(0.18, 0.18, 0.82, 0.82, 0.07), disc(0.24, 0.24, 0.14),
                                                 quad([(0.40, 0.40), (0.62, 0.40), (0.40, 0.62)])))
