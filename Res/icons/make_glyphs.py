#!/usr/bin/python3
"""Draws Korvane's icon glyphs and writes one SVG per code point into svg/.

Every icon is composed from a few primitives (stroked polylines and arcs,
rounded rectangles, discs, polygons) on a 1024-unit grid, y pointing down,
and merged into plain filled outlines, so the font builder only has to
import filled paths.  Strokes are 72 units wide with round caps and joins;
content stays within about 64..960.

Needs python3-shapely:  /usr/bin/python3 make_glyphs.py
"""

import functools
import math
import os
import sys

from shapely import affinity
from shapely.geometry import LineString, MultiPolygon, Point, Polygon, box
from shapely.geometry.polygon import orient
from shapely.ops import unary_union

W = 72            # stroke weight
HW = W / 2
RES = 16          # segments per quarter circle
GAP = 56          # clearance between a knocked-out shape and its neighbours

GLYPHS = {}


def glyph(cp):
    def reg(fn):
        GLYPHS[cp] = fn
        return fn
    return reg


# ---------------------------------------------------------------- primitives

def U(*geoms):
    flat = []
    for g in geoms:
        if isinstance(g, (list, tuple)):
            flat.extend(g)
        elif g is not None:
            flat.append(g)
    return unary_union(flat)


def arc_pts(cx, cy, r, a0, a1, ry=None, step=2.0):
    """Points on an arc; angles in degrees, 0 = right, 90 = down (screen)."""
    ry = r if ry is None else ry
    n = max(2, int(abs(a1 - a0) / step) + 1)
    out = []
    for i in range(n + 1):
        a = math.radians(a0 + (a1 - a0) * i / n)
        out.append((cx + r * math.cos(a), cy + ry * math.sin(a)))
    return out


def polar(cx, cy, r, a):
    a = math.radians(a)
    return (cx + r * math.cos(a), cy + r * math.sin(a))


def bezier(p0, p1, p2, p3=None, n=40):
    pts = []
    for i in range(n + 1):
        t = i / n
        if p3 is None:
            x = (1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0]
            y = (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1]
        else:
            x = ((1 - t) ** 3 * p0[0] + 3 * (1 - t) ** 2 * t * p1[0]
                 + 3 * (1 - t) * t * t * p2[0] + t ** 3 * p3[0])
            y = ((1 - t) ** 3 * p0[1] + 3 * (1 - t) ** 2 * t * p1[1]
                 + 3 * (1 - t) * t * t * p2[1] + t ** 3 * p3[1])
        pts.append((x, y))
    return pts


def smooth(points, n=16):
    """Catmull-Rom curve through the given points."""
    pts = [points[0]] + list(points) + [points[-1]]
    out = []
    for i in range(1, len(pts) - 2):
        p0, p1, p2, p3 = pts[i - 1], pts[i], pts[i + 1], pts[i + 2]
        for k in range(n):
            t = k / n
            t2, t3 = t * t, t * t * t
            out.append(tuple(
                0.5 * (2 * p1[j] + (-p0[j] + p2[j]) * t
                       + (2 * p0[j] - 5 * p1[j] + 4 * p2[j] - p3[j]) * t2
                       + (-p0[j] + 3 * p1[j] - 3 * p2[j] + p3[j]) * t3)
                for j in range(2)))
    out.append(points[-1])
    return out


def line(*pts, w=W, cap='round', join='round'):
    if len(pts) == 1:
        pts = pts[0]
    caps = {'round': 1, 'flat': 2, 'square': 3}
    joins = {'round': 1, 'mitre': 2, 'bevel': 3}
    return LineString(pts).buffer(w / 2, resolution=RES, cap_style=caps[cap],
                                  join_style=joins[join], mitre_limit=4.0)


def poly(pts, r=0):
    p = Polygon(pts)
    if r:
        p = p.buffer(-r, join_style=2).buffer(r, resolution=RES)
    return p


def outline(shape, w=W, r=0):
    """A stroke of width w along the boundary of a filled shape."""
    if isinstance(shape, (list, tuple)):
        shape = poly(shape)
    if r:
        shape = shape.buffer(-r, join_style=2).buffer(r, resolution=RES)
    return shape.buffer(w / 2, resolution=RES).difference(
        shape.buffer(-w / 2, resolution=RES))


def rrect(x0, y0, x1, y1, r=0):
    if r <= 0:
        return box(x0, y0, x1, y1)
    return box(x0 + r, y0 + r, x1 - r, y1 - r).buffer(r, resolution=RES)


def rframe(x0, y0, x1, y1, r=0, w=W):
    """Rounded-rectangle outline; the coordinates are the stroke's centre line."""
    h = w / 2
    return rrect(x0 - h, y0 - h, x1 + h, y1 + h, r + h).difference(
        rrect(x0 + h, y0 + h, x1 - h, y1 - h, max(r - h, 0)))


def disc(cx, cy, r):
    return Point(cx, cy).buffer(r, resolution=RES * 2)


def ring(cx, cy, r, w=W):
    return disc(cx, cy, r + w / 2).difference(disc(cx, cy, r - w / 2))


def ellipse(cx, cy, rx, ry):
    return Polygon(arc_pts(cx, cy, rx, 0, 360, ry=ry)[:-1])


def arc(cx, cy, r, a0, a1, w=W, cap='round'):
    return line(arc_pts(cx, cy, r, a0, a1), w=w, cap=cap)


def head(base, angle, length=200, half=140, r=20):
    """Solid rounded arrow head whose base centre sits at `base`, pointing at `angle`."""
    a = math.radians(angle)
    dx, dy = math.cos(a), math.sin(a)
    nx, ny = -dy, dx
    bx, by = base
    tip = (bx + dx * length, by + dy * length)
    return poly([tip, (bx + nx * half, by + ny * half),
                 (bx - nx * half, by - ny * half)], r=r)


def chevron(tip, angle, arm=240, spread=45, w=W):
    """Open arrow head: two strokes meeting at `tip`, pointing at `angle`."""
    back = angle + 180
    return line(polar(tip[0], tip[1], arm, back - spread), tip,
                polar(tip[0], tip[1], arm, back + spread), w=w)


def knock(base, top, gap=GAP):
    """Put `top` over `base`, clearing a gap around it."""
    return base.difference(top.buffer(gap, resolution=RES)).union(top)


def cut(base, cutter, gap=0):
    return base.difference(cutter.buffer(gap, resolution=RES) if gap else cutter)


def corners(x0, y0, x1, y1, n=176, w=W):
    """Four corner brackets of a scan frame."""
    parts = []
    for (cx, cy, sx, sy) in ((x0, y0, 1, 1), (x1, y0, -1, 1),
                             (x1, y1, -1, -1), (x0, y1, 1, -1)):
        parts.append(line((cx, cy + sy * n), (cx, cy), (cx + sx * n, cy), w=w))
    return U(parts)


def rot(g, angle, origin=(512, 512)):
    """Rotate clockwise on screen by `angle` degrees."""
    return affinity.rotate(g, angle, origin=origin)


def flipx(g):
    return affinity.scale(g, -1, 1, origin=(512, 512))


def flipy(g):
    return affinity.scale(g, 1, -1, origin=(512, 512))


def scale(g, s, origin=(512, 512)):
    return affinity.scale(g, s, s, origin=origin)


def move(g, dx, dy):
    return affinity.translate(g, dx, dy)


def dashes(p0, p1, n, w=W):
    """n equal dashes from p0 to p1."""
    L = math.dist(p0, p1)
    g = w + 100                       # centre-line gap; 100 units stay clear
    d = (L - (n - 1) * g) / n
    ux, uy = (p1[0] - p0[0]) / L, (p1[1] - p0[1]) / L
    out = []
    t = 0.0
    for _ in range(n):
        a = (p0[0] + ux * t, p0[1] + uy * t)
        b = (p0[0] + ux * (t + d), p0[1] + uy * (t + d))
        out.append(line(a, b, w=w))
        t += d + g
    return U(out)


# ------------------------------------------------------------- letter forms

def letter_1(cx, cy, h, w=64):
    top = cy - h / 2
    bot = cy + h / 2
    sx = cx + h * 0.06
    return U(line((cx - h * 0.22, top + h * 0.2), (sx, top), (sx, bot), w=w))


def letter_A(cx, cy, h, w=64, half=None):
    half = h * 0.42 if half is None else half
    top, bot = cy - h / 2, cy + h / 2
    left, right = (cx - half, bot), (cx + half, bot)
    yb = cy + h * 0.18
    t = (yb - top) / h
    return U(line(left, (cx, top), right, w=w, join='round'),
             line((cx - half * t, yb), (cx + half * t, yb), w=w))


def badge_shape(cx=544, cy=480, r=320, tail=(176, 864)):
    """A round number marker with a pointed tail."""
    d = disc(cx, cy, r)
    ang = math.degrees(math.atan2(tail[1] - cy, tail[0] - cx))
    p1 = polar(cx, cy, r * 0.96, ang - 38)
    p2 = polar(cx, cy, r * 0.96, ang + 38)
    return U(d, poly([p1, tail, p2]).buffer(-24, join_style=2).buffer(24))


# ----------------------------------------------------------------- the icons

@glyph(0xE603)
def highlight():
    # a dimmed sheet with a clear spot where the highlight sits
    base = rrect(96, 160, 928, 864, 96)
    spot = ellipse(512, 512, 264, 196)
    return base.difference(spot)


@glyph(0xE604)
def barcode():
    parts = [corners(128, 128, 896, 896, n=168)]
    x = 288
    for bw in (56, 24, 72, 32, 24, 56, 32, 64):
        if x + bw > 744:
            break
        parts.append(rrect(x, 320, x + bw, 704, 8))
        x += bw + 40
    g = U(parts)
    return move(g, (512 - (g.bounds[0] + g.bounds[2]) / 2), 0)


@glyph(0xE605)
def ellipse_tool():
    return outline(ellipse(512, 512, 400, 296))


@glyph(0xE606)
def eraser():
    block = rrect(160, 384, 864, 640, 72)
    g = U(outline(block), rrect(160, 384, 448, 640, 72).union(rrect(300, 384, 448, 640)))
    g = rot(g, -45, origin=(512, 512))
    g = move(g, 16, -64)
    return U(g, line((400, 880), (880, 880)))


@glyph(0xE607)
def letter_number():
    return U(outline(badge_shape()), letter_A(544, 480, 340, w=64, half=150))


@glyph(0xE608)
def scrolling_screenshot():
    return U(rframe(176, 304, 848, 720, 72),
             line((384, 208), (512, 112), (640, 208)),
             line((384, 816), (512, 912), (640, 816)),
             line((320, 512), (704, 512)))


@glyph(0xE609)
def round_cap():
    pts = [(112, 304)] + arc_pts(624, 512, 208, -90, 90) + [(112, 720)]
    return U(line(pts), disc(624, 512, 64), line((112, 512), (440, 512), w=40))


@glyph(0xE60A)
def refresh():
    a0, a1 = -36, 246
    end = polar(512, 512, 320, a1 + 4)
    return U(arc(512, 512, 320, a0, a1), head(end, a1 + 4 + 90, length=210, half=128))


def wm_position(bx, by):
    frame = rframe(128, 176, 896, 848, 80)
    block = U(rrect(bx, by, bx + 224, by + 40, 20), rrect(bx + 64, by + 80, bx + 224, by + 120, 20))
    return U(frame, block)


@glyph(0xE60B)
def wm_center_lower_right():
    return wm_position(480, 560)


@glyph(0xE60F)
def wm_lower_right():
    return wm_position(608, 480)


@glyph(0xE620)
def wm_bottom_right():
    return wm_position(608, 660)


@glyph(0xE60C)
def dashed_line():
    return dashes((176, 848), (848, 176), 3)


@glyph(0xE60D)
def straight_line():
    return line((176, 848), (848, 176))


@glyph(0xE60E)
def watermark():
    # a water drop with a ripple inside
    cx, cy, r = 512, 600, 304
    tip = (512, 96)
    d = cy - tip[1]
    a = math.degrees(math.acos(r / d))
    p1 = polar(cx, cy, r, -90 - a)
    p2 = polar(cx, cy, r, -90 + a)
    drop = U(disc(cx, cy, r), poly([p1, tip, p2]))
    drop = drop.buffer(-40, join_style=1).buffer(40, resolution=RES)
    wave = line(smooth([(360, 640), (436, 592), (512, 640), (588, 688), (664, 640)]), w=64)
    return U(outline(drop), wave)


def padlock(x0, x1, y0, y1, sr, sy, open_=False, keyhole=True, w=W):
    cx = (x0 + x1) / 2
    body = rframe(x0, y0, x1, y1, 80, w=w)
    if open_:
        pts = [(cx - sr, sy + 64)] + arc_pts(cx, sy, sr, 180, 360) + [(cx + sr, y0)]
    else:
        pts = [(cx - sr, y0)] + arc_pts(cx, sy, sr, 180, 360) + [(cx + sr, y0)]
    parts = [body, line(pts, w=w)]
    if keyhole:
        ky = (y0 + y1) / 2
        parts.append(line((cx, ky - 40), (cx, ky + 56), w=w))
    return U(parts)


@glyph(0xE611)
def aspect_lock():
    return U(corners(112, 112, 912, 912, n=176),
             padlock(376, 648, 484, 704, 88, 440, keyhole=False, w=64))


@glyph(0xE612)
def pin():
    g = U(line((368, 144), (656, 144)),
          line((432, 144), (432, 400), (272, 576), (752, 576), (592, 400), (592, 144)),
          line((512, 576), (512, 912)))
    return rot(g, 45, origin=(512, 528))


@glyph(0xE613)
def green_screen_patina():
    frame = rframe(128, 176, 896, 848, 80)
    tint = poly([(800, 272), (800, 752), (272, 752)], r=24)
    return U(frame, tint, cut(line((232, 560), (544, 248), w=40), tint.buffer(GAP)))


@glyph(0xE615)
def dashed_border():
    frame = rframe(160, 160, 864, 864, 96)
    gaps = []
    for t in (0.38, 0.62):
        p = 160 + (864 - 160) * t
        gaps += [box(p - 44, 0, p + 44, 1024), box(0, p - 44, 1024, p + 44)]
    return frame.difference(U(gaps))


@glyph(0xE616)
def check():
    return line((192, 528), (416, 752), (848, 304))


@glyph(0xE648)
def check_copied():
    return check()


@glyph(0xE618)
def number_marker():
    return U(outline(badge_shape()), letter_1(544, 480, 340))


@glyph(0xE699)
def number_no_tail():
    return U(ring(512, 512, 384), letter_1(512, 512, 400))


@glyph(0xE638)
def number_emoji():
    # a keycap digit
    return U(rframe(144, 144, 880, 880, 176), letter_1(512, 512, 400))


@glyph(0xE619)
def laser():
    cx, cy = 656, 368
    parts = [disc(cx, cy, 112)]
    for a in (-100, -45, 10):
        parts.append(line(polar(cx, cy, 184, a), polar(cx, cy, 264, a), w=64))
    for (x, y, r) in ((480, 544, 68), (352, 672, 52), (248, 776, 38), (168, 856, 26)):
        parts.append(disc(x, y, r))
    return U(parts)


@glyph(0xE61A)
def pen():
    body = poly([(112, 512), (272, 400), (912, 400), (912, 624), (272, 624)])
    g = U(outline(body, r=24), line((272, 400), (272, 624)), line((768, 400), (768, 624)))
    return rot(g, -45, origin=(512, 512))


@glyph(0xE64F)
def soft_pen():
    handle = line((880, 144), (592, 432), w=80)
    ferrule = line((592, 432), (512, 512), w=168, cap='flat')
    blob = U(disc(416, 608, 136), poly([polar(416, 608, 134, 45), (144, 880), polar(416, 608, 134, 225)]))
    blob = blob.buffer(-30).buffer(30, resolution=RES)
    return U(knock(U(handle, ferrule), blob, gap=36))


@glyph(0xE685)
def highlighter():
    body = poly([(336, 400), (880, 400), (880, 624), (336, 624)])
    tip = poly([(336, 432), (200, 480), (200, 592), (336, 592)])
    g = U(outline(body, r=40), outline(tip, w=W, r=8), line((336, 400), (336, 624)))
    g = rot(g, -45, origin=(512, 512))
    g = move(g, 40, -56)
    return U(g, rrect(96, 840, 560, 920, 40))


@glyph(0xE61B)
def drop_shadow():
    front = rframe(160, 160, 688, 688, 72)
    shadow = rrect(304, 304, 880, 880, 72)
    solid_front = rrect(160 - HW, 160 - HW, 688 + HW, 688 + HW, 72 + HW)
    return U(front, shadow.difference(solid_front.buffer(48)))


@glyph(0xE61C)
def folder():
    body = [(112, 208), (400, 208), (480, 304), (912, 304), (912, 816), (112, 816)]
    return U(outline(body, r=56), line((112, 432), (912, 432)))


@glyph(0xE61D)
def text_recognition():
    return U(corners(112, 112, 912, 912, n=176),
             line((304, 384), (720, 384)), line((304, 512), (720, 512)), line((304, 640), (560, 640)))


@glyph(0xE61E)
def rounded_corner():
    pts = [(208, 880), (208, 560)] + arc_pts(560, 560, 352, 180, 270) + [(880, 208)]
    return U(line(pts), disc(208, 208, 44))


@glyph(0xE61F)
def double_arrow():
    return U(line((232, 792), (792, 232)),
             line((544, 208), (816, 208), (816, 480)),
             line((208, 544), (208, 816), (480, 816)))


@glyph(0xE621)
def marker_arrow():
    # tapering shaft with a solid head
    tail = (160, 864)
    hb = (648, 376)
    a = math.atan2(hb[1] - tail[1], hb[0] - tail[0])
    nx, ny = -math.sin(a), math.cos(a)
    shaft = poly([(tail[0] + nx * 14, tail[1] + ny * 14), (hb[0] + nx * 60, hb[1] + ny * 60),
                  (hb[0] - nx * 60, hb[1] - ny * 60), (tail[0] - nx * 14, tail[1] - ny * 14)])
    return U(shaft, disc(*tail, 14), head((hb[0] - 20 * math.cos(a), hb[1] - 20 * math.sin(a)),
                                           math.degrees(a), length=300, half=200, r=28))


@glyph(0xE622)
def text():
    return U(line((192, 304), (192, 208), (832, 208), (832, 304)), line((512, 208), (512, 848)),
             line((400, 848), (624, 848)))


@glyph(0xE624)
def close():
    return U(line((240, 240), (784, 784)), line((784, 240), (240, 784)))


@glyph(0xE625)
def italic():
    return U(line((448, 192), (816, 192)), line((208, 832), (576, 832)), line((640, 192), (384, 832)))


@glyph(0xE627)
def blur_overlay():
    inner = 352 - HW - GAP
    return disc(512, 512, inner).intersection(box(0, 0, 512 - 8, 1024))


@glyph(0xE633)
def blur():
    parts = [ring(512, 512, 352)]
    for (x, y, r) in ((580, 376, 36), (580, 512, 36), (580, 648, 36),
                      (676, 444, 28), (676, 580, 28), (772, 512, 22),
                      (676, 308, 20), (676, 716, 20)):
        parts.append(disc(x, y, r))
    parts.append(line((512, 200), (512, 824), w=40))
    return U(parts)


@glyph(0xE628)
def mosaic():
    frame = rframe(160, 160, 864, 864, 72)
    inner = rrect(160, 160, 864, 864, 72)
    cells = []
    s = (864 - 160) / 4
    for i in range(4):
        for j in range(4):
            if (i + j) % 2 == 0:
                cells.append(box(160 + i * s, 160 + j * s, 160 + (i + 1) * s, 160 + (j + 1) * s))
    return U(frame, U(cells).intersection(inner))


@glyph(0xE629)
def fill():
    return U(rframe(160, 160, 864, 864, 96), rrect(296, 296, 728, 728, 40))


@glyph(0xE62B)
def patina_watermark():
    # an "@" handle, as stamped on reposted pictures
    parts = [ring(480, 512, 136),
             line([(616, 352), (616, 600)] + arc_pts(696, 600, 80, 180, 0)[1:]
                  + arc_pts(512, 512, 288 + 48, math.degrees(math.atan2(88, 288)) - 2, -300)[1:])]
    return scale(U(parts), 1.12, origin=(512, 512))


@glyph(0xE62E)
def bold():
    w = 112
    top = [(312, 512), (312, 192), (552, 192)] + arc_pts(552, 352, 160, -90, 90) + [(312, 512)]
    bot = [(312, 512), (584, 512)] + arc_pts(584, 672, 160, -90, 90) + [(312, 832), (312, 512)]
    return U(line(top, w=w), line(bot, w=w))


@glyph(0xE630)
def screen_recording():
    return U(rframe(112, 256, 672, 768, 96),
             outline(poly([(704, 448), (912, 320), (912, 704), (704, 576)]), r=24),
             disc(272, 400, 44))


@glyph(0xE631)
def translate():
    w = 64
    wen = U(line((304, 112), (304, 168), w=w), line((128, 224), (480, 224), w=w),
            line((192, 272), (448, 528), w=w), line((416, 272), (160, 528), w=w))
    return U(wen, letter_A(720, 704, 432, w=w, half=180))


@glyph(0xE632)
def rectangle():
    return rframe(160, 160, 864, 864, 80)


@glyph(0xE634)
def pointer():
    pts = [(272, 128), (272, 800), (432, 656), (544, 896), (656, 848), (544, 608), (752, 608)]
    return outline(poly(pts))


@glyph(0xE635)
def save():
    body = [(160, 128), (688, 128), (896, 336), (896, 896), (160, 896)]
    return U(outline(body, r=64), line((320, 128), (320, 320), (640, 320), (640, 128)),
             line((288, 896), (288, 608), (736, 608), (736, 896)))


def logo_tile():
    return rrect(96, 96, 928, 928, 208)


@glyph(0xE636)
def logo():
    # 川: three flowing strokes cut out of an ink tile
    strokes = U(line(smooth([(368, 256), (368, 544), (344, 672), (280, 776)]), w=88),
                line((520, 320), (520, 712), w=88),
                line((672, 240), (672, 800), w=88))
    return logo_tile().difference(strokes)


@glyph(0xE694)
def tray_flash():
    return logo_tile().difference(line((288, 528), (448, 688), (752, 368), w=96))


@glyph(0xE637)
def arrow():
    return U(line((224, 800), (800, 224)), line((512, 224), (800, 224), (800, 512)))


@glyph(0xE63B)
def microphone():
    return U(rframe(384, 112, 640, 592, 128),
             line([(256, 400)] + arc_pts(512, 448, 256, 180, 0) + [(768, 400)]),
             line((512, 704), (512, 880)), line((352, 880), (672, 880)))


@glyph(0xE63C)
def patina():
    frame = rframe(128, 176, 896, 848, 80)
    dots = [(256, 304, 40), (416, 296, 28), (592, 320, 52), (760, 296, 30),
            (336, 448, 30), (504, 456, 46), (680, 464, 34),
            (248, 600, 50), (424, 616, 32), (600, 608, 40), (768, 608, 46),
            (336, 744, 34), (512, 736, 44), (704, 744, 26)]
    return U(frame, [disc(x, y, r) for (x, y, r) in dots])


@glyph(0xE63D)
def big_arrow():
    shape = poly([(96, 432), (560, 432), (560, 272), (928, 512), (560, 752), (560, 592), (96, 592)])
    g = outline(shape, r=32)
    return rot(g, -45, origin=(512, 512))


@glyph(0xE63F)
def undo():
    pts = [(240, 384), (624, 384)] + arc_pts(624, 592, 208, -90, 90) + [(352, 800)]
    return U(line(pts), line((400, 224), (240, 384), (400, 544)))


@glyph(0xE640)
def drag():
    return U([disc(x, y, 68) for x in (384, 640) for y in (240, 512, 784)])


@glyph(0xE641)
def locked():
    return padlock(208, 816, 448, 880, 176, 320)


@glyph(0xE643)
def unlocked():
    return padlock(208, 816, 448, 880, 176, 272, open_=True)


@glyph(0xE644)
def system_audio():
    spk = outline(poly([(128, 384), (288, 384), (480, 208), (480, 816), (288, 640), (128, 640)]), r=32)
    return U(spk, arc(480, 512, 176, -42, 42), arc(480, 512, 336, -44, 44))


@glyph(0xE645)
def pause():
    return U(rrect(272, 176, 432, 848, 56), rrect(592, 176, 752, 848, 56))


@glyph(0xE646)
def play():
    return poly([(272, 144), (272, 880), (880, 512)], r=72)


@glyph(0xE678)
def auto_start():
    return U(ring(512, 512, 384), poly([(424, 320), (424, 704), (728, 512)], r=32))


@glyph(0xE679)
def auto_pause():
    return U(ring(512, 512, 384), rrect(376, 336, 464, 688, 36), rrect(560, 336, 648, 688, 36))


@glyph(0xE647)
def copy():
    front = rframe(384, 384, 896, 896, 80)
    back = rframe(128, 128, 640, 640, 80)
    hole = rrect(384 - HW, 384 - HW, 896 + HW, 896 + HW, 80 + HW).buffer(GAP)
    return U(front, back.difference(hole))


def file_outline():
    body = [(208, 112), (592, 112), (832, 352), (832, 912), (208, 912)]
    return U(outline(body, r=64), line((592, 112), (592, 352), (832, 352)))


@glyph(0xE649)
def generic_file():
    return U(file_outline(), line((336, 560), (704, 560)), line((336, 720), (704, 720)))


@glyph(0xE686)
def video_file():
    return U(file_outline(), poly([(424, 504), (424, 784), (656, 644)], r=24))


@glyph(0xE67F)
def audio_file():
    return U(file_outline(), disc(440, 752, 72),
             line((504, 752), (504, 480), (648, 536)))


@glyph(0xE64A)
def chevron_down():
    return line((208, 368), (512, 672), (816, 368))


@glyph(0xE64B)
def colour():
    # a painter's palette
    shape = disc(512, 512, 400).difference(disc(744, 744, 150))
    pal = outline(shape)
    dots = [disc(x, y, 64) for (x, y) in ((312, 448), (424, 280), (624, 264), (768, 424))]
    return U(pal, dots)


@glyph(0xE64C)
def features():
    return U(rframe(160, 160, 448, 448, 64), ring(720, 304, 148),
             rframe(160, 576, 448, 864, 64), rframe(576, 576, 864, 864, 64))


@glyph(0xE64D)
def hotkeys():
    keys = [rrect(x - 36, y - 36, x + 36, y + 36, 16)
            for y in (400, 528) for x in (272, 400, 528, 656, 784)]
    return U(rframe(96, 224, 928, 800, 96), keys, line((336, 656), (688, 656)))


@glyph(0xE64E)
def quick_translate():
    return U(outline(bubble_shape()), letter_A(512, 448, 352, w=64, half=150))


@glyph(0xE66F)
def system_keys():
    shift = poly([(512, 256), (752, 512), (624, 512), (624, 736), (400, 736), (400, 512), (272, 512)])
    return U(rframe(128, 128, 896, 896, 160), outline(shift, w=64))


@glyph(0xE650)
def history_open():
    frame = rframe(112, 176, 912, 848, 80)
    pane = rrect(112, 176, 368, 848, 80).union(rrect(200, 176, 368, 848))
    return U(frame, pane, line((560, 400), (448, 512), (560, 624), w=64))


@glyph(0xE651)
def history_closed():
    cx, cy, r = 544, 512, 336
    a0, a1 = 180, 495
    g = arc(cx, cy, r, a0, a1)
    start = polar(cx, cy, r, a0)
    return U(g, head(start, 90, length=170, half=130),
             line((cx, 336), (cx, 512), (672, 608)))


@glyph(0xE652)
def add():
    return U(line((512, 176), (512, 848)), line((176, 512), (848, 512)))


@glyph(0xE655)
def send():
    plane = [(112, 456), (912, 112), (600, 912), (456, 568)]
    return U(outline(poly(plane)), line((456, 568), (912, 112)))


@glyph(0xE657)
def question():
    q = arc_pts(512, 400, 136, 180, 405)
    return U(ring(512, 512, 384), line(q + [(512, 560), (512, 608)], w=72),
             disc(512, 736, 48))


@glyph(0xE65A)
def download():
    return U(line((512, 128), (512, 656)), line((304, 448), (512, 656), (720, 448)),
             line((160, 672), (160, 864), (864, 864), (864, 672)))


@glyph(0xE65B)
def delete():
    return U(line((144, 256), (880, 256)), line((384, 256), (384, 128), (640, 128), (640, 256)),
             line((240, 256), (288, 880), (736, 880), (784, 256)),
             line((432, 416), (432, 720)), line((592, 416), (592, 720)))


def spinner(frame):
    """Frame 0..7 of an eight-dot spinner turning clockwise."""
    sizes = (92, 78, 68, 60, 52, 46, 40, 34)
    head_a = -90 + 45 * frame
    return U([disc(*polar(512, 512, 336, head_a - 45 * j), sizes[j]) for j in range(8)])


# The frames run backwards through the code points: U+E663 is the first
# frame, U+E65C the eighth.
for _frame, _cp in enumerate(range(0xE663, 0xE65B, -1)):
    GLYPHS[_cp] = functools.partial(spinner, _frame)


@glyph(0xE664)
def swap():
    return U(line((176, 352), (848, 352), (656, 160)), line((848, 672), (176, 672), (368, 864)))


def rotate_corner_tl():
    cx, cy, r = 672, 672, 432
    g = arc(cx, cy, r, 180, 270)
    return U(g, head(polar(cx, cy, r, 180), 90, length=200, half=140),
             head(polar(cx, cy, r, 270), 0, length=200, half=140))


@glyph(0xE667)
def rotate_tl():
    return rotate_corner_tl()


@glyph(0xE668)
def rotate_tr():
    return flipx(rotate_corner_tl())


@glyph(0xE669)
def rotate_br():
    return flipy(flipx(rotate_corner_tl()))


@glyph(0xE66A)
def rotate_bl():
    return flipy(rotate_corner_tl())


@glyph(0xE66B)
def opacity():
    # half of the disc shows the transparency checkerboard
    inner = disc(512, 512, 352 - HW - 36)
    s = 96
    cells = [box(512 + i * s, 512 + j * s, 512 + (i + 1) * s, 512 + (j + 1) * s)
             for i in range(0, 4) for j in range(-4, 4) if (i + j) % 2 == 0]
    return U(ring(512, 512, 352), U(cells).intersection(inner))


@glyph(0xE66D)
def filter_():
    return outline(poly([(128, 176), (896, 176), (600, 528), (600, 848), (424, 760), (424, 528)]), r=40)


@glyph(0xE671)
def whiteboard():
    return U(rframe(128, 176, 896, 672, 64), line((368, 672), (240, 896)), line((656, 672), (784, 896)),
             line((512, 96), (512, 176)), line(smooth([(256, 528), (352, 400), (448, 480), (560, 336), (704, 416)]), w=56))


@glyph(0xE673)
def no_colour():
    return U(ring(512, 512, 352), line(polar(512, 512, 352, 135), polar(512, 512, 352, -45)))


@glyph(0xE674)
def edit_background():
    lines = U(line((144, 256), (880, 256)), line((144, 512), (880, 512)), line((144, 768), (880, 768)))
    knobs = U(disc(352, 256, 88), disc(672, 512, 88), disc(448, 768, 88))
    return knock(lines, knobs, gap=24)


@glyph(0xE675)
def image():
    frame = rframe(112, 176, 912, 848, 80)
    inner = rrect(112, 176, 912, 848, 80)
    hills = line((112, 744), (384, 472), (576, 664), (688, 552), (912, 776)).intersection(inner)
    return U(frame, hills, disc(688, 368, 72))


@glyph(0xE676)
def fun_arrow():
    # a hand-drawn arrow with one loop in its shaft
    pts = smooth([(120, 880), (280, 824), (432, 720), (544, 584), (584, 432), (520, 320),
                  (400, 320), (344, 432), (408, 560), (560, 600), (696, 520), (784, 392),
                  (824, 240)], n=20)
    end, prev = pts[-1], pts[-5]
    a = math.degrees(math.atan2(end[1] - prev[1], end[0] - prev[0]))
    return U(line(pts), chevron(end, a, arm=200, spread=42))


@glyph(0xE677)
def compare():
    frame = rframe(128, 208, 896, 816, 80)
    left = rrect(128, 208, 512, 816, 80).union(rrect(300, 208, 512, 816))
    return U(frame, left.difference(line((512, 0), (512, 1024), w=W + 2 * 40)),
             line((512, 96), (512, 928)))


@glyph(0xE67B)
def repository():
    return U(ring(320, 224, 104), ring(320, 800, 104), ring(704, 352, 104),
             line((320, 328), (320, 696)),
             line(bezier((704, 456), (704, 640), (320, 560), (320, 696))))


@glyph(0xE67C)
def dimension():
    return U(line((120, 320), (120, 704)), line((904, 320), (904, 704)),
             line((240, 512), (784, 512)),
             line((368, 384), (240, 512), (368, 640)), line((656, 384), (784, 512), (656, 640)))


@glyph(0xE67D)
def burst():
    pts = []
    n = 12
    for i in range(2 * n):
        a = -90 + 180 * i / n
        if i % 2 == 0:
            r = 424 if (i // 2) % 2 == 0 else 376
        else:
            r = 264
        pts.append(polar(512, 512, r, a))
    return outline(poly(pts), w=64)


@glyph(0xE67E)
def link():
    # two open chain links joined by a bar
    left = line([(432, 384)] + arc_pts(288, 512, 128, -90, -270) + [(432, 640)])
    right = line([(592, 384)] + arc_pts(736, 512, 128, -90, 90) + [(592, 640)])
    g = U(left, right, line((384, 512), (640, 512)))
    return rot(g, -45, origin=(512, 512))


@glyph(0xE680)
def polygon():
    pts = [polar(512, 544, 416, -90 + 72 * i) for i in range(5)]
    return outline(poly(pts), r=24)


def star_pts(cx=512, cy=536, ro=432, ri=200):
    return [polar(cx, cy, ro if i % 2 == 0 else ri, -90 + 36 * i) for i in range(10)]


@glyph(0xE681)
def star():
    return outline(poly(star_pts()), r=16)


@glyph(0xE69B)
def favourite():
    return poly(star_pts(ro=440, ri=216), r=40)


def bubble_shape():
    return U(rrect(112, 144, 912, 736, 128),
             poly([(264, 700), (232, 896), (472, 736)]))


@glyph(0xE682)
def bubble():
    return U(outline(bubble_shape()), line((320, 384), (704, 384)), line((320, 528), (576, 528)))


@glyph(0xE683)
def angle():
    v = (176, 832)
    a = -62
    far = polar(*v, 720, a)
    return U(line(far, v, (880, 832)), arc(*v, 320, a + 6, -6, w=56))


@glyph(0xE684)
def wave_line():
    pts = [(x, 512 - 208 * math.sin((x - 112) / 800 * 3 * math.pi)) for x in range(112, 913, 8)]
    return line(pts)


@glyph(0xE687)
def text_stroke():
    letter = U(line((224, 840), (512, 184), (800, 840), w=200, cap='flat', join='mitre'),
               line((360, 656), (664, 656), w=120, cap='flat'))
    letter = letter.intersection(box(0, 120, 1024, 880))
    return outline(letter, w=56)


@glyph(0xE688)
def gif():
    frame = rframe(96, 208, 928, 816, 96)
    w = 64
    g = line(arc_pts(336, 512, 144, -45, -360) + [(480, 512), (384, 512)], w=w)
    i = line((576, 368), (576, 656), w=w)
    f = U(line((848, 368), (688, 368), (688, 656), w=w), line((688, 512), (816, 512), w=w))
    return U(frame, g, i, f)


@glyph(0xE689)
def collage_layout():
    return U(rframe(128, 160, 896, 864, 64), line((448, 160), (448, 864)), line((448, 512), (896, 512)))


@glyph(0xE68A)
def ruler():
    body = rframe(96, 368, 928, 656, 56)
    ticks = [line((x, 368), (x, 368 + (144 if k % 2 == 0 else 88)), w=56)
             for k, x in enumerate(range(240, 800, 96))]
    return rot(U(body, ticks), -45, origin=(512, 512))


@glyph(0xE68B)
def split():
    left = rframe(112, 192, 400, 832, 64)
    right = rframe(624, 192, 912, 832, 64)
    dash = U([line((512, y), (512, y + 56), w=56) for y in range(176, 848, 136)])
    return U(left, right, dash)


@glyph(0xE68C)
def free_layout():
    back = rframe(128, 176, 560, 560, 56)
    front = rot(rframe(472, 440, 872, 840, 56), -12, origin=(672, 640))
    solid = rot(rrect(472 - HW, 440 - HW, 872 + HW, 840 + HW, 56 + HW), -12, origin=(672, 640))
    return U(back.difference(solid.buffer(GAP)), front)


@glyph(0xE68D)
def layout_left_right():
    return U(rframe(128, 160, 896, 864, 64), line((512, 160), (512, 864)))


@glyph(0xE68E)
def layout_top_bottom():
    return U(rframe(128, 160, 896, 864, 64), line((128, 512), (896, 512)))


def rotate_left_shape():
    sq = rframe(160, 496, 576, 880, 56)
    cx, cy, r = 576, 496, 288
    g = arc(cx, cy, r, 0, -84)
    return U(sq, g, head(polar(cx, cy, r, -90), 180, length=180, half=130))


@glyph(0xE68F)
def rotate_left():
    return rotate_left_shape()


@glyph(0xE692)
def rotate_right():
    return flipx(rotate_left_shape())


def mirror_v_shape():
    axis = U([line((x, 512), (x + 56, 512), w=56) for x in range(112, 928, 120)])
    tri = poly([(224, 400), (800, 400), (512, 152)])
    top = outline(tri, r=16)
    bottom = flipy(tri.buffer(-16, join_style=2).buffer(16 + HW, resolution=RES))
    return U(axis, top, bottom)


@glyph(0xE690)
def mirror_vertical():
    return mirror_v_shape()


@glyph(0xE691)
def mirror_horizontal():
    return rot(mirror_v_shape(), -90)


@glyph(0xE695)
def bring_to_front():
    back = rframe(384, 384, 880, 880, 64)
    front = rrect(128, 128, 640, 640, 80)
    return knock(back, front, gap=GAP)


@glyph(0xE696)
def strip():
    frame = rframe(208, 96, 816, 928, 64)
    # a film strip
    holes = [rrect(x - 28, y - 36, x + 28, y + 36, 14) for x in (288, 736) for y in (224, 416, 608, 800)]
    return U(frame, line((368, 96), (368, 928)), line((656, 96), (656, 928)),
             line((368, 512), (656, 512)), holes)


@glyph(0xE697)
def layers():
    top = outline(poly([(512, 144), (896, 336), (512, 528), (128, 336)]), r=24)
    return U(top, line((128, 512), (512, 704), (896, 512)), line((128, 680), (512, 872), (896, 680)))


def camera_shape():
    body = [(96, 304), (320, 304), (384, 192), (640, 192), (704, 304), (928, 304), (928, 832), (96, 832)]
    return U(outline(body, r=48), ring(512, 560, 160))


@glyph(0xE698)
def snapshot():
    return camera_shape()


@glyph(0xE69A)
def create_snapshot():
    cam = scale(camera_shape(), 0.78, origin=(96, 160))
    plus = U(line((784, 624), (784, 912)), line((640, 768), (928, 768)))
    return knock(cam, plus, gap=48)


# -------------------------------------------------------------------- output

def to_svg_path(geom):
    polys = []
    if isinstance(geom, Polygon):
        polys = [geom]
    elif isinstance(geom, MultiPolygon):
        polys = list(geom.geoms)
    else:
        polys = [g for g in getattr(geom, 'geoms', []) if isinstance(g, Polygon)]
    parts = []

    def ring_d(coords):
        pts = list(coords)[:-1]
        s = 'M%.1f %.1f' % pts[0]
        s += ''.join('L%.1f %.1f' % p for p in pts[1:])
        return s + 'Z'
    for p in polys:
        if p.area < 1:
            continue
        p = orient(p.simplify(0.25), 1.0)
        parts.append(ring_d(p.exterior.coords))
        for hole in p.interiors:
            parts.append(ring_d(hole.coords))
    return ''.join(parts)


def main():
    out_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'svg')
    os.makedirs(out_dir, exist_ok=True)
    for name in os.listdir(out_dir):
        if name.endswith('.svg'):
            os.remove(os.path.join(out_dir, name))
    for cp in sorted(GLYPHS):
        geom = GLYPHS[cp]()
        if not geom.is_valid:
            geom = geom.buffer(0)
        d = to_svg_path(geom)
        if not d:
            sys.exit('empty glyph U+%04X' % cp)
        with open(os.path.join(out_dir, '%04x.svg' % cp), 'w') as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024" '
                    'width="1024" height="1024">\n<path fill="#000" fill-rule="nonzero" d="%s"/>\n</svg>\n' % d)
    print('%d glyphs written to %s' % (len(GLYPHS), out_dir))


if __name__ == '__main__':
    main()
