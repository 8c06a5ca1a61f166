# What fonttools reads from one face of a font file, as JSON, for the parser tests:
# units per em, glyph count, the best Unicode character map, every advance width, the
# decodable naming-table records, the variation axes and named instances.
# Usage: font_facts.py FILE FACE-INDEX
import json
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]), lazy=True)
names = []
for n in font["name"].names:
    try:
        text = n.toUnicode()
    except UnicodeDecodeError:
        continue
    if n.platformID in (0, 3) or (n.platformID == 1 and n.platEncID == 0):
        names.append([n.platformID, n.platEncID, n.langID, n.nameID, text])
cmap = font.getBestCmap() or {}
order = font.getGlyphOrder()
gid = {name: i for i, name in enumerate(order)}
axes, instances = [], []
if "fvar" in font:
    axes = [[a.axisTag, a.minValue, a.defaultValue, a.maxValue] for a in font["fvar"].axes]
    instances = [[i.subfamilyNameID, i.postscriptNameID, [i.coordinates[a.axisTag] for a in font["fvar"].axes]]
                 for i in font["fvar"].instances]
print(json.dumps({
    "upem": font["head"].unitsPerEm,
    "glyphs": font["maxp"].numGlyphs,
    "cmap": sorted([cp, gid[g]] for cp, g in cmap.items() if gid[g] != 0),
    "advances": [font["hmtx"][g][0] for g in order],
    "names": names,
    "axes": axes,
    "instances": instances,
}))
