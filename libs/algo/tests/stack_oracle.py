#!/usr/bin/python3
"""Independent results for the image stack combine tests.

usage: stack_oracle.py IN OUT

  IN: little-endian uint32 mode number (0 entropy … 10 variance, the document order),
  uint32 image count k, k uint32 pixel counts, then each image's pixels as float32
  RGBA. OUT: float32 RGBA of the combined image, as long as the longest input.
  Written from the statistics' definitions with numpy float32 scalars, pixel by pixel.
"""
import math
import struct
import sys

import numpy as np

F = np.float32


def total_key(v):
    b = struct.unpack("<i", struct.pack("<f", float(v)))[0]
    return b ^ 0x7FFFFFFF if b < 0 else b


def mean(x):
    s = F(0)
    for v in x:
        s = F(s + v)
    return F(s / F(len(x)))


def moment(x, mu, k):
    s = F(0)
    for v in x:
        d = F(v - mu)
        p = F(d * d)
        for _ in range(k - 2):
            p = F(p * d)
        s = F(s + p)
    return F(s / F(len(x)))


def fmax(a, b):
    if np.isnan(a):
        return b
    if np.isnan(b):
        return a
    return max(a, b)


def fmin(a, b):
    if np.isnan(a):
        return b
    if np.isnan(b):
        return a
    return min(a, b)


def clamp01(v):
    if np.isnan(v):
        return v
    return F(min(max(v, F(0)), F(1)))


def stat(x, mode):
    n = len(x)
    if mode == 3:
        return mean(x)
    if mode == 4:
        y = sorted(x, key=total_key)
        return y[n // 2] if n % 2 else F((y[n // 2 - 1] + y[n // 2]) * F(0.5))
    hi = F(-3.4028235e38)
    lo = F(3.4028235e38)
    for v in x:
        hi = fmax(hi, v)
        lo = fmin(lo, v)
    if mode == 2:
        return hi
    if mode == 5:
        return lo
    if mode == 6:
        return F(hi - lo)
    if mode == 9:
        s = F(-0.0)
        for v in x:
            s = F(s + v)
        return s
    mu = mean(x)
    m2 = moment(x, mu, 2)
    if mode == 10:
        return m2
    if mode == 8:
        return F(np.sqrt(m2))
    if mode == 7:
        sigma = F(np.sqrt(m2))
        if sigma < F(1e-6):
            return F(0.5)
        return clamp01(F(F(F(moment(x, mu, 3) / F(sigma * sigma * sigma)) * F(0.25)) + F(0.5)))
    if mode == 1:
        if m2 < F(1e-12):
            return F(0)
        return clamp01(F(F(moment(x, mu, 4) / F(m2 * m2)) / F(10)))
    if mode == 0:
        if n == 1:
            return F(0)
        bins = {}
        for v in x:
            c = F(0) if np.isnan(v) else F(min(max(v, F(0)), F(1)))
            b = min(255, int(math.floor(float(c) * 255.0 + 0.5)))
            bins[b] = bins.get(b, 0) + 1
        h = 0.0
        for count in bins.values():
            p = count / n
            h -= p * math.log2(p)
        return F(h / math.log2(n))
    raise ValueError(mode)


def main():
    data = open(sys.argv[1], "rb").read()
    mode, k = struct.unpack_from("<II", data, 0)
    lens = struct.unpack_from("<%dI" % k, data, 8)
    off = 8 + 4 * k
    images = []
    for n in lens:
        images.append(np.frombuffer(data, dtype="<f4", count=4 * n, offset=off).reshape(n, 4))
        off += 16 * n
    m = max(lens) if lens else 0
    out = np.zeros((m, 4), dtype="<f4")
    for p in range(m):
        samples = [[], [], []]
        alpha = F(0)
        for img in images:
            if len(img) <= p or not img[p][3] > 0:
                continue
            for c in range(3):
                samples[c].append(F(img[p][c]))
            alpha = fmax(alpha, F(img[p][3]))
        if alpha == 0:
            continue
        for c in range(3):
            out[p][c] = stat(samples[c], mode)
        out[p][3] = alpha
    out.tofile(sys.argv[2])


main()
