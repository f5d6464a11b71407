#!/usr/bin/env python3
"""Draws the images that Orbellix Level Maker compiles into itself.

    python3 resources/make_images.py

Needs Python 3 with Pillow (Debian: python3-pil) and the DejaVu fonts
(fonts-dejavu).  Writes banner.gif, orbellix.ico, about.ico, about.gif and
easteregg.jpg next to this script, and the desktop's icons of the program
(PNGs in the hicolor theme's sizes and an SVG) below share/icons/hicolor/.
The build does not run it: the files it writes are kept in the repository,
so building needs neither Python nor Pillow.

Every picture is drawn larger than it is kept and scaled down, so edges are
smooth.  GIF and ICO files are written by hand here, so their palettes,
transparency and entry formats are exactly the ones the program is made for
(Pillow's own writers trim palettes and pick entry formats themselves).
"""

import math
import os
import random
import struct

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))

DEJAVU = "/usr/share/fonts/truetype/dejavu/"


def font(path, size):
    return ImageFont.truetype(path, int(round(size)))


# ---------------------------------------------------------------------------
# Colour helpers

def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def shade(c, k):
    return tuple(max(0, min(255, int(round(v * k)))) for v in c[:3])


def ramp(stops, t):
    """Colour at t (0..1) along [(position, colour), ...]."""
    t = max(0.0, min(1.0, t))
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, (t - p0) / (p1 - p0) if p1 > p0 else 0.0)
    return stops[-1][1]


def vertical_gradient(size, stops):
    w, h = size
    column = Image.new("RGB", (1, h))
    column.putdata([ramp(stops, y / max(1, h - 1)) for y in range(h)])
    return column.resize((w, h), Image.NEAREST)


def layer(size):
    return Image.new("RGBA", size, (0, 0, 0, 0))


# ---------------------------------------------------------------------------
# Shapes.  Coordinates are in the kept picture's pixels; `s` is the factor the
# picture is drawn at.

_spheres = {}


def sphere(radius, color, shine=0.9):
    """A glossy ball of `radius` pixels, lit from the upper left."""
    key = (round(radius, 2), color, shine)
    if key in _spheres:
        return _spheres[key]
    n = int(math.ceil(radius)) * 2 + 2
    c = n / 2.0
    lx, ly, lz = -0.5, -0.62, 0.6
    ln = math.sqrt(lx * lx + ly * ly + lz * lz)
    lx, ly, lz = lx / ln, ly / ln, lz / ln
    hx, hy, hz = lx, ly, lz + 1.0
    hn = math.sqrt(hx * hx + hy * hy + hz * hz)
    hx, hy, hz = hx / hn, hy / hn, hz / hn
    dark = shade(color, 0.35)
    light = mix(color, (255, 255, 255), 0.35)
    pixels = []
    for y in range(n):
        dy = (y + 0.5 - c) / radius
        for x in range(n):
            dx = (x + 0.5 - c) / radius
            d2 = dx * dx + dy * dy
            if d2 > 1.0:
                pixels.append((0, 0, 0, 0))
                continue
            nz = math.sqrt(1.0 - d2)
            diff = max(0.0, dx * lx + dy * ly + nz * lz)
            base = ramp([(0.0, dark), (0.55, color), (1.0, light)], diff)
            # light bounced up from the floor on the lower rim
            rim = max(0.0, dy) * (1.0 - nz) * 0.55
            base = mix(base, mix(color, (255, 255, 255), 0.2), rim)
            sp = max(0.0, dx * hx + dy * hy + nz * hz) ** 60 * shine
            base = mix(base, (255, 255, 255), sp)
            # anti-aliased edge
            edge = max(0.0, min(1.0, (1.0 - math.sqrt(d2)) * radius * 1.2))
            pixels.append(base + (int(255 * edge),))
    img = Image.new("RGBA", (n, n))
    img.putdata(pixels)
    _spheres[key] = img
    return img


def draw_ball(img, s, cx, cy, r, color, outline=None, shine=0.9):
    sp = sphere(r * s, color, shine)
    ox = int(round(cx * s - sp.width / 2))
    oy = int(round(cy * s - sp.height / 2))
    if outline:
        ring = layer(img.size)
        d = ImageDraw.Draw(ring)
        w = outline[1] * s
        d.ellipse([cx * s - r * s - w, cy * s - r * s - w,
                   cx * s + r * s + w, cy * s + r * s + w], fill=outline[0] + (255,))
        img.alpha_composite(ring)
    img.alpha_composite(sp, (ox, oy))


def floor_shadow(img, s, cx, y, rx, strength=110):
    sh = layer(img.size)
    d = ImageDraw.Draw(sh)
    d.ellipse([(cx - rx) * s, (y - rx * 0.22) * s, (cx + rx) * s, (y + rx * 0.22) * s],
              fill=(0, 0, 0, strength))
    sh = sh.filter(ImageFilter.GaussianBlur(1.2 * s))
    img.alpha_composite(sh)


def harpoon(img, s, x, top, bottom, head=1.0, rope=(214, 214, 222), metal=(228, 232, 240)):
    """A harpoon shot straight up from the floor: a wavy rope and a barbed head."""
    d = ImageDraw.Draw(img)
    hh = 10 * head  # head length
    hw = 4.2 * head  # half width of the barbs
    start = top + hh * 0.8
    pts = []
    y = bottom
    i = 0
    while y > start:
        pts.append(((x + (1.6 * head if i % 2 else -1.6 * head)) * s, y * s))
        y -= 2.6 * head
        i += 1
    pts.append((x * s, start * s))
    d.line([(px + 0.9 * s, py) for px, py in pts], fill=(40, 30, 50, 160), width=int(1.6 * head * s))
    d.line(pts, fill=rope + (255,), width=int(1.3 * head * s), joint="curve")
    # shaft
    d.line([(x * s, (top + hh * 0.5) * s), (x * s, (top + hh * 1.35) * s)],
           fill=shade(metal, 0.55) + (255,), width=int(2.2 * head * s))
    # barbed head, with a dark edge so it reads on any backdrop
    head_pts = [(x, top), (x + hw, top + hh), (x + hw * 0.35, top + hh * 0.72),
                (x - hw * 0.35, top + hh * 0.72), (x - hw, top + hh)]
    head_pts = [(px * s, py * s) for px, py in head_pts]
    d.polygon(head_pts, fill=metal + (255,), outline=(30, 30, 40, 255))
    d.line(head_pts + [head_pts[0]], fill=(30, 30, 40, 255), width=max(1, int(0.8 * head * s)))
    d.polygon([(x * s, (top + 1.2 * head) * s), (x * s, (top + hh * 0.72) * s),
               ((x - hw * 0.3) * s, (top + hh * 0.72) * s)], fill=(255, 255, 255, 200))


def starburst(img, s, cx, cy, r, color=(255, 240, 120), points=8, core=(255, 255, 255)):
    d = ImageDraw.Draw(img)
    pts = []
    for i in range(points * 2):
        a = math.pi * i / points - math.pi / 2
        rr = r if i % 2 == 0 else r * 0.42
        pts.append(((cx + math.cos(a) * rr) * s, (cy + math.sin(a) * rr) * s))
    glow = layer(img.size)
    ImageDraw.Draw(glow).ellipse([(cx - r) * s, (cy - r) * s, (cx + r) * s, (cy + r) * s],
                                 fill=color + (90,))
    img.alpha_composite(glow.filter(ImageFilter.GaussianBlur(r * 0.35 * s)))
    d.polygon(pts, fill=color + (255,))
    inner = [((cx + (px / s - cx) * 0.5) * s, (cy + (py / s - cy) * 0.5) * s) for px, py in pts]
    d.polygon(inner, fill=core + (255,))


def sparkle(img, s, cx, cy, r, color=(255, 255, 255), alpha=255):
    d = ImageDraw.Draw(img)
    w = r * 0.22
    d.polygon([(cx * s, (cy - r) * s), ((cx + w) * s, (cy - w) * s), ((cx + r) * s, cy * s),
               ((cx + w) * s, (cy + w) * s), (cx * s, (cy + r) * s), ((cx - w) * s, (cy + w) * s),
               ((cx - r) * s, cy * s), ((cx - w) * s, (cy - w) * s)], fill=color + (alpha,))


def dotted_arc(img, s, points, color=(255, 255, 255), alpha=150, step=6.0, dot=1.0):
    """Dots along a polyline, as the trail a bouncing ball leaves."""
    d = ImageDraw.Draw(img)
    acc = 0.0
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        seg = math.hypot(x1 - x0, y1 - y0)
        t = acc
        while t < seg:
            px = x0 + (x1 - x0) * t / seg
            py = y0 + (y1 - y0) * t / seg
            d.ellipse([(px - dot) * s, (py - dot) * s, (px + dot) * s, (py + dot) * s],
                      fill=color + (alpha,))
            t += step
        acc = t - seg


def bounce_path(x0, y0, x1, y1, apex, n=40):
    """Points of a parabola from (x0, y0) to (x1, y1) that rises to `apex` (a y)."""
    # y(t) = a t^2 + b t + c with y(0)=y0, y(1)=y1, min = apex
    pts = []
    # pick the peak position so both ends fit
    h0 = max(0.01, y0 - apex)
    h1 = max(0.01, y1 - apex)
    tp = math.sqrt(h0) / (math.sqrt(h0) + math.sqrt(h1))
    for i in range(n + 1):
        t = i / n
        if t <= tp:
            u = t / tp
            y = apex + h0 * (1 - u) ** 2
        else:
            u = (t - tp) / (1 - tp)
            y = apex + h1 * u ** 2
        pts.append((x0 + (x1 - x0) * t, y))
    return pts


def fancy_text(img, s, xy, text, fnt, stops, outline=(24, 16, 60), stroke=2.0,
               shadow=(2.0, 2.5), anchor="la", spacing=0.0, wave=0.0, gloss=True):
    """Arcade lettering: drop shadow, thick outline, a vertical gradient fill and a
    gloss on the upper half.  `spacing` adds pixels between letters, `wave` lets
    the letters bob up and down."""
    x, y = xy
    widths = [fnt.getlength(ch) + spacing * s for ch in text]
    total = sum(widths) - spacing * s
    if anchor[0] == "m":
        x = x * s - total / 2
    else:
        x = x * s
    y = y * s
    fill = Image.new("L", img.size, 0)
    edge = Image.new("L", img.size, 0)
    df, de = ImageDraw.Draw(fill), ImageDraw.Draw(edge)
    cx = x
    for i, ch in enumerate(text):
        dy = math.sin(i * 1.3) * wave * s
        df.text((cx, y + dy), ch, font=fnt, fill=255, anchor="l" + anchor[1])
        de.text((cx, y + dy), ch, font=fnt, fill=255, anchor="l" + anchor[1],
                stroke_width=int(stroke * s), stroke_fill=255)
        cx += widths[i]
    box = edge.getbbox()
    if not box:
        return None
    if shadow:
        sh = ImageChops.offset(edge, int(shadow[0] * s), int(shadow[1] * s))
        sh = sh.filter(ImageFilter.GaussianBlur(0.9 * s)).point(lambda v: v * 0.7)
        black = Image.new("L", img.size, 0)
        img.alpha_composite(Image.merge("RGBA", (black, black, black, sh)))
    img.alpha_composite(Image.merge("RGBA", tuple(Image.new("L", img.size, v) for v in outline)
                                    + (edge,)))
    fb = fill.getbbox()
    grad = vertical_gradient((img.width, fb[3] - fb[1]), stops)
    full = Image.new("RGB", img.size, stops[-1][1])
    full.paste(grad, (0, fb[1]))
    img.paste(full, (0, 0), fill)
    if gloss:
        top = fb[1]
        mid = fb[1] + (fb[3] - fb[1]) * 0.42
        g = Image.new("L", img.size, 0)
        gd = ImageDraw.Draw(g)
        for yy in range(top, int(mid)):
            gd.line([(0, yy), (img.width, yy)], fill=int(120 * (1 - (yy - top) / (mid - top))))
        g = ImageChops.multiply(g, fill)
        img.alpha_composite(Image.merge("RGBA", (Image.new("L", img.size, 255),) * 3 + (g,)))
    return tuple(v / s for v in box)


def bricks(img, s, top, bottom, w_total, base=(176, 84, 44), mortar=(92, 40, 26), bw=22, bh=7):
    d = ImageDraw.Draw(img)
    d.rectangle([0, top * s, w_total * s, bottom * s], fill=mortar + (255,))
    row = 0
    y = top + 1
    rnd = random.Random(7)
    while y < bottom:
        off = (bw / 2) if row % 2 else 0
        x = -off
        while x < w_total:
            k = 0.88 + rnd.random() * 0.22
            c = shade(base, k)
            d.rectangle([(x + 1) * s, y * s, (x + bw - 1) * s, (y + bh - 1) * s], fill=c + (255,))
            d.line([(x + 1) * s, y * s + s * 0.5, (x + bw - 1) * s, y * s + s * 0.5],
                   fill=mix(c, (255, 220, 180), 0.35) + (255,), width=int(s))
            x += bw
        y += bh
        row += 1
    # the floor's lit top edge
    d.rectangle([0, top * s, w_total * s, (top + 1.2) * s], fill=(255, 196, 120, 255))
    d.rectangle([0, (top + 1.2) * s, w_total * s, (top + 2.0) * s], fill=(110, 48, 28, 255))


def finish(img, size):
    return img.resize(size, Image.LANCZOS)


# ---------------------------------------------------------------------------
# Writers for the formats the program needs exactly.

def lzw_encode(indices, min_size):
    clear = 1 << min_size
    eoi = clear + 1
    out = bytearray()
    acc = 0
    nacc = 0
    code_size = min_size + 1

    def emit(code):
        nonlocal acc, nacc
        acc |= code << nacc
        nacc += code_size
        while nacc >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nacc -= 8

    table = {}
    next_code = eoi + 1
    emit(clear)
    prefix = None
    for k in indices:
        if prefix is None:
            prefix = k
            continue
        key = (prefix, k)
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        emit(prefix)
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
            if next_code > (1 << code_size) and code_size < 12:
                code_size += 1
        else:
            emit(clear)
            table = {}
            next_code = eoi + 1
            code_size = min_size + 1
        prefix = k
    if prefix is not None:
        emit(prefix)
    emit(eoi)
    if nacc:
        out.append(acc & 0xFF)
    return bytes(out)


def write_gif(path, img, transparent=None):
    """`img` is a "P" image.  The palette is written with as many entries as it
    has (a power of two from 2 to 256); `transparent` is the index of the one
    transparent colour, or None for a picture with no transparency at all."""
    w, h = img.size
    pal = img.getpalette()[:768]
    entries = len(pal) // 3
    bits = max(1, (entries - 1).bit_length())
    assert entries == 1 << bits, "palette must have a power-of-two size"
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", w, h, 0x80 | (7 << 4) | (bits - 1), 0, 0)
    data += bytes(pal)
    if transparent is not None:
        data += bytes([0x21, 0xF9, 4, 0x01, 0, 0, transparent, 0])
    data += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
    min_size = max(2, bits)
    data.append(min_size)
    stream = lzw_encode(img.tobytes(), min_size)
    for i in range(0, len(stream), 255):
        chunk = stream[i:i + 255]
        data.append(len(chunk))
        data += chunk
    data += b"\x00\x3B"
    with open(path, "wb") as f:
        f.write(data)
    # Read it back: the pixels must survive exactly.
    back = Image.open(path)
    assert back.size == (w, h)
    assert list(back.convert("RGB").getdata()) == list(img.convert("RGB").getdata()), path


def ico_entry(img, bpp):
    """One ICO image in the BMP layout with a 1 << bpp entry palette.  `img` is
    a pair: a "P" picture and its mask (mode "1", set where the icon is
    transparent).  Returns (width, height, bpp, the entry's bytes)."""
    pimg, mask = img
    w, h = pimg.size
    entries = 1 << bpp
    pal = (pimg.getpalette() + [0] * 768)[:entries * 3]
    head = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, bpp, 0, 0, 0, 0, 0, 0)
    palette = b"".join(bytes([pal[i * 3 + 2], pal[i * 3 + 1], pal[i * 3], 0])
                       for i in range(entries))
    stride = ((w * bpp + 31) // 32) * 4
    px = pimg.load()
    mk = mask.load()
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(stride)
        for x in range(w):
            v = 0 if mk[x, y] else px[x, y]
            if bpp == 8:
                row[x] = v
            else:  # 4 bits, high nibble first
                row[x // 2] |= v << (4 if x % 2 == 0 else 0)
        xor += row
    mstride = ((w + 31) // 32) * 4
    andm = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(mstride)
        for x in range(w):
            if mk[x, y]:
                row[x // 8] |= 0x80 >> (x % 8)
        andm += row
    return w, h, bpp, head + palette + bytes(xor) + bytes(andm)


def write_ico(path, entries):
    data = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    blobs = []
    for w, h, bpp, blob in entries:
        colors = (1 << bpp) if bpp < 8 else 0
        data += struct.pack("<BBBBHHII", w % 256, h % 256, colors, 0, 1, bpp, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    for b in blobs:
        data += b
    with open(path, "wb") as f:
        f.write(data)


def reduce_icon(rgba, palette=None, colors=255, alpha_cut=110):
    """Splits an RGBA icon into a palette picture and a transparency mask.
    Index 0 is kept black and is what transparent pixels hold."""
    mask = rgba.getchannel("A").point(lambda a: 255 if a < alpha_cut else 0).convert("1")
    # Half-covered edge pixels that stay opaque are laid on a dark ground, so
    # they fade into the outline rather than into a light halo.
    ground = Image.new("RGBA", rgba.size, (20, 16, 30, 255))
    solid = Image.alpha_composite(ground, rgba).convert("RGB")
    solid.paste(rgba.convert("RGB"), (0, 0), rgba.getchannel("A").point(
        lambda a: 255 if a >= 200 else 0))
    if palette is not None:
        palimg = Image.new("P", (1, 1))
        palimg.putpalette([v for c in palette for v in c] + [0] * (768 - 3 * len(palette)))
        p = solid.quantize(palette=palimg, dither=Image.Dither.NONE)
        p.putpalette([v for c in palette for v in c])
    else:
        q = solid.quantize(colors, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        # shift every index up by one so index 0 can be black for transparency
        qpal = q.getpalette()[:3 * colors]
        p = q.point(lambda i: i + 1)
        p.putpalette([0, 0, 0] + qpal + [0] * (768 - 3 - len(qpal)))
    return p, mask


# ---------------------------------------------------------------------------
# The pictures

RED = (222, 36, 30)
BLUE = (38, 110, 236)
GREEN = (40, 188, 70)
YELLOW = (250, 200, 30)
PURPLE = (160, 60, 220)
ORANGE = (250, 130, 20)
CYAN = (30, 190, 210)

GOLD = [(0.0, (255, 250, 190)), (0.35, (255, 214, 40)), (0.7, (250, 140, 10)), (1.0, (214, 70, 0))]


def make_banner():
    W, H, S = 372, 115, 4
    img = Image.new("RGBA", (W * S, H * S))
    floor_y = 97
    sky = vertical_gradient((W * S, floor_y * S), [
        (0.0, (14, 20, 70)), (0.55, (40, 44, 132)), (0.85, (104, 66, 168)), (1.0, (176, 94, 160))])
    img.paste(sky, (0, 0))
    d = ImageDraw.Draw(img)
    rnd = random.Random(3)
    for _ in range(46):
        x, y = rnd.uniform(0, W), rnd.uniform(0, 70)
        r = rnd.choice([0.45, 0.55, 0.7])
        a = rnd.randint(90, 200)
        d.ellipse([(x - r) * S, (y - r) * S, (x + r) * S, (y + r) * S], fill=(255, 255, 255, a))
    # distant hills on the horizon
    hills = layer(img.size)
    hd = ImageDraw.Draw(hills)
    pts = [(0, floor_y * S)]
    for i in range(0, W + 8, 4):
        y = floor_y - 10 - 7 * math.sin(i / 23.0) - 4 * math.sin(i / 9.0 + 1)
        pts.append((i * S, y * S))
    pts.append((W * S, floor_y * S))
    hd.polygon(pts, fill=(58, 40, 110, 255))
    img.alpha_composite(hills)
    bricks(img, S, floor_y, H, W)

    # the big ball, bouncing in from the top left
    trail = layer(img.size)
    dotted_arc(trail, S, bounce_path(-6, 40, 38, 58, 6), alpha=140, step=5.0, dot=0.9)
    img.alpha_composite(trail)
    floor_shadow(img, S, 40, floor_y + 1.5, 18, 120)
    draw_ball(img, S, 40, 62, 23, RED, outline=((60, 0, 10), 1.0))

    # title
    title = font(DEJAVU + "DejaVuSans-Bold.ttf", 48 * S)
    fancy_text(img, S, (197, 43), "Orbellix", title, GOLD, stroke=2.6, anchor="ms",
               spacing=-0.5, wave=1.6)
    sub = font(DEJAVU + "DejaVuSans-Bold.ttf", 19 * S)
    fancy_text(img, S, (197, 68), "LEVEL MAKER", sub,
               [(0.0, (255, 255, 255)), (0.5, (196, 234, 255)), (1.0, (90, 170, 255))],
               outline=(14, 20, 70), stroke=2.0, shadow=(1.5, 1.8), anchor="ms", spacing=2.2)

    # right: a harpoon splits a ball into two smaller ones
    hx = 338
    pop_y = 30
    harpoon(img, S, hx, pop_y + 3, floor_y + 0.5, head=1.1)
    trail = layer(img.size)
    dotted_arc(trail, S, bounce_path(hx - 2, pop_y, 312, 20, 12, 20)[:14], alpha=150, step=4.5, dot=0.8)
    dotted_arc(trail, S, bounce_path(hx + 2, pop_y, 362, 22, 10, 20)[:14], alpha=150, step=4.5, dot=0.8)
    img.alpha_composite(trail)
    starburst(img, S, hx, pop_y, 10, color=(255, 232, 90))
    draw_ball(img, S, 316, 15, 9, BLUE, outline=((8, 20, 70), 0.9))
    draw_ball(img, S, 360, 16, 9, BLUE, outline=((8, 20, 70), 0.9))
    # a small green ball on its way down
    floor_shadow(img, S, 300, floor_y + 1.5, 7, 90)
    draw_ball(img, S, 296, 84, 6.5, GREEN, outline=((0, 50, 10), 0.8))
    floor_shadow(img, S, 84, floor_y + 1.5, 6, 80)
    draw_ball(img, S, 82, 22, 6, YELLOW, outline=((90, 50, 0), 0.8))
    for (x, y, r) in [(102, 88, 2.2), (350, 62, 2.6), (64, 16, 1.8), (268, 88, 1.8)]:
        sparkle(img, S, x, y, r * 1.5, alpha=220)

    out = finish(img, (W, H)).convert("RGB")
    # median cut refined by k-means keeps the small balls' own colours
    p = out.quantize(256, method=Image.Quantize.MEDIANCUT, kmeans=3, dither=Image.Dither.NONE)
    pal = (p.getpalette() + [0] * 768)[:768]
    p.putpalette(pal)
    write_gif(os.path.join(HERE, "banner.gif"), p)


# The program's icon, in the 32-pixel grid it is kept at: the red ball that a
# harpoon has just struck, a smaller blue one split off, and the harpoon (a
# wavy rope up from the floor, a shaft and a barbed head).  The theme icons and
# the scalable one are drawn from the same figures.
ICON_RED = dict(cx=20.5, cy=12.5, r=10.3, color=(222, 36, 30), outline=((40, 0, 4), 1.2),
                shines=[((14.2, 5.6, 19.4, 9.6), (255, 140, 120)), ((15.2, 6.3, 17.8, 8.4), (255, 255, 255))])
ICON_BLUE = dict(cx=26.5, cy=27.3, r=4.3, color=(40, 100, 230), outline=((8, 20, 70), 1.0),
                 shines=[((24.4, 24.7, 26.4, 26.5), (255, 255, 255))])
ICON_HX = 8.0
ICON_ROPE = (214, 168, 100)
ICON_SHAFT = ((ICON_HX - 1.6, 6.5, ICON_HX + 1.6, 15), (ICON_HX - 0.6, 7, ICON_HX + 0.6, 14.2), (120, 124, 140))
ICON_HEAD = [(ICON_HX, 0.6), (ICON_HX + 5.2, 10.6), (ICON_HX, 7.6), (ICON_HX - 5.2, 10.6)]
ICON_METAL = (190, 196, 210)
ICON_GLINT = [(ICON_HX, 2.6), (ICON_HX, 7.0), (ICON_HX - 3.2, 8.9)]


def icon_rope():
    pts = []
    y = 32.0
    i = 0
    while y > 14.5:
        pts.append((ICON_HX + (1.5 if i % 2 else -1.5), y))
        y -= 3.2
        i += 1
    pts.append((ICON_HX, 13.5))
    return pts


def draw_main_icon(S):
    """The icon at S times its 32-pixel size, with full colour and alpha."""
    img = layer((32 * S, 32 * S))
    d = ImageDraw.Draw(img)

    def P(pts):
        return [(x * S, y * S) for x, y in pts]

    for ball in (ICON_RED, ICON_BLUE):
        draw_ball(img, S, ball["cx"], ball["cy"], ball["r"], ball["color"], outline=ball["outline"],
                  shine=0.0)
        for (x0, y0, x1, y1), color in ball["shines"]:
            d.ellipse(P([(x0, y0), (x1, y1)]), fill=color + (255,))
    pts = P(icon_rope())
    d.line(pts, fill=(0, 0, 0, 255), width=int(3.2 * S), joint="curve")
    d.line(pts, fill=ICON_ROPE + (255,), width=int(1.5 * S), joint="curve")
    outer, inner, metal = ICON_SHAFT
    d.rectangle(P([outer[:2], outer[2:]]), fill=(0, 0, 0, 255))
    d.rectangle(P([inner[:2], inner[2:]]), fill=metal + (255,))
    d.polygon(P(ICON_HEAD), fill=ICON_METAL + (255,))
    d.line(P(ICON_HEAD + [ICON_HEAD[0]]), fill=(0, 0, 0, 255), width=int(1.2 * S), joint="curve")
    d.polygon(P(ICON_GLINT), fill=(255, 255, 255, 255))
    return img


def make_main_icon():
    # 16 colours, chosen for a red ball, a blue one and a steel harpoon
    palette = [
        (0, 0, 0), (70, 0, 6), (130, 8, 12), (186, 20, 18), (230, 50, 40), (255, 140, 120),
        (255, 255, 255), (54, 54, 70), (120, 124, 140), (190, 196, 210), (16, 36, 110),
        (24, 64, 170), (40, 100, 230), (130, 190, 255), (255, 214, 40), (214, 168, 100),
    ]
    icon = finish(draw_main_icon(16), (32, 32))
    write_ico(os.path.join(HERE, "orbellix.ico"), [ico_entry(reduce_icon(icon, palette), 4)])


# ---------------------------------------------------------------------------
# The desktop's icons: the same picture in the sizes of the hicolor theme, in
# full colour, and as SVG for any other size.  Written below share/, from
# where they are installed.

APP_ID = "com.vesksoft.OrbellixLevelMaker"
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
HICOLOR = os.path.join(HERE, os.pardir, "share", "icons", "hicolor")


def save_png(img, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    # no text chunks, so the same drawing always gives the same bytes
    img.save(path, "PNG", optimize=True)


def hexcolor(c):
    return "#%02x%02x%02x" % c[:3]


def svg_ball(name, ball):
    """A ball as the raster one is lit: dark below right, light towards the upper left."""
    cx, cy, r, c = ball["cx"], ball["cy"], ball["r"], ball["color"]
    ring, width = ball["outline"]
    grad = ('<radialGradient id="%s" cx="%g" cy="%g" r="%g" fx="%g" fy="%g" gradientUnits="userSpaceOnUse">'
            '<stop offset="0" stop-color="%s"/><stop offset="0.5" stop-color="%s"/>'
            '<stop offset="1" stop-color="%s"/></radialGradient>'
            % (name, cx - 0.3 * r, cy - 0.36 * r, 1.45 * r, cx - 0.3 * r, cy - 0.36 * r,
               hexcolor(mix(c, (255, 255, 255), 0.35)), hexcolor(c), hexcolor(shade(c, 0.35))))
    body = ['<circle cx="%g" cy="%g" r="%g" fill="%s"/>' % (cx, cy, r + width, hexcolor(ring)),
            '<circle cx="%g" cy="%g" r="%g" fill="url(#%s)"/>' % (cx, cy, r, name)]
    for (x0, y0, x1, y1), color in ball["shines"]:
        body.append('<ellipse cx="%g" cy="%g" rx="%g" ry="%g" fill="%s"/>'
                    % ((x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2, hexcolor(color)))
    return grad, body


def points(pts):
    return " ".join("%g,%g" % (round(x, 3), round(y, 3)) for x, y in pts)


def make_scalable_icon(path):
    defs, body = [], []
    for name, ball in (("red", ICON_RED), ("blue", ICON_BLUE)):
        grad, shapes = svg_ball(name, ball)
        defs.append(grad)
        body += shapes
    rope = points(icon_rope())
    body.append('<polyline points="%s" fill="none" stroke="#000000" stroke-width="3.2" '
                'stroke-linejoin="round"/>' % rope)
    body.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="1.5" '
                'stroke-linejoin="round"/>' % (rope, hexcolor(ICON_ROPE)))
    outer, inner, metal = ICON_SHAFT
    for (x0, y0, x1, y1), color in ((outer, (0, 0, 0)), (inner, metal)):
        body.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                    % (x0, y0, x1 - x0, y1 - y0, hexcolor(color)))
    body.append('<polygon points="%s" fill="%s" stroke="#000000" stroke-width="1.2" '
                'stroke-linejoin="round"/>' % (points(ICON_HEAD), hexcolor(ICON_METAL)))
    body.append('<polygon points="%s" fill="#ffffff"/>' % points(ICON_GLINT))
    svg = ('<?xml version="1.0" encoding="UTF-8"?>\n'
           '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">\n'
           '<title>Orbellix Level Maker</title>\n'
           '<defs>%s</defs>\n%s\n</svg>\n' % ("".join(defs), "\n".join(body)))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(svg)


def make_theme_icons():
    for size in THEME_SIZES:
        # drawn at least 4 times larger than kept, and no less finely than the ICO
        S = max(16, size * 4 // 32)
        save_png(finish(draw_main_icon(S), (size, size)),
                 os.path.join(HICOLOR, "%dx%d" % (size, size), "apps", APP_ID + ".png"))
    make_scalable_icon(os.path.join(HICOLOR, "scalable", "apps", APP_ID + ".svg"))


def maker_mark(size):
    """The maker's mark: a bold V on a rounded blue badge, with a gold ball in the V."""
    S = 16
    n = size * S
    img = layer((n, n))
    d = ImageDraw.Draw(img)
    k = size / 32.0
    m = 0.6 * k if size > 16 else 0.35
    rad = 7 * k
    d.rounded_rectangle([m * S, m * S, (size - m) * S, (size - m) * S], radius=rad * S,
                        fill=(10, 22, 60, 255))
    inner = vertical_gradient((n, n), [(0.0, (70, 150, 255)), (0.55, (24, 80, 200)), (1.0, (12, 40, 120))])
    mask = Image.new("L", (n, n), 0)
    e = 1.8 * k if size > 16 else 1.2
    ImageDraw.Draw(mask).rounded_rectangle([(m + e) * S, (m + e) * S, (size - m - e) * S,
                                            (size - m - e) * S], radius=(rad - e) * S, fill=255)
    img.paste(inner, (0, 0), mask)
    # gloss
    gl = layer((n, n))
    ImageDraw.Draw(gl).ellipse([-6 * k * S, -20 * k * S, (size + 6 * k) * S, 13 * k * S],
                               fill=(255, 255, 255, 60))
    img.alpha_composite(Image.composite(gl, layer((n, n)), mask))
    # the V
    t = 5.2 * k if size > 16 else 2.9
    v = [(6 * k, 7 * k), (6 * k + t, 7 * k), (16 * k, 21 * k), (26 * k - t, 7 * k), (26 * k, 7 * k),
         (17.6 * k, 26.5 * k), (14.4 * k, 26.5 * k)]
    vp = [(x * S, y * S) for x, y in v]
    shadow = layer((n, n))
    ImageDraw.Draw(shadow).polygon([(x + 0.8 * k * S, y + 0.9 * k * S) for x, y in vp], fill=(0, 0, 30, 170))
    img.alpha_composite(shadow)
    vimg = vertical_gradient((n, n), [(0.0, (255, 255, 255)), (0.6, (220, 232, 250)), (1.0, (170, 190, 230))])
    vm = Image.new("L", (n, n), 0)
    ImageDraw.Draw(vm).polygon(vp, fill=255)
    img.paste(vimg, (0, 0), vm)
    # the ball resting in the V
    draw_ball(img, S, 16 * k, 9.2 * k + (0.6 if size <= 16 else 0), 3.9 * k if size > 16 else 2.5,
              (255, 190, 20), shine=0.7)
    return finish(img, (size, size))


def make_about_icon():
    entries = []
    for size in (16, 32):
        entries.append(ico_entry(reduce_icon(maker_mark(size), colors=255), 8))
    write_ico(os.path.join(HERE, "about.ico"), entries)


def make_about_gif():
    # Shown on the window's own colour; its edges are smoothed against it.
    W, H, S = 54, 31, 8
    ground = (239, 239, 239)
    img = layer((W * S, H * S))
    # a little splitting cascade with a harpoon: content in the left 49 columns
    harpoon(img, S, 30, 9.5, 31, head=0.62, rope=(120, 110, 100), metal=(200, 206, 220))
    starburst(img, S, 30, 9, 5, color=(255, 210, 40), core=(255, 255, 210))
    draw_ball(img, S, 14, 17.5, 8.5, RED, outline=((80, 0, 10), 0.8))
    draw_ball(img, S, 41, 5.5, 4.2, BLUE, outline=((10, 20, 80), 0.7))
    draw_ball(img, S, 43.5, 17, 4.2, BLUE, outline=((10, 20, 80), 0.7))
    draw_ball(img, S, 38, 26.5, 2.6, GREEN, outline=((0, 50, 10), 0.6))
    draw_ball(img, S, 46, 27, 2.3, YELLOW, outline=((90, 50, 0), 0.6))
    small = finish(img, (W, H))
    alpha = small.getchannel("A")
    flat = Image.alpha_composite(Image.new("RGBA", (W, H), ground + (255,)), small).convert("RGB")
    q = flat.quantize(255, method=Image.Quantize.MEDIANCUT, kmeans=3, dither=Image.Dither.NONE)
    qpal = q.getpalette()[:255 * 3]
    qpal += [0] * (255 * 3 - len(qpal))
    # index 0: the transparent colour, the window's own grey
    p = q.point(lambda i: i + 1)
    cut = alpha.point(lambda a: 255 if a < 40 else 0)
    p.paste(0, (0, 0), cut)
    p.putpalette(list(ground) + qpal)
    write_gif(os.path.join(HERE, "about.gif"), p, transparent=0)


def person(img, s, x, floor):
    """The player, harpoon gun raised, seen from behind."""
    d = ImageDraw.Draw(img)
    S = s
    ol = (30, 20, 40, 255)

    def rr(box, r, fill):
        d.rounded_rectangle([v * S for v in box], radius=r * S, fill=ol)
        b = [box[0] + 0.9, box[1] + 0.9, box[2] - 0.9, box[3] - 0.9]
        d.rounded_rectangle([v * S for v in b], radius=max(0.1, r - 0.9) * S, fill=fill + (255,))

    floor_shadow(img, s, x, floor + 1, 13, 140)
    # boots and legs
    rr((x - 8, floor - 5, x - 1.5, floor + 0.5), 2, (90, 50, 30))
    rr((x + 1.5, floor - 5, x + 8, floor + 0.5), 2, (90, 50, 30))
    rr((x - 6.5, floor - 15, x - 1, floor - 3.5), 1.5, (40, 80, 190))
    rr((x + 1, floor - 15, x + 6.5, floor - 3.5), 1.5, (40, 80, 190))
    # body
    rr((x - 8, floor - 30, x + 8, floor - 12), 4, (230, 70, 40))
    d.rectangle([(x - 7.1) * S, (floor - 17) * S, (x + 7.1) * S, (floor - 14.5) * S], fill=(60, 40, 30, 255))
    d.rectangle([(x - 1.3) * S, (floor - 17.2) * S, (x + 1.3) * S, (floor - 14.3) * S], fill=(250, 210, 60, 255))
    # arms up, holding the gun
    d.line([((x - 6.5) * S, (floor - 27) * S), ((x - 3) * S, (floor - 39) * S)], fill=ol, width=int(5 * S))
    d.line([((x + 6.5) * S, (floor - 27) * S), ((x + 3) * S, (floor - 39) * S)], fill=ol, width=int(5 * S))
    d.line([((x - 6.5) * S, (floor - 27) * S), ((x - 3) * S, (floor - 39) * S)], fill=(230, 70, 40, 255), width=int(3.2 * S))
    d.line([((x + 6.5) * S, (floor - 27) * S), ((x + 3) * S, (floor - 39) * S)], fill=(230, 70, 40, 255), width=int(3.2 * S))
    # head and cap, from behind
    d.ellipse([(x - 6) * S, (floor - 41) * S, (x + 6) * S, (floor - 29) * S], fill=ol)
    d.ellipse([(x - 5.1) * S, (floor - 40.1) * S, (x + 5.1) * S, (floor - 29.9) * S], fill=(120, 70, 40, 255))
    d.chord([(x - 5.6) * S, (floor - 41.5) * S, (x + 5.6) * S, (floor - 31) * S], 180, 360, fill=ol)
    d.chord([(x - 4.8) * S, (floor - 40.7) * S, (x + 4.8) * S, (floor - 32) * S], 180, 360, fill=(40, 170, 90, 255))
    # the gun
    d.rounded_rectangle([(x - 3) * S, (floor - 49) * S, (x + 3) * S, (floor - 38) * S], radius=1.5 * S, fill=ol)
    d.rounded_rectangle([(x - 2.1) * S, (floor - 48.1) * S, (x + 2.1) * S, (floor - 38.9) * S], radius=1 * S,
                        fill=(170, 176, 196, 255))
    d.rectangle([(x - 0.6) * S, (floor - 47.5) * S, (x + 0.3) * S, (floor - 40) * S], fill=(240, 244, 255, 255))


def make_easter_egg():
    W, H, S = 400, 271, 3
    img = Image.new("RGBA", (W * S, H * S))
    floor_y = 226
    sky = vertical_gradient((W * S, floor_y * S), [
        (0.0, (20, 12, 58)), (0.35, (70, 30, 120)), (0.62, (190, 70, 130)), (0.82, (250, 140, 90)),
        (1.0, (255, 210, 120))])
    img.paste(sky, (0, 0))
    d = ImageDraw.Draw(img)
    rnd = random.Random(11)
    for _ in range(110):
        x, y = rnd.uniform(0, W), rnd.uniform(0, 95)
        r = rnd.choice([0.4, 0.5, 0.6, 0.8])
        d.ellipse([(x - r) * S, (y - r) * S, (x + r) * S, (y + r) * S],
                  fill=(255, 255, 255, rnd.randint(80, 220)))
    # a low sun behind the mountains
    sun = layer(img.size)
    sd = ImageDraw.Draw(sun)
    sd.ellipse([300 * S, 150 * S, 372 * S, 222 * S], fill=(255, 236, 170, 255))
    img.alpha_composite(sun.filter(ImageFilter.GaussianBlur(10 * S)))
    img.alpha_composite(sun)
    # two ranges of mountains
    for color, base, amp, seed in [((120, 52, 120), 188, 40, 5), ((64, 26, 84), 206, 26, 9)]:
        m = layer(img.size)
        md = ImageDraw.Draw(m)
        r2 = random.Random(seed)
        pts = [(0, floor_y * S)]
        x = -10
        while x < W + 30:
            pts.append((x * S, (base - r2.uniform(0.3, 1.0) * amp) * S))
            x += r2.uniform(18, 34)
            pts.append((x * S, (base - r2.uniform(0.0, 0.25) * amp) * S))
            x += r2.uniform(12, 24)
        pts.append((W * S, floor_y * S))
        md.polygon(pts, fill=color + (255,))
        img.alpha_composite(m)
    bricks(img, S, floor_y, H, W, bw=24, bh=8)

    # the cascade: one big ball split three times over, drifting to the right
    trail = layer(img.size)
    cascade = [
        # (x, y, r, colour) and the arcs that joined them
        (52, 120, 22, RED),
        (112, 98, 14, ORANGE), (104, 160, 14, YELLOW),
        (160, 90, 9, GREEN), (166, 126, 9, CYAN), (150, 182, 9, BLUE), (178, 200, 9, PURPLE),
    ]
    arcs = [
        bounce_path(-10, 190, 52, 120, 70),
        bounce_path(52, 120, 112, 98, 80), bounce_path(52, 120, 104, 160, 108),
        bounce_path(112, 98, 160, 90, 74), bounce_path(112, 98, 166, 126, 86),
        bounce_path(104, 160, 150, 182, 144), bounce_path(104, 160, 178, 200, 150),
    ]
    for a in arcs:
        dotted_arc(trail, S, a, alpha=150, step=5.5, dot=0.9)
    tiny = []
    for (x, y, r, c) in cascade[3:]:
        for dx, dy in [(32, -6), (40, 20)]:
            tiny.append((x + dx + rnd.uniform(-4, 4), y + dy + rnd.uniform(-4, 4), 5, c))
            dotted_arc(trail, S, bounce_path(x, y, x + dx, y + dy, min(y, y + dy) - 14, 20),
                       alpha=110, step=4.5, dot=0.7)
    img.alpha_composite(trail)
    # harpoons that did the splitting, and the pops they made
    for hx, top in [(52, 146), (104, 172), (270, 148)]:
        harpoon(img, S, hx, top, floor_y + 0.5, head=1.2)
    starburst(img, S, 52, 145, 9, color=(255, 230, 80))
    starburst(img, S, 270, 146, 8, color=(255, 230, 80))
    for (x, y, r, c) in cascade:
        floor_shadow(img, S, x, floor_y + 2, r * 0.8, 70)
    for (x, y, r, c) in cascade + tiny:
        draw_ball(img, S, x, y, r, c, outline=(shade(c, 0.3), 1.0 if r > 6 else 0.8))
    # the last few, smallest of all, popping
    for (x, y) in [(248, 110), (262, 184), (236, 202)]:
        starburst(img, S, x, y, 5.5, color=(255, 255, 160), points=6)
    person(img, S, 330, floor_y)
    harpoon(img, S, 330, 120, floor_y - 49, head=1.2)

    # headline
    big = font(DEJAVU + "DejaVuSans-Bold.ttf", 40 * S)
    fancy_text(img, S, (200, 50), "YOU FOUND IT!", big, GOLD, stroke=2.8, anchor="ms",
               spacing=0.6, wave=1.8, shadow=(2.2, 2.8))
    sub = font(DEJAVU + "DejaVuSans-Bold.ttf", 14 * S)
    fancy_text(img, S, (200, 72), "\u2605  SECRET LEVEL  \u2605", sub,
               [(0.0, (255, 255, 255)), (1.0, (170, 220, 255))], outline=(30, 14, 70),
               stroke=1.8, shadow=(1.2, 1.5), anchor="ms", spacing=1.6)
    # confetti
    conf = layer(img.size)
    cd = ImageDraw.Draw(conf)
    for _ in range(70):
        x, y = rnd.uniform(4, W - 8), rnd.uniform(80, 215)
        c = rnd.choice([(255, 90, 90), (255, 220, 60), (90, 200, 255), (140, 255, 140), (255, 140, 230)])
        a = rnd.uniform(0, math.pi)
        l = rnd.uniform(1.6, 3.0)
        cd.line([((x - math.cos(a) * l) * S, (y - math.sin(a) * l) * S),
                 ((x + math.cos(a) * l) * S, (y + math.sin(a) * l) * S)], fill=c + (220,), width=int(1.3 * S))
    img.alpha_composite(conf)
    for (x, y, r) in [(30, 20, 4), (372, 24, 5), (92, 64, 3), (312, 64, 3.5), (206, 100, 3), (386, 120, 3),
                      (20, 80, 2.5), (226, 150, 2.5)]:
        sparkle(img, S, x, y, r, alpha=230)

    # the score bar and the credit, on the floor
    panel = layer(img.size)
    pd = ImageDraw.Draw(panel)
    pd.rounded_rectangle([5 * S, 232 * S, 392 * S, 266 * S], radius=6 * S, fill=(16, 10, 30, 210),
                         outline=(255, 210, 80, 235), width=int(1.2 * S))
    img.alpha_composite(panel)
    d = ImageDraw.Draw(img)
    hud = font(DEJAVU + "DejaVuSansMono-Bold.ttf", 9 * S)
    d.text((13 * S, 241.5 * S), "SCORE 0011100", font=hud, fill=(255, 230, 110, 255), anchor="lm")
    d.text((384 * S, 241.5 * S), "STAGE ??", font=hud, fill=(140, 230, 255, 255), anchor="rm")
    cred = font(DEJAVU + "DejaVuSans-Bold.ttf", 10 * S)
    d.text((198.5 * S, 241.5 * S), "Orbellix Level Maker 1.1", font=cred, fill=(255, 255, 255, 255),
           anchor="mm")
    cred2 = font(DEJAVU + "DejaVuSans.ttf", 8.5 * S)
    d.text((198.5 * S, 256 * S), "by Harlan Quiste \u00b7 Vesk Software", font=cred2,
           fill=(255, 196, 226, 255), anchor="mm")
    for i, x in enumerate([18, 29, 40]):
        draw_ball(img, S, x, 256, 4.0, [RED, YELLOW, BLUE][i], outline=((20, 10, 30), 0.7))
    for i, x in enumerate([357, 368, 379]):
        draw_ball(img, S, x, 256, 4.0, [GREEN, PURPLE, ORANGE][i], outline=((20, 10, 30), 0.7))

    out = finish(img, (W, H)).convert("RGB")
    out.save(os.path.join(HERE, "easteregg.jpg"), "JPEG", quality=92, subsampling=0, optimize=True)


def main():
    make_banner()
    make_main_icon()
    make_about_icon()
    make_about_gif()
    make_easter_egg()
    make_theme_icons()
    for name in ("banner.gif", "orbellix.ico", "about.ico", "about.gif", "easteregg.jpg"):
        print(name, os.path.getsize(os.path.join(HERE, name)), "bytes")


if __name__ == "__main__":
    main()
