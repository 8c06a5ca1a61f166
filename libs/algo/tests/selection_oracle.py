#!/usr/bin/python3
"""Independent results for the selection algorithm tests.

usage: selection_oracle.py MODE IN W H PARAM OUT
IN holds H rows of W samples (MODE decides their type), OUT what the mode writes.

Modes:
  edt     IN uint8 (non-zero = set), OUT float32: scipy.ndimage.distance_transform_edt of
          the unset pixels, the distance of every pixel to the nearest set pixel.
  dilate  IN uint8, PARAM r: OUT uint8 binary_dilation by the disk x^2 + y^2 <= r^2.
  erode   IN uint8, PARAM r: OUT uint8 binary_erosion by the disk x^2 + y^2 < (r + 1)^2
          with the outside counted as set (the buffer's edge is no edge of the mask).
  label   IN uint8 RGBA (4 bytes a pixel), PARAM "x,y,t": OUT uint8, 1 for the pixels of
          the 4-connected component (scipy.ndimage.label) of the pixels matching the seed
          (every channel within t, or both alpha 0) that holds the seed.
  smooth  IN float32, PARAM r: OUT float32, uniform_filter of size 2r + 1 with mode
          "nearest" (edge pixels repeated), 1 where it is >= 0.5, else 0.
"""
import sys

import numpy as np
from scipy import ndimage


def disk(r2, r):
    y, x = np.mgrid[-r:r + 1, -r:r + 1]
    return (x * x + y * y) <= r2


def main():
    mode, src, w, h, param, dst = sys.argv[1:7]
    w, h = int(w), int(h)
    if mode == "edt":
        m = np.fromfile(src, dtype=np.uint8).reshape(h, w)
        out = ndimage.distance_transform_edt(m == 0).astype(np.float32)
    elif mode in ("dilate", "erode"):
        m = np.fromfile(src, dtype=np.uint8).reshape(h, w) != 0
        r = int(param)
        if mode == "dilate":
            out = ndimage.binary_dilation(m, structure=disk(r * r, r))
        else:
            out = ndimage.binary_erosion(m, structure=disk((r + 1) * (r + 1) - 1, r + 1), border_value=1)
        out = out.astype(np.uint8)
    elif mode == "label":
        px = np.fromfile(src, dtype=np.uint8).reshape(h, w, 4).astype(np.int32)
        x, y, t = (int(v) for v in param.split(","))
        seed = px[y, x]
        match = np.all(np.abs(px - seed) <= t, axis=2)
        if seed[3] == 0:
            match |= px[:, :, 3] == 0
        labels, _ = ndimage.label(match)
        out = (labels == labels[y, x]).astype(np.uint8)
    elif mode == "smooth":
        m = np.fromfile(src, dtype=np.float32).reshape(h, w).astype(np.float64)
        r = int(param)
        avg = ndimage.uniform_filter(m, size=2 * r + 1, mode="nearest")
        out = (avg >= 0.5).astype(np.float32)
    else:
        sys.exit(2)
    out.tofile(dst)


if __name__ == "__main__":
    main()
