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
usage: filter_color_oracle.py shape IN W H C ALPHA SHAPE R OUT
  Shape Blur: the footprint of SHAPE at radius R from its predicate written out in numpy
  float32 over the (2 ceil(R) + 1)^2 scan (a single pixel when R < 0.5 or nothing is
  inside), scipy.ndimage.correlate of every channel (mode "constant", premultiplied when
  ALPHA is 1) divided by the footprint's count, colour divided by the mean alpha (0 where
  it is <= 1e-7).
usage: filter_color_oracle.py iris IN W H C ALPHA B BLADES K ROTATION OUT
  Lens Blur at full blur: the iris of radius B (BLADES blades, curvature K in 0..1,
  ROTATION in degrees) from its formula in numpy float32, then as "shape".
usage: filter_color_oracle.py c2a IN KR,KG,KB,T0,T1 OUT
  Colour to Alpha on raw float32 RGBA pixels, the formula written out in numpy float32 (key
  in RGB, so the key samples are KR, KG, KB).
"""
import colorsys
import math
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


def shape_inside(shape, x, y):
    f = np.float32
    x, y = f(x), f(y)
    if shape == "circle":
        return x * x + y * y <= 1
    if shape == "ring":
        return f(0.36) <= x * x + y * y <= 1
    if shape == "square":
        return True
    if shape == "diamond":
        return abs(x) + abs(y) <= 1
    if shape == "triangle":
        return y <= f(0.75) and abs(x) <= (y + f(1)) / f(1.75)
    if shape == "hexagon":
        a = np.fmod(np.arctan2(y, x), f(1.0471976))
        if a < 0:
            a = a + f(1.0471976)
        return np.sqrt(x * x + y * y) <= f(0.8660254) / np.cos(a - f(0.5235988))
    if shape == "star":
        pts = [(f(-4.371139e-8), f(-1)), (f(0.24686979), f(-0.33978713)), (f(0.95105654), f(-0.309017)),
               (f(0.39944375), f(0.12978713)), (f(0.58778524), f(0.809017)), (f(-1.8358783e-8), f(0.42)),
               (f(-0.5877852), f(0.809017)), (f(-0.39944375), f(0.12978704)), (f(-0.95105654), f(-0.30901697)),
               (f(-0.24686988), f(-0.33978707))]
        inside = False
        j = 9
        for i in range(10):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (y < yi) != (y < yj) and x < xi + (y - yi) * (xj - xi) / (yj - yi):
                inside = not inside
            j = i
        return inside
    if shape == "heart":
        xx = (f(1.2) * x) * (f(1.2) * x)
        yy = f(0.15) - f(1.2) * y
        c = xx + yy * yy - f(1)
        return c * (c * c) - yy * (yy * (xx * yy)) <= 0
    if shape == "cross":
        return min(abs(x), abs(y)) <= f(0.3)
    raise ValueError(shape)


def iris_footprint(b, blades, k, rotation):
    f = np.float32
    b, k = f(b), f(k)
    if not b >= 0.5:
        return np.ones((1, 1))
    pi = f(math.pi)
    rho = f(rotation) * f(0.017453292)
    a = np.cos(pi / f(blades))
    w = (pi + pi) / f(blades)
    big = int(math.ceil(b))
    fp = np.zeros((2 * big + 1, 2 * big + 1))
    for dy in range(-big, big + 1):
        for dx in range(-big, big + 1):
            ny, nx = f(dy) / b, f(dx) / b
            t = np.arctan2(ny, nx)
            aa = np.fmod(t - (rho - pi / f(2)), w)
            if aa < 0:
                aa = aa + w
            e = a / np.cos(aa - w / f(2))
            fp[dy + big, dx + big] = np.sqrt(ny * ny + nx * nx) <= e + k * (f(1) - e)
    return fp if fp.sum() > 0 else np.ones((1, 1))


def shape_footprint(name, radius):
    r = np.float32(radius)
    if r < 0.5:
        return np.ones((1, 1))
    big = int(math.ceil(r))
    fp = np.zeros((2 * big + 1, 2 * big + 1))
    for dy in range(-big, big + 1):
        for dx in range(-big, big + 1):
            fp[dy + big, dx + big] = shape_inside(name, np.float32(dx) / r, np.float32(dy) / r)
    return fp if fp.sum() > 0 else np.ones((1, 1))


def shape(src, w, h, c, alpha, fp, dst):
    img = np.fromfile(src, dtype="<f4").astype(np.float64).reshape(h, w, c)
    if alpha and c > 1:
        img[:, :, :c - 1] *= img[:, :, c - 1:c]
    out = np.empty_like(img)
    for ch in range(c):
        out[:, :, ch] = ndimage.correlate(img[:, :, ch], fp, mode="constant", cval=0.0) / fp.sum()
    if alpha and c > 1:
        a = out[:, :, c - 1:c]
        safe = np.where(a > 1e-7, a, 1.0)
        out[:, :, :c - 1] = np.where(a > 1e-7, out[:, :, :c - 1] / safe, 0.0)
    out.astype("<f4").tofile(dst)


def c2a(src, param, dst):
    f = np.float32
    px = np.fromfile(src, dtype="<f4").reshape(-1, 4).copy()
    kr, kg, kb, t0, t1 = [f(v) for v in param.split(",")]
    key = [kr, kg, kb]
    with np.errstate(all="ignore"):
        for p in px:
            d = f(0)
            for i in range(3):
                v, k = p[i], key[i]
                di = f(0)
                if v > k:
                    di = f(1) if k >= 1 else f((v - k) / f(f(1) - k))
                elif v < k:
                    di = f(1) if k <= 0 else f((k - v) / k)
                if np.isfinite(di):
                    d = max(d, di)
            a = min(max(d, f(0)), f(1))
            if a <= t0:
                fo = f(0)
            elif a >= t1:
                fo = f(1)
            else:
                fo = f((a - t0) / f(t1 - t0))
                fo = max(fo, f(0))
                if fo >= 1:
                    fo = f(1)
            if fo == 1:
                continue
            if fo <= 0:
                p[0:3] = key
                p[3] = f(p[3] * f(0))
                continue
            for i in range(3):
                v = f(key[i] + f(f(p[i] - key[i]) / fo))
                p[i] = min(max(v, f(0)), f(1)) if not np.isnan(v) else v
            p[3] = f(p[3] * fo)
    px.astype("<f4").tofile(dst)


if __name__ == "__main__":
    if sys.argv[1] == "correlate":
        correlate(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6], sys.argv[7],
                  sys.argv[8], sys.argv[9])
    elif sys.argv[1] == "shape":
        shape(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6] == "1",
              shape_footprint(sys.argv[7], sys.argv[8]), sys.argv[9])
    elif sys.argv[1] == "iris":
        shape(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6] == "1",
              iris_footprint(float(sys.argv[7]), int(sys.argv[8]), float(sys.argv[9]), float(sys.argv[10])),
              sys.argv[11])
    elif sys.argv[1] == "c2a":
        c2a(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "colorsys":
        grid(int(sys.argv[2]), sys.argv[3])
    else:
        sys.exit(2)
