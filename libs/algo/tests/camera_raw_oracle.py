"""Independent numpy transcriptions of the Riveza Voz plane filters and stages, and the
scipy reference of print trapping.

Usage: camera_raw_oracle.py MODE IN W H [ARGS...] OUT
  box R           IN: a float32 plane; the (2R+1)^2 mean with edges repeated, as float64
                  running sums along each row (rounded to float32 per row), then down each
                  column (the row difference taken in float32), divided by 2R+1 each time
  guided R EPS    IN: two float32 planes, guide then input (He et al., box means as above)
  edge T          IN: a float32 plane; the sharpening edge mask (np.hypot, one-sided borders)
  wb T TINT EXP   IN: W*H RGBA float32; white balance and exposure
  tone C HL SH WH BL TX CL PS   the tone stage
  vignette AMT MID ROUND FEATHER HIGHLIGHTS STYLE
  dehaze AMT
  detail NL NLD NC NCD SA SR SD SM PS
  trap R CH       IN: W*H*CH float32 samples; scipy.ndimage.maximum_filter of max(ink, 0)
                  over a (2R+1) square with zero padding, spread onto inked pixels
"""
import math
import sys

import numpy as np

f32 = np.float32


def read(path, n):
    return np.fromfile(path, dtype=np.float32, count=n)


def box(p, w, h, r):
    p = p.reshape(h, w).astype(np.float32)
    if w == 0 or h == 0 or r == 0:
        return p.copy()
    d = 2.0 * r + 1.0
    cols = np.clip(np.arange(-r, w + r + 1), 0, w - 1)
    tmp = np.zeros((h, w), dtype=np.float32)
    for y in range(h):
        row = p[y].astype(np.float64)
        s = 0.0
        for k in range(-r, r + 1):
            s += row[min(max(k, 0), w - 1)]
        out = np.empty(w, dtype=np.float64)
        for x in range(w):
            out[x] = s / d
            s += row[min(x + r + 1, w - 1)] - row[max(x - r, 0)]
        tmp[y] = out.astype(np.float32)
    res = np.zeros((h, w), dtype=np.float32)
    sums = np.zeros(w, dtype=np.float64)
    for k in range(-r, r + 1):
        sums += tmp[min(max(k, 0), h - 1)].astype(np.float64)
    for y in range(h):
        res[y] = (sums / d).astype(np.float32)
        diff = (tmp[min(y + r + 1, h - 1)] - tmp[max(y - r, 0)]).astype(np.float32)
        sums += diff.astype(np.float64)
    return res


def guided(I, p, w, h, r, eps):
    eps = f32(eps)
    mI = box(I, w, h, r)
    mp = box(p, w, h, r)
    cIp = box((I * p).astype(np.float32), w, h, r)
    cII = box((I * I).astype(np.float32), w, h, r)
    a = ((cIp - mI * mp) / (eps + (cII - mI * mI))).astype(np.float32)
    b = (mp - a * mI).astype(np.float32)
    ma = box(a, w, h, r)
    mb = box(b, w, h, r)
    return (ma * I.reshape(h, w) + mb).astype(np.float32)


def gauss_radii(sigma):
    sigma = f32(sigma)
    if not sigma >= f32(0.3):
        return [0, 0, 0]
    s = f32(12) * sigma * sigma
    wl = int(math.floor(float(np.sqrt(s / f32(3) + f32(1), dtype=np.float32))))
    if wl % 2 == 0:
        wl -= 1
    wl = max(wl, 1)
    wu = wl + 2
    wlf = f32(wl)
    mf = (s - f32(3) * wlf * wlf - f32(12) * wlf - f32(9)) / (f32(-4) * wlf - f32(4))
    m = int(math.floor(abs(float(mf)) + 0.5)) * (1 if mf >= 0 else -1)
    m = min(max(m, 0), 3)
    radii = [((wl if m > i else wu) - 1) // 2 for i in range(3)]
    if radii == [0, 0, 0]:
        radii[0] = 1
    return radii


def gauss(p, w, h, sigma):
    radii = gauss_radii(sigma)
    if radii == [0, 0, 0]:
        return p.reshape(h, w).copy()
    out = p
    for r in radii:
        out = box(out.reshape(-1), w, h, r)
    return out


def smooth(x):
    return x * x * (f32(3) - f32(2) * x)


def edge(P, w, h, t):
    P = P.reshape(h, w)
    t = f32(t)
    xr = np.minimum(np.arange(w) + 1, w - 1)
    xl = np.maximum(np.arange(w) - 1, 0)
    yd = np.minimum(np.arange(h) + 1, h - 1)
    yu = np.maximum(np.arange(h) - 1, 0)
    gx = P[:, xr] - P[:, xl]
    gy = P[yd, :] - P[yu, :]
    g = np.hypot(gx, gy).astype(np.float32)
    f = np.clip((g - t * f32(0.5)) / (t + f32(0.0001) - t * f32(0.5)), f32(0), f32(1)).astype(np.float32)
    return smooth(f)


def luma(px):
    return f32(0.2126) * px[..., 0] + f32(0.7152) * px[..., 1] + f32(0.0722) * px[..., 2]


def wb(px, t, tint, exp):
    t = f32(t) / f32(100) * f32(0.35)
    gt = f32(1) - f32(tint) / f32(100) * f32(0.25)
    g = np.array([f32(1) + t, gt, f32(1) - t], dtype=np.float32)
    a = f32(0.2126) * g[0] + f32(0.7152) * g[1] + f32(0.0722) * g[2]
    gains = (g / a * np.exp2(f32(exp))).astype(np.float32)
    c = px[..., :3]
    lin = np.where(c <= f32(0.04045), c / f32(12.92), ((c + f32(0.055)) / f32(1.055)) ** f32(2.4)).astype(np.float32)
    lin = np.maximum(lin * gains, f32(0))
    enc = np.where(lin > f32(0.0031308), f32(1.055) * lin ** (f32(1) / f32(2.4)) - f32(0.055), f32(12.92) * lin)
    px[..., :3] = enc
    return px


def guided_fast(I, p, w, h, r, eps):
    s = min(max(r // 8, 1), 8)
    if s == 1:
        return guided(I, p, w, h, r, eps)
    sw, sh = -(-w // s), -(-h // s)
    I2, p2 = I.reshape(h, w), p.reshape(h, w)
    sI = np.zeros((sh, sw), dtype=np.float32)
    sp = np.zeros((sh, sw), dtype=np.float32)
    cnt = np.zeros((sh, sw), dtype=np.float32)
    for y in range(h):
        for x in range(w):
            sI[y // s, x // s] += I2[y, x]
            sp[y // s, x // s] += p2[y, x]
            cnt[y // s, x // s] += 1
    sI /= np.maximum(cnt, 1)
    sp /= np.maximum(cnt, 1)
    rs = max(r // s, 1)
    mI, mp = box(sI, sw, sh, rs), box(sp, sw, sh, rs)
    cIp, cII = box(sI * sp, sw, sh, rs), box(sI * sI, sw, sh, rs)
    a = (cIp - mI * mp) / (f32(eps) + (cII - mI * mI))
    b = mp - a * mI
    ma, mb = box(a, sw, sh, rs), box(b, sw, sh, rs)
    q = np.zeros((h, w), dtype=np.float32)
    sf = f32(s)
    for y in range(h):
        gy = min(max((f32(y) + f32(0.5)) / sf - f32(0.5), f32(0)), f32(sh - 1))
        y0 = int(math.floor(gy)); y1 = min(y0 + 1, sh - 1); fy = gy - f32(y0)
        for x in range(w):
            gx = min(max((f32(x) + f32(0.5)) / sf - f32(0.5), f32(0)), f32(sw - 1))
            x0 = int(math.floor(gx)); x1 = min(x0 + 1, sw - 1); fx = gx - f32(x0)
            def lerp(g):
                top = g[y0, x0] + fx * (g[y0, x1] - g[y0, x0])
                bot = g[y1, x0] + fx * (g[y1, x1] - g[y1, x0])
                return top + fy * (bot - top)
            q[y, x] = lerp(mb) + lerp(ma) * I2[y, x]
    return q


def tone(px, w, h, c, hl, sh, wh, bl, tx, cl, ps):
    maxdim = max(w, h)
    Y = luma(px)
    L = np.where(Y > 0, Y, f32(0)).astype(np.float32)
    K = np.minimum(L, f32(1))
    Kf = K.reshape(-1)
    M = K.copy()
    if hl != 0 or sh != 0:
        r = max(int(math.floor(f32(0.015) * f32(maxdim))), 2)
        b = np.clip(guided_fast(Kf, Kf, w, h, r, 0.02), 0, 1)
        whw = smooth(np.clip((b - f32(0.45)) * f32(2), 0, 1))
        ws = f32(1) - smooth(np.clip((b - f32(0.05)) / f32(0.45), 0, 1))
        M = K * np.exp2(whw * f32(hl) / f32(100) * f32(1.2) + ws * f32(sh) / f32(100) * f32(1.4))
    if cl != 0:
        r = max(int(math.floor(f32(0.02) * f32(maxdim))), 3)
        base = guided_fast(Kf, Kf, w, h, r, 0.005)
        m = np.clip(M, 0, 1) * f32(2) - f32(1)
        M = M + (f32(1) - m * m) * f32(cl) / f32(100) * f32(0.8) * (K - base)
    if tx != 0:
        base = gauss(Kf, w, h, max(f32(0.002) * f32(maxdim), f32(1.5) * f32(ps)))
        M = M + f32(tx) / f32(100) * f32(0.9) * np.clip(K - base, -0.1, 0.1)
    if wh != 0:
        M = M + f32(wh) / f32(100) * f32(0.25) * smooth(np.clip((M - f32(0.4)) / f32(0.6), 0, 1))
    if bl != 0:
        M = M + f32(bl) / f32(100) * f32(0.15) * (f32(1) - smooth(np.clip(M / f32(0.45), 0, 1)))
    kc = f32(c) / f32(100) * f32(0.6)
    if kc != 0:
        cc = np.clip(M, 0, 1)
        tp = f32(6.2831855)
        M = M - kc * np.sin(tp * cc) / tp
    V = np.where(M > 0, M, f32(0)) + (L - K)
    f = np.where(L > f32(0.00001), V / np.where(L > 0, L, 1), f32(1))
    add = np.where(L > f32(0.00001), f32(0), V - L)
    for k in range(3):
        px[..., k] = np.where(L > f32(0.00001), px[..., k] * f, px[..., k] + add)
    return px


def vignette(px, w, h, amt, mid, rnd, fea, hi_, style):
    amount = f32(amt) / f32(100)
    rho = f32(np.clip(f32(rnd), -100, 100)) / f32(100)
    mu = f32(np.clip(f32(mid), 0, 100)) / f32(100)
    phi = f32(np.clip(f32(fea), 0, 100)) / f32(100)
    eta = f32(np.clip(f32(hi_), 0, 100)) / f32(100)
    cx, cy = f32(w) / f32(2), f32(h) / f32(2)
    lo, hi = min(cx, cy), max(cx, cy)
    e = lo + (hi - lo) * (f32(1) - rho)
    if rho < 0:
        ax, ay = cx, cy
    else:
        ax = cx if cx < cy else e
        ay = e if cy > cx else cy
    p = f32(2) + f32(6) * max(-rho, f32(0))
    r0 = f32(1) - f32(0.8) * mu
    inner = r0 * (f32(1) - phi / f32(2))
    outer = r0 + phi / f32(2) * (f32(1.4) - r0) + f32(0.02)
    xs = (np.arange(w, dtype=np.float32) + f32(0.5) - cx) / ax
    ys = (np.arange(h, dtype=np.float32) + f32(0.5) - cy) / ay
    d = (np.abs(xs)[None, :] ** p + np.abs(ys)[:, None] ** p) ** (f32(1) / p)
    F = smooth(np.clip((d - inner) / (outer - inner), 0, 1))
    L = np.clip(luma(px), 0, 1)
    on = F > 0
    if style == "paintOverlay":
        wgt = F * abs(amount)
        N = f32(0) if amount < 0 else f32(1)
        for k in range(3):
            px[..., k] = np.where(on, px[..., k] + wgt * (N - px[..., k]), px[..., k])
        return px
    M = np.exp2(f32(2) * amount * F)
    if amount < 0 and eta > 0:
        M = M + (f32(1) - M) * smooth(np.clip((L - f32(0.6)) / (f32(1) - f32(0.6)), 0, 1)) * eta
    for k in range(3):
        if style == "colorPriority":
            px[..., k] = np.where(on, px[..., k] + (L * M - L), px[..., k])
        else:
            px[..., k] = np.where(on, px[..., k] * M, px[..., k])
    return px


def min_filter(p, w, h, r):
    p = p.reshape(h, w)
    out = np.empty_like(p)
    tmp = np.empty_like(p)
    for x in range(w):
        tmp[:, x] = np.nanmin(p[:, max(x - r, 0):min(x + r, w - 1) + 1], axis=1)
    for y in range(h):
        out[y, :] = np.nanmin(tmp[max(y - r, 0):min(y + r, h - 1) + 1, :], axis=0)
    return out


def dehaze(px, w, h, amount):
    amount = f32(amount)
    f = max(-(-max(w, h) // 768), 1)
    sw, sh = -(-w // f), -(-h // f)
    cell = np.zeros((sh, sw, 3), dtype=np.float32)
    cnt = np.zeros((sh, sw), dtype=np.float32)
    for y in range(h):
        for x in range(w):
            cell[y // f, x // f] += np.clip(px[y, x, :3], 0, 1)
            cnt[y // f, x // f] += 1
    cell /= np.maximum(cnt, 1)[..., None]
    pr = max(max(sw, sh) // 60, 2)
    dark = min_filter(cell.min(axis=2), sw, sh, pr).reshape(-1)
    order = np.argsort(-dark, kind="stable")
    n = sw * sh
    k = max(n // 1000, 1)
    flat = cell.reshape(-1, 3)
    A = np.zeros(3, dtype=np.float32)
    for j in range(k):
        A += flat[order[j]] / f32(k)
    A = np.where(A > f32(0.2), A, f32(0.2)).astype(np.float32)
    nd = (flat / A).min(axis=1)
    dn = min_filter(nd, sw, sh, pr).reshape(-1)
    t_raw = (f32(1) - f32(0.95) * dn).astype(np.float32)
    grey = luma(flat).astype(np.float32)
    t = guided(grey, t_raw, sw, sh, 2 * pr, 0.001)
    out = px.copy()
    for y in range(h):
        gy = min(max((f32(y) + f32(0.5)) / f32(f) - f32(0.5), f32(0)), f32(sh - 1))
        y0 = int(math.floor(gy)); y1 = min(y0 + 1, sh - 1); fy = gy - f32(y0)
        for x in range(w):
            gx = min(max((f32(x) + f32(0.5)) / f32(f) - f32(0.5), f32(0)), f32(sw - 1))
            x0 = int(math.floor(gx)); x1 = min(x0 + 1, sw - 1); fx = gx - f32(x0)
            top = t[y0, x0] + fx * (t[y0, x1] - t[y0, x0])
            bot = t[y1, x0] + fx * (t[y1, x1] - t[y1, x0])
            T = min(max(top + fy * (bot - top), f32(0.1)), f32(1))
            c = px[y, x, :3]
            if amount >= 0:
                out[y, x, :3] = c + amount * (A + (c - A) / T - c)
            else:
                out[y, x, :3] = c + (A - c) * (-amount) * f32(0.5) * (f32(1) - f32(0.5) * T)
    return out


def detail(px, w, h, nl, nld, nc, ncd, sa, sr, sd, sm, ps):
    ps = f32(ps)
    Y = luma(px).reshape(-1).astype(np.float32)
    Cb = (px[..., 2].reshape(-1) - Y).astype(np.float32)
    Cr = (px[..., 0].reshape(-1) - Y).astype(np.float32)
    if nl > 0:
        n = f32(nl) / f32(100)
        v = float(ps * (f32(1) + f32(3) * n))
        radius = max(int(math.floor(v + 0.5)), 1)
        q = f32(0.06) * n
        Ys = guided(Y, Y, w, h, radius, q * q + f32(0.000001)).reshape(-1)
        Y = Ys + (Y - Ys) * (f32(nld) / f32(100) * f32(0.5))
    if nc > 0:
        sigma = max(ps * f32(nc) / f32(100) * f32(6), f32(0.3))
        Cbs, Crs = gauss(Cb, w, h, sigma).reshape(-1), gauss(Cr, w, h, sigma).reshape(-1)
        k = f32(ncd) / f32(100) * f32(0.3)
        Cb = Cbs + (Cb - Cbs) * k
        Cr = Crs + (Cr - Crs) * k
    if sa > 0:
        Yb = gauss(Y, w, h, max(ps * f32(min(max(sr, 0.5), 3)), f32(0.3))).reshape(-1)
        mask = np.ones_like(Y)
        if sm > 0:
            Ym = gauss(Y, w, h, max(ps, f32(0.5))).reshape(-1)
            mask = edge(Ym, w, h, f32(sm) / f32(100) * f32(0.08)).reshape(-1)
        lim = max(f32(0.03) + f32(0.3) * f32(sd) / f32(100), f32(0))
        hw = f32(0.5) + f32(0.5) * f32(sd) / f32(100)
        gain = f32(1.2) * f32(sa) / f32(100)
        Y = Y + hw * np.clip(Y - Yb, -lim, lim) * gain * mask
    R = Y + Cr
    B = Y + Cb
    G = (Y - f32(0.2126) * R - f32(0.0722) * B) / f32(0.7152)
    px[..., 0] = R.reshape(h, w)
    px[..., 1] = G.reshape(h, w)
    px[..., 2] = B.reshape(h, w)
    return px


def trap(s, w, h, ch, r):
    from scipy.ndimage import maximum_filter
    s = s.reshape(h, w, ch).copy()
    inked = (s[..., :4] > f32(0.0001)).any(axis=2)
    for c in range(4):
        d = maximum_filter(np.maximum(s[..., c], 0), size=2 * r + 1, mode="constant", cval=0.0)
        s[..., c] = np.where(inked, np.maximum(s[..., c], d), s[..., c])
    return s


def main():
    mode, src, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    args, dst = sys.argv[5:-1], sys.argv[-1]
    if mode == "box":
        out = box(read(src, w * h), w, h, int(args[0]))
    elif mode == "gauss":
        out = gauss(read(src, w * h), w, h, float(args[0]))
    elif mode == "guided":
        both = read(src, 2 * w * h)
        out = guided(both[: w * h], both[w * h:], w, h, int(args[0]), float(args[1]))
    elif mode == "guided_fast":
        both = read(src, 2 * w * h)
        out = guided_fast(both[: w * h], both[w * h:], w, h, int(args[0]), float(args[1]))
    elif mode == "edge":
        out = edge(read(src, w * h), w, h, float(args[0]))
    elif mode == "trap":
        ch, r = int(args[1]), int(args[0])
        out = trap(read(src, w * h * ch), w, h, ch, r)
    else:
        px = read(src, w * h * 4).reshape(h, w, 4).copy()
        a = [float(x) for x in args] if mode != "vignette" else []
        if mode == "wb":
            out = wb(px, *a[:3])
        elif mode == "tone":
            out = tone(px, w, h, *a[:8])
        elif mode == "vignette":
            out = vignette(px, w, h, *[float(x) for x in args[:5]], args[5])
        elif mode == "dehaze":
            out = dehaze(px, w, h, a[0])
        elif mode == "detail":
            out = detail(px, w, h, *a[:9])
        else:
            sys.exit("unknown mode " + mode)
    np.asarray(out, dtype=np.float32).tofile(dst)


main()
