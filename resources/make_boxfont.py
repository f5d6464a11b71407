#!/usr/bin/env python3
"""Makes boxcontrols.ttf, the font that draws the one-line boxes' control
characters.

    /usr/bin/python3 resources/make_boxfont.py

The boxes hold each control character of a file (all of C0 but Tab, DEL and
C1) as the private-use character U+F700 + its code.  This font maps those
characters, and nothing else, to the control's name ("NUL", "LF", "DEL",
"x81") as the levels box shows it: a filled box in the text's colour with the
name's letters cut out of it, so they show in the background's colour, set
upright at 88% of the text's size.  The letters are outlines of DejaVu Sans
Condensed Bold (Debian: fonts-dejavu-core; its licence lets a changed copy be
shipped under another name).  Needs fontTools (Debian: python3-fonttools).
The output depends only on those two packages: no date or time goes into it.
The build does not run this: the font is kept in the repository.
"""

import os

from fontTools import subset
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"
FAMILY = "Orbellix Box Controls"
FIRST = 0xF700
# A fixed date (the font's first release) in place of the time of the run, so
# that the same packages make the same bytes.
TIMESTAMP = 3818534400  # 2025-01-01, in seconds since 1904

C0 = ["NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF", "VT",
      "FF", "CR", "SO", "SI", "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
      "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"]


def names():
    """The controls a box maps, with their names."""
    for code in range(0xA0):
        if code < 0x20 and code != 0x09:
            yield code, C0[code]
        elif code == 0x7F:
            yield code, "DEL"
        elif code >= 0x80:
            yield code, "x%02X" % code


def box(pen, left, bottom, right, top, radius):
    """A rounded box drawn counter-clockwise: the letters inside it, drawn
    clockwise as TrueType draws outer contours, then cut holes into it."""
    pen.moveTo((left + radius, bottom))
    pen.lineTo((right - radius, bottom))
    pen.qCurveTo((right, bottom), (right, bottom + radius))
    pen.lineTo((right, top - radius))
    pen.qCurveTo((right, top), (right - radius, top))
    pen.lineTo((left + radius, top))
    pen.qCurveTo((left, top), (left, top - radius))
    pen.lineTo((left, bottom + radius))
    pen.qCurveTo((left, bottom), (left + radius, bottom))
    pen.closePath()


def main():
    letters = sorted({ch for _, name in names() for ch in name})
    font = TTFont(SOURCE, recalcTimestamp=False)
    options = subset.Options()
    options.hinting = False
    options.layout_features = []
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6, 13, 14]
    options.notdef_outline = True
    options.drop_tables += ["FFTM"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(ch) for ch in letters])
    subsetter.subset(font)

    cmap = font.getBestCmap()
    glyphs = font.getGlyphSet()
    glyf = font["glyf"]
    hmtx = font["hmtx"]
    units = font["head"].unitsPerEm
    cap = getattr(font["OS/2"], "sCapHeight", 0) or int(units * 0.73)
    # The box spans the text's line from under the baseline to above the
    # capitals; the letters, at 88% of the text's size, sit in its middle.
    scale = 0.88
    bottom = -int(units * 0.15)
    top = int(units * 0.85)
    baseline = int(round(bottom + (top - bottom - cap * scale) / 2))
    pad = int(units * 0.07)
    gap = int(units * 0.05)  # between a box and the next character
    mapping = {}
    for code, name in names():
        recording = DecomposingRecordingPen(glyphs)
        x = gap + pad
        for i, ch in enumerate(name):
            base = cmap[ord(ch)]
            glyphs[base].draw(TransformPen(recording, (scale, 0, 0, scale, x, baseline)))
            # Letters a little closer than the font sets them: the names
            # read as one word.
            x += hmtx[base][0] * scale * (0.92 if i + 1 < len(name) else 1.0)
        right = int(round(x + pad))
        pen = TTGlyphPen(None)
        box(pen, gap, bottom, right, top, int(units * 0.1))
        recording.replay(pen)
        gname = "ctrl%02X" % code
        glyf[gname] = pen.glyph()
        hmtx[gname] = (right + gap, gap)
        mapping[FIRST + code] = gname
    font.setGlyphOrder(list(glyf.glyphOrder))

    # Only the box characters: every other character comes from the boxes'
    # own font.
    for table in font["cmap"].tables:
        table.cmap = dict(mapping) if table.isUnicode() else {}
    font["cmap"].tables = [t for t in font["cmap"].tables if t.isUnicode()]

    name_table = font["name"]
    for record in list(name_table.names):
        if record.nameID in (1, 4, 16):
            name_table.setName(FAMILY, record.nameID, record.platformID, record.platEncID,
                               record.langID)
        elif record.nameID == 6:
            name_table.setName(FAMILY.replace(" ", ""), 6, record.platformID,
                               record.platEncID, record.langID)
        elif record.nameID == 3:
            name_table.setName(FAMILY + " 2.0", 3, record.platformID, record.platEncID,
                               record.langID)
    font["OS/2"].ulUnicodeRange1 = 0
    font["OS/2"].ulUnicodeRange2 = 0
    font["OS/2"].ulUnicodeRange3 = 0
    font["OS/2"].ulUnicodeRange4 = 0
    font["OS/2"].usFirstCharIndex = FIRST
    font["OS/2"].usLastCharIndex = max(mapping)
    font["head"].created = TIMESTAMP
    font["head"].modified = TIMESTAMP
    if "post" in font:
        font["post"].formatType = 2.0
    font.save(os.path.join(HERE, "boxcontrols.ttf"))


if __name__ == "__main__":
    main()
