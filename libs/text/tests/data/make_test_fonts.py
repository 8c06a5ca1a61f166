# Small TrueType fonts for the font database tests, written into OUTDIR, one per row below:
# file name, typographic family (name 16, or None), family (name 1), subfamily (name 2, or
# None), typographic subfamily (name 17, or None), PostScript name (name 6, or None),
# OS/2 weight, italic, extra (platform, encoding, language, name id, text) records.
# Usage: make_test_fonts.py OUTDIR
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

ROWS = [
    ("apple.ttf", None, "apple", "Regular", None, "apple-Regular", 400, False, []),
    ("zebra.ttf", None, "Zebra", "Regular", None, "Zebra-Regular", 400, False, []),
    ("arial-upper.ttf", None, "Arial", "Regular", None, "ArialTest-Regular", 400, False, []),
    ("arial-lower.ttf", None, "arial", "Regular", None, "arialtest-Regular", 400, False, []),
    ("hidden.ttf", None, ".Hidden", "Regular", None, "Hidden-Regular", 400, False, []),
    # No style names at all: the style comes from weight and italic.
    ("nostyle-bold-italic.ttf", None, "Nameless", None, None, None, 700, True, []),
    ("nostyle-italic.ttf", None, "Nameless", None, None, None, 400, True, []),
    ("nostyle-thin.ttf", None, "Nameless", None, None, None, 150, False, []),
    # A family in two weights whose typographic names group them.
    ("pair-light.ttf", "Pair Sans", "Pair Sans Light", "Regular", "Light", "PairSans-Light", 300, False,
     [(3, 1, 0x0411, 16, "ペア サンズ"), (3, 1, 0x0804, 16, "配对")]),
    ("pair-bold.ttf", "Pair Sans", "Pair Sans", "Bold", None, "PairSans-Bold", 700, False, []),
    # A face whose PostScript name reads as another family and weight.
    ("decoy.ttf", None, "Decoy", "Regular", None, "MyriadPro-Bold", 300, False, []),
    ("squeezed.ttf", None, "HelveticaNeue", "Regular", None, "HelveticaNeueTest-Regular", 400, False, []),
]


def build(row, out):
    fname, tfam, fam, sub, tsub, ps, weight, italic, extra = row
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "space", "A", "nbsp", "vs16"])
    fb.setupCharacterMap({0x20: "space", 0x41: "A", 0xA0: "nbsp", 0xFE0F: "vs16", 0x42: ".notdef"})
    glyphs = {}
    for n in [".notdef", "space", "A", "nbsp", "vs16"]:
        p = TTGlyphPen(None)
        if n == "A":
            p.moveTo((100, 0)); p.lineTo((300, 700)); p.lineTo((500, 0)); p.closePath()
        glyphs[n] = p.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (600, 0) for n in glyphs})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": fam, "styleName": sub or "X"}, mac=False)
    name = fb.font["name"]
    name.names = [n for n in name.names if n.nameID not in (2, 3, 4, 6)]
    if sub is not None:
        name.setName(sub, 2, 3, 1, 0x409)
    if tfam is not None:
        name.setName(tfam, 16, 3, 1, 0x409)
    if tsub is not None:
        name.setName(tsub, 17, 3, 1, 0x409)
    if ps is not None:
        name.setName(ps, 6, 3, 1, 0x409)
    for plat, enc, lang, nid, text in extra:
        name.setName(text, nid, plat, enc, lang)
    fs = 0x01 if italic else 0x40
    fb.setupOS2(usWeightClass=weight, fsSelection=fs)
    fb.setupPost()
    fb.font["head"].macStyle = (1 if weight >= 700 else 0) | (2 if italic else 0)
    fb.save(os.path.join(out, fname))


for r in ROWS:
    build(r, sys.argv[1])
