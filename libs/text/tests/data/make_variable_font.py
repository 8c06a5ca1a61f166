# A small variable TrueType font for the parser tests: one weight axis (100, 400, 900), two
# named instances (Thin, and Black with a PostScript name), and a glyph "A" whose third point
# moves with the weight.
# Usage: make_variable_font.py OUT.ttf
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
fb.setupNameTable({"familyName": "Brevanto Var Test", "styleName": "Regular"})
fb.setupOS2(usWeightClass=400)
fb.setupPost()
fb.setupFvar([("wght", 100, 400, 900, "Weight")], [dict(stylename="Thin", location=dict(wght=100)), dict(stylename="Black", location=dict(wght=900), postscriptfontname="BrevantoVarTest-Black")])
# At wght 900 (normalised 1) the point (500, 700) moves right by 200; at 100 (normalised -1) left by 100.
fb.setupGvar({"A": [TupleVariation({"wght": (0, 1, 1)}, [(0, 0), (0, 0), (200, 0), (0, 0), (0, 0), (0, 0), (0, 0), (0, 0)]),
                    TupleVariation({"wght": (-1, -1, 0)}, [(0, 0), (0, 0), (-100, 0), (0, 0), (0, 0), (0, 0), (0, 0), (0, 0)])],
              ".notdef": []})
fb.save(sys.argv[1])
