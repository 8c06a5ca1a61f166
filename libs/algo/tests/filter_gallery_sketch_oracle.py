#!/usr/bin/python3
"""Independent results for the Filter Gallery's Sketch effects, written from their formulas
in float32 numpy on the primitives of filter_gallery_oracle.py.

usage: filter_gallery_sketch_oracle.py effect IN W H X0 Y0 PARAM OUT
as filter_gallery_oracle.py's "effect" mode (every other mode is passed to it); PARAM may
also carry the kernel context's bounds as bx0,V,by0,V,bx1,V,by1,V (Halftone Pattern).
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import filter_gallery_oracle as base  # noqa: E402
from filter_gallery_oracle import (clamp01, f32, gauss_blur, grad_mag, light_dir, line_blur, lum,  # noqa: E402
                                   np, smoothstep, sobel, strokes, texturize, tr)

LIGHT_BOTTOM_FIRST = ["bottom", "bottomLeft", "left", "topLeft", "top", "topRight", "right", "bottomRight"]
LIGHT_TOP_FIRST = ["top", "topRight", "right", "bottomRight", "bottom", "bottomLeft", "left", "topLeft"]
TEXTURES = ["canvas", "brick", "burlap", "sandstone"]
CHOICES = {
    "basRelief": {"light": LIGHT_BOTTOM_FIRST},
    "conteCrayon": {"texture": TEXTURES, "light": LIGHT_TOP_FIRST},
    "graphicPen": {"strokeDirection": ["rightDiagonal", "horizontal", "leftDiagonal", "vertical"]},
    "halftonePattern": {"patternType": ["dot", "circle", "line"]},
    "plaster": {"light": LIGHT_TOP_FIRST},
}


def mix(p, q, t):
    """p + (q - p) t per channel; p and q colours (3,) or planes (H, W, 3), t a plane."""
    p = np.asarray(p, dtype=f32)
    q = np.asarray(q, dtype=f32)
    return (p + (q - p) * np.asarray(t, dtype=f32)[..., None]).astype(f32)


def blur1(plane, sigma):
    return gauss_blur(plane[..., None], sigma)[..., 0]


def sketch(key, img, X, Y, p, fg, bg):
    g = lambda k: f32(p[k])
    ch = lambda k: CHOICES[key][k][int(p[k])]
    fg = np.array(fg[:3], dtype=f32)
    bg = np.array(bg[:3], dtype=f32)
    if key == "basRelief":
        L0 = lum(img)
        L = blur1(L0, g("smoothness") * f32(0.5) + f32(0.3) + (f32(15) - g("detail")) * f32(0.12))
        gx, gy = sobel(L)
        lx, ly = light_dir(ch("light"))
        k = g("detail") * f32(0.4) + f32(3)
        v = L0 * f32(0.5) + f32(0.25) - k * (lx * gx + ly * gy)
        return mix(fg, bg, clamp01(v))
    if key == "chalkCharcoal":
        mid = (fg + (bg - fg) * f32(0.5)).astype(f32)
        pp = g("strokePressure") / f32(5) * f32(0.4) + f32(0.6)
        sA = strokes(X, Y, 1, 121, 9, 0.9)
        sB = strokes(X, Y, -1, 122, 9, 0.9)
        L = lum(img)
        charcoal = (g("charcoalArea") / f32(20) * f32(1.2) + f32(0.4)) * (f32(1) - L) + pp * (sA - f32(0.5))
        chalk = (g("chalkArea") / f32(20) * f32(1.2) + f32(0.4)) * L + pp * (sB - f32(0.5))
        co = smoothstep(0.25, 0.6, charcoal - f32(0.15))
        c = smoothstep(0.25, 0.6, chalk - f32(0.15))
        return mix(mix(mid, fg, co), bg, (f32(1) - co) * c)
    if key == "charcoal":
        Lb = blur1(lum(img), 1.0)
        G = grad_mag(Lb)
        d = g("detail") / f32(5)
        length = g("charcoalThickness") * f32(3) + f32(8)
        width = g("charcoalThickness") * f32(0.5) + f32(0.6)
        b = f32(1) - g("lightDarkBalance") / f32(100)
        s = strokes(X, Y, 1, 131, length, width)
        v = (f32(1) - Lb) + (s - f32(0.5)) * f32(0.6)
        m = smoothstep(b - f32(0.2), b + f32(0.2), v)
        e = clamp01(d * G * f32(6))
        return mix(bg, fg, clamp01(m + e))
    if key == "chrome":
        Lb = blur1(lum(img), g("smoothness") / f32(10) * f32(4) + f32(1))
        G = grad_mag(Lb)
        f = g("detail") / f32(10) * f32(3) + f32(2.5)
        w = np.sin(((f * Lb + G * f32(6)) * f32(2)) * f32(np.pi)).astype(f32)
        v = smoothstep(0.05, 0.95, f32(0.5) * w + f32(0.5))
        return np.repeat(v[..., None], 3, axis=2).astype(f32)
    if key == "conteCrayon":
        fl = g("foregroundLevel") / f32(15)
        bl = g("backgroundLevel") / f32(15)
        mid = (fg + (bg - fg) * f32(0.5)).astype(f32)
        s = (strokes(X, Y, -1, 141, 7, 1) - f32(0.5)) * f32(0.5)
        L = lum(img)
        dark = clamp01(s + fl * ((f32(0.6) - L) * f32(2)) * f32(1.4))
        light = clamp01(bl * ((L - f32(0.4)) * f32(2)) * f32(1.4) - s)
        out = mix(mix(mid, fg, dark), bg, light * (f32(1) - dark))
        return texturize(out, X, Y, ch("texture"), ch("light"), p["invert"] != 0, g("scaling"), g("relief"))
    if key == "graphicPen":
        L = lum(img)
        N = base.cell_hash(X, Y, 151)
        r = tr(g("strokeLength") * f32(0.5))
        dx, dy = {"horizontal": (1, 0), "vertical": (0, 1), "leftDiagonal": (1, 1)}.get(ch("strokeDirection"), (1, -1))
        N = line_blur(N[..., None].copy(), 1, dx, dy, r)[..., 0]
        sd = f32(0.2887) / f32(np.sqrt(f32(2 * r + 1)))
        b = g("lightDarkBalance") / f32(100)
        v = L + f32(0.16) * ((N - f32(0.5)) / sd)
        return mix(bg, fg, smoothstep(b + f32(0.04), b - f32(0.04), v))
    if key == "halftonePattern":
        size = g("size")
        Lb = blur1(lum(img), size * f32(0.3) + f32(0.5))
        cell = size * f32(2) + f32(3)
        h = f32(1) / cell
        c = g("contrast") / f32(50) * f32(3) + f32(1)
        cx = f32(int(p["bx0"]) + int(p["bx1"])) / f32(2)
        cy = f32(int(p["by0"]) + int(p["by1"])) / f32(2)
        t = clamp01(f32(0.5) + c * ((f32(1) - Lb) - f32(0.5)))
        px, py = X.astype(f32) + f32(0.5), Y.astype(f32) + f32(0.5)
        frac = lambda v: (v - np.trunc(v)).astype(f32)
        pattern = ch("patternType")
        if pattern == "line":
            f = np.abs(frac(py / cell) - f32(0.5)) * f32(2)
            a = smoothstep_v(t + h, t - h, f)
        elif pattern == "circle":
            d = np.sqrt((px - cx) ** 2 + (py - cy) ** 2).astype(f32) / cell
            f = np.abs(frac(d) - f32(0.5)) * f32(2)
            a = smoothstep_v(t + h, t - h, f)
        else:
            u, v = frac(px / cell) - f32(0.5), frac(py / cell) - f32(0.5)
            f = np.sqrt(u * u + v * v).astype(f32) * f32(2)
            r = f32(1.15) * np.sqrt(t).astype(f32)
            a = smoothstep_v(r + h, r - h, f)
        return mix(bg, fg, a)
    if key == "notePaper":
        Lb = blur1(lum(img), 1.0)
        b = g("imageBalance") / f32(50)
        M = blur1(smoothstep(b - f32(0.05), b + f32(0.05), Lb), 1.2)
        gx, gy = sobel(M)
        k = g("relief") / f32(25) * f32(-6)
        gr = g("graininess") / f32(20)
        n = base.cell_hash(X, Y, 161)
        grain = ((n - f32(0.5)) * gr) * f32(0.3)
        shade = base.relief_shade(k * gx, k * gy, f32(-0.70710677), f32(-0.70710677))
        return ((mix(fg, bg, M) + grain[..., None]) * shade[..., None]).astype(f32)
    if key == "photocopy":
        L = lum(img)
        Lb = blur1(L.copy(), g("detail") * f32(0.5) + f32(1))
        pp = g("darkness") / f32(50)
        k = pp * f32(8) + f32(1)
        e = smoothstep(0, -0.06, k * (L - Lb))
        s = smoothstep(0.35, 0.05, L)
        return mix(bg, fg, clamp01(e + s * pp * f32(1.5)))
    if key == "plaster":
        Lb = blur1(lum(img), g("smoothness") * f32(0.8) + f32(0.5))
        b = g("imageBalance") / f32(50)
        M = blur1(smoothstep(b + f32(0.1), b - f32(0.1), Lb), 1.5)
        gx, gy = sobel(M)
        lx, ly = light_dir(ch("light"))
        shade = base.relief_shade(f32(-6) * gx, f32(-6) * gy, lx, ly)
        return (mix(bg, fg, f32(0.6) * M) * shade[..., None]).astype(f32)
    if key == "reticulation":
        c_bg = (bg + (fg - bg) * (g("backgroundLevel") / f32(50) * f32(0.6))).astype(f32)
        c_fg = (bg + (fg - bg) * (g("foregroundLevel") / f32(50) * f32(0.7) + f32(0.3))).astype(f32)
        d = g("density") / f32(50) * f32(1.2) + f32(0.4)
        n = f32(0.5) * base.cell_hash(X, Y, 171) + f32(0.5) * base.value_noise(
            X.astype(f32) / f32(1.8), Y.astype(f32) / f32(1.8), 172)
        v = (f32(1) - lum(img)) + d * (n - f32(0.5))
        return mix(c_bg, c_fg, smoothstep(0.45, 0.55, v))
    if key == "stamp":
        Lb = blur1(lum(img), g("smoothness") * f32(0.3) + f32(0.3))
        b = g("lightDarkBalance") / f32(50)
        return mix(bg, fg, smoothstep(b + f32(0.02), b - f32(0.02), Lb))
    if key == "tornEdges":
        Lb = blur1(lum(img), 1.0)
        amp = (f32(16) - g("smoothness")) / f32(15) * f32(0.35)
        b = g("imageBalance") / f32(50)
        w = f32(0.25) / g("contrast")
        v = Lb + (base.fbm(181, X.astype(f32) * f32(0.5), Y.astype(f32) * f32(0.5)) - f32(0.5)) * amp
        return mix(bg, fg, smoothstep(b + w, b - w, v))
    if key == "waterPaper":
        length = g("fiberLength")
        r = tr(length / f32(6))
        img = line_blur(line_blur(img, 3, 1, 0, r), 3, 0, 1, r)
        P = max(length, f32(0.5))
        k = g("contrast") / f32(100) * f32(1.6) + f32(0.2)
        o = (g("brightness") / f32(100) - f32(0.5)) * f32(0.8)
        Xf, Yf = X.astype(f32), Y.astype(f32)
        nA = base.value_noise(Xf / P, Yf, 191)
        nB = base.value_noise(Yf / P, -Xf, 192)
        f = (np.maximum(nA, nB) * f32(0.25) + f32(0.85))[..., None]
        return (o + (k * (img * f - f32(0.5)) + f32(0.5))).astype(f32)
    return None


def smoothstep_v(e0, e1, v):
    """smoothstep with per-pixel edges (the shared rule, edges closer than 1e-9 a step)."""
    e0 = np.asarray(e0, dtype=f32)
    e1 = np.asarray(e1, dtype=f32)
    v = np.asarray(v, dtype=f32)
    t = clamp01((v - e0) / (e1 - e0))
    s = (t * t * (f32(3) - f32(2) * t)).astype(f32)
    return np.where(np.abs(e1 - e0) < f32(1e-9), np.where(v < e1, f32(0), f32(1)), s).astype(f32)


# The module stays loaded between requests of one oracle server: keep its own effect once.
artistic_effect = base.__dict__.setdefault("artistic_effect", base.effect)


def effect(key, img, X, Y, p, fg, bg, color):
    out = sketch(key, img, X, Y, p, fg, bg)
    return artistic_effect(key, img, X, Y, p, fg, bg, color) if out is None else out


base.effect = effect
base.main()
