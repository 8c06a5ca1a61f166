#!/usr/bin/env python3
"""The parametric shapes of the .af* documents evaluated from their formulas, for the tests.

Reads a JSON list of {"class", "box": [x0, y0, x1, y1], "params": {tag: number or bool or
list}} from standard input and prints a JSON list of {"even_odd", "subpaths": [{"start": [x,
y], "segments": [[c1x, c1y, c2x, c2y, ex, ey], ...], "closed": true}]}.
"""
import json
import math
import sys

K = 4 * (math.sqrt(2) - 1) / 3  # kappa
PI = math.pi


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def rnd(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


class Shape:
    def __init__(self, spec):
        self.p = spec.get('params', {})
        x0, y0, x1, y1 = spec['box']
        self.x0, self.y0, self.x1, self.y1 = x0, y0, x1, y1
        self.cx, self.cy = (x0 + x1) / 2, (y0 + y1) / 2
        self.rx, self.ry = (x1 - x0) / 2, (y1 - y0) / 2
        self.w, self.h = x1 - x0, y1 - y0

    def num(self, t, d, lo=-math.inf, hi=math.inf):
        v = self.p.get(t)
        if isinstance(v, bool) or not isinstance(v, (int, float)):
            v = d
        return clamp(v, lo, hi)

    def count(self, t, d):
        return int(clamp(rnd(self.num(t, d)), 3, 10000))

    def P(self, t):
        return (self.cx + self.rx * math.cos(t), self.cy + self.ry * math.sin(t))

    def E(self, t, cx=None, cy=None, rx=None, ry=None):
        cx = self.cx if cx is None else cx
        cy = self.cy if cy is None else cy
        rx = self.rx if rx is None else rx
        ry = self.ry if ry is None else ry
        return (cx + rx * math.cos(t), cy - ry * math.sin(t))


def line(p):
    return [p[0], p[1], p[0], p[1], p[0], p[1]]


def poly(pts):
    return {'start': list(pts[0]), 'segments': [line(p) for p in pts[1:]], 'closed': True}


def arc(segs, cx, cy, rx, ry, a0, a1):
    n = int(clamp(math.ceil(abs(a1 - a0) / (PI / 2)), 1, 8))
    step = (a1 - a0) / n
    k = 4 / 3 * math.tan(step / 4)
    for i in range(n):
        a, b = a0 + i * step, a0 + i * step + step
        ea = (cx + rx * math.cos(a), cy - ry * math.sin(a))
        eb = (cx + rx * math.cos(b), cy - ry * math.sin(b))
        segs.append([ea[0] - k * rx * math.sin(a), ea[1] - k * ry * math.cos(a),
                     eb[0] + k * rx * math.sin(b), eb[1] + k * ry * math.cos(b), eb[0], eb[1]])


def ellipse(cx, cy, rx, ry):
    return {'start': [cx + rx, cy], 'closed': True, 'segments': [
        [cx + rx, cy + K * ry, cx + K * rx, cy + ry, cx, cy + ry],
        [cx - K * rx, cy + ry, cx - rx, cy + K * ry, cx - rx, cy],
        [cx - rx, cy - K * ry, cx - K * rx, cy - ry, cx, cy - ry],
        [cx + K * rx, cy - ry, cx + rx, cy - K * ry, cx + rx, cy]]}


def shape(spec):
    s = Shape(spec)
    c = spec['class']
    x0, y0, x1, y1, cx, cy, rx, ry, w, h = s.x0, s.y0, s.x1, s.y1, s.cx, s.cy, s.rx, s.ry, s.w, s.h
    if c == 'ShpE':
        return [ellipse(cx, cy, rx, ry)], False
    if c == 'ShpD':
        return [poly([(cx, y0), (x1, cy), (cx, y1), (x0, cy)])], False
    if c == 'ShpT':
        return [poly([(x0 + w * s.num('Pos ', 0.5), y0), (x1, y1), (x0, y1)])], False
    if c == 'ShTz':
        return [poly([(x0 + w * s.num('PosL', 0.25), y0), (x0 + w * s.num('PosR', 0.75), y0), (x1, y1), (x0, y1)])], False
    if c in ('ShNR', 'ShRR'):
        r = s.p.get('ShCR', [0])[0]
        if not s.p.get('CTyp') or not r > 0:
            return [poly([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])], False
        q = min(r * min(w, h), rx), min(r * min(w, h), ry)
        qx, qy = q
        k = 1 - K
        return [{'start': [x0 + qx, y0], 'closed': True, 'segments': [
            line((x1 - qx, y0)), [x1 - k * qx, y0, x1, y0 + k * qy, x1, y0 + qy],
            line((x1, y1 - qy)), [x1, y1 - k * qy, x1 - k * qx, y1, x1 - qx, y1],
            line((x0 + qx, y1)), [x0 + k * qx, y1, x0, y1 - k * qy, x0, y1 - qy],
            line((x0, y0 + qy)), [x0, y0 + k * qy, x0 + k * qx, y0, x0 + qx, y0]]}], False
    if c == 'ShPy':
        n = s.count('Side', 5)
        th = [2 * PI * i / n - PI / 2 for i in range(n + 1)]
        v = [s.P(t) for t in th]
        if s.p.get('Smth') is True:
            d = s.p['Curv'] * 4 / 3 * math.tan(PI / (2 * n)) if 'Curv' in s.p else 0
            segs = []
            for i in range(n):
                a, b = v[i], v[i + 1]
                segs.append([a[0] - d * rx * math.sin(th[i]), a[1] + d * ry * math.cos(th[i]),
                             b[0] + d * rx * math.sin(th[i + 1]), b[1] - d * ry * math.cos(th[i + 1]), b[0], b[1]])
            return [{'start': list(v[0]), 'segments': segs, 'closed': True}], False
        return [poly(v[:n])], False
    if c == 'ShSt':
        n = s.count('Pnts', 5)
        ir = s.num('IRad', 0.382, 0, 1)
        pts = []
        for i in range(2 * n):
            t, f = PI * i / n - PI / 2, (1 if i % 2 == 0 else ir)
            pts.append((cx + f * rx * math.cos(t), cy + f * ry * math.sin(t)))
        return [poly(pts)], False
    if c == 'ShDS':
        pnts = clamp(rnd(s.num('Pnts', 6)), 3, 10000)
        ir, pr = s.num('IRad', 0.6, 0.05, 0.95), s.num('PRad', 0.9, 0.2, 1.0)
        m = int(clamp(2 * pnts, 8, 64))
        pts = []
        for j in range(2 * m):
            t, f = PI * j / m - PI / 2, (pr if j % 2 == 0 else pr * ir)
            pts.append((cx + f * rx * math.cos(t), cy + f * ry * math.sin(t)))
        return [poly(pts)], False
    if c == 'ShSS':
        n = s.count('Side', 5)
        t, C = PI / n, s.num('COut', 0.5, 0, 1)
        pts = []
        for j in range(n):
            phi = 2 * PI * j / n + t - PI / 2
            for (u, v) in [(C * math.cos(t), -C * math.sin(t)), (math.cos(t), -C * math.sin(t)),
                           (math.cos(t), C * math.sin(t)), (C * math.cos(t), C * math.sin(t))]:
                pts.append((cx + rx * (u * math.cos(phi) - v * math.sin(phi)), cy + ry * (u * math.sin(phi) + v * math.cos(phi))))
        return [poly(pts)], False
    if c == 'ShCg':
        g = int(clamp(rnd(s.num('Teth', 12)), 3, 10000))
        ts, ns, hole = s.num('TtSz', 0.3, 0.05, 0.9), s.num('NtSz', 0.45, 0.05, 0.95), s.num('Hole', 0.3, 0, 0.9)
        f = clamp(1 - 0.2 * ts - 0.08 * ns, 0.55, 0.95)
        u, e = PI / g, 0.64 * PI / g
        pts = []
        for i in range(g):
            v = 2 * PI * i / g - PI / 2
            pts += [(cx + f * rx * math.cos(v - u), cy + f * ry * math.sin(v - u)), s.P(v - e), s.P(v + e),
                    (cx + f * rx * math.cos(v + u), cy + f * ry * math.sin(v + u))]
        out = [poly(pts)]
        if hole > 0:
            out.append(ellipse(cx, cy, hole * rx, hole * ry))
        return out, True
    if c == 'ShCl':
        n = min(s.count('Bubl', 12), 128)
        N = 4 * n
        q = []
        for j in range(N):
            t = 2 * PI * j / N - PI / 2
            a = 0.78 + 0.22 * (0.5 - 0.5 * math.cos(j * PI / 2)) ** 2
            q.append((cx + a * rx * math.cos(t), cy + a * ry * math.sin(t)))
        segs = []
        for j in range(N):
            p0, p1, pm, p2 = q[j], q[(j + 1) % N], q[(j - 1) % N], q[(j + 2) % N]
            segs.append([p0[0] + (p1[0] - pm[0]) / 6, p0[1] + (p1[1] - pm[1]) / 6,
                         p1[0] - (p2[0] - p0[0]) / 6, p1[1] - (p2[1] - p0[1]) / 6, p1[0], p1[1]])
        return [{'start': list(q[0]), 'segments': segs, 'closed': True}], False
    if c == 'ShHt':
        X = lambda f: x0 + w * f
        Y = lambda f: y0 + h * f
        return [{'start': [X(0.5), Y(0.92)], 'closed': True, 'segments': [
            [X(0.38), Y(0.85), X(0.04), Y(0.67), X(0.04), Y(0.37)],
            [X(0.04), Y(0.02), X(0.39), Y(0), X(0.5), Y(0.27)],
            [X(0.61), Y(0), X(0.96), Y(0.02), X(0.96), Y(0.37)],
            [X(0.96), Y(0.67), X(0.62), Y(0.85), X(0.5), Y(0.92)]]}], False
    if c == 'ShTr':
        ball, bend = s.num('Ball', 0.25, 0, 0.5), s.num('Bend', 0, -0.5, 0.5)
        return [{'start': [(x0 + x1) / 2, y0], 'closed': True, 'segments': [
            [x0 + 0.25 * w, y0 + 0.42 * h, x0 + w * (0.5 - ball), y1 - 0.03 * h, (x0 + x1) / 2 + 0.25 * w * bend, y1],
            [x1 - w * (0.5 - ball), y1 - 0.03 * h, x1 - 0.25 * w, y0 + 0.42 * h, (x0 + x1) / 2, y0]]}], False
    if c == 'ShDA':
        hx, th = x1 - 0.45 * h, h * s.num('Thck', 0.35, 0.05, 0.9)
        top = (y0 + y1 - th) / 2
        return [poly([(x0, top), (hx, top), (hx, y0), (x1, (y0 + y1) / 2), (hx, y1), (hx, top + th), (x0, top + th)])], False
    if c == 'ShCR':
        t = h * s.num('TlHg', 0.2, 0, 0.8)
        yb = y1 - t
        q = max(0.12 * min(w, yb - y0), 0)
        hw = 0.5 * w * s.num('TlWd', 0.1, 0.02, 0.8)
        b = x0 + w * s.num('TlEP', 0.4, 0, 1)
        xr, xl = clamp(b + hw, x0, x1), clamp(b - hw, x0, x1)
        xt = x0 + w * s.num('TlRP', 0.5, 0, 1)
        k = 1 - K
        return [{'start': [x0 + q, y0], 'closed': True, 'segments': [
            line((x1 - q, y0)), [x1 - k * q, y0, x1, y0 + k * q, x1, y0 + q], line((x1, yb - q)),
            [x1, yb, x1, yb, x1 - q, yb], [xr + 0.2 * q, yb, xt, y1 - 0.15 * t, xt, y1], line((xt, y1)),
            [xt, y1 - 0.15 * t, xl - 0.2 * q, yb, xl, yb], [x0 + q, yb, x0, yb, x0, yb - q], line((x0, y0 + q)),
            [x0, y0 + k * q, x0 + k * q, y0, x0 + q, y0]]}], False
    if c == 'ShCE':
        l = 2 * PI * s.num('TlEP', 0.25, 0, 1) - s.num('TlAn', 0)
        hg = s.num('TlHg', 0.2, 0, 0.8)
        segs = []
        arc(segs, cx, cy, rx, ry, l + 0.35, l + 2 * PI)
        tip = (cx + 1.08 * rx * math.cos(l + 0.18), cy - (1 + hg) * ry * math.sin(l + 0.18))
        el, back = s.E(l), s.E(l + 0.35)
        segs.append([el[0], el[1], tip[0], tip[1], tip[0], tip[1]])
        segs.append([tip[0], tip[1], back[0], back[1], back[0], back[1]])
        return [{'start': list(s.E(l + 0.35)), 'segments': segs, 'closed': True}], False
    if c == 'ShPi':
        a0, a1 = s.num('AngS', 0), s.num('AngE', 2 * PI)
        ir = s.num('IRad', 0, 0, 1)
        while a0 > a1:
            a1 += 2 * PI
        e = min(a1, a0 + 2 * PI)
        segs = []
        arc(segs, cx, cy, rx, ry, a0, e)
        if ir > 0:
            segs.append(line((cx + ir * rx * math.cos(e), cy - ir * ry * math.sin(e))))
            arc(segs, cx, cy, ir * rx, ir * ry, e, a0)
        else:
            segs.append(line((cx, cy)))
        return [{'start': list(s.E(a0)), 'segments': segs, 'closed': True}], False
    if c == 'ShSg':
        ang = s.num('Angl', 0) % (2 * PI)
        st = ang + 2 * PI * (s.num('Pos0', 0.25, 0, 1) - 0.5)
        e = ang + 2 * PI * (s.num('Pos1', 0.75, 0, 1) - 0.5)
        while e < st:
            e += 2 * PI
        e = min(e, st + 2 * PI)
        segs = []
        arc(segs, cx, cy, rx, ry, st, e)
        a, b = s.E(e), s.E(st)
        segs.append([a[0], a[1], b[0], b[1], b[0], b[1]])
        return [{'start': list(s.E(st)), 'segments': segs, 'closed': True}], False
    if c == 'ShCr':
        segs = []
        arc(segs, cx, cy, rx, ry, -PI / 2, -3 * PI / 2)
        segs.append(line((cx + 0.72 * rx, cy - 0.82 * ry)))
        arc(segs, cx + 0.72 * rx, cy, 0.86 * rx, 0.82 * ry, PI / 2, -PI / 2)
        return [{'start': list(s.E(-PI / 2)), 'segments': segs, 'closed': True}], False
    return [ellipse(cx, cy, rx, ry)], False


def main():
    out = []
    for spec in json.load(sys.stdin):
        subpaths, even_odd = shape(spec)
        out.append({'even_odd': even_odd, 'subpaths': subpaths})
    json.dump(out, sys.stdout)


if __name__ == '__main__':
    main()
