# The tables the layout reads itself, read independently with fonttools, as JSON:
# {"smcp": bool, "cap": int or null, "vorg": [origin or null per glyph],
#  "tsb": [top side bearing or null per glyph], "records": [[glyph, origin], ...] (a sample
#  of the glyphs VORG lists), "ymax": [glyf yMax or null per glyph]}.
# Usage: layout_tables.py FONT FACE-INDEX GLYPH-ID...
import json
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]), lazy=True)
glyphs = [int(g) for g in sys.argv[3:]]
order = font.getGlyphOrder()
smcp = False
if "GSUB" in font and font["GSUB"].table.FeatureList is not None:
    smcp = any(r.FeatureTag == "smcp" for r in font["GSUB"].table.FeatureList.FeatureRecord)
os2 = font["OS/2"] if "OS/2" in font else None
cap = os2.sCapHeight if os2 is not None and os2.version >= 2 else None
vorg = [None] * len(glyphs)
records = []
if "VORG" in font:
    table = font["VORG"]
    vorg = [table.VOriginRecords.get(order[g], table.defaultVertOriginY) for g in glyphs]
    ids = sorted(font.getGlyphID(n) for n in table.VOriginRecords)
    records = [[g, table.VOriginRecords[order[g]]] for g in ids[:: max(1, len(ids) // 8)]]
tsb = [None] * len(glyphs)
if "vhea" in font and "vmtx" in font:
    tsb = [font["vmtx"].metrics[order[g]][1] for g in glyphs]
ymax = [None] * len(glyphs)
if "glyf" in font:
    glyf = font["glyf"]
    ymax = [getattr(glyf[order[g]], "yMax", None) for g in glyphs]
print(json.dumps({"smcp": smcp, "cap": cap, "vorg": vorg, "tsb": tsb, "records": records, "ymax": ymax}))
