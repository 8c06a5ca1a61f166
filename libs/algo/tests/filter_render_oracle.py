#!/usr/bin/python3
"""Independent results for the Render filter tests (Lens Flare, Fibers, Lighting Effects,
Relight), written from the filters' formulas in float32 numpy.

usage: filter_render_oracle.py MODE IN W H ALPHA GRAY BX0 BY0 BX1 BY1 PARAM OUT
IN is W x H pixels of straight RGBA float32 (the test's conversion of its fixture), rows
from the top; the image covers (0, 0)..(W, H). ALPHA 1: the pixels have an alpha channel
(its value is the fourth component). GRAY 1: the pixels are grey (luma is the first
channel). BX0.. give the filter bounds. OUT receives W x H pixels of RGB float32: the
colour the filter gives each pixel before the test converts it back into the fixture's
mode, and for relight a fourth value per pixel, 1 where the pixel is written, 0 where it
is left as it was.

PARAM, comma-separated, by MODE:
  lensflare lens,brightness,centerX,centerY
  fibers seed,variance,strength,fr,fg,fb,br,bg,bb
  lighting gloss,metallic,exposure,ambience,texture,height,whiteIsHigh,then per light
           kind,x,y,z,targetX,targetY,angle,elevation,r,g,b,intensity,cone,hotspot,radius
  relight angle,elevation,intensity,ambient,warmth,softness,outR,outG,outB
           (outR.. the RGB of a pixel of zeros, read outside the image)
"""
import math
import sys

import numpy as np

f32 = np.float32
u32 = np.uint32


def fclamp(v, lo, hi):
    return np.minimum(np.maximum(v, f32(lo)), f32(hi))


# ---- Lens Flare ----

LENSES = {
    0: (14, 90, 0.5, 0, 0, False, [(0.35, 10, 0.6, 0.8, 1.0, 0.18), (0.6, 26, 0.5, 1.0, 0.6, 0.1),
                                   (0.85, 6, 1.0, 0.7, 0.4, 0.25), (1.25, 40, 0.7, 0.5, 1.0, 0.08),
                                   (1.5, 16, 1.0, 0.6, 0.5, 0.15), (1.9, 70, 0.5, 0.7, 1.0, 0.06)]),
    1: (12, 70, 0.3, 90, 6, False, [(0.7, 18, 0.6, 1.0, 0.7, 0.12), (1.4, 30, 1.0, 0.7, 0.5, 0.09)]),
    2: (22, 130, 0.8, 0, 0, False, [(0.5, 14, 1.0, 0.8, 0.5, 0.12), (1.6, 50, 0.6, 0.7, 1.0, 0.07)]),
    3: (10, 60, 0.2, 0, 0, True, [(0.4, 8, 0.5, 0.7, 1.0, 0.2), (1.0, 20, 0.4, 0.6, 1.0, 0.12),
                                  (1.6, 12, 0.5, 0.8, 1.0, 0.16)]),
}


def lensflare(rgba, px, py, b, p):
    lens, brightness, cxf, cyf = int(p[0]), f32(p[1]), f32(p[2]), f32(p[3])
    G, Hl, C, D, Iw, streak, ghosts = LENSES[min(lens, 3)]
    cw, ch = f32(max(b[2] - b[0], 0)), f32(max(b[3] - b[1], 0))
    S = max(f32(math.sqrt(float(cw) ** 2 + float(ch) ** 2)), f32(1)) / f32(1000)
    beta = fclamp(brightness, 10, 300) / f32(100)
    ox, oy = f32(b[0]) + cxf * cw, f32(b[1]) + cyf * ch
    mx, my = f32(b[0]) + f32(0.5) * cw, f32(b[1]) + f32(0.5) * ch
    ax, ay = mx - ox, my - oy
    dx, dy = px - ox, py - oy
    d = np.sqrt(dx * dx + dy * dy)
    k = np.exp(-((d / (S * f32(G))) ** 2)) + f32(0.35) * np.exp(-d / (S * f32(Hl)))
    fr, fg, fb = k, f32(0.95) * k, f32(0.85) * k
    th = np.arctan2(dy, dx)
    a = (f32(0.5) + f32(0.5) * np.sin(f32(12) * th)) ** f32(8)
    bb = (f32(0.5) + f32(0.5) * np.sin(f32(7) * th + f32(1.3))) ** f32(12)
    rays = f32(0.6) * f32(C) * (a + f32(0.6) * bb) * np.exp(-d / (f32(1.6) * S * f32(Hl)))
    fr, fg, fb = fr + rays, fg + rays, fb + rays
    if streak:
        st = np.exp(-np.abs(dx) / (f32(450) * S)) * np.exp(-np.abs(dy) / (f32(2.5) * S))
        fr, fg, fb = fr + f32(0.5) * st, fg + f32(0.7) * st, fb + st
    if D > 0:
        sd, siw = S * f32(D), S * f32(Iw)
        fr = fr + f32(0.18) * np.exp(-(((d - f32(1.04) * sd) / siw) ** 2))
        fg = fg + f32(0.18) * np.exp(-(((d - sd) / siw) ** 2))
        fb = fb + f32(0.18) * np.exp(-(((d - f32(0.96) * sd) / siw) ** 2))
    for pos, rad, gr, gg, gb, inten in ghosts:
        gx, gy = ox + f32(2) * f32(pos) * ax, oy + f32(2) * f32(pos) * ay
        qx, qy = px - gx, py - gy
        q = np.sqrt(qx * qx + qy * qy) / (S * f32(rad))
        v = np.where((q >= f32(0.85)) & (q < f32(1.2)), (f32(0.4) * q + f32(0.6)) * f32(inten), f32(0))
        fr, fg, fb = fr + f32(gr) * v, fg + f32(gg) * v, fb + f32(gb) * v
    out = np.empty(rgba.shape[:2] + (3,), f32)
    for i, fl in enumerate((fr, fg, fb)):
        out[:, :, i] = f32(1) - (f32(1) - rgba[:, :, i]) * (f32(1) - fclamp(beta * fl, 0, 1))
    return out


# ---- Fibers ----

def unit_hash(key):
    h = key.astype(u32)
    h ^= h >> u32(16)
    h *= u32(0x7FEB352D)
    h ^= h >> u32(15)
    h *= u32(0x846CA68B)
    return ((h >> u32(8)) ^ (h >> u32(24))).astype(f32) * f32(1.0 / 16777216.0)


def lattice_key(i, j):
    return (i.astype(np.int64).astype(u32) * u32(0x8DA6B343)) ^ (j.astype(np.int64).astype(u32) * u32(0xD8163841))


def keyed_noise(k, X, Y):
    i, j = np.floor(X), np.floor(Y)
    ii, jj = i.astype(np.int64), j.astype(np.int64)
    fx, fy = X - i, Y - j
    sx, sy = fx * fx * (f32(3) - f32(2) * fx), fy * fy * (f32(3) - f32(2) * fy)
    k = u32(k)

    def at(a, b):
        return unit_hash(k ^ lattice_key(a, b))

    n00, n10, n01, n11 = at(ii, jj), at(ii + 1, jj), at(ii, jj + 1), at(ii + 1, jj + 1)
    top = n00 + (n10 - n00) * sx
    bottom = n01 + (n11 - n01) * sx
    return top + (bottom - top) * sy


def fibers(rgba, xs, ys, p):
    seed = int(p[0]) & 0xFFFFFFFF
    v, s = fclamp(f32(p[1]), 1, 64), fclamp(f32(p[2]), 1, 64)
    fg, bg = [f32(c) for c in p[3:6]], [f32(c) for c in p[6:9]]
    fx = v / f32(64) * f32(0.6) + f32(0.08)
    fy = (v / f32(32) + f32(0.5)) * fx / (f32(1.5) * s + f32(2))
    c = v / f32(40) + f32(1.6)
    k0 = (seed * 0x9E3779B9) & 0xFFFFFFFF
    keys = [k0, (k0 + 0xD1B78B09) & 0xFFFFFFFF, (k0 + 0xA36F1612) & 0xFFFFFFFF, (k0 + 0x7526A11B) & 0xFFFFFFFF]
    ks = ((seed ^ 0x5BD1) * 0x9E3779B9) & 0xFFFFFFFF
    X, Y = xs.astype(f32), ys.astype(f32)
    wts = [f32(1), f32(0.55), f32(0.3025), f32(0.16637501)]
    total = np.zeros(X.shape, f32)
    for o in range(4):
        sc = f32(2 ** o)
        total = total + wts[o] * keyed_noise(keys[o], sc * fx * X, sc * fy * Y)
    F = total / f32(2.018875)
    Z = keyed_noise(ks, f32(0.9) * X, f32(0.25) * fy * Y)
    t = fclamp(c * (F - f32(0.5)) + f32(0.5) + f32(0.25) * (Z - f32(0.5)), 0, 1)
    out = np.empty(X.shape + (3,), f32)
    for i in range(3):
        out[:, :, i] = fg[i] + t * (bg[i] - fg[i])
    return out


# ---- Lighting Effects ----

def normalize(x, y, z):
    length = np.maximum(np.sqrt(x * x + y * y + z * z), f32(1e-9))
    return x / length, y / length, z / length


DEG = f32(0.017453292)


def lighting(rgba, px, py, xs, ys, b, alpha, gray, p):
    gloss, metallic, exposure, ambience = [f32(v) for v in p[0:4]]
    texture, height, white_high = int(p[4]), f32(p[5]), p[6] != 0
    lights = [p[7 + 15 * i: 22 + 15 * i] for i in range((len(p) - 7) // 15)]
    g = (fclamp(gloss, -100, 100) + f32(100)) / f32(200)
    e = np.exp2(f32(1) + f32(7) * g)
    ks = f32(0.7) * g
    mu = (fclamp(metallic, -100, 100) + f32(100)) / f32(200)
    E = np.exp2(fclamp(exposure, -100, 100) / f32(50))
    A = fclamp(ambience, -100, 100) / f32(200)
    x0, y0 = f32(b[0]), f32(b[1])
    cw, ch = f32(max(b[2] - b[0], 0)), f32(max(b[3] - b[1], 0))
    m = max(min(cw, ch), f32(1))
    bump = fclamp(height, 0, 100) / f32(100) * f32(0.06) * m
    H, W = rgba.shape[:2]
    nx, ny, nz = np.zeros((H, W), f32), np.zeros((H, W), f32), np.ones((H, W), f32)
    if bump > 0 and texture != 0:
        if texture in (1, 2, 3):
            hm = rgba[:, :, texture - 1]
        elif texture == 4:
            hm = rgba[:, :, 3] if alpha else np.ones((H, W), f32)
        else:
            hm = rgba[:, :, 0] if gray else (f32(0.299) * rgba[:, :, 0] + f32(0.587) * rgba[:, :, 1]) + f32(0.114) * rgba[:, :, 2]
        if not white_high:
            hm = f32(1) - hm

        def h(xx, yy):
            xx = np.clip(xx, b[0], b[2] - 1)
            yy = np.clip(yy, b[1], b[3] - 1)
            return hm[yy, xx]

        dx = -bump * (h(xs + 1, ys) - h(xs - 1, ys)) / f32(2)
        dy = -bump * (h(xs, ys + 1) - h(xs, ys - 1)) / f32(2)
        ln = np.maximum(np.sqrt(f32(1) + dx * dx + dy * dy), f32(1e-9))
        nx, ny, nz = dx / ln, dy / ln, f32(1) / ln
    D = [np.full((H, W), A, f32) for _ in range(3)]
    S = [np.zeros((H, W), f32) for _ in range(3)]
    for li in lights:
        kind = int(li[0])
        lxf, lyf, lzf, tx, ty, ang, elev = [f32(v) for v in li[1:8]]
        col = [f32(v) for v in li[8:11]]
        inten, cone, hot, rad = [f32(v) for v in li[11:15]]
        lx, ly, lz = x0 + lxf * cw, y0 + lyf * ch, lzf * m
        if kind == 0:
            ldx, ldy, ldz = normalize(lx - px, ly - py, np.full((H, W), lz, f32))
            axx, axy, axz = normalize(x0 + tx * cw - lx, y0 + ty * ch - ly, -lz)
            c = -(ldx * axx + ldy * axy + ldz * axz)
            cn = fclamp(cone, 1, 89)
            co = np.cos(cn * DEG)
            ci = max(np.cos(cn * DEG * fclamp(hot, 0, 100) / f32(100)), co + f32(0.0001))
            w = fclamp((c - co) / (ci - co), 0, 1)
            f = w * w * (f32(3) - f32(2) * w)
        elif kind == 1:
            rx, ry = lx - px, ly - py
            r = np.sqrt(rx * rx + ry * ry)
            q = fclamp(f32(1) - r / max(rad * m, f32(1)), 0, 1)
            f = q * q
            ldx, ldy, ldz = normalize(rx, ry, np.full((H, W), lz, f32))
        else:
            al, el = ang * DEG, fclamp(elev, 0, 90) * DEG
            vx, vy, vz = normalize(np.cos(al) * np.cos(el), -np.sin(al) * np.cos(el), np.sin(el))
            ldx, ldy, ldz = [np.full((H, W), v, f32) for v in (vx, vy, vz)]
            f = np.ones((H, W), f32)
        on = f > 0
        v = f * fclamp(inten, -100, 100) / f32(50)
        nl = np.maximum(nx * ldx + ny * ldy + nz * ldz, f32(0))
        hx, hy, hz = normalize(ldx, ldy, ldz + f32(1))
        s = np.maximum(nx * hx + ny * hy + nz * hz, f32(0)) ** e * ks * np.maximum(v, f32(0))
        for i in range(3):
            D[i] = np.where(on, D[i] + col[i] * v * nl, D[i])
            S[i] = np.where(on, S[i] + s * (col[i] * (f32(1) - mu) + rgba[:, :, i] * mu), S[i])
    out = np.empty((H, W, 3), f32)
    for i in range(3):
        out[:, :, i] = np.maximum(E * (rgba[:, :, i] * D[i] + S[i]), f32(0))
    return out


# ---- Relight ----

def box_pass(a, r, axis):
    """One box pass of radius r along the axis, edges repeated, sums in float64."""
    if r == 0:
        return a
    n = a.shape[axis]
    pad = [(0, 0)] * a.ndim
    pad[axis] = (r + 1, r)
    ext = np.pad(a.astype(np.float64), pad, mode="edge")
    cs = np.cumsum(ext, axis=axis)
    hi = np.take(cs, np.arange(2 * r + 1, 2 * r + 1 + n), axis=axis)
    lo = np.take(cs, np.arange(0, n), axis=axis)
    return ((hi - lo) * (1.0 / (2 * r + 1))).astype(f32)


def three_box_gauss(a, sigma):
    v = 12.0 * float(sigma) ** 2
    w = int(math.floor(math.sqrt(v / 3.0 + 1.0)))
    if w % 2 == 0:
        w -= 1
    w = max(w, 1)
    m = int(round((v - 3 * w * w - 12 * w - 9) / (-4 * w - 4)))
    m = min(max(m, 0), 3)
    radii = [((w if i < m else w + 2) - 1) // 2 for i in range(3)]
    if all(r == 0 for r in radii):
        radii[0] = 1
    for r in radii:
        a = box_pass(a, r, 1)
    for r in radii:
        a = box_pass(a, r, 0)
    return a


def relight(rgba, b, alpha, p):
    ang, elev, inten, amb, warm, soft = [f32(v) for v in p[0:6]]
    outside = [f32(v) for v in p[6:9]]
    H, W = rgba.shape[:2]
    cw, ch = max(b[2] - b[0], 0), max(b[3] - b[1], 0)
    m = f32(1) if cw == 0 or ch == 0 else max(f32(min(cw, ch)), f32(1))
    sigma = fclamp(fclamp(soft, 1, 100) / f32(100) * f32(0.08) * m, 2, 96)
    g = int(min(max(math.floor(float(sigma) + 0.5), 1), 32))
    h = int(math.ceil(float(f32(3) * sigma))) + g + 1
    # The work area: the image grown by h, outside pixels reading as zeros.
    WW, WH = W + 2 * h, H + 2 * h
    big = np.zeros((WH, WW, 4), f32)
    big[:, :, 0], big[:, :, 1], big[:, :, 2] = outside
    big[:, :, 3] = 0 if alpha else 1
    big[h:h + H, h:h + W] = rgba
    Y = f32(0.2126) * big[:, :, 0] + f32(0.7152) * big[:, :, 1] + f32(0.0722) * big[:, :, 2]
    present = np.isfinite(Y) & ((big[:, :, 3] > 0) if alpha else True)
    pair = np.stack([np.where(present, Y, f32(0)), present.astype(f32)], axis=2)
    pair = three_box_gauss(pair, sigma)
    wt = pair[:, :, 1]
    with np.errstate(all="ignore"):
        Ls = np.where(wt > f32(1e-6), pair[:, :, 0] / wt, f32(0.5)).astype(f32)
    al, el = ang * DEG, fclamp(elev, 0, 90) * DEG
    l = normalize(np.cos(al) * np.cos(el), -np.sin(al) * np.cos(el), np.sin(el))
    k = fclamp(inten, 0, 100) / f32(100)
    a = fclamp(amb, 0, 100) / f32(100)
    w = fclamp(warm, -100, 100) / f32(100)
    tint = ([f32(1) + f32(0.15) * w, f32(1) - f32(0.05) * w, f32(1) - f32(0.25) * w] if w >= 0 else
            [f32(1) + f32(0.2) * w, f32(1) + f32(0.1) * w, f32(1) - f32(0.15) * w])
    ys, xs = np.mgrid[0:H, 0:W]
    wx, wy = xs + h, ys + h
    base = np.maximum(Ls[wy, wx], f32(0.04))

    def L(xx, yy):
        return Ls[np.clip(yy, 0, WH - 1), np.clip(xx, 0, WW - 1)]

    nx = f32(2) * (L(wx - g, wy) - L(wx + g, wy))
    ny = f32(2) * (L(wx, wy - g) - L(wx, wy + g))
    ln = np.sqrt(nx * nx + ny * ny + f32(1))
    nx, ny, nz = nx / ln, ny / ln, f32(1) / ln
    shade = k * np.maximum(nx * l[0] + ny * l[1] + nz * l[2], f32(0)) + a
    out = np.empty((H, W, 4), f32)
    for i in range(3):
        out[:, :, i] = tint[i] * shade * rgba[:, :, i] / base
    out[:, :, 3] = ((rgba[:, :, 3] > 0) if alpha else np.ones((H, W), bool)).astype(f32)
    return out


def main():
    mode, path, w, h, alpha, gray = sys.argv[1:7]
    b = [int(v) for v in sys.argv[7:11]]
    param, dst = sys.argv[11], sys.argv[12]
    w, h, alpha, gray = int(w), int(h), alpha == "1", gray == "1"
    rgba = np.fromfile(path, dtype="<f4").reshape(h, w, 4)
    p = [float(v) for v in param.split(",")] if param else []
    ys, xs = np.mgrid[0:h, 0:w]
    px, py = xs.astype(f32) + f32(0.5), ys.astype(f32) + f32(0.5)
    with np.errstate(all="ignore"):
        if mode == "lensflare":
            out = lensflare(rgba, px, py, b, p)
        elif mode == "fibers":
            out = fibers(rgba, xs, ys, p)
        elif mode == "lighting":
            out = lighting(rgba, px, py, xs, ys, b, alpha, gray, p)
        elif mode == "relight":
            out = relight(rgba, b, alpha, p)
        else:
            sys.exit("unknown mode " + mode)
    out.astype("<f4").tofile(dst)


if __name__ == "__main__":
    main()
