#!/usr/bin/python3
"""Independent results for the distortion filter tests.

usage: filter_distort_oracle.py MODE IN W H C ALPHA PARAM OUT [MAP MW MH MC]
IN, OUT and MAP are raw little-endian float32 samples, rows from the top, channels
interleaved. The bounds are the whole image, from (0, 0). Each output pixel's source
position is computed in float32 as the filters' formulas say, and read with
scipy.ndimage.map_coordinates, order 1, in the edge mode of the filter (nearest for
repeat, grid-constant 0 for transparent, interpolating
toward the zeros beyond the edge as each tap reading 0 does, grid-wrap for wrap). ALPHA 1 means the last channel
is alpha: colour is premultiplied before the read and divided by the read alpha after
(where it is positive).

PARAM, comma-separated, by MODE:
  twirl angle | pinch amount | spherize amount,mode(0..2) | zigzag amount,ridges,style(0..2)
  polar mode(0..1) | ripple amount,size(0..2) | shear undefined(0..2),t0,o0,t1,o1,...
  displace horizontal,vertical,stretch(0|1),undefined(0..2)
  wave generators,wavelengthMin,wavelengthMax,amplitudeMin,amplitudeMax,type(0..2),
       undefined(0..2),seed
"""
import sys

import numpy as np
from scipy import ndimage

f32 = np.float32
TWO_PI = f32(6.2831855)
PI = f32(3.14159265)
EDGE = {0: "grid-wrap", 1: "nearest", 2: "grid-constant"}  # by undefined-areas value


def unit_hash(key):
    """The lowbias32 mixer of a uint32 key, its top 24 bits over 2^24."""
    u = np.uint32
    h = u(key)
    with np.errstate(over="ignore"):
        h = h ^ (h >> u(16))
        h = u(h * u(0x7FEB352D))
        h = h ^ (h >> u(15))
        h = u(h * u(0x846CA68B))
    return f32((h >> u(8)) ^ (h >> u(24))) / f32(16777216)


def wave(x, y, p):
    """The source positions of the wave: the mean of the seeded generators' row and column
    waves, summed in generator order in float32."""
    u = np.uint32
    n = min(max(int(p[0]), 1), 64)
    lmin, lmax, amin, amax = (f32(v) for v in p[1:5])
    kind, seed = int(p[5]), u(int(p[7]))
    dl = max(lmax - lmin, f32(0)) if not np.isnan(lmax - lmin) else f32(0)
    da = max(amax - amin, f32(0)) if not np.isnan(amax - amin) else f32(0)
    py = TWO_PI * y
    px = TWO_PI * x
    hs = np.zeros_like(x)
    vs = np.zeros_like(x)
    for k in range(n):
        with np.errstate(over="ignore"):
            key = u(u(seed * u(0x9E3779B9)) ^ u(u(k) * u(0x8DA6B343)))
        lam = lmin + dl * unit_hash(key ^ u(0x55ACDD98))
        lam = lam if lam >= f32(1) else f32(1)
        amp = amin + da * unit_hash(key ^ u(0x3D96955B))
        phy = TWO_PI * unit_hash(key ^ u(0x05F84D1A))
        phx = TWO_PI * unit_hash(key ^ u(0xEDE204DD))
        sy = py / lam + phy
        sx = px / lam + phx
        if kind == 0:
            hs = hs + amp * np.sin(sy)
            vs = vs + amp * np.sin(sx)
        else:
            ty = np.fmod(sy, TWO_PI)
            ty = np.where(ty < 0, ty + TWO_PI, ty) / TWO_PI
            tx = np.fmod(sx, TWO_PI)
            tx = np.where(tx < 0, tx + TWO_PI, tx) / TWO_PI
            if kind == 1:
                hs = hs + amp * (f32(1) - f32(4) * np.abs(ty - f32(0.5)))
                vs = vs + amp * (f32(1) - f32(4) * np.abs(tx - f32(0.5)))
            else:
                hs = hs + np.where(ty < f32(0.5), amp, -amp)
                vs = vs + np.where(tx < f32(0.5), amp, -amp)
    return x + hs / f32(n), y + vs / f32(n)


def sample(img, sx, sy, mode, alpha):
    h, w, c = img.shape
    src = img.astype(np.float64)
    if alpha and c > 1:
        src = src.copy()
        src[:, :, :-1] *= src[:, :, -1:]
    coords = np.array([(sy - f32(0.5)).astype(np.float64), (sx - f32(0.5)).astype(np.float64)])
    out = np.empty((h, w, c), np.float64)
    for k in range(c):
        out[:, :, k] = ndimage.map_coordinates(src[:, :, k], coords, order=1, mode=mode, cval=0.0)
    if alpha and c > 1:
        a = out[:, :, -1:]
        safe = np.where(a > 0, a, 1.0)
        out[:, :, :-1] = np.where(a > 0, out[:, :, :-1] / safe, out[:, :, :-1])
    return out.astype(f32)


def main():
    mode, path, w, h, c, alpha, param, dst = sys.argv[1:9]
    w, h, c, alpha = int(w), int(h), int(c), alpha == "1"
    img = np.fromfile(path, dtype="<f4").reshape(h, w, c)
    p = [float(v) for v in param.split(",")] if param else []
    ys, xs = np.mgrid[0:h, 0:w]
    x = xs.astype(f32) + f32(0.5)
    y = ys.astype(f32) + f32(0.5)
    W, H = f32(w), f32(h)
    cx, cy = W / f32(2), H / f32(2)
    R = min(W, H) / f32(2)
    dx, dy = x - cx, y - cy
    d = np.sqrt(dx * dx + dy * dy)
    sx, sy = x.copy(), y.copy()
    edge = "nearest"
    with np.errstate(all="ignore"):
        if mode == "twirl":
            t = f32(p[0]) * f32(0.017453292) * (f32(1) - d / R)
            inside = d < R
            sx = np.where(inside, cx + dx * np.cos(t) - dy * np.sin(t), x)
            sy = np.where(inside, cy + dx * np.sin(t) + dy * np.cos(t), y)
        elif mode == "pinch":
            a = f32(min(max(p[0] / 100.0, -1.0), 1.0))
            a = np.clip(f32(p[0]) / f32(100), f32(-1), f32(1))
            e = f32(1) - a / f32(2)
            s = np.power(d / R, e)
            inside = (d != 0) & (d < R)
            sx = np.where(inside, cx + dx * R * s / d, x)
            sy = np.where(inside, cy + dy * R * s / d, y)
        elif mode == "spherize":
            a = np.clip(f32(p[0]) / f32(100), f32(-1), f32(1))
            v = abs(a)

            def prof(rho):
                f = f32(2) * np.arcsin(rho) / PI if a >= 0 else np.sin(rho * PI / f32(2))
                return rho + v * (f - rho)

            m = int(p[1])
            if m == 0:
                inside = (d != 0) & (d < R)
                rr = prof(d / R) * R
                sx = np.where(inside, cx + dx * rr / d, x)
                sy = np.where(inside, cy + dy * rr / d, y)
            elif m == 1:
                hw = W / f32(2)
                sgn = np.where(dx < 0, f32(-1), f32(1))
                sx = np.where(np.abs(dx) < hw, cx + hw * sgn * prof(np.abs(dx) / hw), x)
            else:
                hh = H / f32(2)
                sgn = np.where(dy < 0, f32(-1), f32(1))
                sy = np.where(np.abs(dy) < hh, cy + hh * sgn * prof(np.abs(dy) / hh), y)
        elif mode == "zigzag":
            a = np.clip(f32(p[0]) / f32(100), f32(-1), f32(1))
            r = max(np.clip(f32(p[1]), f32(0), f32(20)), f32(0.5))
            style = int(p[2])
            rho = d / R
            i = a * (f32(1) - rho) * np.sin(TWO_PI * r * rho)
            phi = np.arctan2(dy, dx)
            dd = d
            if style == 0:
                phi = phi + i * PI / (f32(2) * r)
            elif style == 1:
                dd = np.maximum(d + R * i / (f32(4) * r), f32(0))
            else:
                phi = phi + i * PI / (f32(4) * r)
                dd = np.maximum(d + R * i / (f32(8) * r), f32(0))
            inside = (d != 0) & (d < R) & (a != 0)
            sx = np.where(inside, cx + dd * np.cos(phi), x)
            sy = np.where(inside, cy + dd * np.sin(phi), y)
        elif mode == "polar":
            edge = "grid-constant"
            Rp = min(W, H) / f32(2)
            if int(p[0]) == 0:
                t = np.fmod(np.arctan2(dx, -dy), TWO_PI)
                t = np.where(t < 0, t + TWO_PI, t)
                sx = t / TWO_PI * W
                sy = d / Rp * H
            else:
                t = x / W * TWO_PI
                rho = Rp * y / H
                sx = cx + rho * np.sin(t)
                sy = cy - rho * np.cos(t)
        elif mode == "ripple":
            lam = f32([8, 16, 32][int(p[1])])
            a = f32(p[0]) / f32(100) * lam * f32(0.125)
            sx = x + a * np.sin(TWO_PI * y / lam)
            sy = y + a * np.sin(TWO_PI * x / lam)
        elif mode == "shear":
            edge = EDGE[int(p[0])]
            pts = [(min(max(f32(p[i]), f32(0)), f32(1)), min(max(f32(p[i + 1]), f32(-1)), f32(1)))
                   for i in range(1, len(p), 2)]
            pts.sort(key=lambda q: q[0])
            kept = []
            for q in pts:
                if not kept or not abs(q[0] - kept[-1][0]) < f32(1e-6):
                    kept.append(q)
            shift = np.zeros(h, f32)
            for row in range(h):
                m = (f32(row) + f32(0.5)) / H
                g = len(kept)
                if g == 0:
                    val = f32(0)
                elif g == 1 or m <= kept[0][0]:
                    val = kept[0][1]
                elif m >= kept[-1][0]:
                    val = kept[-1][1]
                else:
                    k = next((i for i in range(g - 1) if kept[i][0] <= m <= kept[i + 1][0]), 0)
                    t0, o0 = kept[k]
                    t1, o1 = kept[k + 1]
                    hh = max(t1 - t0, f32(1e-6))
                    s = (m - t0) / hh
                    m0 = hh * (o1 - kept[k - 1][1]) / max(t1 - kept[k - 1][0], f32(1e-6)) if k > 0 else o1 - o0
                    m1 = hh * (kept[k + 2][1] - o0) / max(kept[k + 2][0] - t0, f32(1e-6)) if k + 2 < g else o1 - o0
                    s2 = s * s
                    s3 = s2 * s
                    val = (o0 * (f32(2) * s3 - f32(3) * s2 + f32(1)) + m0 * (s3 - f32(2) * s2 + s)
                           + o1 * (f32(3) * s2 - f32(2) * s3) + m1 * (s3 - s2))
                shift[row] = f32(val) * W * f32(0.5)
            sx = x - shift[:, None]
        elif mode == "displace":
            edge = EDGE[int(p[3])]
            mw, mh, mc = int(sys.argv[10]), int(sys.argv[11]), int(sys.argv[12])
            mp = np.fromfile(sys.argv[9], dtype="<f4").reshape(mh, mw, mc)
            hs = f32(p[0]) / f32(100) * f32(128)
            vs = f32(p[1]) / f32(100) * f32(128)
            if int(p[2]):
                mx, my = x / W * f32(mw), y / H * f32(mh)
            else:
                mx, my = np.mod(x, f32(mw)), np.mod(y, f32(mh))
            coords = np.array([(my - f32(0.5)).astype(np.float64), (mx - f32(0.5)).astype(np.float64)])
            hm = ndimage.map_coordinates(mp[:, :, 0].astype(np.float64), coords, order=1, mode="nearest").astype(f32)
            vch = 1 if mc >= 3 else 0
            vm = ndimage.map_coordinates(mp[:, :, vch].astype(np.float64), coords, order=1, mode="nearest").astype(f32)
            sx = x + hs * (f32(2) * hm - f32(1))
            sy = y + vs * (f32(2) * vm - f32(1))
        elif mode == "wave":
            edge = EDGE[int(p[6])]
            sx, sy = wave(x, y, p)
        else:
            sys.exit(2)
    out = sample(img, sx.astype(f32), sy.astype(f32), edge, alpha)
    out.astype("<f4").tofile(dst)


main()
