#!/usr/bin/env python3
"""Makes boxcontrols.ttf, the font that draws the one-line boxes' control
characters.

    /usr/bin/python3 resources/make_boxfont.py

The boxes hold each control character of a file (all of C0 but Tab, DEL and
C1) as the private-use character U+F700 + its code.  This font maps those
characters, and nothing else, to the control's name ("NUL", "LF", "DEL",
"x81") in small letters set on a diagonal, as the Unicode control pictures
are drawn.  The letters are composite references to glyphs of DejaVu Sans
Condensed Bold (Debian: fonts-dejavu-core; its licence lets a changed copy be
shipped under another name), so the font is small.  Needs fontTools (Debian:
python3-fonttools).  The build does not run this: the font is kept in the
repository.
"""

import os

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"
FAMILY = "Orbellix Box Controls"
FIRST = 0xF700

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


def main():
    letters = sorted({ch for _, name in names() for ch in name})
    font = TTFont(SOURCE)
    options = subset.Options()
    options.hinting = False
    options.layout_features = []
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6, 13, 14]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(ch) for ch in letters])
    subsetter.subset(font)

    cmap = font.getBestCmap()
    glyf = font["glyf"]
    hmtx = font["hmtx"]
    units = font["head"].unitsPerEm
    cap = getattr(font["OS/2"], "sCapHeight", 0) or int(units * 0.73)
    scale = 0.5
    mapping = {}
    for code, name in names():
        glyph = Glyph()
        glyph.components = []
        x = 40
        n = len(name)
        step_y = cap * scale * 0.75
        for i, ch in enumerate(name):
            base = cmap[ord(ch)]
            component = GlyphComponent()
            component.glyphName = base
            component.x = int(round(x))
            component.y = int(round((n - 1 - i) * step_y))
            component.flags = 0x4
            component.transform = [[scale, 0], [0, scale]]
            glyph.components.append(component)
            x += hmtx[base][0] * scale * 0.8
        width = int(round(x + 120))
        glyph.numberOfContours = -1
        gname = "ctrl%02X" % code
        glyf[gname] = glyph
        hmtx[gname] = (width, 40)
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
            name_table.setName(FAMILY + " 1.0", 3, record.platformID, record.platEncID,
                               record.langID)
    font["OS/2"].ulUnicodeRange1 = 0
    font["OS/2"].ulUnicodeRange2 = 0
    font["OS/2"].ulUnicodeRange3 = 0
    font["OS/2"].ulUnicodeRange4 = 0
    font["OS/2"].usFirstCharIndex = FIRST
    font["OS/2"].usLastCharIndex = max(mapping)
    if "post" in font:
        font["post"].formatType = 2.0
    font.save(os.path.join(HERE, "boxcontrols.ttf"))


if __name__ == "__main__":
    main()
