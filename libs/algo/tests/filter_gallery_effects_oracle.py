#!/usr/bin/python3
"""Independent results for the Filter Gallery's Brush Strokes, Distort, Stylize and Texture
effects, written from their formulas in float32 numpy over the shared primitives of
filter_gallery_oracle.py.

usage: filter_gallery_effects_oracle.py IN W H X0 Y0 PARAM OUT
IN is W x H pixels of RGB float32 (rows from the top) covering the document rectangle
(X0, Y0)..(X0 + W, Y0 + H). PARAM is KEY,k1,v1,k2,v2,...: numbers by key (a choice as its
option number), colours as fg,r,g,b / bg,r,g,b / color,r,g,b, and the kernel bounds as
bounds,x0,y0,x1,y1. OUT receives the window after the effect, unclamped, as float32.
"""
import sys

import numpy as np

import filter_gallery_oracle as base

f32 = np.float32
clamp01 = base.clamp01
lum = base.lum
smoothstep = base.smoothstep
cell_hash = base.cell_hash
value_noise = base.value_noise

CHOICES = {
    "sprayedStrokes": {"strokeDirection": ["rightDiagonal", "horizontal", "leftDiagonal", "vertical"]},
    "glass": {"texture": ["frosted", "blocks", "canvas", "tinyLens"]},
    "grain": {"grainType": ["regular", "soft", "sprinkles", "clumped", "contrasty", "enlarged", "stippled",
                            "horizontal", "vertical", "speckle"]},
    "texturizer": {"texture": ["canvas", "brick", "burlap", "sandstone"],
                   "light": ["top", "topRight", "right", "bottomRight", "bottom", "bottomLeft", "left", "topLeft"]},
}


def tr(v):
    return base.tr(v)


def win_sample(S, X, Y, x, y):
    return base.sample(S, X[0, 0], Y[0, 0], x, y)


def win_at(S, X, Y, xi, yi):
    """The window's pixel at integer document positions, each clamped into the window."""
    h, w, _ = S.shape
    i = np.clip(xi - X[0, 0], 0, w - 1)
    j = np.clip(yi - Y[0, 0], 0, h - 1)
    return S[j, i]


def wrap(t, p):
    t = np.asarray(t, dtype=f32)
    p = f32(p)
    r = np.fmod(t, p).astype(f32)
    return np.where(r < 0, r + abs(p), r).astype(f32)


def smooth_s(t):
    return (t * t * (f32(3) - f32(2) * t)).astype(f32)


# ---- Brush Strokes ----

def brush_strokes(key, img, X, Y, g, ch):
    if key == "accentedEdges":
        L = base.gauss_blur(lum(img)[..., None], g("smoothness") * f32(0.3) + f32(0.4))[..., 0]
        G = base.grad_mag(L)
        G = base.gauss_blur(G[..., None], g("edgeWidth") * f32(0.5))[..., 0]
        b = g("edgeBrightness") / f32(50)
        e = clamp01(f32(6) * G)[..., None]
        if b >= f32(0.5):
            return (img + (f32(1) - img) * e * (b - f32(0.5)) * f32(2)).astype(f32)
        return (img * (f32(1) - e * (f32(0.5) - b) * f32(2))).astype(f32)
    if key == "angledStrokes":
        S = base.gauss_blur(img.copy(), 0.8)
        L = lum(S)
        P = max(g("strokeLength"), f32(3))
        bal = f32(1) - g("directionBalance") / f32(100)
        r = f32(0.70710677)
        px, py = X.astype(f32) + f32(0.5), Y.astype(f32) + f32(0.5)
        a, b = px * r, py * r
        w = smoothstep(bal - f32(0.05), bal + f32(0.05), L)[..., None]
        q1 = cell_hash(np.floor((b - a) * f32(0.5)).astype(np.int64), 0, 83)
        f1 = ((a + b + P * q1) / P).astype(f32)
        d1 = ((f32(0.5) - (f1 - np.floor(f1))) * P * r).astype(f32)
        S1 = win_sample(S, X, Y, px + d1, py + d1)
        q2 = cell_hash(np.floor((a + b) * f32(0.5)).astype(np.int64), 0, 84)
        f2 = ((a - b + P * q2) / P).astype(f32)
        d2 = ((f32(0.5) - (f2 - np.floor(f2))) * P * r).astype(f32)
        S2 = win_sample(S, X, Y, px + d2, py - d2)
        t1 = base.strokes(X, Y, 1, 85, P * f32(0.5), f32(0.7))
        t2 = base.strokes(X, Y, -1, 86, P * f32(0.5), f32(0.7))
        j = (((t1 - f32(0.5)) * (f32(1) - w[..., 0]) + (t2 - f32(0.5)) * w[..., 0]) * f32(0.1))[..., None]
        out = (S1 + (S2 - S1) * w + j).astype(f32)
        return base.unsharp(out, 1.0, g("sharpness") / f32(10) * f32(2.3) + f32(0.2))
    if key == "crosshatch":
        n = (cell_hash(X, Y, 81) - f32(0.5)) * f32(0.12) * g("strength")
        img = (img + n[..., None]).astype(f32)
        r = tr(g("strokeLength") / f32(3))
        A = base.line_blur(img, 3, 1, 1, r)
        B = base.line_blur(img, 3, 1, -1, r)
        out = (A + (B - A) * f32(0.5)).astype(f32)
        return base.unsharp(out, 1.0, g("sharpness") / f32(20) * f32(3))
    if key == "darkStrokes":
        L = lum(img)
        A = base.line_blur(img, 3, 1, 1, 3)
        B = base.line_blur(img, 3, 1, -1, 8)
        t = g("balance") / f32(10) * f32(0.5) + f32(0.25)
        dk = g("blackIntensity") / f32(10) * f32(-0.85) + f32(1)
        wl = g("whiteIntensity") / f32(10)
        dark = A * dk
        light = B + (f32(1) - B) * wl * f32(0.5)
        w = smoothstep(t - f32(0.1), t + f32(0.1), L)[..., None]
        return (dark + (light - dark) * w).astype(f32)
    if key == "inkOutlines":
        L = lum(img)
        G = base.grad_mag(L)
        img = base.line_blur(img, 3, 1, 1, tr(g("strokeLength") * f32(0.5)))
        dI = g("darkIntensity") / f32(50)
        lI = g("lightIntensity") / f32(50)
        ink = f32(1) - clamp01(f32(1.5) * dI * clamp01(f32(5) * G))
        df = f32(1) - f32(0.8) * dI * smooth_s(clamp01(f32(-2) * (L - f32(0.5))))
        lt = lI * smooth_s(clamp01(f32(2) * (L - f32(0.5))))
        return ((img + (f32(1) - img) * lt[..., None]) * df[..., None] * ink[..., None]).astype(f32)
    if key in ("spatter", "sprayedStrokes"):
        sprayed = key == "sprayedStrokes"
        cs = f32(1.2) if sprayed else g("smoothness") * f32(0.25) + f32(0.6)
        R = g("sprayRadius")
        Xf, Yf = X.astype(f32), Y.astype(f32)
        q1 = value_noise(Xf / cs, Yf / cs, 91)
        q2 = value_noise(Xf / cs, Yf / cs, 92)
        out = win_sample(img, X, Y, Xf + f32(0.5) + R * (q1 - f32(0.5)) * f32(2),
                         Yf + f32(0.5) + R * (q2 - f32(0.5)) * f32(2))
        if not sprayed:
            return out
        direction = {"horizontal": (1, 0), "vertical": (0, 1), "leftDiagonal": (1, 1)}.get(ch("strokeDirection"), (1, -1))
        return base.line_blur(out, 3, direction[0], direction[1], tr(g("strokeLength") * f32(0.5)))
    if key == "sumiE":
        img = base.gauss_blur(img, g("strokeWidth") * f32(0.2))
        img = base.line_blur(img, 3, 1, 1, tr(g("strokeWidth") * f32(0.5)))
        k = g("contrast") / f32(40) + f32(1)
        m = g("contrast") / f32(40) + f32(0.5)
        gg = g("strokePressure") / f32(-15) * f32(0.5) + f32(1)
        d = np.power(smoothstep(0.65, 0.15, lum(img)), gg).astype(f32)
        f = (f32(1) - f32(0.9) * m * d)[..., None]
        return (clamp01((img - f32(0.5)) * k + f32(0.5)) * f).astype(f32)
    return None


# ---- Distort and Stylize ----

def distort_stylize(key, img, X, Y, g, ch, bg):
    Xf, Yf = X.astype(f32), Y.astype(f32)
    if key == "diffuseGlow":
        glow = g("glowAmount") / f32(20)
        t = g("clearAmount") / f32(20) * f32(0.7) + f32(0.2)
        lo, hi = t - f32(0.3), t + f32(0.1)
        grain = g("graininess") / f32(10) * f32(0.3)
        a = (glow * smoothstep(lo, hi, lum(img)) * f32(1.4)).astype(f32)
        r = cell_hash(X, Y, 101)
        a = np.where(r < grain * (a + f32(0.15)), a + f32(0.5), a).astype(f32)
        a = clamp01(a)[..., None]
        return (img + (np.array(bg[:3], dtype=f32) - img) * a).astype(f32)
    if key == "glass":
        D = g("distortion")
        h = g("smoothness") * f32(0.5) + f32(0.5)
        s = min(max(g("scaling") / f32(100), f32(0.5)), f32(2))
        sign = f32(-1) if g("invert") != 0 else f32(1)
        limit = f32(2) * D
        name = ch("texture")
        T = lambda x, y: base.texture(name, x, y, s)
        dx = np.clip((T(Xf + h, Yf) - T(Xf - h, Yf)) * sign * D * f32(3), -limit, limit).astype(f32)
        dy = np.clip((T(Xf, Yf + h) - T(Xf, Yf - h)) * sign * D * f32(3), -limit, limit).astype(f32)
        return win_sample(img, X, Y, Xf + f32(0.5) + dx, Yf + f32(0.5) + dy)
    if key == "oceanRipple":
        cell = g("rippleSize") * f32(1.2) + f32(2)
        amp = g("rippleMagnitude") * f32(0.9)
        nx = value_noise(Xf / cell, Yf / cell, 111)
        ny = value_noise(Xf / cell, Yf / cell, 112)
        dx = amp * ((nx - f32(0.5)) * f32(2))
        dy = amp * ((ny - f32(0.5)) * f32(2))
        return win_sample(img, X, Y, Xf + f32(0.5) + dx, Yf + f32(0.5) + dy)
    if key == "glowingEdges":
        img = base.gauss_blur(img, g("smoothness") * f32(0.25) + f32(0.3))
        E = np.stack([base.grad_mag(np.ascontiguousarray(img[..., c])) for c in range(3)], axis=-1).astype(f32)
        E = base.gauss_blur(E, g("edgeWidth") * f32(0.4))
        k = g("edgeBrightness") * f32(1.2) + f32(2)
        return clamp01(k * E)
    return None


# ---- Texture ----

def voronoi(seed, x, y, cell):
    """Vectorised voronoi: nearest and second distances and the nearest site."""
    cell = f32(cell)
    cx = np.floor(x / cell).astype(np.int64)
    cy = np.floor(y / cell).astype(np.int64)
    big = np.finfo(f32).max
    best = np.full(x.shape, big, dtype=f32)
    second = np.full(x.shape, big, dtype=f32)
    sx_best, sy_best = x.astype(f32).copy(), y.astype(f32).copy()
    for dj in (-1, 0, 1):
        for di in (-1, 0, 1):
            i, j = cx + di, cy + dj
            jx, jy = cell_hash(i, j, seed, 11), cell_hash(i, j, seed, 12)
            sx = (((i.astype(f32) + f32(0.1)) + f32(0.8) * jx) * cell).astype(f32)
            sy = (((j.astype(f32) + f32(0.1)) + f32(0.8) * jy) * cell).astype(f32)
            ddx, ddy = (sx - x).astype(f32), (sy - y).astype(f32)
            d = np.sqrt(ddx * ddx + ddy * ddy).astype(f32)
            closer = d < best
            nearer = ~closer & (d < second)
            second = np.where(closer, best, np.where(nearer, d, second)).astype(f32)
            best = np.where(closer, d, best).astype(f32)
            sx_best = np.where(closer, sx, sx_best).astype(f32)
            sy_best = np.where(closer, sy, sy_best).astype(f32)
    return best, second, sx_best, sy_best


def tile_dist(T, x, y):
    T = f32(T)
    u, v = (x / T * f32(0.7)).astype(f32), (y / T * f32(0.7)).astype(f32)
    wx = (x + T * (value_noise(u, v, 221) - f32(0.5)) * f32(0.3)).astype(f32)
    wy = (y + T * (value_noise(u, v, 222) - f32(0.5)) * f32(0.3)).astype(f32)
    bx, by = wrap(wx, T), wrap(wy, T)
    return np.minimum(np.minimum(bx, T - bx), np.minimum(by, T - by)).astype(f32)


def texture_group(key, img, X, Y, g, ch, fg, bg, bounds):
    Xf, Yf = X.astype(f32), Y.astype(f32)
    px, py = Xf + f32(0.5), Yf + f32(0.5)
    if key == "craquelure":
        cell = g("crackSpacing") * f32(1.3) + f32(1)
        d = g("crackDepth") / f32(10)
        w = d * f32(0.8) + f32(0.8)
        k = d * f32(-2)
        b = g("crackBrightness") / f32(10) * f32(0.5) + f32(0.55)

        def crack(x, y):
            best, second, _, _ = voronoi(201, x, y, cell)
            return (f32(1) - smoothstep(0, w, second - best)).astype(f32)

        c0, cr, cd = crack(px, py), crack(px + f32(1), py), crack(px, py + f32(1))
        nx, ny = k * (cr - c0), k * (cd - c0)
        shade = base.relief_shade(-nx, -ny, f32(-0.70710677), f32(-0.70710677))
        a = (f32(1) + c0 * d * f32(-0.6)).astype(f32)
        return (shade[..., None] * (img * b * a[..., None])).astype(f32)
    if key == "grain":
        I = g("intensity") / f32(100)
        k = g("contrast") / f32(100) + f32(0.5)
        h = lambda z: cell_hash(X, Y, 211, z)
        t = ch("grainType")
        fgv, bgv = np.array(fg[:3], dtype=f32), np.array(bg[:3], dtype=f32)
        c = img.copy()
        if t in ("regular", "soft"):
            f = f32(0.8) if t == "regular" else f32(0.4)
            for n in range(3):
                c[..., n] = c[..., n] + (h(n) - f32(0.5)) * I * f
        elif t == "sprinkles":
            c = np.where((h(3) < I * f32(0.15))[..., None], bgv, c)
        elif t == "clumped":
            c = c + ((value_noise(Xf / f32(2), Yf / f32(2), 212) - f32(0.5)) * I * f32(1.2))[..., None]
        elif t == "contrasty":
            c = (c - f32(0.5)) * (f32(2) * I + f32(1)) + f32(0.5) + (I * (h(4) - f32(0.5)) * f32(0.5))[..., None]
        elif t == "enlarged":
            for n in range(3):
                c[..., n] = c[..., n] + I * (value_noise(Xf / f32(3), Yf / f32(3), 213 + n) - f32(0.5))
        elif t == "stippled":
            target = np.where((lum(c) > h(5))[..., None], bgv, fgv)
            c = c + (target - c) * (I * f32(0.7) + f32(0.3))
        elif t == "horizontal":
            c = c + ((value_noise(Xf / f32(25), Yf, 216) - f32(0.5)) * I)[..., None]
        elif t == "vertical":
            c = c + (I * (value_noise(Xf, Yf / f32(25), 217) - f32(0.5)))[..., None]
        elif t == "speckle":
            c = np.where((h(6) < I * f32(0.1))[..., None], c + (fgv - c) * f32(0.85), c)
        c = c.astype(f32)
        return ((c - f32(0.5)) * k + f32(0.5)).astype(f32)
    if key == "mosaicTiles":
        T = g("tileSize")
        gw = g("groutWidth") * f32(0.5)
        lg = g("lightenGrout") / f32(10) * f32(0.45)
        m = smoothstep(gw + f32(0.7), gw - f32(0.3), tile_dist(T, px, py))
        sA = smoothstep(gw, gw + f32(2.5), tile_dist(T, px - f32(1), py - f32(1)))
        sB = smoothstep(gw, gw + f32(2.5), tile_dist(T, px + f32(1), py + f32(1)))
        bevel = (f32(0.35) * (sA - sB))[..., None]
        grout = clamp01(f32(0.5) * lum(img) + lg)[..., None]
        tile = img * (bevel + f32(1))
        return (tile + (grout - tile) * m[..., None]).astype(f32)
    if key == "patchwork":
        S = g("squareSize") * f32(1.5) + f32(3)
        rel = g("relief") / f32(25)
        colour = win_at(img, X, Y, np.trunc(S * (np.floor(px / S) + f32(0.5))).astype(np.int64),
                        np.trunc(S * (np.floor(py / S) + f32(0.5))).astype(np.int64))

        def raised(x, y):
            wx, wy = wrap(x, S), wrap(y, S)
            e = np.minimum(np.minimum(wx, S - wx), np.minimum(wy, S - wy))
            r = cell_hash(np.floor(x / S).astype(np.int64), np.floor(y / S).astype(np.int64), 231)
            return (smoothstep(0, 1.5, e) * r).astype(f32)

        f = ((raised(px - f32(1), py - f32(1)) - raised(px + f32(1), py + f32(1))) * rel * f32(1.5) + f32(1)).astype(f32)
        return (colour * f[..., None]).astype(f32)
    if key == "stainedGlass":
        cell = g("cellSize") * f32(1.6) + f32(1)
        b = g("borderThickness") * f32(0.5)
        li = g("lightIntensity") / f32(10) * f32(0.6)
        x0, y0, x1, y1 = bounds
        ccx, ccy = f32(x0 + x1) / f32(2), f32(y0 + y1) / f32(2)
        R = max(x1 - x0, 0)
        if y1 - y0 > R:
            R = y1 - y0
        rad = max(f32(R) / f32(2), f32(1))
        best, second, sx, sy = voronoi(241, px, py, cell)
        m = smoothstep(b + f32(0.6), b - f32(0.4), f32(0.5) * (second - best))[..., None]
        ddx, ddy = px - ccx, py - ccy
        light = (f32(1) + (f32(1) - np.minimum(np.sqrt(ddx * ddx + ddy * ddy) / rad, f32(1))) * li).astype(f32)
        glass = win_at(img, X, Y, np.trunc(sx).astype(np.int64), np.trunc(sy).astype(np.int64)) * light[..., None]
        return (glass + (np.array(fg[:3], dtype=f32) - glass) * m).astype(f32)
    if key == "texturizer":
        return base.texturize(img, X, Y, ch("texture"), ch("light"), g("invert") != 0, g("scaling"), g("relief"))
    return None


def effect(key, img, X, Y, p, fg, bg, color, bounds):
    g = lambda k: f32(p[k])
    ch = lambda k: CHOICES[key][k][int(p[k])]
    out = brush_strokes(key, img, X, Y, g, ch)
    if out is None:
        out = distort_stylize(key, img, X, Y, g, ch, bg)
    if out is None:
        out = texture_group(key, img, X, Y, g, ch, fg, bg, bounds)
    if out is not None:
        return out
    raise SystemExit("unknown effect " + key)


def main():
    src, w, h, x0, y0, param, dst = sys.argv[1:8]
    w, h, x0, y0 = int(w), int(h), int(x0), int(y0)
    img = np.fromfile(src, dtype=f32).reshape(h, w, 3)
    Y, X = np.meshgrid(np.arange(y0, y0 + h, dtype=np.int64), np.arange(x0, x0 + w, dtype=np.int64), indexing="ij")
    P = param.split(",")
    key = P[0]
    p, fg, bg, color, bounds = {}, [0, 0, 0], [1, 1, 1], [0, 0.62, 1], [0, 0, 0, 0]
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
        elif k == "bounds":
            bounds = [int(v) for v in P[i + 1:i + 5]]
            i += 5
        else:
            p[k] = f32(P[i + 1])
            i += 2
    out = effect(key, img, X, Y, p, fg, bg, color, bounds)
    np.asarray(out, dtype=f32).tofile(dst)


if __name__ == "__main__":
    main()
