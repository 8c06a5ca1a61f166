"""Builds a small variable TrueType font with fontTools (python3-fonttools) as the
reference for the font lists' variation axes: a family "Brevanto Var Test" whose one face
is named "Regular" (weight class 400), covers "A" and has the axes wght 300..400..700 and
wdth 75..100..125. Writes it to the path given and prints each axis of its fvar table as
fontTools reads it back: tag, minimum, default and maximum, one axis a line.
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont


def box():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 700))
    pen.lineTo((500, 700))
    pen.lineTo((500, 0))
    pen.closePath()
    return pen.glyph()


out = sys.argv[1]
names = [".notdef", "A"]
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(names)
fb.setupCharacterMap({0x41: "A"})
fb.setupGlyf({n: box() for n in names})
fb.setupHorizontalMetrics({n: (600, 100) for n in names})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Brevanto Var Test", "styleName": "Regular"})
fb.setupOS2(usWeightClass=400)
fb.setupPost()
fb.setupFvar([("wght", 300, 400, 700, "Weight"), ("wdth", 75, 100, 125, "Width")], [])
fb.save(out)
for axis in TTFont(out)["fvar"].axes:
    print(axis.axisTag, axis.minValue, axis.defaultValue, axis.maxValue)
