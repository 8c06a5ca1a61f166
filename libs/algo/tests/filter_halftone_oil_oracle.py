#!/usr/bin/python3
"""Independent results for the Color Halftone, Mezzotint, Oil Paint and Extrude tests.

usage: filter_halftone_oil_oracle.py KERNEL IN W H C ALPHA X0 Y0 ARGS... OUT
  IN and OUT raw little-endian float32, H rows of W pixels of C channels (alpha last when
  ALPHA is 1); the image covers the document rectangle from (X0, Y0) and is the source
  window and the tile. Every step is written out in numpy float32, vectorised over the
  pixels. KERNEL and ARGS:
    halftone CMYK RADIUS A1,A2,A3,A4 BX0 BY0 BX1 BY1
        the dot screens of every colour channel anchored at (BX0, BY0), the dot radii from
        five samples clamped into the image within the bounds (an alpha-weighted mean with
        ALPHA), ink 1 - value unless CMYK
    mezzotint TYPE SEED
        each colour channel 1 where it is above the lowbias32 threshold of its type
    oil CMYK STYLIZATION CLEANLINESS SCALE BRISTLE LIGHTING ANGLE SHINE
        the pre-blur (three box passes per axis, the standard box widths for sigma, edges
        repeated), the Sobel structure tensor, its blur and flow, the weighted traces both
        ways (a position kept as its start pixel plus the offset travelled) with bilinear
        samples clamped into the image, the bristle hash, and the lit
        relief (a fully transparent painted pixel keeping colour 0)
    extrude KIND SIZE DEPTH LEVEL SOLID MASK SEED BX0 BY0 BX1 BY1
        blocks (KIND 0) by the per-pixel search over the candidate cells, pyramids (KIND 1)
        by their face normals; RGB mode
"""
import sys

import numpy as np

f32 = np.float32
u32 = np.uint32


def unit_hash(h):
    h = np.asarray(h).astype(u32)
    with np.errstate(over="ignore"):
        h = h ^ (h >> u32(16))
        h = h * u32(0x7FEB352D)
        h = h ^ (h >> u32(15))
        h = h * u32(0x846CA68B)
    return ((h >> u32(8)) ^ (h >> u32(24))).astype(f32) / f32(16777216)


def lattice_key(i, j, seed, z=0):
    """i, j as int64 arrays (wrapped to 32 bits), seed and z as integers."""
    wrap = lambda v: (np.asarray(v, dtype=np.int64) & 0xFFFFFFFF).astype(u32)
    with np.errstate(over="ignore"):
        return ((wrap(i) * u32(0x8DA6B343)) ^ (wrap(j) * u32(0xD8163841)) ^
                (u32(z & 0xFFFFFFFF) * u32(0xCB1AB31F)) ^ (u32(seed & 0xFFFFFFFF) * u32(0x9E3779B9)))


# ---- Color Halftone ----

def halftone(img, w, h, c, alpha, x0, y0, cmyk, radius, angles, bounds):
    out = img.copy()
    colour = c - 1 if alpha else c
    bx0, by0, bx1, by1 = bounds
    vx0, vy0 = max(x0, bx0), max(y0, by0)
    vx1, vy1 = min(x0 + w, bx1), min(y0 + h, by1)
    if vx0 >= vx1 or vy0 >= vy1:
        return out
    R = radius if radius >= f32(1) else f32(1)
    pitch = R * f32(1.4142135)
    q = pitch / f32(4)
    ox, oy = f32(bx0), f32(by0)
    ys, xs = np.mgrid[0:h, 0:w]
    px = ((xs + x0).astype(f32) + f32(0.5)) - ox
    py = ((ys + y0).astype(f32) + f32(0.5)) - oy

    def value(X, Y, k):
        ix = np.clip(np.floor(X).astype(np.int64), vx0, vx1 - 1) - x0
        iy = np.clip(np.floor(Y).astype(np.int64), vy0, vy1 - 1) - y0
        return img[iy, ix, k], img[iy, ix, c - 1]

    def dot_radius(X, Y, k):
        pts = [(X, Y), (X - q, Y - q), (X + q, Y - q), (X - q, Y + q), (X + q, Y + q)]
        vals = [value(a, b, k) for a, b in pts]
        if alpha:
            # an area mean: colour weighted by alpha, divided by the mean alpha
            s = vals[0][1] * vals[0][0]
            area = vals[0][1]
            for v, a in vals[1:]:
                s = s + a * v
                area = area + a
            ma = area / f32(5)
            m = np.where(ma > f32(1e-7), (s / f32(5)) / np.where(ma > f32(1e-7), ma, f32(1)), f32(0))
        else:
            s = vals[0][0]
            for v, _ in vals[1:]:
                s = s + v
            m = s / f32(5)
        m = np.clip(m, f32(0), f32(1))
        ink = m if cmyk else f32(1) - m
        small = pitch * np.sqrt(ink / f32(3.1415927))
        large = pitch * ((ink - f32(0.7853982)) / f32(0.21460181) * f32(0.20710677) + f32(0.5))
        return np.where(ink <= f32(0.7853982), small, large).astype(f32)

    for k in range(colour):
        theta = f32(angles[min(k, 3)]) * f32(0.017453292)
        # sine and cosine correctly rounded to float32 (numpy's own float32 ones may differ
        # from the C library's in the last bit)
        s, co = f32(np.sin(np.float64(theta))), f32(np.cos(np.float64(theta)))
        u = px * co + py * s
        v = py * co - px * s
        i0 = np.floor(u / pitch)
        j0 = np.floor(v / pitch)
        cov = np.zeros((h, w), dtype=f32)
        for dj in (-1, 0, 1):
            for di in (-1, 0, 1):
                cu = ((i0 + f32(di)) + f32(0.5)) * pitch
                cv = ((j0 + f32(dj)) + f32(0.5)) * pitch
                du, dv = u - cu, v - cv
                d = np.sqrt(du * du + dv * dv)
                r = dot_radius(co * cu - s * cv + ox, co * cv + s * cu + oy, k)
                cover = np.clip(r - d + f32(0.5), f32(0), f32(1))
                cover = np.minimum(cover, f32(3.1415927) * r * r)
                cover = np.where(d < R + f32(0.5), cover, f32(0))
                cov = np.maximum(cov, cover)
        out[:, :, k] = cov if cmyk else f32(1) - cov
    return out


# ---- Mezzotint ----

def mezzo_threshold(kind, x, y, c, seed):
    H = lambda a, b, k: unit_hash(lattice_key(a, b, seed, k))
    if kind == 0:
        return H(x, y, c)
    if kind == 1:
        return H(x >> 1, y >> 1, c)
    if kind == 2:
        return f32(0.5) * H(x, y, c) + f32(0.5) * H(x // 3, y // 3, c + 7)
    if kind == 3:
        return H(x // 3, y // 3, c)
    if kind in (4, 5, 6):
        L = (6, 14, 32)[kind - 4]
        o = np.trunc(f32(L) * H(np.zeros_like(y), y, c + 40)).astype(np.int64)
        return H((x + o) // L, y, c)
    L = (5, 10, 20)[kind - 7]
    o = np.trunc(f32(L) * H(x - y, np.zeros_like(x), c + 50)).astype(np.int64)
    return H((x + y + o) // L, x - y, c + 60)


def mezzotint(img, w, h, c, alpha, x0, y0, kind, seed):
    out = img.copy()
    colour = c - 1 if alpha else c
    ys, xs = np.mgrid[0:h, 0:w]
    x = (xs + x0).astype(np.int64)
    y = (ys + y0).astype(np.int64)
    for k in range(colour):
        out[:, :, k] = np.where(img[:, :, k] > mezzo_threshold(kind, x, y, k, seed), f32(1), f32(0))
    return out


# ---- Oil Paint ----

def gauss_radii(sigma):
    q = f32(12) * sigma * sigma
    wl = int(np.floor(np.float64(np.sqrt(q / f32(3) + f32(1)))))
    if wl % 2 == 0:
        wl -= 1
    wl = max(wl, 1)
    wu = wl + 2
    wlf = f32(wl)
    mf = (q - f32(3) * wlf * wlf - f32(12) * wlf - f32(9)) / (f32(-4) * wlf - f32(4))
    m = min(max(int(np.round(np.float64(mf))), 0), 3)
    radii = [((wl if i < m else wu) - 1) // 2 for i in range(3)]
    if radii == [0, 0, 0]:
        radii[0] = 1
    return radii


def box(a, r, axis):
    """One box pass of radius r along the axis, edges repeated, summed in float64."""
    if r == 0:
        return a
    n = a.shape[axis]
    idx = np.arange(n)
    acc = np.zeros(a.shape, dtype=np.float64)
    for o in range(-r, r + 1):
        acc += np.take(a, np.clip(idx + o, 0, n - 1), axis=axis).astype(np.float64)
    return (acc * (1.0 / (2.0 * r + 1.0))).astype(f32)


def gauss_blur(a, sigma):
    if not sigma >= f32(0.3):
        return a
    radii = gauss_radii(sigma)
    for r in radii:
        a = box(a, r, 1)
    for r in radii:
        a = box(a, r, 0)
    return a


def oil(img, w, h, c, alpha, x0, y0, cmyk, lab, styl, clean, scale, bristle_detail, lighting, angle, shine):
    colour = c - 1 if alpha else c
    W = img.copy()
    if alpha:
        W[:, :, :c - 1] *= img[:, :, c - 1:c]
    W = gauss_blur(W, clean * f32(0.25))
    B = W[:, :, 0].copy()
    for k in range(1, colour):
        B = B + W[:, :, k]
    B = B / f32(colour)
    n = lambda dx, dy: B[1 + dy:h - 1 + dy, 1 + dx:w - 1 + dx]
    gx = (n(1, -1) + f32(2) * n(1, 0) + n(1, 1)) - (n(-1, -1) + f32(2) * n(-1, 0) + n(-1, 1))
    gy = (n(-1, 1) + f32(2) * n(0, 1) + n(1, 1)) - (n(-1, -1) + f32(2) * n(0, -1) + n(1, -1))
    T = np.zeros((h, w, 3), dtype=f32)
    T[1:h - 1, 1:w - 1, 0] = gx * gx
    T[1:h - 1, 1:w - 1, 1] = gx * gy
    T[1:h - 1, 1:w - 1, 2] = gy * gy
    T = gauss_blur(T, scale * f32(0.6) + f32(0.8))
    a, b, cc = T[:, :, 0], T[:, :, 1], T[:, :, 2]
    lam = (a + cc + np.sqrt(f32(4) * b * b + (a - cc) * (a - cc))) / f32(2)
    e = lam - a
    m = np.sqrt(b * b + e * e)
    ok = (m >= f32(1e-6)) & (lam - (a + cc - lam) >= f32(1e-6))
    safe = np.where(ok, m, f32(1))
    Dx = np.where(ok, e / safe, f32(0.70710677))
    Dy = np.where(ok, -b / safe, f32(0.70710677))

    length = f32(2) * styl + f32(1.5)
    step = max(length / f32(10), f32(1))
    k = int(np.trunc(length / step))

    # A position is its start pixel plus the float offset travelled from it.
    def tap(start, off, n):
        fl = np.floor(off)
        p = start + fl.astype(np.int64)
        fr = np.where((p < 0) | (p >= n - 1), f32(0), off - fl)
        i0 = np.clip(p, 0, n - 1)
        return i0, np.minimum(i0 + 1, n - 1), fr

    def trunc_at(start, off):
        fl = np.floor(off)
        p = start + fl.astype(np.int64)
        return np.where((p < 0) & (off > fl), p + 1, p)

    def sample(ox, oy):
        xa, xb, fx = tap(xs, ox, w)
        ya, yb, fy = tap(ys, oy, h)
        fx, fy = fx[:, :, None], fy[:, :, None]
        return (W[ya, xa] * ((f32(1) - fx) * (f32(1) - fy)) + W[ya, xb] * (fx * (f32(1) - fy)) +
                W[yb, xa] * ((f32(1) - fx) * fy) + W[yb, xb] * (fx * fy))

    def bristle(ox, oy):
        return unit_hash(lattice_key(trunc_at(xs, ox) + x0, trunc_at(ys, oy) + y0, 0) ^ u32(0x5467AD99))

    ys, xs = np.mgrid[0:h, 0:w]
    zero = np.zeros((h, w), dtype=f32)
    total = np.ones((h, w), dtype=f32)
    acc = sample(zero, zero)
    bsum = bristle(zero, zero)
    for backward in (False, True):
        ox, oy = zero.copy(), zero.copy()
        pdx = pdy = None
        for i in range(1, k + 1):
            wt = f32(1) - f32(i) / f32(k + 1)
            fxi = np.clip(trunc_at(xs, ox), 0, w - 1)
            fyi = np.clip(trunc_at(ys, oy), 0, h - 1)
            dx, dy = Dx[fyi, fxi], Dy[fyi, fxi]
            if i == 1:
                if backward:
                    dx, dy = -dx, -dy
            else:
                flip = dx * pdx + dy * pdy < f32(0)
                dx, dy = np.where(flip, -dx, dx), np.where(flip, -dy, dy)
            ox = ox + step * dx
            oy = oy + step * dy
            acc = acc + wt * sample(ox, oy)
            total = total + wt
            bsum = bsum + wt * bristle(ox, oy)
            pdx, pdy = dx, dy
    P = acc / total[:, :, None]
    Z = bsum / total - f32(0.5)
    out = P.copy()
    if alpha:
        al = P[:, :, c - 1:c]
        safe = np.where(al > f32(1e-7), al, f32(1))
        out[:, :, :c - 1] = np.where(al > f32(1e-7), P[:, :, :c - 1] / safe, f32(0))
        out[:, :, c - 1] = img[:, :, c - 1]
    if not lighting:
        return out
    br = P[:, :, 0].copy()
    for ch in range(1, colour):
        br = br + P[:, :, ch]
    br = br / f32(colour)
    if cmyk:
        br = f32(1) - br
    H = f32(2) * br + f32(6) * (bristle_detail / f32(10)) * Z
    Hp = np.pad(H, 1, mode="edge")
    nx = f32(-0.5) * (Hp[1:h + 1, 2:w + 2] - Hp[1:h + 1, 0:w])
    ny = f32(-0.5) * (Hp[2:h + 2, 1:w + 1] - Hp[0:h, 1:w + 1])
    nl = np.sqrt(nx * nx + ny * ny + f32(1))
    theta = angle * f32(0.017453292)
    lx = f32(np.cos(np.float64(theta))) * f32(0.70710677)
    ly = -f32(np.sin(np.float64(theta))) * f32(0.70710677)
    ln = np.sqrt(lx * lx + ly * ly + f32(2.9142137))
    hx, hy, hz = lx / ln, ly / ln, f32(1.7071068) / ln
    flat = (f32(1.7071068) / ln) ** f32(40)
    sp = np.maximum(f32(0), (nx * hx + ny * hy + hz) / nl) ** f32(40)
    s = (shine / f32(10)) * np.maximum(f32(0), sp - flat) * f32(0.8)
    df = ((lx * nx + ly * ny + f32(0.70710677)) / nl - f32(0.70710677)) * f32(1.2) + f32(1)
    keep = P[:, :, c - 1] > f32(1e-7) if alpha else np.ones((h, w), dtype=bool)
    for ch in range(1 if lab else colour):
        v = out[:, :, ch]
        out[:, :, ch] = np.where(keep, f32(1) - (s + df * (f32(1) - v)) if cmyk else s + df * v, v)
    return out


# ---- Extrude ----

def extrude(img, w, h, c, alpha, x0, y0, kind, size, depth, level, solid, mask, seed, bounds):
    out = img.copy()
    bx0, by0, bx1, by1 = bounds
    S = int(np.floor(float(min(max(size, f32(2)), f32(255))) + 0.5))
    D4 = min(max(depth, f32(0)), f32(255)) * f32(0.25)
    Dp = min(max(depth, f32(1)), f32(255))
    M = int(np.ceil(D4 / f32(S))) + 1
    BW, BH = f32(bx1 - bx0), f32(by1 - by0)
    R = max(np.sqrt(BW * BW + BH * BH) / f32(2), f32(1))
    cx = f32(bx0) + BW / f32(2)
    cy = f32(by0) + BH / f32(2)
    cols = -(-(bx1 - bx0) // S)
    rows = -(-(by1 - by0) // S)
    g = S // 8 if S // 8 >= 2 else 1

    def pixel(x, y):
        if x0 <= x < x0 + w and y0 <= y < y0 + h:
            return img[y - y0, x - x0]
        return np.zeros(c, dtype=f32)

    records = {}

    def record(col, row):
        if (col, row) in records:
            return records[(col, row)]
        cx0, cy0 = bx0 + col * S, by0 + row * S
        cx1, cy1 = min(cx0 + S, bx1), min(cy0 + S, by1)
        acc = np.zeros(c, dtype=f32)
        count = f32(0)
        for y in range(cy0, cy1, g):
            for x in range(cx0, cx1, g):
                count = count + f32(1)
                p = pixel(x, y)
                if alpha:
                    acc[:c - 1] = acc[:c - 1] + p[:c - 1] * p[c - 1]
                    acc[c - 1] = acc[c - 1] + p[c - 1]
                else:
                    acc = acc + p
        mean = acc / count
        if alpha:
            a = mean[c - 1]
            mean[:c - 1] = mean[:c - 1] / a if a > f32(1e-7) else f32(0)
        if level:
            hh = min(max(f32(0.299) * mean[0] + f32(0.587) * mean[1] + f32(0.114) * mean[2], f32(0)), f32(1))
        else:
            hh = unit_hash(lattice_key(col, row, seed) ^ u32(0xA930B18B))
        records[(col, row)] = (mean, f32(hh))
        return records[(col, row)]

    def shade(mean, f):
        o = mean.copy()
        n = c - 1 if alpha else c
        o[:n] = np.clip(f * mean[:n], f32(0), f32(1))
        return o

    def incomplete(col, row):
        return bx0 + (col + 1) * S > bx1 or by0 + (row + 1) * S > by1

    half = f32(S) / f32(2)
    for y in range(max(y0, by0), min(y0 + h, by1)):
        for x in range(max(x0, bx0), min(x0 + w, bx1)):
            pcx, pcy = (x - bx0) // S, (y - by0) // S
            X, Y = f32(x) + f32(0.5), f32(y) + f32(0.5)
            if kind == 1:
                if mask and incomplete(pcx, pcy):
                    continue
                mean, hh = record(pcx, pcy)
                qx = f32(bx0 + pcx * S) + half
                qy = f32(by0 + pcy * S) + half
                A = f32(S) * hh * Dp / f32(255)
                ox, oy = X - qx, Y - qy
                sgn = lambda v: f32(-1) if np.signbit(v) else f32(1)
                if abs(ox) >= abs(oy):
                    n = (A * sgn(ox), f32(0), half)
                else:
                    n = (f32(0), A * sgn(oy), half)
                nn = np.sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])
                f = f32(0.35) + f32(0.9) * max((f32(-0.5) * n[0] - f32(0.5) * n[1] + f32(0.70710677) * n[2]) / nn, f32(0))
                out[y - y0, x - x0] = shade(mean, f)
                continue
            best = None
            for row in range(max(pcy - M, 0), min(pcy + M, rows - 1) + 1):
                for col in range(max(pcx - M, 0), min(pcx + M, cols - 1) + 1):
                    if mask and incomplete(col, row):
                        continue
                    mean, hh = record(col, row)
                    qx = f32(bx0 + col * S) + half
                    qy = f32(by0 + row * S) + half
                    kk = D4 * hh / R
                    dx, dy = kk * (qx - cx), kk * (qy - cy)

                    def slab(p, qc, d):
                        if abs(d) < f32(1e-6):
                            return (f32(0), f32(1)) if abs(p - qc) <= half else (f32(1), f32(0))
                        a = (p - qc - half) / d
                        b = (p - qc + half) / d
                        return max(min(a, b), f32(0)), min(max(a, b), f32(1))

                    tx0, tx1 = slab(X, qx, dx)
                    ty0, ty1 = slab(Y, qy, dy)
                    if not max(tx0, ty0) <= min(tx1, ty1):
                        continue
                    if best is None or hh > best[0]:
                        best = (hh, col, row, mean, dx, dy, tx1, ty1)
            if best is None:
                continue
            hh, col, row, mean, dx, dy, tx1, ty1 = best
            if min(tx1, ty1) >= f32(1):
                if solid:
                    out[y - y0, x - x0] = shade(mean, f32(1))
                else:
                    fx0, fy0 = bx0 + col * S, by0 + row * S
                    sxp = min(max(int(np.floor(X - dx)), fx0), fx0 + S - 1)
                    syp = min(max(int(np.floor(Y - dy)), fy0), fy0 + S - 1)
                    out[y - y0, x - x0] = pixel(sxp, syp)
            elif tx1 < ty1:
                out[y - y0, x - x0] = shade(mean, f32(0.85) if dx > f32(0) else f32(0.55))
            else:
                out[y - y0, x - x0] = shade(mean, f32(0.95) if dy > f32(0) else f32(0.45))
    return out


def main():
    mode, src = sys.argv[1], sys.argv[2]
    w, h, c, alpha, x0, y0 = map(int, sys.argv[3:9])
    args, dst = sys.argv[9:-1], sys.argv[-1]
    img = np.fromfile(src, dtype="<f4").reshape(h, w, c)
    if mode == "halftone":
        out = halftone(img, w, h, c, alpha, x0, y0, int(args[0]), f32(args[1]),
                       [f32(v) for v in args[2].split(",")], [int(v) for v in args[3:7]])
    elif mode == "mezzotint":
        out = mezzotint(img, w, h, c, alpha, x0, y0, int(args[0]), int(args[1]))
    elif mode == "oil":
        out = oil(img, w, h, c, alpha, x0, y0, int(args[0]), False, *(f32(v) for v in args[1:5]),
                  int(args[5]), f32(args[6]), f32(args[7]))
    elif mode == "extrude":
        out = extrude(img, w, h, c, alpha, x0, y0, int(args[0]), f32(args[1]), f32(args[2]), int(args[3]),
                      int(args[4]), int(args[5]), int(args[6]), [int(v) for v in args[7:11]])
    else:
        sys.exit("unknown mode " + mode)
    out.astype("<f4").tofile(dst)


main()
