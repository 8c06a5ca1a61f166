# A small variable TrueType font for the rendering tests: a weight axis (100, 400, 900) and
# an optical-size axis (6, 12, 72), and a glyph "A" (a square from (100, 0) to (500, 700))
# whose point (500, 700) moves right by 200 at wght 900 and whose point (100, 700) moves up
# by 100 at opsz 72 and down by 50 at opsz 6.
# Usage: make_opsz_font.py OUT.ttf
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables.TupleVariation import TupleVariation
def square(pen):
    pen.moveTo((100, 0)); pen.lineTo((100, 700)); pen.lineTo((500, 700)); pen.lineTo((500, 0)); pen.closePath()
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder([".notdef", "A"])
fb.setupCharacterMap({0x41: "A"})
glyphs = {}
for n in [".notdef", "A"]:
    p = TTGlyphPen(None); square(p); glyphs[n] = p.glyph()
fb.setupGlyf(glyphs)
fb.setupHorizontalMetrics({".notdef": (600, 100), "A": (600, 100)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Brevanto Opsz Test", "styleName": "Regular"})
fb.setupOS2(usWeightClass=400)
fb.setupPost()
fb.setupFvar([("wght", 100, 400, 900, "Weight"), ("opsz", 6, 12, 72, "Optical size")], [])
none = (0, 0)
fb.setupGvar({"A": [TupleVariation({"wght": (0, 1, 1)}, [none, none, (200, 0), none, none, none, none, none]),
                    TupleVariation({"opsz": (0, 1, 1)}, [none, (0, 100), none, none, none, none, none, none]),
                    TupleVariation({"opsz": (-1, -1, 0)}, [none, (0, -50), none, none, none, none, none, none])],
              ".notdef": []})
fb.save(sys.argv[1])
