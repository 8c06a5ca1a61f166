"""Independent numpy transcriptions of the tone routines.

Usage: tone_oracle.py MODE IN W H [ARGS...] OUT
  IN holds W*H RGBA float32 pixels; OUT receives the result as float32 (pixels, or for
  `stats` the six statistics, or nothing but a 0 flag when there are none).
  sh   ARGS = the ten Shadows/Highlights settings
  hdr  ARGS = radius strength gamma exposure detail shadow highlight vibrance saturation
              CURVE (comma-separated in:out pairs on 0..1, or "-")
  stats ARGS = MASK ("-" or a float32 file of coverages, any length)
  match ARGS = SOURCE ("-" or a float32 RGBA file) luminance intensity fade neutralize
  replace ARGS = r g b fuzziness hue saturation lightness
  lab  (no ARGS): L*a*b* of every pixel, three floats each
The blur is a three-box Gaussian written here from its definition (box widths by the
three-box rule, edge samples repeated, double-precision sums); the Lab formulas are those
of sRGB with the D50-adapted matrix, in float32.
"""
import math
import sys

import numpy as np

f32 = np.float32


def box_radii(sigma):
    wl = int(math.floor(math.sqrt(4.0 * sigma * sigma + 1.0)))
    if wl % 2 == 0:
        wl -= 1
    wl = max(wl, 1)
    mf = (12.0 * sigma * sigma - 3 * wl * wl - 12 * wl - 9) / (-4.0 * wl - 4.0)
    m = int(math.floor(abs(mf) + 0.5)) * (1 if mf >= 0 else -1)
    m = min(max(m, 0), 3)
    widths = [wl if i < m else wl + 2 for i in range(3)]
    radii = [(w - 1) // 2 for w in widths]
    if radii == [0, 0, 0]:
        radii[0] = 1
    return radii


def box_line(a, r, axis):
    """Mean of the 2r+1 samples around each sample along axis, edges repeated."""
    if r == 0:
        return a
    pad = [(0, 0)] * a.ndim
    pad[axis] = (r + 1, r)
    p = np.pad(a.astype(np.float64), pad, mode="edge")
    c = np.cumsum(p, axis=axis)
    n = a.shape[axis]
    hi = np.take(c, np.arange(2 * r + 1, 2 * r + 1 + n), axis=axis)
    lo = np.take(c, np.arange(0, n), axis=axis)
    return ((hi - lo) / (2 * r + 1)).astype(f32)


def gauss(plane, sigma):
    sigma = float(f32(sigma))
    if not sigma >= 0.3:
        return plane
    radii = box_radii(sigma)
    for r in radii:
        plane = box_line(plane, r, 1)
    for r in radii:
        plane = box_line(plane, r, 0)
    return plane


def luma(r, g, b):
    return f32(0.299) * r + f32(0.587) * g + f32(0.114) * b


def clamp01(v):
    return np.minimum(np.maximum(v, f32(0)), f32(1))


def smooth(t):
    return t * t * (f32(3) - f32(2) * t)


def shadows_highlights(px, w, h, a):
    sa, st, sr, ha, ht, hr, col, mid, bc, wc = [f32(x) for x in a]
    rgb = px[..., :3].copy()
    vis = px[..., 3] > 0
    y0 = luma(rgb[..., 0], rgb[..., 1], rgb[..., 2])
    S = gauss(y0.copy(), max(sr, f32(0)) * f32(0.5))
    H = S.copy() if abs(hr - sr) < f32(0.001) else gauss(y0.copy(), max(hr, f32(0)) * f32(0.5))
    aS, aH = sa / f32(100), ha / f32(100)
    tS, tH = max(st / f32(100), f32(0.01)), max(ht / f32(100), f32(0.01))
    c, m = col / f32(100), mid / f32(100)
    ws = f32(1) - smooth(clamp01(S / tS))
    wh = smooth(clamp01((H - (f32(1) - tH)) / (f32(1) - (f32(1) - tH))))
    ws3, wh3 = ws[..., None], wh[..., None]
    if aS > 0:
        p = f32(1) / (f32(1) + ws3 * f32(2) * aS)
        rgb = np.where(ws3 > 0, np.power(np.maximum(rgb, f32(0)), p), rgb)
    if aH > 0:
        p = f32(1) / (f32(1) + wh3 * f32(2) * aH)
        rgb = np.where(wh3 > 0, f32(1) - np.power(f32(1) - np.minimum(rgb, f32(1)), p), rgb)
    if m != 0:
        k = f32(1) + clamp01(f32(1) - ws3 - wh3) * m
        rgb = (rgb - f32(0.5)) * k + f32(0.5)
    s = np.minimum(ws3 * aS + wh3 * aH, f32(1))
    if c != 0:
        Y = luma(rgb[..., 0], rgb[..., 1], rgb[..., 2])[..., None]
        rgb = np.where(s > 0, Y + (rgb - Y) * (f32(1) + s * c), rgb)
    rgb = clamp01(rgb)
    if bc > 0 or wc > 0:
        Y = luma(rgb[..., 0], rgb[..., 1], rgb[..., 2])[vis]
        n = Y.size
        if n > 0:
            bins = np.floor((clamp01(Y) * f32(1023)).astype(np.float64) + 0.5).astype(int)
            hist = np.bincount(bins, minlength=1024)
            nb = int(f32(min(max(bc, f32(0)), f32(50))) / f32(100) * f32(n))
            nw = int(f32(min(max(wc, f32(0)), f32(50))) / f32(100) * f32(n))
            cum = np.cumsum(hist)
            j = np.nonzero(cum > nb)[0]
            lo = f32(j[0]) / f32(1023) if j.size else f32(1)
            cumd = np.cumsum(hist[::-1])
            k = np.nonzero(cumd > nw)[0]
            if k.size:
                hi = f32(1023 - k[0]) / f32(1023)
                rng = hi - lo
                if rng >= f32(0.001):
                    rgb = np.where(vis[..., None], clamp01((rgb - lo) / rng), rgb)
    out = px.copy()
    out[..., :3] = np.where(vis[..., None], rgb, px[..., :3])
    return out


def hdr(px, w, h, a, curve):
    radius, strength, gamma, exposure, detail, sh, hl, vib, sat = [f32(x) for x in a]
    vis = px[..., 3] > 0
    rgb = px[..., :3]
    Y = luma(rgb[..., 0], rgb[..., 1], rgb[..., 2])
    O = np.log(np.maximum(Y, f32(0)) + f32(0.0001))
    B = gauss(O.copy(), max(radius, f32(1)) * f32(0.5))
    total = f32(-0.0)
    for v in B[vis]:
        total = f32(total + v)
    cnt = int(vis.sum())
    mu = total / (f32(cnt) if cnt else f32(1))
    comp = f32(1) / (max(strength, f32(0)) + f32(1))
    gain = detail / f32(100) + f32(1)
    e = np.power(f32(2), exposure)
    g = min(max(gamma, f32(0.1)), f32(4))
    L = mu + (B - mu) * comp + (O - B) * gain
    v = np.power(np.maximum(np.exp(L) * e, f32(0)), f32(1) / g)
    v = clamp01(v + f32(0.5) * (sh / f32(100)) * ((f32(1) - v) * (f32(1) - v) * (f32(1) - v))
                - f32(0.5) * (hl / f32(100)) * (v * v * v))
    pts = sorted(curve, key=lambda p: p[0])
    if len(pts) >= 2:
        flat = v.ravel()
        for idx in range(flat.size):
            x = flat[idx]
            if x <= pts[0][0]:
                flat[idx] = pts[0][1]
                continue
            for j in range(1, len(pts)):
                if x <= pts[j][0]:
                    x0, y0 = pts[j - 1]
                    x1, y1 = pts[j]
                    flat[idx] = y0 + (x - x0) * (y1 - y0) / max(x1 - x0, f32(0.000001))
                    break
            else:
                flat[idx] = pts[-1][1]
        v = flat.reshape(v.shape)
    r = v / (np.maximum(Y, f32(0)) + f32(0.0001))
    c = rgb * r[..., None]
    mx, mn = c.max(axis=-1), c.min(axis=-1)
    s = np.where(mx > 0, (mx - mn) / np.where(mx > 0, mx, f32(1)), f32(0))
    Yc = luma(c[..., 0], c[..., 1], c[..., 2])[..., None]
    k = np.maximum(f32(1) + sat / f32(100) + (vib / f32(100)) * (f32(1) - s), f32(0))[..., None]
    c = clamp01(Yc + (c - Yc) * k)
    out = px.copy()
    out[..., :3] = np.where(vis[..., None], c, rgb)
    return out


WHITE_X, WHITE_Z = f32(0.96422), f32(0.82521)


def to_lab(rgb):
    v = rgb.astype(f32)
    lin = np.where(v <= f32(0.04045), v / f32(12.92), np.power((v + f32(0.055)) / f32(1.055), f32(2.4)))
    r, g, b = lin[..., 0], lin[..., 1], lin[..., 2]
    X = (f32(0.436074) * r + f32(0.385064) * g + f32(0.143080) * b) / WHITE_X
    Yv = f32(0.222504) * r + f32(0.716878) * g + f32(0.060618) * b
    Z = (f32(0.013932) * r + f32(0.097104) * g + f32(0.714173) * b) / WHITE_Z

    def f(t):
        return np.where(t > f32(0.008856453), np.cbrt(t), t / f32(0.12841856) + f32(0.13793103))

    fx, fy, fz = f(X), f(Yv), f(Z)
    return np.stack([f32(116) * fy - f32(16), f32(500) * (fx - fy), f32(200) * (fy - fz)], axis=-1)


def from_lab(lab):
    L, a, b = lab[..., 0], lab[..., 1], lab[..., 2]
    fy = (L + f32(16)) / f32(116)
    fx = fy + a / f32(500)
    fz = fy - b / f32(200)

    def t(v):
        return np.where(v > f32(0.20689656), v * v * v, (v - f32(0.13793103)) * f32(0.12841856))

    X, Yv, Z = t(fx) * WHITE_X, t(fy), t(fz) * WHITE_Z
    r = f32(3.133856) * X - f32(1.616867) * Yv - f32(0.490615) * Z
    g = f32(-0.978768) * X + f32(1.916142) * Yv + f32(0.033454) * Z
    bl = f32(0.071945) * X - f32(0.228991) * Yv + f32(1.405243) * Z
    lin = clamp01(np.stack([r, g, bl], axis=-1))
    return np.where(lin <= f32(0.0031308), f32(12.92) * lin, f32(1.055) * np.power(lin, f32(1 / 2.4)) - f32(0.055))


def stats(px, mask):
    px = px.reshape(-1, 4)
    wgt = px[..., 3].astype(np.float64)
    if mask is not None:
        m = np.zeros(wgt.size)
        k = min(mask.size, wgt.size)
        m[:k] = mask[:k]
        wgt = (px[..., 3] * m.astype(f32)).astype(np.float64)
    sel = wgt > 0
    if not sel.any():
        return None
    lab = to_lab(px[..., :3])[sel].astype(np.float64)
    w = wgt[sel]
    W = w.sum()
    mean = (lab * w[:, None]).sum(axis=0) / W
    q = (lab * lab * w[:, None]).sum(axis=0) / W
    sd = np.sqrt(np.maximum(q - mean * mean, 0))
    return np.concatenate([mean, sd]).astype(f32)


def match(px, src, lum, inten, fade, neutral):
    t = stats(px, None)
    s = stats(src, None) if src is not None else t
    ratio = [s[3 + i] / t[3 + i] if t[3 + i] > f32(0.0001) else f32(1) for i in range(3)]
    ba, bb = (f32(0), f32(0)) if neutral else (s[1], s[2])
    kL, kC = f32(lum) / f32(100), f32(inten) / f32(100)
    f = min(max(f32(fade) / f32(100), f32(0)), f32(1))
    vis = px[..., 3] > 0
    lab = to_lab(px[..., :3])
    L = np.clip(kL * (s[0] + ratio[0] * (lab[..., 0] - t[0])), f32(0), f32(100))
    A = (ba + ratio[1] * (lab[..., 1] - t[1])) * kC
    B = (bb + ratio[2] * (lab[..., 2] - t[2])) * kC
    rgb = from_lab(np.stack([L, A, B], axis=-1))
    res = clamp01(rgb + (px[..., :3] - rgb) * f)
    out = px.copy()
    out[..., :3] = np.where(vis[..., None], res, px[..., :3])
    return out


def replace(px, color, fuzz, hue, sat, light):
    import colorsys
    out = px.copy()
    flat = out.reshape(-1, 4)
    for p in flat:
        if not p[3] > 0:
            continue
        d = max(abs(float(p[k]) - color[k]) * 255.0 for k in range(3))
        w = min(max(1.0 - d / (max(fuzz, 0.0) + 1.0), 0.0), 1.0)
        if w <= 0:
            continue
        h, l, s = colorsys.rgb_to_hls(float(p[0]), float(p[1]), float(p[2]))
        s = min(s, 1.0)
        s = s + sat * (1 - s) / 100 if sat >= 0 else s * (1 + sat / 100)
        l = l + light * (1 - l) / 100 if light >= 0 else l * (1 + light / 100)
        h = math.fmod(h + hue / 360.0, 1.0)
        if h < 0:
            h += 1.0
        s, l = min(max(s, 0.0), 1.0), min(max(l, 0.0), 1.0)
        new = colorsys.hls_to_rgb(h, l, s)
        for k in range(3):
            p[k] = min(max(float(p[k]) + (new[k] - float(p[k])) * w, 0.0), 1.0)
    return out


def main():
    mode, src, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    args, dst = sys.argv[5:-1], sys.argv[-1]
    px = np.fromfile(src, dtype=f32).reshape(h, w, 4)
    if mode == "sh":
        out = shadows_highlights(px, w, h, [float(x) for x in args])
    elif mode == "hdr":
        curve = []
        if args[9] != "-":
            for pair in args[9].split(","):
                a, b = pair.split(":")
                curve.append((f32(a), f32(b)))
        out = hdr(px, w, h, [float(x) for x in args[:9]], curve)
    elif mode == "stats":
        mask = None if args[0] == "-" else np.fromfile(args[0], dtype=f32)
        s = stats(px, mask)
        out = np.zeros(1, dtype=f32) if s is None else np.concatenate([np.ones(1, dtype=f32), s])
    elif mode == "match":
        source = None if args[0] == "-" else np.fromfile(args[0], dtype=f32).reshape(-1, 4)
        out = match(px, source, float(args[1]), float(args[2]), float(args[3]), args[4] == "1")
    elif mode == "replace":
        v = [float(x) for x in args]
        out = replace(px, v[0:3], v[3], v[4], v[5], v[6])
    elif mode == "lab":
        out = to_lab(px[..., :3])
    else:
        sys.exit(2)
    np.asarray(out, dtype=f32).tofile(dst)


main()
