#!/usr/bin/python3
"""Independent counts for the histogram and vectorscope tests.

usage: scopes_oracle.py IN OUT
  IN: raw little-endian float32 RGBA pixels. OUT: little-endian uint64 values: the 768
  histogram bins (R, G, B), samples, transparent, invalid, underflow x3, overflow x3,
  shadows x3, highlights x3; then for every pixel the colorsys HSV hue and saturation of
  the clamped colour as two float64 (-1, -1 for a pixel the vectorscope skips).
"""
import colorsys
import sys

import numpy as np

px = np.fromfile(sys.argv[1], dtype="<f4").reshape(-1, 4).astype(np.float64)
r, g, b, a = px[:, 0], px[:, 1], px[:, 2], px[:, 3]
finite_a = np.isfinite(a)
invalid = ~finite_a
transparent = finite_a & (a <= 0)
rest = finite_a & (a > 0)
colour_ok = np.isfinite(r) & np.isfinite(g) & np.isfinite(b)
invalid = invalid | (rest & ~colour_ok)
take = rest & colour_ok
rgb = px[take, :3]
counts = []
bins = []
for c in range(3):
    v = rgb[:, c]
    idx = np.floor(np.clip(v, 0.0, 1.0).astype(np.float32) * np.float32(255) + np.float32(0.5)).astype(np.int64)
    bins.append(np.bincount(idx, minlength=256))
under = [(rgb[:, c] < 0).sum() for c in range(3)]
over = [(rgb[:, c] > 1).sum() for c in range(3)]
shad = [(rgb[:, c] <= 0).sum() for c in range(3)]
high = [(rgb[:, c] >= 1).sum() for c in range(3)]
out = np.concatenate(bins + [np.array([take.sum(), transparent.sum(), invalid.sum()] + under + over + shad + high)])
hs = []
for p, ok in zip(px, take):
    if not ok:
        hs += [-1.0, -1.0]
        continue
    h, s, _ = colorsys.rgb_to_hsv(*[min(max(x, 0.0), 1.0) for x in p[:3]])
    hs += [h, s]
with open(sys.argv[2], "wb") as f:
    f.write(out.astype("<u8").tobytes())
    f.write(np.array(hs, dtype="<f8").tobytes())
