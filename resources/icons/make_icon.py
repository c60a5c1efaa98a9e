# Draws the application icon (a warped slice with its corner handles on a
# dark tile) into icon.ico (16 to 64 pixels) and icon.png (128 pixels).
# Run: python3 resources/icons/make_icon.py
import os, struct, zlib

def render(size):
    ss = 4
    bg = (0x22, 0x3a, 0x54)
    quad = [(0.20, 0.30), (0.82, 0.18), (0.74, 0.80), (0.16, 0.70)]  # a warped slice
    fill = (169, 51, 38)
    dot = (255, 255, 255)
    r = 0.16  # corner radius of the tile
    def inside_tile(x, y):
        cx = min(max(x, r), 1 - r); cy = min(max(y, r), 1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    def inside_quad(x, y):
        sign = None
        for i in range(4):
            x1, y1 = quad[i]; x2, y2 = quad[(i + 1) % 4]
            c = (x2 - x1) * (y - y1) - (y2 - y1) * (x - x1)
            s = c > 0
            if sign is None: sign = s
            elif s != sign: return False
        return True
    def near_corner(x, y):
        return any((x - qx) ** 2 + (y - qy) ** 2 <= 0.06 ** 2 for qx, qy in quad)
    px = []
    for j in range(size):
        row = []
        for i in range(size):
            acc = [0, 0, 0, 0]
            for sj in range(ss):
                for si in range(ss):
                    x = (i + (si + 0.5) / ss) / size
                    y = (j + (sj + 0.5) / ss) / size
                    if not inside_tile(x, y):
                        continue
                    c = dot if near_corner(x, y) else fill if inside_quad(x, y) else bg
                    acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 255
            n = ss * ss
            a = acc[3] / n
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                k = 255 / acc[3]
                row.append((round(acc[0] * k), round(acc[1] * k), round(acc[2] * k), round(a)))
        px.append(row)
    return px

def png(px):
    h = len(px); w = len(px[0])
    raw = b''.join(b'\x00' + b''.join(bytes(p) for p in row) for row in px)
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

def dib(px):
    h = len(px); w = len(px[0])
    header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b''.join(b''.join(bytes((p[2], p[1], p[0], p[3])) for p in row) for row in reversed(px))
    mask_row = ((w + 31) // 32) * 4
    andmask = b''
    for row in reversed(px):
        bits = bytearray(mask_row)
        for i, p in enumerate(row):
            if p[3] == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        andmask += bytes(bits)
    return header + xor + andmask

sizes = [16, 32, 48, 64]
images = [dib(render(s)) for s in sizes]
ico = struct.pack('<HHH', 0, 1, len(sizes))
offset = 6 + 16 * len(sizes)
for s, d in zip(sizes, images):
    ico += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(d), offset)
    offset += len(d)
ico += b''.join(images)
here = os.path.dirname(os.path.abspath(__file__))
open(os.path.join(here, 'icon.ico'), 'wb').write(ico)
open(os.path.join(here, 'icon.png'), 'wb').write(png(render(128)))
