# Builds the small fonts of the optical kerning tests: rectangles at upem 1000.
#   optical_fonts.py <out.ttf> <variant>
# Glyphs: "ring" (x 100..500, y 0..500, advance 600), "wide" (x 0..100, y 0..700, advance
# 5000), "over" (x -2000..2600, y 0..700, advance 600: ink far past both edges), "low"
# (y -250..-100, below band 6), "high" (y 995..1200, above band 47), "tall" (x 50..250,
# y 0..700, advance 300), "space" (no outline, advance 300).
# Variants name the character map:
#   full:    o ring, w wide, v over, l low, h high, t tall, space
#   capital: O ring, n tall, w wide, t tall (no o)
#   lowo:    o low, O ring, n tall, t tall (an o without ink in bands 6..47)
#   none:    a ring, b tall (none of o, O, n, H)
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

RECTS = {
    "ring": (100, 0, 500, 500, 600),
    "wide": (0, 0, 100, 700, 5000),
    "over": (-2000, 0, 2600, 700, 600),
    "low": (100, -250, 500, -100, 600),
    "high": (100, 995, 500, 1200, 600),
    "tall": (50, 0, 250, 700, 300),
}
MAPS = {
    "full": {"o": "ring", "w": "wide", "v": "over", "l": "low", "h": "high", "t": "tall", " ": "space"},
    "capital": {"O": "ring", "n": "tall", "w": "wide", "t": "tall"},
    "lowo": {"o": "low", "O": "ring", "n": "tall", "t": "tall"},
    "none": {"a": "ring", "b": "tall"},
}

out, variant = sys.argv[1], sys.argv[2]
order = [".notdef"] + list(RECTS) + ["space"]
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(order)
fb.setupCharacterMap({ord(c): g for c, g in MAPS[variant].items()})
glyphs, metrics = {}, {}
for name in order:
    pen = TTGlyphPen(None)
    if name in RECTS:
        x0, y0, x1, y1, adv = RECTS[name]
        pen.moveTo((x0, y0)); pen.lineTo((x0, y1)); pen.lineTo((x1, y1)); pen.lineTo((x1, y0)); pen.closePath()
        metrics[name] = (adv, x0)
    else:
        metrics[name] = (300 if name == "space" else 500, 0)
    glyphs[name] = pen.glyph()
fb.setupGlyf(glyphs)
fb.setupHorizontalMetrics(metrics)
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({"familyName": "Brevanto Optical Test", "styleName": "Regular"})
fb.setupOS2(usWeightClass=400)
fb.setupPost()
fb.save(out)
