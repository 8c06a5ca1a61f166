#!/usr/bin/python3
"""Independent results for the Liquify tests, written from the field's formulas.

usage: liquify_oracle.py MODE META IN... OUT...
  dab    META DISP FREEZE OUTDISP OUTFREEZE   one dab (META: field, stroke, cx, cy, mx, my, p)
  stroke META DISP FREEZE OUTDISP OUTFREEZE   one whole stroke (META: field, stroke)
  render META DISP SRC OUT                     the cubic render (META: field, w, h, n, alpha;
                                               SRC covers the field's rectangle)
  proxy  META DISP SRC OUT                     the proxy of SRC (n = 4, rgba; META: field,
                                               w, h, alpha, maxSide) rendered whole; OUT bytes
META is JSON; DISP holds cols*rows (dx, dy) float32 pairs, FREEZE cols*rows float32, SRC
w*h*n float32 samples, rows from the top. The field's rectangle starts at META's "x0", "y0".
"""
import json
import math
import sys

import numpy as np

f32 = np.float32
TOOLS = ["forwardWarp", "reconstruct", "smooth", "twirlCw", "twirlCcw", "pucker", "bloat", "pushLeft",
         "freeze", "thaw", "lassoMask", "reconstructAll", "freezeAll", "thawAll", "invertFreeze"]


def clamp01(v):
    return min(max(v, 0.0), 1.0)


class Field:
    def __init__(self, meta, disp, frz):
        self.x0, self.y0 = meta["x0"], meta["y0"]
        self.x1, self.y1 = meta["x1"], meta["y1"]
        self.h = float(meta["step"])
        self.cols, self.rows = meta["cols"], meta["rows"]
        self.d = disp.reshape(self.rows, self.cols, 2).copy()
        self.w = frz.reshape(self.rows, self.cols).copy() if frz is not None else None

    def bilinear(self, gx, gy, d=None):
        d = self.d if d is None else d
        rows, cols = d.shape[0], d.shape[1]
        if not (-1 < gx < cols and -1 < gy < rows):
            return 0.0, 0.0
        gx = min(max(gx, 0.0), cols - 1.0)
        gy = min(max(gy, 0.0), rows - 1.0)
        i0 = 0 if cols < 2 else min(int(math.floor(gx)), cols - 2)
        j0 = 0 if rows < 2 else min(int(math.floor(gy)), rows - 2)
        i1, j1 = min(i0 + 1, cols - 1), min(j0 + 1, rows - 1)
        fx, fy = gx - i0, gy - j0
        out = []
        for c in range(2):
            v = lambda i, j: float(d[j, i, c])
            out.append((v(i0, j0) * (1 - fx) + v(i1, j0) * fx) * (1 - fy) + (v(i0, j1) * (1 - fx) + v(i1, j1) * fx) * fy)
        return out[0], out[1]


def rect_cut(f, x0, y0, x1, y1):
    a, b, c, e = max(f.x0, x0), max(f.y0, y0), min(f.x1, x1), min(f.y1, y1)
    return [0, 0, 0, 0] if not (a < c and b < e) else [int(a), int(b), int(c), int(e)]


def union(a, b):
    ea, eb = a[0] >= a[2] or a[1] >= a[3], b[0] >= b[2] or b[1] >= b[3]
    if ea and eb:
        return [0, 0, 0, 0]
    if ea:
        return b
    if eb:
        return a
    return [min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3])]


def dab(f, st, cx, cy, mx, my, p):
    tool = st["tool"]
    if tool == "lassoMask":
        return [0, 0, 0, 0]
    S = p * clamp01(st["pressure"] / 100)
    D, R = clamp01(st["density"] / 100), clamp01(st["rate"] / 100)
    r = max(st["size"] / 2, 0.5)
    k = 0.1 + 0.4 * R
    if S <= 0:
        return [0, 0, 0, 0]
    h, x0, y0 = f.h, f.x0, f.y0
    ilo = max(math.floor((cx - r - x0 - 0.5) / h), 0)
    ihi = min(max(math.ceil((cx + r - x0 - 0.5) / h), -1), f.cols - 1)
    jlo = max(math.floor((cy - r - y0 - 0.5) / h), 0)
    jhi = min(max(math.ceil((cy + r - y0 - 0.5) / h), -1), f.rows - 1)
    if ihi < ilo or jhi < jlo:
        return [0, 0, 0, 0]
    old = f.d.copy()
    nd, nw = f.d.copy(), f.w.copy()
    for j in range(jlo, jhi + 1):
        for i in range(ilo, ihi + 1):
            px, py = x0 + 0.5 + h * i, y0 + 0.5 + h * j
            ex, ey = px - cx, py - cy
            q = (ex * ex + ey * ey) / (r * r)
            if not q < 1:
                continue
            fo = (1 - D) + D * (1 - q) ** 2
            w = float(f.w[j, i])
            if tool == "freeze":
                nw[j, i] = f32(min(w + S * fo, 1.0))
                continue
            if tool == "thaw":
                nw[j, i] = f32(max(w - S * fo, 0.0))
                continue
            a = S * fo * (1 - w)
            if a <= 0:
                continue
            if tool == "reconstruct":
                nd[j, i] = old[j, i] * f32(1 - k * a)
                continue
            if tool == "smooth":
                n = np.zeros(2, dtype=f32)
                for di, dj in [(-1, 0), (1, 0), (0, -1), (0, 1), (-1, -1), (1, -1), (-1, 1), (1, 1)]:
                    ii = min(max(i + di, 0), f.cols - 1)
                    jj = min(max(j + dj, 0), f.rows - 1)
                    n = (n + old[jj, ii] * f32(0.125)).astype(f32)
                ka = f32(k * a)
                nd[j, i] = (old[j, i] + (n - old[j, i]) * ka).astype(f32)
                continue
            if tool == "forwardWarp":
                sx, sy = px - a * mx, py - a * my
            elif tool == "pushLeft":
                sx, sy = px - a * my, py + a * mx
            elif tool in ("twirlCw", "twirlCcw"):
                th = (0.12 if tool == "twirlCw" else -0.12) * R * a
                sx = cx + ex * math.cos(th) + ey * math.sin(th)
                sy = cy - ex * math.sin(th) + ey * math.cos(th)
            elif tool == "pucker":
                sx, sy = cx + ex * (1 + 0.06 * R * a), cy + ey * (1 + 0.06 * R * a)
            else:
                sx, sy = cx + ex * (1 - 0.06 * R * a), cy + ey * (1 - 0.06 * R * a)
            bx, by = f.bilinear((sx - px) / h + i, (sy - py) / h + j, old)
            nd[j, i] = [f32((sx - px) + bx), f32((sy - py) + by)]
    f.d, f.w = nd, nw
    e = math.ceil(r) + 2
    return rect_cut(f, math.floor(cx) - e, math.floor(cy) - e, math.ceil(cx) + e, math.ceil(cy) + e)


def segment(f, st, a, b):
    tool = st["tool"]
    moving = tool in ("forwardWarp", "pushLeft", "lassoMask")
    pa, pb = clamp01(a[2]), clamp01(b[2])
    dx, dy = b[0] - a[0], b[1] - a[1]
    L = math.sqrt(dx * dx + dy * dy)
    if L == 0:
        return [0, 0, 0, 0] if moving else dab(f, st, b[0], b[1], 0.0, 0.0, pb)
    r = max(st["size"] / 2, 0.5)
    sig = max(0.2 * r, 0.5)
    n = max(math.ceil(L / sig), 1)
    phi = 1 if moving else 0
    mu = r + 2 * f.h
    lo = [f.x0 + 0.5 - mu, f.y0 + 0.5 - mu]
    hi = [f.x0 + 0.5 + (f.cols - 1) * f.h + mu, f.y0 + 0.5 + (f.rows - 1) * f.h + mu]
    klo, khi = 1, n
    for ax, dl in ((0, dx), (1, dy)):
        if dl == 0:
            if a[ax] < lo[ax] or a[ax] > hi[ax]:
                return [0, 0, 0, 0]
            continue
        t1, t2 = (lo[ax] - a[ax]) / dl, (hi[ax] - a[ax]) / dl
        klo = max(klo, math.floor(phi + min(t1, t2) * n) - 1)
        khi = min(khi, math.ceil(phi + max(t1, t2) * n) + 1)
    rect = [0, 0, 0, 0]
    for k in range(klo, khi + 1):
        t0, t1 = (k - 1) / n, k / n
        vx, vy = dx * (t1 - t0), dy * (t1 - t0)
        p = pa + (pb - pa) * t1
        cx, cy = a[0] + dx * t1, a[1] + dy * t1
        if moving:
            cx, cy = cx - vx, cy - vy
        rect = union(rect, dab(f, st, cx, cy, vx, vy, p))
    return rect


def stroke(f, st):
    tool = st["tool"]
    whole = [f.x0, f.y0, f.x1, f.y1]
    if tool == "freezeAll":
        f.w[:] = 1
        return whole
    if tool == "thawAll":
        f.w[:] = 0
        return whole
    if tool == "invertFreeze":
        f.w = (f32(1) - f.w).astype(f32)
        return whole
    if tool == "reconstructAll":
        t = f32(clamp01(st["amount"] / 100)) if st.get("amount") is not None else f32(1)
        factor = (f32(1) - (f32(1) - f.w) * t).astype(f32)
        f.d = (f.d * factor[:, :, None]).astype(f32)
        return whole
    if tool == "lassoMask":
        v = [p[:2] for p in st["points"] if len(p) >= 2]
        if len(v) < 3:
            return [0, 0, 0, 0]
        xs_, ys_ = [p[0] for p in v], [p[1] for p in v]
        jlo = max(math.ceil((min(ys_) - f.y0 - 0.5) / f.h), 0)
        jhi = min(math.floor((max(ys_) - f.y0 - 0.5) / f.h), f.rows - 1)
        if jhi < jlo:
            return [0, 0, 0, 0]
        val = 0.0 if st.get("amount") is not None and st["amount"] <= 0.5 else 1.0
        for j in range(jlo, jhi + 1):
            y = f.y0 + 0.5 + f.h * j
            xs = []
            for q in range(len(v)):
                P, Q = v[q - 1], v[q]
                if (Q[1] > y) != (P[1] > y):
                    xs.append(Q[0] + (P[0] - Q[0]) * (y - Q[1]) / (P[1] - Q[1]))
            xs.sort()
            for q in range(0, len(xs) - 1, 2):
                clo = max(math.ceil((xs[q] - f.x0 - 0.5) / f.h), 0)
                chi = min(math.ceil((xs[q + 1] - f.x0 - 0.5) / f.h) - 1, f.cols - 1)
                if clo <= chi:
                    f.w[j, clo:chi + 1] = val
        return rect_cut(f, math.floor(min(xs_)), math.floor(min(ys_)), math.ceil(max(xs_)), math.ceil(max(ys_)))
    path = [(p[0], p[1], p[2] if len(p) >= 3 else 1.0) for p in st["points"] if len(p) >= 2]
    if not path:
        return [0, 0, 0, 0]
    rect = [0, 0, 0, 0]
    if tool not in ("forwardWarp", "pushLeft"):
        rect = dab(f, st, path[0][0], path[0][1], 0.0, 0.0, clamp01(path[0][2]))
    for q in range(1, len(path)):
        rect = union(rect, segment(f, st, path[q - 1], path[q]))
    return rect


def cr(t):
    t2, t3 = t * t, t * t * t
    return np.array([-0.5 * t + t2 - 0.5 * t3, 1 - 2.5 * t2 + 1.5 * t3, 0.5 * t + 2 * t2 - 1.5 * t3, -0.5 * t2 + 0.5 * t3])


def render(f, src, w, h, n, alpha):
    """The cubic render over the whole rectangle (vectorised; reads clamped to the
    rectangle, which equals the work tiles' source regions wherever a tap can land)."""
    img = src.reshape(h, w, n).astype(np.float64)
    if alpha:
        img[:, :, :n - 1] *= img[:, :, n - 1:n]
    d = f.d.astype(np.float64)
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float64)
    gx = (xs + f.x0 + 0.5 - f.x0 - 0.5) / f.h
    gy = (ys + f.y0 + 0.5 - f.y0 - 0.5) / f.h
    i, j = np.floor(gx), np.floor(gy)
    wx, wy = cr(gx - i), cr(gy - j)
    D = np.zeros((h, w, 2))
    for b in range(4):
        jj = np.clip(j.astype(np.int64) + b - 1, 0, f.rows - 1)
        for a in range(4):
            ii = np.clip(i.astype(np.int64) + a - 1, 0, f.cols - 1)
            D += d[jj, ii] * (wy[b] * wx[a])[:, :, None]
    sx, sy = xs + D[:, :, 0], ys + D[:, :, 1]
    sx = np.where(np.abs(sx - np.round(sx)) <= 1e-7, np.round(sx), sx)
    sy = np.where(np.abs(sy - np.round(sy)) <= 1e-7, np.round(sy), sy)
    ix, iy = np.floor(sx), np.floor(sy)
    wx, wy = cr(sx - ix), cr(sy - iy)
    acc = np.zeros((h, w, n))
    for b in range(4):
        ry = np.clip(iy.astype(np.int64) + b - 1, 0, h - 1)
        for a in range(4):
            rx = np.clip(ix.astype(np.int64) + a - 1, 0, w - 1)
            acc += img[ry, rx] * (wy[b] * wx[a])[:, :, None]
    if not alpha:
        out = np.clip(acc, 0, 1)
    else:
        A = np.clip(acc[:, :, n - 1], 0, 1)
        safe = np.where(A > 0, A, 1)
        out = np.where((A > 0)[:, :, None], np.clip(acc / safe[:, :, None], 0, 1), 0)
        out[:, :, n - 1] = A
    return out.astype(f32)


def proxy(f, src, w, h, alpha, max_side):
    img = src.reshape(h, w, 4)
    L, S = max(w, h, 1), max(max_side, 1)
    fac = math.ceil(max(L / S, 1))
    pw, ph = max(math.ceil(w / fac), 1), max(math.ceil(h / fac), 1)
    pm = np.zeros((ph, pw, 4), dtype=f32)
    for r in range(ph):
        band = img[r * fac:min((r + 1) * fac, h)]
        for c in range(pw):
            blk = band[:, c * fac:(c + 1) * fac]  # columns past the rectangle read as 0
            a = blk[:, :, 3] if alpha else np.ones(blk.shape[:2], dtype=f32)
            cnt = f32(band.shape[0] * fac)
            vals = [(blk[:, :, 0] * a), (blk[:, :, 1] * a), (blk[:, :, 2] * a), a]
            s = [f32(0)] * 4
            for k in range(4):
                for v in vals[k].ravel():  # summed in float32 in reading order
                    s[k] = f32(s[k] + v)
            pm[r, c] = [s[k] / cnt for k in range(4)]
    out = np.zeros((ph, pw, 4), dtype=np.uint8)
    for r in range(ph):
        Y = f.y0 + (r + 0.5) * fac
        for c in range(pw):
            X = f.x0 + (c + 0.5) * fac
            dx, dy = f.bilinear((X - f.x0 - 0.5) / f.h, (Y - f.y0 - 0.5) / f.h)
            sx, sy = (X + dx - f.x0) / fac - 0.5, (Y + dy - f.y0) / fac - 0.5
            fx_, fy_ = math.floor(sx), math.floor(sy)
            tx, ty = f32(sx - fx_), f32(sy - fy_)
            xa, xb = min(max(fx_, 0), pw - 1), min(max(fx_ + 1, 0), pw - 1)
            ya, yb = min(max(fy_, 0), ph - 1), min(max(fy_ + 1, 0), ph - 1)
            top = (pm[ya, xa] * (f32(1) - tx) + pm[ya, xb] * tx).astype(f32)
            bot = (pm[yb, xa] * (f32(1) - tx) + pm[yb, xb] * tx).astype(f32)
            v = (top * (f32(1) - ty) + bot * ty).astype(f32)
            out[r, c] = np.minimum(np.floor(f32(255) * np.clip(v, 0, 1) + f32(0.5)), 255).astype(np.uint8)
    return out, pw, ph


def main():
    mode, meta = sys.argv[1], json.load(open(sys.argv[2]))
    fm = meta["field"]
    n_nodes = fm["cols"] * fm["rows"]
    disp = np.fromfile(sys.argv[3], dtype="<f4", count=n_nodes * 2)
    if mode in ("dab", "stroke"):
        frz = np.fromfile(sys.argv[4], dtype="<f4", count=n_nodes)
        f = Field(fm, disp, frz)
        st = meta["stroke"]
        if mode == "dab":
            rect = dab(f, st, meta["cx"], meta["cy"], meta["mx"], meta["my"], meta["p"])
        else:
            rect = stroke(f, st)
        f.d.astype("<f4").tofile(sys.argv[5])
        f.w.astype("<f4").tofile(sys.argv[6])
        print(" ".join(str(v) for v in rect))
    elif mode == "render":
        f = Field(fm, disp, None)
        w, h, n = meta["w"], meta["h"], meta["n"]
        src = np.fromfile(sys.argv[4], dtype="<f4", count=w * h * n)
        render(f, src, w, h, n, meta["alpha"]).astype("<f4").tofile(sys.argv[5])
    elif mode == "proxy":
        f = Field(fm, disp, None)
        w, h = meta["w"], meta["h"]
        src = np.fromfile(sys.argv[4], dtype="<f4", count=w * h * 4)
        out, pw, ph = proxy(f, src, w, h, meta["alpha"], meta["maxSide"])
        out.tofile(sys.argv[5])
        print(pw, ph)


main()
