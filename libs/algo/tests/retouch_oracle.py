"""Independent numpy transcription of the toning dab kernels, in float32.

Usage: retouch_oracle.py MODE IN N OUT
  IN holds N records of seven float32 values each:
    tone:   r g b range burn protect exposure
    sponge: r g b saturate vibrance amount 0
  OUT receives N toned colours, three float32 values each.
"""
import sys

import numpy as np

f32 = np.float32


def luma(c):
    return f32(0.299) * c[0] + f32(0.587) * c[1] + f32(0.114) * c[2]


def compress(target, c):
    l = min(max(f32(target), f32(0)), f32(1))
    t = f32(1)
    hi = max(c)
    lo = min(c)
    if hi > 1:
        d = f32(hi - l)
        if d > f32(1e-9):
            t = min(f32((1 - l) / d), f32(1))
    if lo < 0:
        d = f32(l - lo)
        if d > f32(1e-9):
            t = min(t, f32(l / d))
    return [f32(l + t * f32(v - l)) for v in c]


def curve(u, rng, burn, e):
    u = f32(u)
    m = min(u, f32(1))
    one = f32(1)
    if rng == 0:
        k = f32(e * f32((one - m) * (one - m)))
        return f32(u - u * k) if burn else f32(u + (one - m) * k)
    if rng == 2:
        k = f32(e * f32(m * m))
        return f32(u - u * k) if burn else f32(u + (one - m) * k)
    w = min(max(f32(f32(4) * u * (one - u)), f32(0)), one)
    p = f32(one + e) if burn else f32(one / f32(one + e))
    return f32(u + f32(np.power(m, p, dtype=np.float32) - u) * w)


def dodge_burn(c, rng, burn, protect, exposure):
    exposure = f32(exposure)
    if not exposure > 0:
        return c
    e = min(exposure, f32(1))
    if not protect:
        return [curve(max(v, f32(0)), rng, burn, e) for v in c]
    y = f32(luma(c))
    v = curve(max(y, f32(0)), rng, burn, e)
    scaled = [v, v, v]
    if y > f32(1e-6):
        scaled = [f32(f32(ch * v) / y) for ch in c]
    return compress(v, scaled)


def sponge(c, saturate, vibrance, amount):
    a = min(max(f32(amount), f32(0)), f32(1))
    if not a > 0:
        return c
    hi = max(c)
    lo = min(c)
    s = min(max(f32((hi - lo) / hi), f32(0)), f32(1)) if hi > f32(1e-6) else f32(0)
    if not vibrance:
        k = f32(1 + a) if saturate else f32(1 - a)
    elif saturate:
        k = f32(1 + a * f32(1 - s))
    else:
        k = f32(1 - a * f32(f32(0.75) * s + f32(0.25)))
    y = f32(luma(c))
    return compress(y, [f32(y + k * f32(v - y)) for v in c])


def main():
    mode, src, n, dst = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    rows = np.fromfile(src, dtype=np.float32).reshape(n, 7)
    out = []
    for row in rows:
        c = [f32(row[0]), f32(row[1]), f32(row[2])]
        if mode == "tone":
            out.extend(dodge_burn(c, int(row[3]), row[4] != 0, row[5] != 0, row[6]))
        else:
            out.extend(sponge(c, row[3] != 0, row[4] != 0, row[5]))
    np.array(out, dtype=np.float32).tofile(dst)


main()
