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


def effect(key, img, X, Y, p, fg, bg, color, bounds):
    g = lambda k: f32(p[k])
    ch = lambda k: CHOICES[key][k][int(p[k])]
    out = brush_strokes(key, img, X, Y, g, ch)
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
