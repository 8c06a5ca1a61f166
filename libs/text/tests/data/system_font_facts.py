# The system fonts as fontconfig's tools and fonttools see them, as JSON, for the font
# database tests: every face of the ttf, otf, ttc and otc files fc-list reports (named
# instances left out), sorted by file and face index, with fc-query's family, style,
# PostScript name, weight (converted to the OpenType scale) and slant for the face, and the
# name records 16, 1, 17, 2 and 6 read by fonttools (the English record, else the first);
# and the visible family names fc-list reports (with the database's built-in ones) in the
# database's order.
import json
import os
import subprocess

from fontTools.ttLib import TTFont

# fontconfig's weights and the OpenType weights they stand for; between two, linear.
FC_TO_OT = [(0, 100), (40, 200), (50, 300), (55, 350), (75, 380), (80, 400), (100, 500), (180, 600), (200, 700),
            (205, 800), (210, 900), (215, 1000)]


def ot_weight(fc):
    for (a, x), (b, y) in zip(FC_TO_OT, FC_TO_OT[1:]):
        if a <= fc <= b:
            return x + (fc - a) * (y - x) / (b - a)
    return 1000.0


def english_or_first(font, name_id):
    first = None
    for n in font["name"].names:
        if n.nameID != name_id:
            continue
        if not (n.platformID in (0, 3) or (n.platformID == 1 and n.platEncID == 0)):
            continue
        if n.platformID == 3 and n.platEncID not in (0, 1, 10):
            continue
        try:
            text = n.toUnicode()
        except UnicodeDecodeError:
            continue
        if (n.platformID, n.langID) in ((3, 0x409), (1, 0)):
            return text
        if first is None:
            first = text
    return first


listing = subprocess.run(["fc-list", "--format", "%{file}\\t%{index}\\t%{family[0]}\\n"], capture_output=True,
                         text=True, check=True).stdout
files = set()
listed_families = set()
for line in listing.splitlines():
    path, index, family = line.split("\t")
    ext = os.path.splitext(path)[1].lower()
    if ext in (".ttf", ".otf", ".ttc", ".otc") and int(index) <= 0xFFFF:
        files.add(path)
        listed_families.add(family)
faces = []
fmt = "%{index}\\t%{family[0]}\\t%{style[0]}\\t%{postscriptname}\\t%{weight}\\t%{slant}\\n"
for path in sorted(files):
    out = subprocess.run(["fc-query", "--format", fmt, path], capture_output=True, text=True).stdout
    for line in out.splitlines():
        index, family, style, ps, weight, slant = line.split("\t")
        if int(index) > 0xFFFF:
            continue
        weight = weight.strip("[]").split()[0]
        font = TTFont(path, fontNumber=int(index), lazy=True)
        faces.append({
            "file": path, "index": int(index), "family": family, "style": style, "postscript": ps,
            "weight": ot_weight(float(weight)), "italic": int(slant) >= 100,
            "names": {str(i): english_or_first(font, i) for i in (16, 1, 17, 2, 6)},
        })
        font.close()
faces.sort(key=lambda f: (f["file"], f["index"]))
# Sorted by their lower-case forms, bytewise.
visible = {f for f in listed_families if not f.startswith(".")} | {"Inter", "JetBrains Mono"}
families = sorted(visible, key=lambda s: s.lower().encode("utf-8"))
print(json.dumps({"faces": faces, "families": families}))
