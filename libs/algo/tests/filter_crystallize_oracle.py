#!/usr/bin/python3
"""Independent results for the Crystallize and Pointillize tests.

usage: filter_crystallize_oracle.py KERNEL IN W H C ALPHA CELL SEED BX0 BY0 BX1 BY1 [R,G,B,A] OUT
IN and OUT are raw little-endian float32 samples, H rows of W pixels of C channels (alpha
last when ALPHA is 1), RGB mode; the image is the source window and the tile, the bounds
(BX0, BY0)-(BX1, BY1) anchor the grid, and pixels outside them keep their values. The
grid and the hash are written out in numpy uint32 and float32: the lowbias32 mixer of the
lattice key of each cell, the site at s (i + 0.1 + 0.8 U) from the bounds' corner, the
nearest of the nine cells around a pixel (ties to the first, rows from the top).
  crystallize                 the mean of the pixels of the bounds that share the nearest
                              site, summed in row order (colour alpha-weighted under ALPHA,
                              divided by the mean alpha, 0 at most 1e-7)
  pointillize R,G,B,A         the dot of greatest cover r - d over the background, in the
                              shaded colour under its site; under ALPHA the rim blends
                              alpha-weighted colour
"""
import sys

import numpy as np

f32 = np.float32
u32 = np.uint32


def unit_hash(h):
    h = h.astype(u32)
    h = h ^ (h >> u32(16))
    h = h * u32(0x7FEB352D)
    h = h ^ (h >> u32(15))
    h = h * u32(0x846CA68B)
    return ((h >> u32(8)) ^ (h >> u32(24))).astype(f32) / f32(16777216)


def cell_key(i, j, seed):
    iu = (i & 0xFFFFFFFF).astype(u32)
    ju = (j & 0xFFFFFFFF).astype(u32)
    return (iu * u32(0x8DA6B343)) ^ (ju * u32(0xD8163841)) ^ (u32(seed) * u32(0x9E3779B9))


def cells(w, h, s, seed, ox, oy):
    """For each pixel: its centre and the nine cells around it in visiting order, each with
    its key and site."""
    ys, xs = np.mgrid[0:h, 0:w]
    px = xs.astype(f32) + f32(0.5)
    py = ys.astype(f32) + f32(0.5)
    i0 = np.floor((px - f32(ox)) / s).astype(np.int64)
    j0 = np.floor((py - f32(oy)) / s).astype(np.int64)
    out = []
    for dj in (-1, 0, 1):
        for di in (-1, 0, 1):
            i, j = i0 + di, j0 + dj
            k = cell_key(i, j, seed)
            sx = f32(ox) + s * (i.astype(f32) + f32(0.1) + f32(0.8) * unit_hash(k ^ u32(0xBA25B255)))
            sy = f32(oy) + s * (j.astype(f32) + f32(0.1) + f32(0.8) * unit_hash(k ^ u32(0x85406574)))
            out.append((i, j, k, sx, sy))
    return px, py, out


def crystallize(img, alpha, s, seed, bounds):
    h, w, c = img.shape
    bx0, by0, bx1, by1 = bounds
    px, py, nine = cells(w, h, s, seed, bx0, by0)
    best = None
    for i, j, _, sx, sy in nine:
        dx, dy = sx - px, sy - py
        d = dx * dx + dy * dy
        if best is None:
            best, bi, bj = d, i.copy(), j.copy()
        else:
            nearer = d < best
            best = np.where(nearer, d, best)
            bi = np.where(nearer, i, bi)
            bj = np.where(nearer, j, bj)
    ys, xs = np.mgrid[0:h, 0:w]
    inb = (xs >= bx0) & (xs < bx1) & (ys >= by0) & (ys < by1)
    # One id per cell met, in first-met order; sums in row order as the pixels are scanned.
    keys = np.stack([bi[inb], bj[inb]], axis=1)
    uniq, ids = np.unique(keys, axis=0, return_inverse=True)
    ids = ids.reshape(-1)
    vals = img[inb].astype(f32).copy()
    if alpha and c > 1:
        vals[:, :-1] *= vals[:, -1:]
    elif alpha:
        pass
    sums = np.zeros((len(uniq), c), f32)
    np.add.at(sums, ids, vals)
    counts = np.bincount(ids, minlength=len(uniq)).astype(f32)
    mean = sums / counts[:, None]
    if alpha and c > 1:
        a = mean[:, -1:]
        mean[:, :-1] = np.where(a > f32(1e-7), mean[:, :-1] / np.where(a > f32(1e-7), a, f32(1)), f32(0))
    out = img.copy()
    out[inb] = mean[ids]
    return out


def pointillize(img, alpha, s, seed, bounds, bg):
    h, w, c = img.shape
    bx0, by0, bx1, by1 = bounds
    px, py, nine = cells(w, h, s, seed, bx0, by0)
    chosen = np.zeros((h, w), bool)
    best = np.zeros((h, w), f32)
    dsx = np.zeros((h, w), f32)
    dsy = np.zeros((h, w), f32)
    dkey = np.zeros((h, w), u32)
    for i, j, k, sx, sy in nine:
        r = s * (f32(0.45) + f32(0.35) * unit_hash(k ^ u32(0x505B1893)))
        dx, dy = sx - px, sy - py
        cover = r - np.sqrt(dx * dx + dy * dy)
        take = (cover > f32(-0.5)) & (~chosen | (cover > best))
        chosen |= take
        best = np.where(take, cover, best)
        dsx = np.where(take, sx, dsx)
        dsy = np.where(take, sy, dsy)
        dkey = np.where(take, k, dkey)
    colours = c - 1 if alpha else c
    # The background in the RGB layout: red, green and blue, then alpha under ALPHA; a
    # wider layout holds zeros in its other channels.
    base = np.zeros((h, w, c), f32)
    rgb = min(colours, 3)
    base[:, :, :rgb] = np.array(bg[:rgb], f32)
    if alpha:
        base[:, :, -1] = np.maximum(img[:, :, -1], min(f32(bg[3]), f32(1)))
    fx = np.floor(dsx).astype(np.int64)
    fy = np.floor(dsy).astype(np.int64)
    ok = (fx >= 0) & (fx < w) & (fy >= 0) & (fy < h)
    dot = np.where(ok[:, :, None], img[np.clip(fy, 0, h - 1), np.clip(fx, 0, w - 1)], f32(0)).astype(f32)
    t = (unit_hash(dkey ^ u32(0x7CC5E50F)) - f32(0.5)) * f32(0.08)
    dot[:, :, :colours] = np.clip(dot[:, :, :colours] + t[:, :, None], f32(0), f32(1))
    cov = np.clip(best + f32(0.5), f32(0), f32(1))[:, :, None]
    if alpha and c > 1:
        ba, da = base[:, :, -1:], dot[:, :, -1:]
        a = ba + (da - ba) * cov
        pb, pd = base[:, :, :-1] * ba, dot[:, :, :-1] * da
        col = np.where(a > f32(1e-7), (pb + (pd - pb) * cov) / np.where(a > f32(1e-7), a, f32(1)), f32(0))
        res = np.concatenate([col, a], axis=2)
    else:
        res = base + (dot - base) * cov
    res = np.where(chosen[:, :, None], res, base)
    ys, xs = np.mgrid[0:h, 0:w]
    inb = (xs >= bx0) & (xs < bx1) & (ys >= by0) & (ys < by1)
    return np.where(inb[:, :, None], res, img).astype(f32)


def main():
    kernel, path, w, h, c, alpha, cell, seed, bx0, by0, bx1, by1 = sys.argv[1:13]
    w, h, c, alpha = int(w), int(h), int(c), alpha == "1"
    s = f32(cell)
    s = f32(2) if not np.isfinite(s) else max(s, f32(2))
    bounds = (int(bx0), int(by0), int(bx1), int(by1))
    img = np.fromfile(path, dtype="<f4").reshape(h, w, c)
    with np.errstate(over="ignore"):
        if kernel == "crystallize":
            out = crystallize(img, alpha, s, int(seed), bounds)
            dst = sys.argv[13]
        elif kernel == "pointillize":
            bg = [float(v) for v in sys.argv[13].split(",")]
            out = pointillize(img, alpha, s, int(seed), bounds, bg)
            dst = sys.argv[14]
        else:
            sys.exit(2)
    out.astype("<f4").tofile(dst)


main()
