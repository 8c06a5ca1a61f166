#!/usr/bin/python3
"""Independent results for the Custom and HSB/HSL filter tests.

usage: filter_color_oracle.py correlate IN W H C KERNEL SCALE OFFSET OUT
  IN and OUT raw little-endian float32, H rows of W pixels of C channels. Every channel is
  scipy.ndimage.correlate'd (float64, mode "constant", 0 outside) with the 5 x 5 KERNEL
  (25 comma-separated weights, row-major), divided by SCALE (1 when 0) plus OFFSET / 255.
usage: filter_color_oracle.py colorsys N OUT
  For every (a, b, c) of the grid i / (N - 1), a slowest: colorsys.rgb_to_hsv, rgb_to_hls
  (written as h, s, l), hsv_to_rgb and hls_to_rgb of (h, l, s) = (a, c, b), twelve float64
  values per point.
"""
import colorsys
import sys

import numpy as np
from scipy import ndimage


def correlate(src, w, h, c, kernel, scale, offset, dst):
    img = np.fromfile(src, dtype="<f4").astype(np.float64).reshape(h, w, c)
    k = np.array([float(v) for v in kernel.split(",")], dtype=np.float64).reshape(5, 5)
    d = float(scale) or 1.0
    out = np.empty_like(img)
    for ch in range(c):
        out[:, :, ch] = ndimage.correlate(img[:, :, ch], k, mode="constant", cval=0.0) / d + float(offset) / 255.0
    out.astype("<f4").tofile(dst)


def grid(n, dst):
    vals = []
    steps = [i / (n - 1) for i in range(n)]
    for a in steps:
        for b in steps:
            for c in steps:
                h, s, v = colorsys.rgb_to_hsv(a, b, c)
                hh, ll, ss = colorsys.rgb_to_hls(a, b, c)
                vals += [h, s, v, hh, ss, ll]
                vals += list(colorsys.hsv_to_rgb(a, b, c))
                vals += list(colorsys.hls_to_rgb(a, c, b))
    np.array(vals, dtype="<f8").tofile(dst)


if __name__ == "__main__":
    if sys.argv[1] == "correlate":
        correlate(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6], sys.argv[7],
                  sys.argv[8], sys.argv[9])
    elif sys.argv[1] == "colorsys":
        grid(int(sys.argv[2]), sys.argv[3])
    else:
        sys.exit(2)
