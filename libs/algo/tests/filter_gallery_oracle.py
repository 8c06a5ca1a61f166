#!/usr/bin/python3
"""Independent results for the Filter Gallery tests: its shared primitives, textures and
relief, and the Artistic effects, written from their formulas in float32 numpy.

usage: filter_gallery_oracle.py MODE IN W H X0 Y0 PARAM OUT
IN is W x H pixels of RGB float32 (rows from the top) covering the document rectangle
(X0, Y0)..(X0 + W, Y0 + H). PARAM is comma-separated, by MODE. OUT receives float32 values:

  sobel                    gx plane then gy plane of the first channel
  gradmag                  the gradient magnitude of the first channel
  kuwahara size            the window
  unsharp sigma,amount     the window
  lineblur stride,dx,dy,r  the window (stride 1: the first channel of each pixel alone)
  strokes slope,seed,ls,ws one value per pixel
  smoothstep e0,e1         one value per pixel, v = the first channel
  fbm seed                 one value per pixel at (X * 0.37, Y * 0.37)
  weave p,a                one value per pixel at (X * 0.6, Y * 0.6)
  voronoi seed,cell        best, second, site x, site y per pixel at (X + 0.3, Y + 0.7)
  texture name,scale       one value per pixel at the document position
  light name               lx, ly
  relief lx,ly             relief_shade(first channel x 4 - 2, second x 4 - 2, lx, ly)
  texturize name,light,invert,scaling,relief   the window
  effect KEY,k1,v1,k2,v2,...                   the window after the effect, unclamped;
      numbers by key (a choice as its option number), colours as fg,r,g,b / bg / color
"""
import math
import sys

import numpy as np

f32 = np.float32
u32 = np.uint32
f64 = np.float64


# ---- the lattice hash and value noise ----

def unit_hash(h):
    h = np.asarray(h).astype(u32)
    with np.errstate(over="ignore"):
        h = h ^ (h >> u32(16))
        h = h * u32(0x7FEB352D)
        h = h ^ (h >> u32(15))
        h = h * u32(0x846CA68B)
    return ((h >> u32(8)) ^ (h >> u32(24))).astype(f32) * f32(1.0 / 16777216.0)


def cell_hash(i, j, seed, z=0):
    wrap = lambda v: (np.asarray(v, dtype=np.int64) & 0xFFFFFFFF).astype(u32)
    with np.errstate(over="ignore"):
        key = ((wrap(i) * u32(0x8DA6B343)) ^ (wrap(j) * u32(0xD8163841)) ^
               (u32(z & 0xFFFFFFFF) * u32(0xCB1AB31F)) ^ (u32(seed & 0xFFFFFFFF) * u32(0x9E3779B9)))
    return unit_hash(key)


def value_noise(x, y, seed):
    x = np.asarray(x, dtype=f32)
    y = np.asarray(y, dtype=f32)
    x = np.where(np.isfinite(x), x, f32(0)).astype(f32)
    y = np.where(np.isfinite(y), y, f32(0)).astype(f32)
    flx, fly = np.floor(x), np.floor(y)
    ix, iy = flx.astype(np.int64), fly.astype(np.int64)
    fx, fy = (x - flx).astype(f32), (y - fly).astype(f32)
    sx = fx * fx * (f32(3) - f32(2) * fx)
    sy = fy * fy * (f32(3) - f32(2) * fy)
    n00, n10 = cell_hash(ix, iy, seed), cell_hash(ix + 1, iy, seed)
    n01, n11 = cell_hash(ix, iy + 1, seed), cell_hash(ix + 1, iy + 1, seed)
    top = n00 + (n10 - n00) * sx
    bottom = n01 + (n11 - n01) * sx
    return (top + (bottom - top) * sy).astype(f32)


# ---- box and Gaussian blurs with repeated edges ----

def box_axis(a, r, axis):
    """A running mean of radius r along an axis, sums in float64, edges repeated."""
    if r == 0:
        return a
    n = a.shape[axis]
    idx = np.clip(np.arange(-r, n + r), 0, n - 1)
    ext = np.take(a, idx, axis=axis).astype(f64)
    c = np.cumsum(ext, axis=axis)
    zero = np.zeros_like(np.take(c, [0], axis=axis))
    c = np.concatenate([zero, c], axis=axis)
    s = np.take(c, np.arange(2 * r + 1, n + 2 * r + 1), axis=axis) - np.take(c, np.arange(0, n), axis=axis)
    return (s * (1.0 / (2.0 * r + 1.0))).astype(f32)


def box_blur(a, r):
    """a: H x W x C."""
    return box_axis(box_axis(a, r, 1), r, 0)


def gauss_radii(sigma):
    sigma = f32(sigma)
    q = f32(12) * sigma * sigma
    wl = int(math.floor(float(np.sqrt(q / f32(3) + f32(1)))))
    if wl % 2 == 0:
        wl -= 1
    wl = max(wl, 1)
    wu = wl + 2
    wlf = f32(wl)
    mf = (q - f32(3) * wlf * wlf - f32(12) * wlf - f32(9)) / (f32(-4) * wlf - f32(4))
    m = min(max(int(math.copysign(math.floor(abs(float(mf)) + 0.5), float(mf))), 0), 3)
    radii = [((wl if i < m else wu) - 1) // 2 for i in range(3)]
    if radii == [0, 0, 0]:
        radii[0] = 1
    return radii


def gauss_blur(a, sigma):
    if not (f32(sigma) >= f32(0.3)):
        return a
    radii = gauss_radii(sigma)
    for r in radii:
        a = box_axis(a, r, 1)
    for r in radii:
        a = box_axis(a, r, 0)
    return a


# ---- primitives ----

def clamp01(v):
    return np.minimum(np.maximum(v, f32(0)), f32(1)).astype(f32)


def rnd(v):
    """Rounds halves away from zero."""
    v = np.asarray(v, dtype=f32)
    return (np.sign(v) * np.floor(np.abs(v) + f32(0.5))).astype(f32)


def lum(img):
    return ((f32(0.299) * img[..., 0] + f32(0.587) * img[..., 1]) + f32(0.114) * img[..., 2]).astype(f32)


def sample(win, x0, y0, x, y):
    """The bilinear sample of an H x W x 3 window at document positions, centres at +0.5."""
    h, w, _ = win.shape
    fx = np.clip(x - f32(0.5) - f32(x0), f32(0), f32(w - 1)).astype(f32)
    fy = np.clip(y - f32(0.5) - f32(y0), f32(0), f32(h - 1)).astype(f32)
    i0, j0 = np.floor(fx).astype(np.int64), np.floor(fy).astype(np.int64)
    i1, j1 = np.minimum(i0 + 1, w - 1), np.minimum(j0 + 1, h - 1)
    tx, ty = (fx - i0.astype(f32))[..., None], (fy - j0.astype(f32))[..., None]
    p00, p10, p01, p11 = win[j0, i0], win[j0, i1], win[j1, i0], win[j1, i1]
    top = p00 + (p10 - p00) * tx
    bottom = p01 + (p11 - p01) * tx
    return (top + (bottom - top) * ty).astype(f32)


def smoothstep(e0, e1, v):
    e0, e1 = f32(e0), f32(e1)
    v = np.asarray(v, dtype=f32)
    if abs(e1 - e0) < f32(1e-9):
        return np.where(v < e1, f32(0), f32(1)).astype(f32)
    t = clamp01((v - e0) / (e1 - e0))
    return (t * t * (f32(3) - f32(2) * t)).astype(f32)


def sobel(p):
    h, w = p.shape
    ym = np.clip(np.arange(h) - 1, 0, h - 1)
    yp = np.clip(np.arange(h) + 1, 0, h - 1)
    xm = np.clip(np.arange(w) - 1, 0, w - 1)
    xp = np.clip(np.arange(w) + 1, 0, w - 1)
    P = lambda xs, ys: p[ys][:, xs]
    yy = np.arange(h)
    xx = np.arange(w)
    two = f32(2)
    gx = (P(xp, ym) + two * P(xp, yy) + P(xp, yp) - P(xm, ym) - two * P(xm, yy) - P(xm, yp)) / f32(8)
    gy = (P(xm, yp) + two * P(xx, yp) + P(xp, yp) - P(xm, ym) - two * P(xx, ym) - P(xp, ym)) / f32(8)
    return gx.astype(f32), gy.astype(f32)


def grad_mag(p):
    gx, gy = sobel(p)
    return np.sqrt(gx * gx + gy * gy).astype(f32)


def kuwahara(img, size):
    r = size - size // 2
    if r <= 1:
        r = 1
    h, w, _ = img.shape
    L = lum(img)
    plane = np.concatenate([img, L[..., None], (L * L)[..., None]], axis=2).astype(f32)
    b = box_blur(plane, r)
    ys, xs = np.meshgrid(np.arange(h), np.arange(w), indexing="ij")
    best = np.full((h, w), np.finfo(f32).max, dtype=f32)
    col = np.zeros((h, w, 3), dtype=f32)
    for ox, oy in ((-r, -r), (r, -r), (-r, r), (r, r)):
        q = b[np.clip(ys + oy, 0, h - 1), np.clip(xs + ox, 0, w - 1)]
        var = (q[..., 4] - q[..., 3] * q[..., 3]).astype(f32)
        take = var < best
        best = np.where(take, var, best)
        col = np.where(take[..., None], q[..., :3], col)
    return col.astype(f32)


def unsharp(img, sigma, amount):
    if not (f32(amount) > f32(0)):
        return img
    bl = gauss_blur(img.copy(), sigma)
    return (img + (img - bl) * f32(amount)).astype(f32)


def line_blur(img, stride, dx, dy, radius):
    """img: H x W x C (C the stride); channels 0 .. min(stride, 3) - 1 blurred."""
    h, w, _ = img.shape
    out = img.copy()
    if radius == 0:
        return out
    chans = min(stride, 3)
    inside = lambda x, y: 0 <= x < w and 0 <= y < h
    for y0 in range(h):
        for x0 in range(w):
            if inside(x0 - dx, y0 - dy):
                continue
            pts = []
            x, y = x0, y0
            while inside(x, y):
                pts.append((y, x))
                x += dx
                y += dy
            n = len(pts)
            ys = np.array([p[0] for p in pts])
            xs = np.array([p[1] for p in pts])
            for c in range(chans):
                a = img[ys, xs, c].astype(f64)
                ext = a[np.clip(np.arange(-radius, n + radius + 1), 0, n - 1)]
                cs = np.concatenate([[0.0], np.cumsum(ext)])
                s = cs[2 * radius + 1:2 * radius + 1 + n] - cs[0:n]
                out[ys, xs, c] = (s * (1.0 / (2 * radius + 1))).astype(f32)
    return out


def strokes(X, Y, slope, seed, ls, ws):
    sf = f32(slope)
    n = max(f32(np.sqrt(sf * sf + f32(1))), f32(1e-6))
    ux, uy = f32(1) / n, sf / n
    Xf, Yf = X.astype(f32), Y.astype(f32)
    u = (ux * Xf + uy * Yf) / max(f32(ls), f32(0.5))
    v = (ux * Yf - uy * Xf) / max(f32(ws), f32(0.3))
    return value_noise(u, v, seed)


def fbm(seed, x, y):
    x = np.asarray(x, dtype=f32)
    y = np.asarray(y, dtype=f32)
    return ((f32(0.57) * value_noise(x, y, seed) + f32(0.29) * value_noise(f32(2.03) * x, f32(2.03) * y, seed ^ 81))
            + f32(0.14) * value_noise(f32(4.1) * x, f32(4.1) * y, seed ^ 163)).astype(f32)


def wrap(t, p):
    t = np.asarray(t, dtype=f32)
    r = np.fmod(t, f32(p)).astype(f32)
    return np.where(r < 0, r + f32(p), r).astype(f32)


def weave(x, y, p, a):
    p, a = f32(p), f32(a)
    cx = np.floor(x / p).astype(np.int64)
    cy = np.floor(y / p).astype(np.int64)
    even = ((cx + cy) & 1) == 0
    t = np.where(even, y, x).astype(f32)
    profile = np.sin(f32(np.pi) * wrap(t, p) / p).astype(f32)
    grain = value_noise(x / (f32(0.7) * p), y / (f32(2) * p), 97)
    return ((f32(1) - a) * profile + a * grain).astype(f32)


def brick(xs, ys):
    row = np.floor(ys / f32(12)).astype(np.int64)
    shift = np.where((row & 1) != 0, f32(12), f32(0)).astype(f32)
    bx, by = wrap(xs + shift, 24), wrap(ys, 12)
    d = np.minimum(np.minimum(bx, f32(24) - bx), np.minimum(by, f32(12) - by))
    m = np.clip((d - f32(0.6)) / f32(1.6), f32(0), f32(1)).astype(f32)
    m = m * m * (f32(3) - f32(2) * m)
    return (m * (f32(0.85) + f32(0.15) * value_noise(xs / f32(3), ys / f32(3), 91))).astype(f32)


def texture(name, x, y, s):
    s = f32(s)
    xs, ys = (np.asarray(x, dtype=f32) / s).astype(f32), (np.asarray(y, dtype=f32) / s).astype(f32)
    if name == "canvas":
        return weave(xs, ys, 3.5, 0.18)
    if name == "burlap":
        return weave(xs, ys, 7, 0.35)
    if name == "brick":
        return brick(xs, ys)
    if name == "sandstone":
        return (f32(0.7) * fbm(93, xs / f32(7), ys / f32(7)) +
                f32(0.3) * cell_hash(np.trunc(xs).astype(np.int64), np.trunc(ys).astype(np.int64), 94)).astype(f32)
    if name == "frosted":
        return fbm(95, xs / f32(2.5), ys / f32(2.5))
    if name == "blocks":
        u, v = wrap(xs, 18) / f32(18), wrap(ys, 18) / f32(18)
        return np.minimum(f32(1), f32(4) * np.minimum(np.minimum(np.minimum(u, f32(1) - u), v), f32(1) - v)).astype(f32)
    if name == "tinyLens":
        dx = (wrap(xs, 12) / f32(12) - f32(0.5)) * f32(2)
        dy = (wrap(ys, 12) / f32(12) - f32(0.5)) * f32(2)
        return np.sqrt(np.maximum(f32(0), f32(1) - (dx * dx + dy * dy))).astype(f32)
    return np.full(np.shape(xs), f32(0.5), dtype=f32)


H2 = f32(0.70710677)
LIGHTS = {"left": (f32(-1), f32(0)), "right": (f32(1), f32(0)), "bottom": (f32(0), f32(1)),
          "topLeft": (-H2, -H2), "topRight": (H2, -H2), "bottomLeft": (-H2, H2), "bottomRight": (H2, H2)}


def light_dir(name):
    return LIGHTS.get(name, (f32(0), f32(-1)))


def relief_shade(nx, ny, lx, ly):
    lx, ly = f32(lx), f32(ly)
    L = f32(np.sqrt(lx * lx + ly * ly + f32(1)))
    D = np.sqrt(nx * nx + ny * ny + f32(1)).astype(f32)
    shade = ((lx * nx + ly * ny + f32(1)) / (L * D) / (f32(1) / L)).astype(f32)
    return np.where(np.isnan(shade), shade, np.clip(shade, f32(0), f32(2))).astype(f32)


def texture_gradient(name, X, Y, s, sign):
    Xf, Yf = X.astype(f32), Y.astype(f32)
    gx = sign * (texture(name, Xf + f32(1), Yf, s) - texture(name, Xf - f32(1), Yf, s)) * f32(0.5)
    gy = sign * (texture(name, Xf, Yf + f32(1), s) - texture(name, Xf, Yf - f32(1), s)) * f32(0.5)
    return gx.astype(f32), gy.astype(f32)


def texturize(img, X, Y, name, light, invert, scaling, relief):
    relief = f32(relief)
    if not (relief > f32(0)):
        return img
    s = f32(scaling) / f32(100)
    s = min(max(s, f32(0.5)), f32(2))
    lx, ly = light_dir(light)
    k = relief / f32(50) * f32(-3)
    sign = f32(-1) if invert else f32(1)
    gx, gy = texture_gradient(name, X, Y, s, sign)
    shade = relief_shade(k * gx, k * gy, lx, ly)
    return (img * shade[..., None]).astype(f32)


# ---- the Artistic effects ----

SCHEMA_CHOICES = {
    "paintDaubs": {"brushType": ["simple", "lightRough", "darkRough", "wideSharp", "wideBlurry", "sparkle"]},
    "roughPastels": {"texture": ["canvas", "brick", "burlap", "sandstone"],
                     "light": ["bottom", "bottomLeft", "left", "topLeft", "top", "topRight", "right", "bottomRight"]},
    "underpainting": {"texture": ["canvas", "brick", "burlap", "sandstone"],
                      "light": ["top", "topRight", "right", "bottomRight", "bottom", "bottomLeft", "left", "topLeft"]},
}


def tr(v):
    v = float(v)
    return int(math.trunc(v)) if v > 0 else 0


def effect(key, img, X, Y, p, fg, bg, color):
    g = lambda k: f32(p[k])
    ch = lambda k: SCHEMA_CHOICES[key][k][int(p[k])]
    if key == "coloredPencil":
        L = lum(img)
        G = grad_mag(L)
        f = g("paperBrightness") * f32(0.3) / f32(50) + f32(0.7)
        paper = np.array([bg[0] * f, bg[1] * f, bg[2] * f], dtype=f32)
        pp = g("strokePressure") / f32(15) + f32(0.55)
        ls = g("pencilWidth") * f32(3) + f32(5)
        ws = g("pencilWidth") * f32(0.45) + f32(0.5)
        d = f32(1) - L
        k = pp * d + f32(3) * G
        s1 = strokes(X, Y, 1, 11, ls, ws)
        s2 = strokes(X, Y, -1, 12, ls, ws) * smoothstep(0.3, 0.8, d)
        m = np.maximum(s1, s2)
        a = clamp01(k - f32(0.8) * (f32(1) - m) + f32(0.25))
        return (paper + (f32(0.88) * img - paper) * a[..., None]).astype(f32)
    if key == "cutout":
        sigma = g("edgeSimplicity") * (g("edgeFidelity") * f32(-0.3) + f32(1.1)) + f32(0.5)
        img = gauss_blur(img, sigma)
        N = rnd(g("numberOfLevels"))
        Lk = max(N - f32(1), f32(1))
        Lc = max(f32(2) * N - f32(1), f32(1))
        l = np.maximum(lum(img), f32(0.0001))
        q = rnd(Lk * np.minimum(l, f32(1))) / Lk
        s = (q / l).astype(f32)
        return (rnd(clamp01(img * s[..., None]) * Lc) / Lc).astype(f32)
    if key in ("dryBrush", "fresco"):
        fresco = key == "fresco"
        img = kuwahara(img, tr(p["brushSize"]) + 1)
        img = unsharp(img, 1.0, 0.9 if fresco else 0.5)
        if fresco:
            G = grad_mag(lum(img))
        levels = max(g("brushDetail") + f32(2), f32(1))
        amp = (g("texture") - f32(1)) * f32(0.05) + f32(0.02)
        n = amp * (cell_hash(X, Y, 21) - f32(0.5))
        img = (f32(0.4) * img + f32(0.6) * (rnd(clamp01(img) * levels) / levels) + n[..., None]).astype(f32)
        if fresco:
            shade = f32(1) - f32(0.6) * clamp01(f32(2.5) * G)
            img = (np.power(clamp01((img - f32(0.5)) * f32(1.3) + f32(0.45)), f32(1.15)) * shade[..., None]).astype(f32)
        return img
    if key == "filmGrain":
        gr = g("grain") / f32(20)
        t0 = g("highlightArea") / f32(-20) * f32(0.75) + f32(1)
        k = g("intensity") / f32(-10) * f32(0.6) + f32(1)
        l = lum(img)
        n = (cell_hash(X, Y, 31) - f32(0.5)) * gr * f32(0.5) * (f32(2.8) * l * (f32(1) - l) + f32(0.3))
        img = (img + n[..., None]).astype(f32)
        if g("highlightArea") > 0:
            s = smoothstep(t0, 1.02, l)
            img = (img + (f32(1) - img) * k * s[..., None]).astype(f32)
        return img
    if key == "neonGlow":
        L = lum(img)
        M = (f32(1) - L) if g("glowSize") < 0 else L.copy()
        M = gauss_blur(M[..., None], abs(g("glowSize")) * f32(0.6) + f32(0.5))[..., 0]
        b = g("glowBrightness") / f32(50)
        out = np.empty_like(img)
        gg = f32(2) * b * clamp01(f32(1.2) * M)
        for c in range(3):
            base = f32(fg[c]) + (f32(bg[c]) - f32(fg[c])) * L
            out[..., c] = f32(1) - (f32(1) - base) * (f32(1) - clamp01(f32(color[c]) * gg))
        return out
    if key == "paintDaubs":
        opt = ch("brushType")
        r = g("brushSize") * f32(0.5)
        if opt in ("wideSharp", "wideBlurry"):
            r = r * f32(1.5)
        radius = int(math.trunc(float(max(r, f32(1)))))
        img = kuwahara(img, radius)
        a = g("sharpness") / f32(40)
        if opt == "wideSharp":
            img = unsharp(img, 1.5, f32(4) * a)
        elif opt == "wideBlurry":
            img = gauss_blur(img, 1.5)
        else:
            img = unsharp(img, 1.2, f32(2.5) * a)
        if opt == "sparkle":
            G = grad_mag(lum(img))
            add = f32(0.8) * clamp01(f32(4) * G) * smoothstep(0.75, 0.95, cell_hash(X, Y, 42))
            img = (img + add[..., None]).astype(f32)
        elif opt in ("lightRough", "darkRough"):
            f = fbm(41, X.astype(f32) * f32(0.5), Y.astype(f32) * f32(0.5))
            e = np.maximum(f - f32(0.5), f32(0))[..., None]
            img = (img + f32(0.35) * e if opt == "lightRough" else img * (f32(1) - f32(0.7) * e)).astype(f32)
        return img
    if key == "paletteKnife":
        img = kuwahara(img, tr(max(g("strokeSize") / f32(3), f32(1))))
        levels = max(g("strokeDetail") * f32(3) + f32(1), f32(1))
        img = (f32(0.5) * img + f32(0.5) * (rnd(clamp01(img) * levels) / levels)).astype(f32)
        return gauss_blur(img, g("softness") * f32(0.5))
    if key == "plasticWrap":
        L = gauss_blur(lum(img)[..., None], g("smoothness") * f32(0.5) + f32(0.5) + (f32(15) - g("detail")) * f32(0.2))[..., 0]
        gx, gy = sobel(L)
        h = g("highlightStrength") / f32(20)
        nx, ny = f32(-14) * gx, f32(-14) * gy
        N = np.maximum(np.sqrt(nx * nx + ny * ny + f32(1)), f32(1e-9)).astype(f32)
        nz = (f32(1) / N).astype(f32)
        d = np.maximum(f32(0), (nx / N) * f32(-0.18686022) + (ny / N) * f32(-0.2699092) + nz * f32(0.9445805)).astype(f32)
        spec = np.power(d, f32(30)).astype(f32)
        e = spec * smoothstep(0.01, 0.12, f32(1) - nz) + f32(0.25) * smoothstep(0.25, 0.6, f32(1) - nz)
        return (f32(0.88) * img + f32(1.3) * h * e[..., None]).astype(f32)
    if key == "posterEdges":
        L = gauss_blur(lum(img)[..., None], g("edgeThickness") * f32(0.6) + f32(0.6))[..., 0]
        G = grad_mag(L)
        levels = max(g("posterization") + f32(1), f32(1))
        ei = g("edgeIntensity") / f32(10)
        gain = ei * f32(3) + f32(1)
        wt = ei * f32(0.45) + f32(0.55)
        k = f32(1) - wt * smoothstep(0.015, 0.06, gain * G)
        return (rnd(clamp01(img) * levels) / levels * k[..., None]).astype(f32)
    if key == "roughPastels":
        length = g("strokeLength")
        if length >= f32(1):
            df = (g("strokeDetail") - f32(1)) / f32(19)
            S = gauss_blur(img.copy(), (f32(1) - df) * f32(1.2) + f32(0.6))
            P = max(length + f32(2), f32(1))
            r = f32(0.70710677)
            px, py = X.astype(f32) + f32(0.5), Y.astype(f32) + f32(0.5)
            a = px * r + py * r
            b = px * r - py * r
            n = cell_hash(np.floor(a / f32(1.5)).astype(np.int64), 0, 51)
            f = ((b + P * n) / P).astype(f32)
            fr = (f - np.floor(f)).astype(f32)
            d = ((f32(0.5) - fr) * P * r).astype(f32)
            s = sample(S, X[0, 0], Y[0, 0], px + d, py - d)
            t = strokes(X, Y, -1, 52, length * f32(0.5) + f32(2), f32(0.8))
            j = ((t - f32(0.5)) * f32(0.12) + (f32(0.5) - np.abs(fr - f32(0.5))) * f32(0.06)).astype(f32)
            img = (s + (img - s) * (f32(0.6) * df) + j[..., None]).astype(f32)
        relief = g("relief")
        if not (relief > f32(0)):
            return img
        sc = min(max(g("scaling") / f32(100), f32(0.5)), f32(2))
        lx, ly = light_dir(ch("light"))
        Lm = f32(np.sqrt(lx * lx + ly * ly + f32(1)))
        k = relief / f32(50) * f32(-3)
        sign = f32(-1) if p["invert"] != 0 else f32(1)
        hx, hy = texture_gradient(ch("texture"), X, Y, sc, sign)
        nx, ny = k * hx, k * hy
        D = np.sqrt(nx * nx + ny * ny + f32(1)).astype(f32)
        shade = ((lx * nx + ly * ny + f32(1)) / (Lm * D) / (f32(1) / Lm)).astype(f32)
        shade = np.clip(shade, f32(0), f32(2))
        l = clamp01(lum(img))
        fac = (f32(1) + ((f32(1) - l) * f32(0.85) + f32(0.15)) * (shade - f32(1))).astype(f32)
        return (img * fac[..., None]).astype(f32)
    if key == "smudgeStick":
        img = line_blur(img, 3, 1, 1, tr(g("strokeLength") * f32(1.5)))
        t0 = g("highlightArea") / f32(-20) * f32(0.75) + f32(1)
        k = g("intensity") / f32(-10) * f32(0.6) + f32(1)
        l = lum(img)
        img = (img * (f32(0.3) * l + f32(0.7))[..., None]).astype(f32)
        if g("highlightArea") > 0:
            img = (img + (f32(1) - img) * k * smoothstep(t0, 1.02, l)[..., None]).astype(f32)
        return img
    if key == "sponge":
        img = kuwahara(img, tr(p["brushSize"]) + 1)
        d = g("definition") / f32(25)
        s = g("smoothness") * f32(0.5) + f32(1.5)
        ct = d * f32(0.6) + f32(1)
        f = fbm(61, X.astype(f32) / s, Y.astype(f32) / s)
        m = f32(1) - f32(0.4) * d * smoothstep(0.58, 0.75, f)
        return (clamp01((img - f32(0.5)) * ct + f32(0.5)) * m[..., None]).astype(f32)
    if key == "underpainting":
        O = img.copy()
        img = gauss_blur(img, g("brushSize") * f32(0.4) + f32(0.5))
        m = (O + (img - O) * f32(0.8)).astype(f32)
        l = lum(m)[..., None]
        img = (l + (m - l) * f32(1.15)).astype(f32)
        return texturize(img, X, Y, ch("texture"), ch("light"), p["invert"] != 0, g("scaling"),
                         g("relief") * (g("textureCoverage") / f32(40) * f32(1.5) + f32(0.5)))
    if key == "watercolor":
        img = kuwahara(img, tr((f32(15) - g("brushDetail")) / f32(2.5)) + 1)
        G = grad_mag(lum(img))
        si = g("shadowIntensity") / f32(10)
        amp = (g("texture") - f32(1)) * f32(0.04)
        eg = si * f32(8) + f32(3)
        gm = si * f32(0.6) + f32(1.1)
        n = amp * (fbm(71, X.astype(f32) / f32(3), Y.astype(f32) / f32(3)) - f32(0.5))
        e = f32(1) - f32(0.6) * clamp01(eg * G)
        l = lum(img)[..., None]
        return np.power(clamp01(e[..., None] * (l + (img - l) * f32(1.2)) + n[..., None]), gm).astype(f32)
    raise SystemExit("unknown effect " + key)


def main():
    mode, src, w, h, x0, y0, param, dst = sys.argv[1:9]
    w, h, x0, y0 = int(w), int(h), int(x0), int(y0)
    img = np.fromfile(src, dtype=f32).reshape(h, w, 3)
    Y, X = np.meshgrid(np.arange(y0, y0 + h, dtype=np.int64), np.arange(x0, x0 + w, dtype=np.int64), indexing="ij")
    P = param.split(",") if param else []
    if mode == "sobel":
        gx, gy = sobel(img[..., 0])
        out = np.concatenate([gx.ravel(), gy.ravel()])
    elif mode == "gradmag":
        out = grad_mag(img[..., 0])
    elif mode == "kuwahara":
        out = kuwahara(img, int(P[0]))
    elif mode == "unsharp":
        out = unsharp(img, float(P[0]), float(P[1]))
    elif mode == "lineblur":
        stride, dx, dy, r = (int(v) for v in P)
        a = img if stride == 3 else img[..., :1].copy()
        out = line_blur(a, stride, dx, dy, r)
    elif mode == "strokes":
        out = strokes(X, Y, int(P[0]), int(P[1]), f32(P[2]), f32(P[3]))
    elif mode == "smoothstep":
        out = smoothstep(f32(P[0]), f32(P[1]), img[..., 0])
    elif mode == "fbm":
        out = fbm(int(P[0]), X.astype(f32) * f32(0.37), Y.astype(f32) * f32(0.37))
    elif mode == "weave":
        out = weave(X.astype(f32) * f32(0.6), Y.astype(f32) * f32(0.6), f32(P[0]), f32(P[1]))
    elif mode == "voronoi":
        seed, cell = int(P[0]), f32(P[1])
        out = np.zeros((h, w, 4), dtype=f32)
        for yy in range(h):
            for xx in range(w):
                x = f32(X[yy, xx]) + f32(0.3)
                y = f32(Y[yy, xx]) + f32(0.7)
                cx, cy = int(np.floor(x / cell)), int(np.floor(y / cell))
                best = second = np.finfo(f32).max
                site = (x, y)
                for j in (cy - 1, cy, cy + 1):
                    for i in (cx - 1, cx, cx + 1):
                        jx = cell_hash(i, j, seed, 11)
                        jy = cell_hash(i, j, seed, 12)
                        sx = ((f32(i) + f32(0.1)) + f32(0.8) * jx) * cell
                        sy = ((f32(j) + f32(0.1)) + f32(0.8) * jy) * cell
                        ddx, ddy = f32(sx - x), f32(sy - y)
                        d = f32(np.sqrt(ddx * ddx + ddy * ddy))
                        if d < best:
                            second, best, site = best, d, (sx, sy)
                        elif d < second:
                            second = d
                out[yy, xx] = (best, second, site[0], site[1])
    elif mode == "texture":
        out = texture(P[0], X.astype(f32), Y.astype(f32), f32(P[1]))
    elif mode == "light":
        out = np.array(light_dir(P[0]), dtype=f32)
    elif mode == "relief":
        out = relief_shade(img[..., 0] * f32(4) - f32(2), img[..., 1] * f32(4) - f32(2), f32(P[0]), f32(P[1]))
    elif mode == "texturize":
        out = texturize(img, X, Y, P[0], P[1], P[2] == "1", f32(P[3]), f32(P[4]))
    elif mode == "effect":
        key = P[0]
        p, fg, bg, color = {}, [0, 0, 0], [1, 1, 1], [0, 0.62, 1]
        i = 1
        while i < len(P):
            k = P[i]
            if k in ("fg", "bg", "color"):
                c = [f32(v) for v in P[i + 1:i + 4]]
                if k == "fg":
                    fg = c
                elif k == "bg":
                    bg = c
                else:
                    color = c
                i += 4
            else:
                p[k] = f32(P[i + 1])
                i += 2
        out = effect(key, img, X, Y, p, fg, bg, color)
    else:
        raise SystemExit("unknown mode " + mode)
    np.asarray(out, dtype=f32).tofile(dst)


if __name__ == "__main__":
    main()
