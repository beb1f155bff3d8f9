#!/usr/bin/python3
"""Builds Res/icon.ttf, the program's private icon font, from svg/*.svg.

Each file svg/eXXX.svg (1024x1024 viewBox) becomes the glyph of code point
U+EXXX with an advance of one em.  The em is 1024 units with ascent 896 and
descent 128, so the SVG's square maps exactly onto the line box and the icons
sit centred when drawn as text.

Run with fontforge's Python:  /usr/bin/python3 build_font.py
(or: fontforge -script build_font.py)
"""

import os
import re

# fixed timestamps in the head table, so an unchanged set of sources
# rebuilds to the same bytes
os.environ.setdefault('SOURCE_DATE_EPOCH', '1700000000')

import fontforge  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SVG_DIR = os.path.join(HERE, 'svg')
OUT = os.path.join(HERE, '..', 'icon.ttf')

FAMILY = 'font_family'
EM = 1024
ASCENT = 896
DESCENT = 128
ADVANCE = 1024


def new_font():
    font = fontforge.font()
    font.encoding = 'UnicodeBmp'
    font.em = EM
    font.ascent = ASCENT
    font.descent = DESCENT
    font.familyname = FAMILY
    font.fontname = FAMILY
    font.fullname = FAMILY
    font.weight = 'Regular'
    font.version = '1.0'
    font.copyright = 'Korvane icon font'
    for key in ('Family', 'Fullname', 'PostScriptName', 'Preferred Family'):
        font.appendSFNTName('English (US)', key, FAMILY)
    font.appendSFNTName('English (US)', 'SubFamily', 'Regular')
    font.appendSFNTName('English (US)', 'UniqueID', FAMILY + ' Regular 1.0')

    font.os2_weight = 400
    font.os2_winascent_add = False
    font.os2_windescent_add = False
    font.os2_typoascent_add = False
    font.os2_typodescent_add = False
    font.hhea_ascent_add = False
    font.hhea_descent_add = False
    font.os2_winascent = ASCENT
    font.os2_windescent = DESCENT
    font.os2_typoascent = ASCENT
    font.os2_typodescent = -DESCENT
    font.os2_typolinegap = 0
    font.hhea_ascent = ASCENT
    font.hhea_descent = -DESCENT
    font.hhea_linegap = 0
    font.os2_use_typo_metrics = True
    font.os2_stylemap = 0x40          # REGULAR
    return font


def add_notdef(font):
    g = font.createChar(-1, '.notdef')
    pen = g.glyphPen()
    for (x0, y0, x1, y1, clockwise) in ((128, -64, 896, 832, True), (200, 8, 824, 760, False)):
        pts = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
        if not clockwise:
            pts.reverse()
        pen.moveTo(pts[0])
        for p in pts[1:]:
            pen.lineTo(p)
        pen.closePath()
    pen = None                        # releasing the pen commits the contours
    g.width = ADVANCE


def import_svg(font, path, cp):
    g = font.createChar(cp, 'uni%04X' % cp)
    g.clear()
    # fontforge maps SVG user space (y down) to glyph space as y' = ascent - y,
    # so the 1024 square lands on -DESCENT..ASCENT without further transforms.
    g.importOutlines(path, scale=False)
    x0, y0, x1, y1 = g.boundingBox()
    if (x0, y0, x1, y1) == (0, 0, 0, 0):
        raise SystemExit('%s: no outlines imported' % path)
    if x0 < 0 or x1 > ADVANCE or y0 < -DESCENT or y1 > ASCENT:
        raise SystemExit('%s: outlines leave the em square %r' % (path, (x0, y0, x1, y1)))
    g.removeOverlap()
    g.correctDirection()
    g.round()
    g.width = ADVANCE
    return g


def main():
    font = new_font()
    add_notdef(font)
    names = sorted(n for n in os.listdir(SVG_DIR) if re.fullmatch(r'e[0-9a-f]{3}\.svg', n))
    if not names:
        raise SystemExit('no glyph sources in ' + SVG_DIR)
    for name in names:
        import_svg(font, os.path.join(SVG_DIR, name), int(name[:-4], 16))
    out = os.path.normpath(OUT)
    font.generate(out, flags=('opentype', 'no-hints', 'omit-instructions', 'no-FFTM-table'))
    print('%d glyphs -> %s' % (len(names), out))


if __name__ == '__main__':
    main()
