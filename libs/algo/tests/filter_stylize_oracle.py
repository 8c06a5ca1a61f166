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
    wind METHOD FROMRIGHT SEED  the per-pixel form of the streak search (METHOD 0 wind, 1
                                blast, 2 stagger), streaks blended on premultiplied colour
    diffuse MODE SEED           the hashed neighbour (MODE 0..3: normal, darkenOnly,
                                lightenOnly, anisotropic with an alpha-weighted mean,
                                own a_own / (a_own + a_n) + neighbour a_n / (a_own + a_n))
    tiles COUNT MAXOFFSET FILL SEED FR,FG,FB,FA BR,BG,BB,BA
                                the shifted tiles of the whole image, gaps filled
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


def u32(v):
    return np.uint32(v & 0xFFFFFFFF)


def h1(key):
    with np.errstate(over="ignore"):
        return unit_hash(np.array([key], dtype=np.uint32))[0]


def px(img, x, y):
    h, w, c = img.shape
    if 0 <= x < w and 0 <= y < h:
        return img[y, x].copy()
    return np.zeros(c, dtype=f32)


def wind(img, w, h, c, alpha, method, from_right, seed):
    out = img.copy()
    sigma = -1 if from_right else 1
    lum = np.zeros((h, w), dtype=f32)
    lum[:, :] = luma(img)
    def L(x, y):
        return lum[y, x] if 0 <= x < w else f32(0)
    with np.errstate(over="ignore"):
        if method == 2:
            for y in range(h):
                r = u32(y * 0xD8163841) ^ u32(int(seed) * 0x9E3779B9)
                g = int(h1(r ^ u32(0x8746AFF7)) * f32(32)) + 8
                fph = int(h1(r ^ u32(0xDFC7D055)) * f32(g))
                for x in range(w):
                    b = (fph + x * sigma) // g
                    u = h1(r ^ u32(0x1D7C1635) ^ u32(b * 0x8DA6B343))
                    d = int(u * u * f32(12))
                    out[y, x] = px(img, x - d * sigma, y)
            return out
        reach, gain = (40, f32(8)) if method == 1 else (16, f32(4))
        def length(p, y):
            u = h1(u32(p * 0x8DA6B343) ^ u32(y * 0xD8163841) ^ u32(int(seed) * 0x9E3779B9) ^ u32(0xE896C954))
            return max(u * u * f32(reach), f32(1))
        for y in range(h):
            # A streak's length and the edge it starts at depend on its source position q
            # alone: each is worked out once per row for every q the search reads.
            qs = range(-reach - 1, w + reach + 1)
            lengths = {q: length(q, y) for q in qs}
            edges = {q: min(gain * abs(L(q, y) - L(q - sigma, y)), f32(1)) for q in qs}
            for x in range(w):
                best, bi = f32(0), None
                for i in range(1, reach + 1):
                    q = x - i * sigma
                    ln = lengths[q]
                    if not i <= ln:
                        continue
                    e = edges[q]
                    st = e * (f32(1) - f32(i) / (ln + f32(1)))
                    if st > best:
                        best, bi = st, i
                if bi is None:
                    continue
                p = px(img, x - bi * sigma, y)
                o = out[y, x]
                if alpha:
                    oa, pa = o[c - 1], p[c - 1]
                    a = oa + best * (pa - oa)
                    oc, pc = o[:c - 1] * oa, p[:c - 1] * pa
                    o[:c - 1] = (oc + best * (pc - oc)) / a if a > f32(1e-7) else 0
                    o[c - 1] = a
                else:
                    out[y, x] = o + best * (p - o)
    return out


def diffuse(img, w, h, c, alpha, mode, seed):
    out = img.copy()
    dirs = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
    lum = lambda p: f32(0.299) * p[0] + f32(0.587) * p[1] + f32(0.114) * p[2]
    with np.errstate(over="ignore"):
        for y in range(h):
            for x in range(w):
                k = lattice_key(np.array([x]), np.array([y]), np.array([seed]), np.array([0]))[0]
                own = img[y, x]
                if mode == 3:
                    l0 = lum(own)
                    start = int(h1(k ^ u32(0x6150195D)) * f32(8))
                    best, bd = None, None
                    for n in range(8):
                        dx, dy = dirs[(start + n) % 8]
                        nb = px(img, x + dx, y + dy)
                        d = abs(lum(nb) - l0)
                        if bd is None or d < bd:
                            best, bd = nb, d
                    if alpha:
                        sm = own[c - 1] + best[c - 1]
                        a = sm * f32(0.5)
                        if a > f32(1e-7):
                            out[y, x, :c - 1] = own[:c - 1] * (own[c - 1] / sm) + best[:c - 1] * (best[c - 1] / sm)
                        else:
                            out[y, x, :c - 1] = 0
                        out[y, x, c - 1] = a
                    else:
                        out[y, x] = (own + best) * f32(0.5)
                    continue
                ny = y + int(h1(k ^ u32(0x9635663E)) * f32(3)) - 1
                nx = x + int(h1(k ^ u32(0xCB1AB31F)) * f32(3)) - 1
                nb = px(img, nx, ny)
                if alpha and mode != 0 and nb[c - 1] <= 0 and own[c - 1] > 0:
                    continue
                if mode == 0 or (mode == 1 and lum(nb) < lum(own)) or (mode == 2 and lum(nb) > lum(own)):
                    out[y, x] = nb
    return out


def tiles(img, w, h, c, alpha, count, max_offset, fill, seed, fg, bg):
    out = img.copy()
    n = min(max(count, 1), 99)
    m = f32(min(max(max_offset, 0.0), 99.0))
    t = max(f32(min(w, h)) / f32(n), f32(1))
    dmax = m / f32(100) * t
    # A tile's offset depends on its cell alone: worked out once per cell.
    offsets = {}
    def offset(i, j):
        if (i, j) not in offsets:
            kt = u32(i * 0x8DA6B343) ^ u32(j * 0xD8163841) ^ u32(int(seed) * 0x9E3779B9)
            offsets[i, j] = ((f32(2) * h1(kt ^ u32(0x983BB0C1)) - f32(1)) * dmax,
                             (f32(2) * h1(kt ^ u32(0x635663E0)) - f32(1)) * dmax)
        return offsets[i, j]
    with np.errstate(over="ignore"):
        for y in range(h):
            for x in range(w):
                fx, fy = f32(x) + f32(0.5), f32(y) + f32(0.5)
                i0, j0 = int(np.floor(fx / t)), int(np.floor(fy / t))
                hit = None
                for j in range(j0 - 1, j0 + 2):
                    for i in range(i0 - 1, i0 + 2):
                        if i < 0 or j < 0 or not t * f32(i) < f32(w) or not t * f32(j) < f32(h):
                            continue
                        ox, oy = offset(i, j)
                        uu, vv = fx - ox - t * f32(i), fy - oy - t * f32(j)
                        if f32(0) <= uu < t and f32(0) <= vv < t:
                            hit = (ox, oy)
                if hit is not None:
                    sx = min(max(int(np.floor(f32(x) + f32(0.5) - hit[0])), 0), w - 1)
                    sy = min(max(int(np.floor(f32(y) + f32(0.5) - hit[1])), 0), h - 1)
                    out[y, x] = img[sy, sx]
                elif fill == 0:
                    out[y, x] = bg[:c] if alpha else bg[:3]
                elif fill == 1:
                    out[y, x] = fg[:c] if alpha else fg[:3]
                elif fill == 2:
                    cc = c - 1 if alpha else c
                    out[y, x, :cc] = f32(1) - img[y, x, :cc]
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
    elif mode == "wind":
        out = wind(img, w, h, c, alpha, int(args[0]), int(args[1]), np.uint32(int(args[2])))
    elif mode == "diffuse":
        out = diffuse(img, w, h, c, alpha, int(args[0]), np.uint32(int(args[1])))
    elif mode == "tiles":
        out = tiles(img, w, h, c, alpha, int(args[0]), float(args[1]), int(args[2]), np.uint32(int(args[3])),
                    [f32(v) for v in args[4].split(",")], [f32(v) for v in args[5].split(",")])
    else:
        sys.exit("unknown mode " + mode)
    out.astype("<f4").tofile(dst)


main()
