#!/usr/bin/python3
"""Independent results for the lens model and remapping tests.

usage:
  lens_oracle.py catmull SOURCE W H POS N OUT
    SOURCE float32 (H x W x 4, straight RGBA 0..1), its top-left pixel at (0, 0); POS
    float64 (N x 2) sample positions in pixel-centre coordinates. Each position is read
    with a separable Catmull-Rom kernel (a = -0.5) on 4 x 4 premultiplied taps, positions
    and taps clamped to the image, and divided by the interpolated alpha.
    OUT float32 (N x 4).
  undistort W H R CX CY K1 K2 P1 P2 OUT
    cv2.initUndistortRectifyMap with K = [[R, 0, CX], [0, R, CY], [0, 0, 1]], the
    distortion (K1, K2, P1, P2), no rectification and the same K as the new camera.
    OUT float32 (H x W x 2): the source x and y of every destination pixel.
  poly5 K1 K2 RIN OUT
    lensfun's poly5 radial model, r_d = r_u (1 + k1 r_u^2 + k2 r_u^4), over RIN float64.
    OUT float64.
"""
import sys

import numpy as np


def kernel(t):
    t2, t3 = t * t, t * t * t
    return np.stack([-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0,
                     -1.5 * t3 + 2.0 * t2 + 0.5 * t, 0.5 * t3 - 0.5 * t2], axis=-1)


def catmull(args):
    src_p, w, h, pos_p, n, out_p = args
    w, h, n = int(w), int(h), int(n)
    src = np.fromfile(src_p, dtype=np.float32).reshape(h, w, 4).astype(np.float64)
    pre = src.copy()
    pre[..., :3] *= pre[..., 3:4]
    pos = np.fromfile(pos_p, dtype=np.float64).reshape(n, 2)
    u = np.clip(pos[:, 0] - 0.5, 0, w - 1)
    v = np.clip(pos[:, 1] - 0.5, 0, h - 1)
    i, j = np.floor(u).astype(int), np.floor(v).astype(int)
    wc, wr = kernel(u - i), kernel(v - j)
    out = np.zeros((n, 4))
    for r in range(4):
        rows = np.clip(j - 1 + r, 0, h - 1)
        for c in range(4):
            cols = np.clip(i - 1 + c, 0, w - 1)
            out += (wr[:, r] * wc[:, c])[:, None] * pre[rows, cols]
    a = np.clip(out[:, 3], 0, 1)
    colour = np.where(a[:, None] > 1e-6, out[:, :3] / np.maximum(a, 1e-300)[:, None], 0.0)
    res = np.concatenate([colour, a[:, None]], axis=1)
    res.astype(np.float32).tofile(out_p)


def undistort(args):
    import cv2
    w, h = int(args[0]), int(args[1])
    r, cx, cy, k1, k2, p1, p2 = (float(a) for a in args[2:9])
    k = np.array([[r, 0, cx], [0, r, cy], [0, 0, 1]], dtype=np.float64)
    d = np.array([k1, k2, p1, p2], dtype=np.float64)
    mx, my = cv2.initUndistortRectifyMap(k, d, None, k, (w, h), cv2.CV_32FC1)
    np.stack([mx, my], axis=-1).astype(np.float32).tofile(args[9])


def poly5(args):
    k1, k2 = float(args[0]), float(args[1])
    r = np.fromfile(args[2], dtype=np.float64)
    (r * (1 + k1 * r ** 2 + k2 * r ** 4)).tofile(args[3])


if __name__ == "__main__":
    {"catmull": catmull, "undistort": undistort, "poly5": poly5}[sys.argv[1]](sys.argv[2:])
