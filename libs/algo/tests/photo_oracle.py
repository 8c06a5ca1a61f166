#!/usr/bin/python3
"""Independent results for the photo-merge algorithm tests.

usage: photo_oracle.py KIND IN OUT

  solve:    IN float64 n, then n*n matrix and n right-hand side; OUT the numpy
            linalg.solve solution (float64).
  lsqr:     IN float64 rows, cols, then rows*cols dense matrix and rows targets; OUT the
            scipy.sparse.linalg.lsqr solution (float64).
  harris:   IN float64 w, h, then w*h luma; OUT the Harris response (float64) computed
            with numpy: Sobel products, two 3x3 box passes with edge repetition.
  pairs:    OUT the 1024 test-pair offsets (float64) drawn from SplitMix64.
  describe: IN float64 w, h, k, then w*h luma, k corners (x, y) and the upright flag; OUT 256
            bits per corner (float64 0/1), tests on a 5x5 box-blurred plane, turned by the
            patch's intensity centroid angle unless upright.
  homography: IN float64 n, then n (sx, sy, dx, dy); OUT cv2.findHomography RANSAC (9 values).
  nelder:   IN float64 w, h, then the fixed and the moving luma (w*h each); OUT the rigid
            parameters (tx, ty, rotation) where scipy's Nelder-Mead, started at the identity,
            minimises the direct registration's offset-free RMS at full resolution.
"""
import math
import struct
import sys

import numpy as np

MASK = (1 << 64) - 1


def read(path):
    return np.fromfile(path, dtype="<f8")


def write(path, arr):
    np.asarray(arr, dtype="<f8").tofile(path)


def box(p, r, axis):
    n = p.shape[axis]
    idx = np.clip(np.arange(n)[:, None] + np.arange(-r, r + 1)[None, :], 0, n - 1)
    if axis == 1:
        return p[:, idx].sum(axis=2) / (2 * r + 1)
    return p[idx, :].sum(axis=1) / (2 * r + 1)


def splitmix_pairs():
    state = 0x0B21EF00
    out = []

    def draw():
        nonlocal state
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        z = z ^ (z >> 31)
        return (z >> 11) * 2.0**-53

    for _ in range(1024):
        u1 = draw()
        u2 = draw()
        v = math.sqrt(-2.0 * math.log(max(u1, 1e-12))) * math.cos(2 * math.pi * u2) * 31 / 5
        out.append(float(np.float32(min(max(v, -13.0), 13.0))))
    return out


def main():
    kind, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
    if kind == "pairs":
        write(dst, splitmix_pairs())
        return
    d = read(src)
    if kind == "solve":
        n = int(d[0])
        a = d[1:1 + n * n].reshape(n, n)
        b = d[1 + n * n:1 + n * n + n]
        write(dst, np.linalg.solve(a, b))
    elif kind == "lsqr":
        from scipy.sparse import csr_matrix
        from scipy.sparse.linalg import lsqr
        rows, cols = int(d[0]), int(d[1])
        a = d[2:2 + rows * cols].reshape(rows, cols)
        t = d[2 + rows * cols:2 + rows * cols + rows]
        write(dst, lsqr(csr_matrix(a), t, atol=1e-14, btol=1e-14, iter_lim=10000)[0])
    elif kind == "harris":
        w, h = int(d[0]), int(d[1])
        p = d[2:2 + w * h].reshape(h, w)
        gx = np.zeros_like(p)
        gy = np.zeros_like(p)
        c = p[1:-1, 1:-1]
        gx[1:-1, 1:-1] = (p[:-2, 2:] + 2 * p[1:-1, 2:] + p[2:, 2:]) - (p[:-2, :-2] + 2 * p[1:-1, :-2] + p[2:, :-2])
        gy[1:-1, 1:-1] = (p[2:, :-2] + 2 * p[2:, 1:-1] + p[2:, 2:]) - (p[:-2, :-2] + 2 * p[:-2, 1:-1] + p[:-2, 2:])
        del c

        def smooth(q):
            for _ in range(2):
                q = box(box(q, 1, 1), 1, 0)
            return q

        sxx, syy, sxy = smooth(gx * gx), smooth(gy * gy), smooth(gx * gy)
        write(dst, (sxx * syy - sxy * sxy - 0.04 * (sxx + syy) ** 2).ravel())
    elif kind == "describe":
        w, h, k = int(d[0]), int(d[1]), int(d[2])
        p = d[3:3 + w * h].reshape(h, w).astype(np.float32).astype(np.float64)
        q = box(box(p, 2, 1), 2, 0)
        corners = d[3 + w * h:3 + w * h + 2 * k].reshape(k, 2)
        t = np.array(splitmix_pairs()).reshape(256, 4)
        bits = []

        def at(x, y):
            xi = min(max(int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1), 0), w - 1)
            yi = min(max(int(math.floor(abs(y) + 0.5)) * (1 if y >= 0 else -1), 0), h - 1)
            return q[yi, xi]

        upright = len(d) > 3 + w * h + 2 * k and d[3 + w * h + 2 * k] != 0
        f32 = np.float32
        qf = q.astype(np.float32)
        for x, y in corners:
            sn, cs = f32(0), f32(1)
            if not upright:
                m10, m01 = f32(0), f32(0)
                for j in range(-15, 16):
                    for kk in range(-15, 16):
                        if kk * kk + j * j > 225:
                            continue
                        i = qf[min(max(int(y) + j, 0), h - 1), min(max(int(x) + kk, 0), w - 1)]
                        m10 = f32(m10 + f32(i * f32(kk)))
                        m01 = f32(m01 + f32(i * f32(j)))
                theta = np.arctan2(m01, m10)
                sn, cs = np.sin(theta), np.cos(theta)
            fx, fy = f32(x), f32(y)
            for ax, ay, bx, by in t.astype(np.float32):
                pa = at(float(f32(f32(fx + f32(cs * ax)) - f32(sn * ay))), float(f32(f32(fy + f32(sn * ax)) + f32(cs * ay))))
                pb = at(float(f32(f32(fx + f32(cs * bx)) - f32(sn * by))), float(f32(f32(fy + f32(sn * bx)) + f32(cs * by))))
                bits.append(1.0 if pa < pb else 0.0)
        write(dst, bits)
    elif kind == "homography":
        import cv2
        n = int(d[0])
        m = d[1:1 + 4 * n].reshape(n, 4)
        hm, _ = cv2.findHomography(m[:, :2], m[:, 2:], cv2.RANSAC, 2.0)
        write(dst, (hm / hm[2, 2]).ravel())
    elif kind == "nelder":
        from scipy.optimize import minimize
        w, h = int(d[0]), int(d[1])
        fixed = d[2:2 + w * h].reshape(h, w)
        moving = d[2 + w * h:2 + 2 * w * h].reshape(h, w)
        ys, xs = np.mgrid[0:h, 0:w].astype(np.float64)

        def weights(t):
            third = t * 0.3333333333333333
            return [t * (t * (0.8 - third) - 0.46666667), t * (t * (t - 1.8) - 0.2) + 1.0,
                    t * (t * (1.2 - t) + 0.8), t * (t * (third - 0.2) - 0.13333334)]

        def sample(X, Y):
            fx, fy = np.floor(X), np.floor(Y)
            wx, wy = weights(X - fx), weights(Y - fy)
            ix, iy = fx.astype(int), fy.astype(int)
            total = np.zeros_like(X)
            for r in range(4):
                row = np.clip(iy - 1 + r, 0, h - 1)
                line = np.zeros_like(X)
                for c in range(4):
                    col = np.clip(ix - 1 + c, 0, w - 1)
                    line += wx[c] * moving[row, col]
                total += wy[r] * line
            return total

        def cost(p):
            tx, ty, rot = p
            cx, cy = w / 2.0, h / 2.0
            c, s_ = math.cos(rot), math.sin(rot)
            m = np.array([[c, -s_, cx + tx * w - (cx * c - cy * s_)], [s_, c, cy + ty * h - (cx * s_ + cy * c)], [0, 0, 1]])
            inv = np.linalg.inv(m)
            X = inv[0, 0] * xs + inv[0, 1] * ys + inv[0, 2]
            Y = inv[1, 0] * xs + inv[1, 1] * ys + inv[1, 2]
            ok = (X >= 0) & (X <= w - 1) & (Y >= 0) & (Y <= h - 1)
            a = fixed[ok]
            b = sample(X[ok], Y[ok])
            n = a.size
            sxx = max((a * a).sum() - a.sum() ** 2 / n, 0)
            syy = max((b * b).sum() - b.sum() ** 2 / n, 0)
            sxy = (a * b).sum() - a.sum() * b.sum() / n
            return math.sqrt(max((sxx + syy - 2 * sxy) / n, 0))

        r = minimize(cost, [0.0, 0.0, 0.0], method="Nelder-Mead",
                     options={"xatol": 1e-7, "fatol": 1e-10, "maxiter": 4000, "initial_simplex":
                              [[0, 0, 0], [2.0 / w, 0, 0], [0, 2.0 / h, 0], [0, 0, 0.01]]})
        write(dst, r.x)
    else:
        sys.exit(2)


main()
