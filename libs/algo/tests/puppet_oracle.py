# The numpy transcription of the Puppet Warp solver's local and global steps (rigid mode):
# cotangent weights, pin bindings, free pieces, the pin weight, dense solves. Given the mesh,
# the pins, their targets and the solver's positions after each iteration, it checks that
# the as-rigid-as-possible energy (each triangle with its own best rotation) never rises
# and that its own iterations from the same start reach the same positions.
import json
import sys

import numpy as np


def cross(a, b):
    return a[0] * b[1] - a[1] * b[0]


def setup(m):
    r = np.array(m["vertices"], dtype=float)
    tris = [tuple(t) for t in m["triangles"]]
    n = len(r)
    weights = []
    for t in tris:
        w = []
        for k in range(3):
            p0 = r[t[k]]
            u, v = r[t[(k + 1) % 3]] - p0, r[t[(k + 2) % 3]] - p0
            c = abs(cross(u, v))
            w.append(0.0 if c < 1e-12 else 0.5 * float(np.dot(u, v)) / c)
        weights.append(w)
    binds = []
    for p in np.array(m["pins"], dtype=float):
        found = None
        for t in tris:
            A, B, C = r[t[0]], r[t[1]], r[t[2]]
            d = cross(B - A, C - A)
            if abs(d) < 1e-12:
                continue
            wb, wc = cross(p - A, C - A) / d, cross(B - A, p - A) / d
            wa = 1 - wb - wc
            if min(wa, wb, wc) >= -1e-9:
                found = (t, (wa, wb, wc))
                break
        if found is None:
            v = int(np.argmin(((r - p) ** 2).sum(axis=1)))
            found = ((v, v, v), (1.0, 0.0, 0.0))
        binds.append(found)
    parent = list(range(n))

    def find(v):
        while parent[v] != v:
            parent[v] = parent[parent[v]]
            v = parent[v]
        return v

    for t in tris:
        parent[find(t[1])] = find(t[0])
        parent[find(t[2])] = find(t[0])
    pinned = {find(v) for t, _ in binds for v in t}
    free = [find(v) not in pinned for v in range(n)]
    s = sum(2 * sum(w) for w in weights)
    lam = 10000 * max(s / max(n, 1), 1)
    return r, tris, weights, binds, free, lam


def edges(t, w):
    return [(t[1], t[2], w[0]), (t[2], t[0], w[1]), (t[0], t[1], w[2])]


def best_rotations(r, x, tris, weights):
    out = []
    for t, w in zip(tris, weights):
        a = b = 0.0
        for i, j, wt in edges(t, w):
            e, c = r[i] - r[j], x[i] - x[j]
            a += wt * float(np.dot(e, c))
            b += wt * cross(e, c)
        th = np.arctan2(b, a)
        out.append(np.array([[np.cos(th), -np.sin(th)], [np.sin(th), np.cos(th)]]))
    return out


def energy(r, x, tris, weights, binds, free, lam, targets):
    e = 0.0
    for t, w, rot in zip(tris, weights, best_rotations(r, x, tris, weights)):
        for i, j, wt in edges(t, w):
            d = (x[i] - x[j]) - rot @ (r[i] - r[j])
            e += wt * float(np.dot(d, d))
    for (t, bw), tg in zip(binds, targets):
        p = sum(bw[k] * x[t[k]] for k in range(3))
        e += lam * float(np.dot(p - tg, p - tg))
    for v in range(len(r)):
        if free[v]:
            e += lam * float(np.dot(x[v] - r[v], x[v] - r[v]))
    return e


def global_step(r, tris, weights, binds, free, lam, targets, rots):
    n = len(r)
    a = np.zeros((n, n))
    b = np.zeros((n, 2))
    for t, w, rot in zip(tris, weights, rots):
        for i, j, wt in edges(t, w):
            a[i, i] += wt
            a[j, j] += wt
            a[i, j] -= wt
            a[j, i] -= wt
            d = rot @ (r[i] - r[j])
            b[i] += wt * d
            b[j] -= wt * d
    for (t, bw), tg in zip(binds, targets):
        for p in range(3):
            for q in range(3):
                a[t[p], t[q]] += lam * bw[p] * bw[q]
            b[t[p]] += lam * bw[p] * tg
    for v in range(n):
        if free[v]:
            a[v, v] += lam
            b[v] += lam * r[v]
    return np.linalg.solve(a, b)


def main():
    with open(sys.argv[2]) as f:
        m = json.load(f)
    r, tris, weights, binds, free, lam = setup(m)
    targets = np.array(m["targets"], dtype=float)
    iters = [np.array(x, dtype=float) for x in m["iterations"]]
    energies = [energy(r, x, tris, weights, binds, free, lam, targets) for x in iters]
    for k in range(1, len(energies)):
        if energies[k] > energies[k - 1] * (1 + 1e-9) + 1e-9:
            print("energy rose at iteration %d: %r -> %r" % (k, energies[k - 1], energies[k]))
            return
    if not energies[-1] < energies[0]:
        print("energy did not fall: %r" % energies)
        return
    x = iters[0]
    worst = 0.0
    for k in range(1, len(iters)):
        x = global_step(r, tris, weights, binds, free, lam, targets, best_rotations(r, x, tris, weights))
        worst = max(worst, float(np.abs(x - iters[k]).max()))
    if worst > 1e-6:
        print("positions differ by %r" % worst)
        return
    print("ok")


main()
