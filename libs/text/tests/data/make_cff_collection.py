# A font collection of two small CFF-outline fonts (families "Collected One" and
# "Collected Two"), for the font readers' mutation test.
# Usage: make_cff_collection.py OUT.ttc
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTCollection


def build(family, ps):
    fb = FontBuilder(1000, isTTF=False)
    order = [".notdef", "A", "O"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x4F: "O", 0x4E2D: "O"})
    strings = {}
    for n in order:
        pen = T2CharStringPen(600, None)
        if n == "A":
            pen.moveTo((50, 0)); pen.lineTo((300, 700)); pen.lineTo((550, 0)); pen.closePath()
        elif n == "O":
            pen.moveTo((300, 0)); pen.curveTo((450, 0), (550, 150), (550, 350)); pen.curveTo((550, 550), (450, 700), (300, 700))
            pen.curveTo((150, 700), (50, 550), (50, 350)); pen.curveTo((50, 150), (150, 0), (300, 0)); pen.closePath()
        strings[n] = pen.getCharString()
    fb.setupCFF(ps, {"FullName": family}, strings, {})
    fb.setupHorizontalMetrics({n: (600, 50) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular", "psName": ps})
    fb.setupOS2(usWeightClass=400)
    fb.setupPost()
    return fb.font


c = TTCollection()
c.fonts = [build("Collected One", "CollectedOne-Regular"), build("Collected Two", "CollectedTwo-Regular")]
c.save(sys.argv[1])
