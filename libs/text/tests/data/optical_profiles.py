# The side profiles of glyphs, computed independently of the text engine: outlines read by
# fonttools (its pens split TrueType quadratic runs and CFF curves into single segments),
# flattened with numpy at the same parameters (8 pieces per quadratic, 12 per cubic,
# contours closed back to their start), and the band crossings found over all segments.
#   optical_profiles.py <font file> <code points, decimal, separated by commas>
# Prints one JSON object: character (as its code point in decimal) -> {"advance", "left",
# "right"} in ems (null where a band has no crossing), or null when the glyph has no
# outline or the character no glyph.
import json
import sys

import numpy as np
from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont


class Segments(BasePen):
    def __init__(self, glyphset):
        super().__init__(glyphset)
        self.segs = []
        self.start = None

    def _moveTo(self, p):
        self.start = p

    def _add(self, pts):
        cur = self._getCurrentPoint()
        allpts = np.vstack([np.array(cur, dtype=np.float64)[None, :], pts])
        for a, b in zip(allpts[:-1], allpts[1:]):
            self.segs.append((a[0], a[1], b[0], b[1]))

    def _lineTo(self, p):
        self._add(np.array([p], dtype=np.float64))

    def _qCurveToOne(self, c, p):
        p0 = np.array(self._getCurrentPoint(), dtype=np.float64)
        c, p = np.array(c, dtype=np.float64), np.array(p, dtype=np.float64)
        t = (np.arange(1, 9) / 8.0)[:, None]
        self._add((1 - t) ** 2 * p0 + 2 * (1 - t) * t * c + t ** 2 * p)

    def _curveToOne(self, c1, c2, p):
        p0 = np.array(self._getCurrentPoint(), dtype=np.float64)
        c1, c2, p = (np.array(v, dtype=np.float64) for v in (c1, c2, p))
        t = (np.arange(1, 13) / 12.0)[:, None]
        self._add((1 - t) ** 3 * p0 + 3 * (1 - t) ** 2 * t * c1 + 3 * (1 - t) * t ** 2 * c2 + t ** 3 * p)

    def _closePath(self):
        cur = self._getCurrentPoint()
        if self.start is not None and cur is not None and tuple(cur) != tuple(self.start):
            self._lineTo(self.start)

    def _endPath(self):
        self._closePath()


def main():
    font = TTFont(sys.argv[1], fontNumber=0)
    upem = font["head"].unitsPerEm
    cmap = font.getBestCmap()
    glyphset = font.getGlyphSet()
    hmtx = font["hmtx"]
    bands = np.float32(upem) * ((np.arange(48, dtype=np.float32) + np.float32(0.5)) * np.float32(1.25)
                               / np.float32(48) - np.float32(0.25))
    out = {}
    for ch in (chr(int(c)) for c in sys.argv[2].split(",") if c):
        name = cmap.get(ord(ch))
        if name is None:
            out[str(ord(ch))] = None
            continue
        pen = Segments(glyphset)
        glyphset[name].draw(pen)
        if not pen.segs:
            out[str(ord(ch))] = None
            continue
        s = np.array(pen.segs, dtype=np.float64)
        x0, y0, x1, y1 = s[:, 0], s[:, 1], s[:, 2], s[:, 3]
        adv = float(hmtx[name][0])
        left, right = [], []
        for y in bands.astype(np.float64):
            hit = ((y0 <= y) & (y < y1)) | ((y1 <= y) & (y < y0))
            if not hit.any():
                left.append(None)
                right.append(None)
                continue
            xs = x0[hit] + (x1[hit] - x0[hit]) * (y - y0[hit]) / (y1[hit] - y0[hit])
            left.append(float(xs.min()) / upem)
            right.append(adv / upem - float(xs.max()) / upem)
        out[str(ord(ch))] = {"advance": adv / upem, "left": left, "right": right}
    print(json.dumps(out))


main()
