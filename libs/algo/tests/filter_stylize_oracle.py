#!/usr/bin/python3
"""Independent results for the stylize and pixelate kernel tests.

usage: filter_stylize_oracle.py hash IN OUT
  IN: N records of seven little-endian uint32 words (key, i, j, seed, z, the bits of the
  float32 x and y). OUT: N records of four words: the bits of unit_hash(key), lattice_key(i,
  j, seed, z), the bits of cell_hash(i, j, seed, z) and of value_noise(x, y, seed), the
  lowbias32 mixer and the smoothstep blend written out in numpy uint32 and float32.
usage: filter_stylize_oracle.py KERNEL IN W H C ALPHA ARGS... OUT
  IN and OUT raw little-endian float32, H rows of W pixels of C channels (alpha last when
  ALPHA is 1), the whole image being the source window, the tile and (unless ARGS give
  another) the bounds; RGB mode. KERNEL and ARGS:
    edges                       1 - 0.25 hypot(scipy.ndimage.sobel along both axes), zero fill
    desaturate                  grey 0.299 R + 0.587 G + 0.114 B
    emboss ANGLE HEIGHT AMOUNT  the luminance difference at the rounded offsets, zero fill
    mosaic CELL BX0 BY0 BX1 BY1 the block means of the grid anchored at (BX0, BY0)
    trace LEVEL UPPER CMYK BX0 BY0 BX1 BY1
                                the four-neighbour contour test, neighbours clamped to bounds
    facet                       Kuwahara over the four 3 x 3 blocks holding the pixel at a
                                corner, sums in row order in float32 (alpha-weighted means)
    fragment                    the quarter sum of the pixels 4 away along both axes
"""
import sys

import numpy as np
from scipy import ndimage

f32 = np.float32


def unit_hash(h):
    h = h.astype(np.uint32)
    h = h ^ (h >> np.uint32(16))
    h = h * np.uint32(0x7FEB352D)
    h = h ^ (h >> np.uint32(15))
    h = h * np.uint32(0x846CA68B)
    return ((h >> np.uint32(8)) ^ (h >> np.uint32(24))).astype(f32) / f32(16777216)


def lattice_key(i, j, seed, z):
    u = np.uint32
    return ((i.astype(u) * u(0x8DA6B343)) ^ (j.astype(u) * u(0xD8163841)) ^
            (z.astype(u) * u(0xCB1AB31F)) ^ (seed.astype(u) * u(0x9E3779B9)))


def hash_mode(src, dst):
    with np.errstate(over="ignore"):
        rec = np.fromfile(src, dtype="<u4").reshape(-1, 7)
        key, i, j, seed, z = (rec[:, k] for k in range(5))
        x = rec[:, 5].view("<f4")
        y = rec[:, 6].view("<f4")
        lk = lattice_key(i, j, seed, z)
        ix = (np.floor(x).astype(np.int64) & 0xFFFFFFFF).astype(np.uint32)
        iy = (np.floor(y).astype(np.int64) & 0xFFFFFFFF).astype(np.uint32)
        fx = x - np.floor(x)
        fy = y - np.floor(y)
        sx = (fx * fx) * (f32(3) - f32(2) * fx)
        sy = (fy * fy) * (f32(3) - f32(2) * fy)
        zero = np.zeros_like(ix)
        one = np.uint32(1)
        n = lambda a, b: unit_hash(lattice_key(a, b, seed, zero))
        n00, n10, n01, n11 = n(ix, iy), n(ix + one, iy), n(ix, iy + one), n(ix + one, iy + one)
        top = n00 + (n10 - n00) * sx
        bottom = n01 + (n11 - n01) * sx
        vn = top + (bottom - top) * sy
        out = np.stack([unit_hash(key).view("<u4"), lk, unit_hash(lk).view("<u4"),
                        vn.astype(f32).view("<u4")], axis=1)
    out.astype("<u4").tofile(dst)


def luma(img):
    return f32(0.299) * img[:, :, 0] + f32(0.587) * img[:, :, 1] + f32(0.114) * img[:, :, 2]


def round_away(v):
    return np.sign(v) * np.floor(np.abs(v) + 0.5)


def shifted(plane, dx, dy):
    """plane read at (x + dx, y + dy), 0 outside."""
    h, w = plane.shape
    out = np.zeros_like(plane)
    ys, xs = np.mgrid[0:h, 0:w]
    sx, sy = xs + dx, ys + dy
    ok = (sx >= 0) & (sx < w) & (sy >= 0) & (sy < h)
    out[ok] = plane[sy[ok], sx[ok]]
    return out


def main():
    if sys.argv[1] == "hash":
        hash_mode(sys.argv[2], sys.argv[3])
        return
    mode, src, w, h, c, alpha = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7])
    args, dst = sys.argv[7:-1], sys.argv[-1]
    img = np.fromfile(src, dtype="<f4").reshape(h, w, c)
    out = img.copy()
    colours = c - 1 if alpha else c
    if mode == "edges":
        for k in range(colours):
            p = img[:, :, k].astype(np.float64)
            gx = ndimage.sobel(p, axis=1, mode="constant", cval=0.0)
            gy = ndimage.sobel(p, axis=0, mode="constant", cval=0.0)
            out[:, :, k] = np.clip(1.0 - 0.25 * np.hypot(gx, gy), 0.0, 1.0)
    elif mode == "desaturate":
        g = luma(img)
        for k in range(3):
            out[:, :, k] = g
    elif mode == "emboss":
        angle, height, amount = (f32(v) for v in args)
        theta = angle * f32(0.017453292)
        t = max(height, f32(1))
        dx = int(round_away(t * np.cos(theta)))
        dy = int(round_away(-t * np.sin(theta)))
        lum = luma(img)
        g = np.clip(amount / f32(100) * (shifted(lum, dx, dy) - shifted(lum, -dx, -dy)) + f32(0.5), 0, 1)
        for k in range(3):
            out[:, :, k] = g
    elif mode == "mosaic":
        cell = int(round_away(max(float(args[0]), 1.0)))
        bx0, by0, bx1, by1 = map(int, args[1:5])
        prem = img.astype(np.float64)
        if alpha:
            prem[:, :, :c - 1] *= prem[:, :, c - 1:c]
        inside = np.zeros((h, w), dtype=bool)
        inside[max(by0, 0):by1, max(bx0, 0):bx1] = True
        ys, xs = np.mgrid[0:h, 0:w]
        ci, cj = (xs - bx0) // cell, (ys - by0) // cell
        for j in np.unique(cj):
            for i in np.unique(ci):
                sq = (ci == i) & (cj == j)
                part = sq & inside
                x0, y0 = bx0 + i * cell, by0 + j * cell
                n = (min(x0 + cell, bx1) - max(x0, bx0)) * (min(y0 + cell, by1) - max(y0, by0))
                if n <= 0 or not part.any():
                    out[sq] = 0
                    continue
                m = prem[part].sum(axis=0) / n
                if alpha:
                    a = f32(m[c - 1])
                    col = m[:c - 1].astype(f32)
                    col = col / a if a > f32(1e-7) else np.zeros_like(col)
                    m = np.concatenate([col, [a]])
                out[sq] = m.astype(f32)
    elif mode == "trace":
        level, upper, cmyk = float(args[0]), int(args[1]), int(args[2])
        bx0, by0, bx1, by1 = map(int, args[3:7])
        ax0, ay0, ax1, ay1 = max(bx0, 0), max(by0, 0), min(bx1, w), min(by1, h)
        if ax0 >= ax1 or ay0 >= ay1:
            ax0, ay0, ax1, ay1 = 0, 0, w, h
        t = f32(np.clip(f32(level), 0, 255)) / f32(255)
        ys, xs = np.mgrid[0:h, 0:w]
        for k in range(colours):
            v = img[:, :, k]
            if cmyk:
                v = f32(1) - v
            side = (t < v) == bool(upper)
            edge = np.zeros((h, w), dtype=bool)
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                nx = np.clip(xs + dx, ax0, ax1 - 1)
                ny = np.clip(ys + dy, ay0, ay1 - 1)
                edge |= side & (side[ny, nx] != side)
            res = np.where(edge, f32(0), f32(1))
            out[:, :, k] = f32(1) - res if cmyk else res
    elif mode == "facet":
        pad = np.zeros((h + 4, w + 4, c), dtype=f32)
        pad[2:h + 2, 2:w + 2] = img
        lum = luma(pad)
        best_var = None
        for bx, by in ((-2, -2), (0, -2), (-2, 0), (0, 0)):
            s_ = np.zeros((h, w, c), dtype=f32)
            ls = np.zeros((h, w), dtype=f32)
            lq = np.zeros((h, w), dtype=f32)
            for dy in range(3):
                for dx in range(3):
                    y0, x0 = 2 + by + dy, 2 + bx + dx
                    p = pad[y0:y0 + h, x0:x0 + w]
                    l = lum[y0:y0 + h, x0:x0 + w]
                    if alpha:
                        a = p[:, :, c - 1:c]
                        s_[:, :, :c - 1] += p[:, :, :c - 1] * a
                        s_[:, :, c - 1:] += a
                    else:
                        s_ += p
                    ls += l
                    lq += l * l
            lm = ls / f32(9)
            var = lq / f32(9) - lm * lm
            mean = s_ / f32(9)
            if alpha:
                a = mean[:, :, c - 1:c]
                safe = np.where(a > f32(1e-7), a, f32(1))
                mean[:, :, :c - 1] = np.where(a > f32(1e-7), mean[:, :, :c - 1] / safe, f32(0))
            if best_var is None:
                best_var, out = var, mean
            else:
                take = var < best_var
                best_var = np.where(take, var, best_var)
                out = np.where(take[:, :, None], mean, out)
    elif mode == "fragment":
        pad = np.zeros((h + 8, w + 8, c), dtype=f32)
        pad[4:h + 4, 4:w + 4] = img
        acc = np.zeros((h, w, c), dtype=f32)
        for dx, dy in ((-4, 0), (4, 0), (0, -4), (0, 4)):
            p = pad[4 + dy:4 + dy + h, 4 + dx:4 + dx + w]
            if alpha:
                a = p[:, :, c - 1:c]
                acc[:, :, :c - 1] += p[:, :, :c - 1] * a * f32(0.25)
                acc[:, :, c - 1:] += a * f32(0.25)
            else:
                acc += p * f32(0.25)
        if alpha:
            a = acc[:, :, c - 1:c]
            safe = np.where(a > f32(1e-7), a, f32(1))
            acc[:, :, :c - 1] = np.where(a > f32(1e-7), acc[:, :, :c - 1] / safe, f32(0))
        out = acc
    else:
        sys.exit("unknown mode " + mode)
    out.astype("<f4").tofile(dst)


main()
