"""Independent transcription of the red-eye correction with numpy and scipy.ndimage.

Usage: redeye_oracle.py IN WIDTH HEIGHT CLICK_X CLICK_Y ORIGIN_X ORIGIN_Y PUPIL DARKEN OUT
  IN holds WIDTH x HEIGHT RGBA pixels as float32, row by row.
  OUT receives the corrected pixels in the same layout, then the count as one uint32.

The region is scipy's 4-connected label of the seed, the core its binary_erosion by a
3 x 3 square with the window outside counted as empty, the feather two correlate1d passes
of the normalised float32 Gaussian of sigma 0.8 with mode 'nearest'.
"""
import sys

import numpy as np
from scipy import ndimage

f32 = np.float32


def main():
    src = sys.argv[1]
    w, h, cx, cy, ox, oy = (int(v) for v in sys.argv[2:8])
    pupil, darken = f32(float(sys.argv[8])), f32(float(sys.argv[9]))
    out_path = sys.argv[10]
    px = np.fromfile(src, dtype=f32).reshape(h, w, 4).copy()

    p = np.clip(pupil, f32(1), f32(100)) * f32(1.2) + f32(4) if np.isfinite(pupil) else f32(64)
    radius = np.clip(f32(p), f32(8), f32(128))
    k = np.clip(np.clip(darken, f32(0), f32(100)) / f32(100), f32(0), f32(1)) if np.isfinite(darken) else f32(0.5)

    rows, cols = np.mgrid[0:h, 0:w]
    dx = (ox + cols - cx).astype(np.int64)
    dy = (oy + rows - cy).astype(np.int64)
    disc = np.hypot(dx.astype(f32), dy.astype(f32)) <= radius
    r, g, b = px[..., 0], px[..., 1], px[..., 2]
    with np.errstate(invalid="ignore"):
        luma = f32(0.2126) * r + f32(0.7152) * g + f32(0.0722) * b
        finite = np.isfinite(r) & np.isfinite(g) & np.isfinite(b)
        spread = np.maximum(np.maximum(r, g), b) - np.minimum(np.minimum(r, g), b)
        cand = disc & finite & (r > g + f32(0.15)) & (r > b + f32(0.15)) & (luma < f32(0.92)) & (spread >= f32(0.08))
    count = 0
    if cand.any():
        dist = np.where(cand, dx * dx + dy * dy, np.iinfo(np.int64).max)
        seed = int(np.argmin(dist))  # the first in row order on a tie
        labels, _ = ndimage.label(cand, structure=[[0, 1, 0], [1, 1, 1], [0, 1, 0]])
        region = labels == labels.flat[seed]
        core = ndimage.binary_erosion(region, structure=np.ones((3, 3), bool), border_value=0).astype(f32)
        i = np.arange(-3, 4).astype(f32)
        two_s2 = f32(2) * (f32(0.8) * f32(0.8))
        wts = np.exp(-(i * i) / two_s2).astype(f32)
        wts = (wts / wts.sum(dtype=f32)).astype(f32)
        feather = ndimage.correlate1d(core, wts, axis=1, mode="nearest")
        feather = ndimage.correlate1d(feather, wts, axis=0, mode="nearest")
        with np.errstate(invalid="ignore"):
            m = np.clip(feather, f32(0), f32(1)) * k
            s = f32(1) - f32(0.45) * m
            nr = (r + m * ((g + b) * f32(0.5) - r)) * s
            ng, nb = g * s, b * s
            act = disc & (luma < f32(0.92)) & (m > f32(0.0001))
            act &= np.isfinite(nr) & np.isfinite(ng) & np.isfinite(nb)
            act &= (np.abs(nr - r) >= f32(1e-6)) | (np.abs(ng - g) >= f32(1e-6)) | (np.abs(nb - b) >= f32(1e-6))
        px[..., 0] = np.where(act, nr, r)
        px[..., 1] = np.where(act, ng, g)
        px[..., 2] = np.where(act, nb, b)
        count = int(act.sum())
    with open(out_path, "wb") as f:
        f.write(px.astype(f32).tobytes())
        f.write(np.array([count], dtype=np.uint32).tobytes())


if __name__ == "__main__":
    main()
