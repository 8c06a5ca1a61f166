#!/usr/bin/python3
"""Independent results for the matting tests.

usage: matting_oracle.py MODE IN OUT ARGS...

Modes:
  morph  IN float32 plane (h x w), ARGS "w h r max": scipy.ndimage.grey_dilation (max 1)
         or grey_erosion (max 0) with the octagon footprint of radius r, the points
         (dx, dy) with max(0, |dx| - a) + max(0, |dy| - a) <= b for a = ceil(r / 2) and
         b = floor(r / 2); the outside padded with -inf (dilation) or +inf (erosion), so
         the window is cut at the border. OUT float32 plane.
  decon  IN float32 pixels (h x w x c) followed by the uint8 mask (h x w), ARGS
         "w h c alpha radius amount": colour decontamination transcribed with numpy in
         float64: every pixel outside the image reads 0 and has coverage 0, the window
         sums come from zero-padded cumulative sums. OUT float32 pixels (h x w x c).
"""
import math
import sys

import numpy as np


def octagon(r):
    a, b = (r + 1) // 2, r // 2
    d = np.arange(-r, r + 1)
    dx, dy = np.meshgrid(d, d)
    return (np.maximum(0, np.abs(dx) - a) + np.maximum(0, np.abs(dy) - a)) <= b


def morph(src, dst, w, h, r, is_max):
    from scipy import ndimage
    plane = np.fromfile(src, dtype=np.float32).reshape(h, w)
    fp = octagon(r)
    if is_max:
        out = ndimage.grey_dilation(plane, footprint=fp, mode="constant", cval=-np.inf)
    else:
        out = ndimage.grey_erosion(plane, footprint=fp, mode="constant", cval=np.inf)
    out.astype(np.float32).tofile(dst)


def window_sum(plane, r):
    """Sum over the (2r+1)^2 window around each pixel, zeros outside."""
    h, w = plane.shape
    p = np.pad(plane, r + 1)
    c = p.cumsum(0).cumsum(1)
    k = 2 * r + 1
    s = c[k:k + h, k:k + w] - c[0:h, k:k + w] - c[k:k + h, 0:w] + c[0:h, 0:w]
    return s


def decon(src, dst, w, h, c, alpha, radius, amount):
    raw = open(src, "rb").read()
    n = w * h
    px = np.frombuffer(raw[:n * c * 4], dtype=np.float32).reshape(h, w, c).astype(np.float64)
    m = np.frombuffer(raw[n * c * 4:n * c * 4 + n], dtype=np.uint8).reshape(h, w).astype(np.float64) / 255.0
    v = math.ceil(max(radius, 3.0))
    strength = min(max(amount, 0.0), 100.0) / 100.0
    colours = c - 1 if alpha else c
    wgt = np.where(m >= 0.98, px[:, :, c - 1] if alpha else 1.0, 0.0)
    area1, area4 = (2 * v + 1) ** 2, (8 * v + 1) ** 2
    q1, q4 = window_sum(wgt, v) / area1, window_sum(wgt, 4 * v) / area4
    out = px.copy()
    fr = (m > 0.02) & (m < 0.98)
    k = np.clip((1.0 - m) * 4.0, 0.0, 1.0) * strength
    for ch in range(colours):
        s1 = window_sum(wgt * px[:, :, ch], v) / area1
        s4 = window_sum(wgt * px[:, :, ch], 4 * v) / area4
        f = np.where(q1 > 1e-4, s1 / np.maximum(q1, 1e-300),
                     np.where(q4 > 1e-4, s4 / np.maximum(q4, 1e-300), px[:, :, ch]))
        out[:, :, ch] = np.where(fr, px[:, :, ch] + k * (f - px[:, :, ch]), px[:, :, ch])
    out.astype(np.float32).tofile(dst)


def main():
    mode, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
    a = sys.argv[4:]
    if mode == "morph":
        morph(src, dst, int(a[0]), int(a[1]), int(a[2]), a[3] == "1")
    elif mode == "decon":
        decon(src, dst, int(a[0]), int(a[1]), int(a[2]), a[3] == "1", float(a[4]), float(a[5]))
    else:
        sys.exit("unknown mode " + mode)


main()
