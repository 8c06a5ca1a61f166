#!/usr/bin/env python3
"""Reference resize for the resampler's tests, written straight from the weight formulas.

Usage: resample_oracle.py METHOD SX SY EDGE DEPTH IN OUT [METHOD SX SY EDGE DEPTH IN OUT ...]
  METHOD  one of the eight method names (nearest ... preserveDetails)
  EDGE    1: the source rectangle is the edge rectangle (positions and indices held in it);
          0: no edge rectangle (samples outside the source read as transparent zero)
  DEPTH   8: every pass result is stored as 8-bit samples; 32: as floats
  IN      header "W H N" line, then W*H*N little-endian float32 samples (straight alpha
          last), covering [0, W) x [0, H) with every pixel's alpha above zero
  OUT     written the same way for the result rectangle [0, ceil(SX W)) x [0, ceil(SY H))
Every pass is a dense matrix product per channel on premultiplied colour, with the weights
of each output sample computed one by one from the kernels' definitions.
"""
import math
import sys

import numpy as np

EPS = 1e-9


def keys(t, a):
    t = abs(t)
    if t < 1:
        return (a + 2) * t ** 3 - (a + 3) * t ** 2 + 1
    if t < 2:
        return a * (t ** 3 - 5 * t ** 2 + 8 * t - 4)
    return 0.0


def lanczos3(t):
    if t < 1e-9:
        return 1.0
    if t >= 3:
        return 0.0
    return 3 * math.sin(math.pi * t) * math.sin(math.pi * t / 3) / (math.pi * t) ** 2


def quant(b):
    f = math.floor(b)
    return f + math.floor(128 * (b - f) + 0.5) / 128


def hold(b, clamp):
    return b if clamp is None else min(max(b, clamp[0]), max(clamp[0], clamp[1]))


def box(k, s):
    c = math.floor(k / s + EPS)
    return c, max(math.floor((k + 1) / s + EPS), c + 1)


def cubic(i, a, m, clamp, s):
    q = quant(hold((i + 0.5) / s - 0.5, clamp))
    js = range(math.floor(q - 2 * m), math.ceil(q + 2 * m) + 1)
    w = {j: keys((q - j) / m, a) for j in js}
    total = sum(w.values())
    return {j: v / total for j, v in w.items()}


def kernel_weights(i, kernel, clamp, s):
    """{source index: weight} of output i, source indices not yet folded."""
    kind = kernel[0]
    b = (i + 0.5) / s - 0.5
    if s == 1 or kind == "nearest":
        return {math.floor(b + 0.5): 1.0}
    if kind == "linear":
        if s < 0.5:
            c, e = box(i, s)
            return {j: 1.0 / (e - c) for j in range(c, e)}
        q = quant(hold(b, clamp))
        f = math.floor(q)
        return {f: 1 - (q - f), f + 1: q - f}
    if kind == "cubic":
        a, m = kernel[1], kernel[2]
        if s >= 0.25:
            return cubic(i, a, m, clamp, s)
        f = 4 * s
        inner = None
        if clamp is not None:
            inner = (math.ceil(f * clamp[0] - EPS), math.ceil(f * (clamp[1] + 1) - EPS) - 1)
        out = {}
        for k, v in cubic(i, a, m, inner, 0.25).items():
            if inner is not None:
                k = min(max(k, inner[0]), max(inner[0], inner[1]))
            c, e = box(k, f)
            for j in range(c, e):
                out[j] = out.get(j, 0.0) + v / (e - c)
        return out
    r = 1 / s if s < 1 else 1.0
    c = hold(b, clamp)
    w = {j: lanczos3(abs(j - c) / r) for j in range(math.ceil(c - 3 * r), math.floor(c + 3 * r) + 1)}
    total = sum(w.values())
    if abs(total) > 1e-12:
        w = {j: v / total for j, v in w.items()}
    return w


def matrix(n_in, n_out, kernel, clamp, s):
    m = np.zeros((n_out, n_in))
    for i in range(n_out):
        for j, v in kernel_weights(i, kernel, clamp, s).items():
            if clamp is not None:
                j = min(max(j, clamp[0]), clamp[1])
            if 0 <= j < n_in:
                m[i, j] += v
    return m


def plan(method, sx, sy):
    r = min(max(sx if sy == 1 else sy, 0.25), 1.0)
    bicubic = ("cubic", -0.75, 1 / r)
    smoother = lambda r: ("cubic", -0.625 - 0.5 * (1 - r), 1.15 / r)
    sharper = lambda r: ("cubic", -1 - 1.6 * (1 - r), 1.05 / r)
    reduction = sx <= 1 and sy <= 1
    enlargement = sx >= 1 and sy >= 1 and not reduction

    def cubic_plan(k):
        if sx == 1 or sy == 1:
            return [(k, sx, sy)]
        if sx <= sy:
            return [(k, sx, 1.0), (k, 1.0, sy)]
        return [(k, 1.0, sy), (k, sx, 1.0)]

    if method == "nearest":
        return [(("nearest",), sx, sy)]
    if method == "bilinear":
        return [(("linear",), sx, sy)]
    if method == "bicubic":
        return cubic_plan(bicubic)
    if method == "bicubicSmoother":
        return cubic_plan(smoother(r))
    if method == "bicubicSharper":
        return cubic_plan(sharper(r))
    if method == "bicubicAutomatic":
        if reduction:
            return cubic_plan(sharper(r))
        if enlargement:
            return cubic_plan(smoother(r))
        if sx < 1:
            return [(sharper(min(max(sx, 0.25), 1)), sx, 1.0), (smoother(1.0), 1.0, sy)]
        return [(sharper(min(max(sy, 0.25), 1)), 1.0, sy), (smoother(1.0), sx, 1.0)]
    if method == "lanczos":
        return [(("lanczos",), sx, sy)]
    if reduction:  # preserveDetails
        return cubic_plan(sharper(r))
    return [(("lanczos",), sx, sy)]


def run(method, sx, sy, edge, depth, src, dst):
    sx, sy, edge, depth = float(sx), float(sy), edge == "1", int(depth)
    with open(src, "rb") as f:
        w, h, n = (int(v) for v in f.readline().split())
        img = np.frombuffer(f.read(), dtype="<f4").astype(np.float64).reshape(h, w, n)
    passes = plan(method, sx, sy)
    for k, (kernel, px, py) in enumerate(passes):
        ow, oh = math.ceil(px * w), math.ceil(py * h)
        mx = matrix(w, ow, kernel, (0, w - 1) if edge else None, px)
        my = matrix(h, oh, kernel, (0, h - 1) if edge else None, py)
        pre = img.copy()
        pre[..., :-1] *= pre[..., -1:]
        out = np.einsum("ij,jkc,lk->ilc", my, pre, mx)
        alpha = np.clip(out[..., -1:], 0, 1)
        colour = np.where(alpha > 1e-7, out[..., :-1] / np.where(alpha > 1e-7, alpha, 1), 0)
        img = np.concatenate([colour, alpha], axis=2)
        if depth == 8:
            # 16 bits between two passes, 8 bits after the last.
            levels = 255 if k + 1 == len(passes) else 65535
            img = np.floor(np.clip(img, 0, 1) * levels + 0.5) / levels
        else:
            img = img.astype(np.float32).astype(np.float64)
        w, h = ow, oh
    with open(dst, "wb") as f:
        f.write(f"{w} {h} {n}\n".encode())
        f.write(img.astype("<f4").tobytes())


args = sys.argv[1:]
for k in range(0, len(args) - 6, 7):
    run(*args[k:k + 7])
