#!/usr/bin/python3
"""Independent results for the segmentation tests.

usage: segment_oracle.py MODE IN OUT

Modes:
  maxflow  IN holds graphs one after another, each a line "n m", n lines of
           "source_cap sink_cap" (the links source -> node and node -> sink) and m lines
           "i j cap rev" (arcs i -> j with cap and j -> i with rev; repeated pairs add).
           OUT gets one line per graph: networkx.maximum_flow_value between the two
           terminals, printed with repr.
  gmm      IN float32 samples (n x 3) and ARGS "k iters reg QUERY": the k-means seeding and
           Lloyd iterations, hard labels and EM iterations of the mixture fit transcribed
           with numpy; OUT float64 log densities of the QUERY colours (float32 m x 3).
  clean    IN uint8 0/1 mask and ARGS "w h part hole": the parts kept and the holes filled
           by the clean-up rule, with parts and holes found by scipy.ndimage.label (8- and
           4-connected); OUT uint8 mask.
  grabcut  IN uint8 RGB (h x w x 3) and ARGS "w h x0 y0 x1 y1 iters": cv2.grabCut
           initialised with that rectangle; OUT uint8, 1 for (probable) foreground.
  lab      IN float32 RGB triples: OUT float32 L*a*b*: the sRGB transfer curve and the
           sRGB-to-XYZ matrix of our conversion (0.4124564, ...; scikit-image rounds its
           matrix to six places, which alone moves L by up to 2e-3) in float64, then
           skimage.color.xyz2lab with the D65 white.
  otsu     IN uint8 values: OUT the text of skimage.filters.threshold_otsu with 256 bins.
  box      IN float32 plane and ARGS "w h r": OUT float32 scipy.ndimage.uniform_filter of
           the plane over that of ones (zeros outside), the mean over the clipped window.
  guided   IN float32 guide (h x w x C, C = 1 or 3) and ARGS "w h C r eps INPUT": OUT
           float32 cv2.ximgproc.guidedFilter of the INPUT plane.
  photo    IN a picture file cv2.imread reads: OUT its width and height (uint32 little
           endian) and its pixels as uint8 RGBA, alpha 255.
  guided64 the same arguments: the guided filter as published (He, Sun and Tang), every
           window mean over the clipped window, in float64 with numpy. OpenCV works in
           float32 and drifts from it by up to 0.26 with a colour guide at eps 1e-4.
"""
import sys

import numpy as np


def maxflow(src, dst):
    import networkx as nx
    with open(src) as f:
        words = f.read().split()
    pos = 0
    out = []
    while pos < len(words):
        n, m = int(words[pos]), int(words[pos + 1])
        pos += 2
        g = nx.DiGraph()
        g.add_node("s")
        g.add_node("t")

        def add(u, v, c):
            if c <= 0:
                return
            if g.has_edge(u, v):
                g[u][v]["capacity"] += c
            else:
                g.add_edge(u, v, capacity=c)

        for i in range(n):
            add("s", i, float(words[pos]))
            add(i, "t", float(words[pos + 1]))
            pos += 2
        for _ in range(m):
            i, j = int(words[pos]), int(words[pos + 1])
            cap, rev = float(words[pos + 2]), float(words[pos + 3])
            pos += 4
            add(i, j, cap)
            add(j, i, rev)
        out.append(repr(float(nx.maximum_flow_value(g, "s", "t"))))
    with open(dst, "w") as f:
        f.write("\n".join(out) + "\n")


MASK64 = (1 << 64) - 1


def d2(a, b):
    d = (a - b).astype(np.float32)
    return (d[..., 0] * d[..., 0] + d[..., 1] * d[..., 1]) + d[..., 2] * d[..., 2]


def kmeans(x, k, iters):
    n = len(x)
    s = ((n * 0x9E3779B97F4A7C15 + 0xD80DCD7831849571) & MASK64) | 1

    def step(s):
        s ^= (s << 13) & MASK64
        s ^= s >> 7
        s ^= (s << 17) & MASK64
        return s

    s = step(s)
    centres = [x[s % n]]
    d = d2(x, centres[0])
    if k >= 2:
        while len(centres) < k:
            total = 0.0
            for v in d:
                total += float(v)
            if total <= 1e-12:
                break
            s = step(s)
            u = float(np.float32(s >> 40) / np.float32(16777216.0))
            target = total * u
            chosen = n - 1
            for i in range(n):
                target -= float(d[i])
                if target <= 0:
                    chosen = i
                    break
            centres.append(x[chosen])
            d = np.fmin(d, d2(x, x[chosen]))
    centres = np.array(centres, dtype=np.float32)
    for _ in range(iters):
        lab = nearest(x, centres)
        nxt = []
        for j in range(len(centres)):
            sel = x[lab == j].astype(np.float64)
            if len(sel):
                nxt.append((sel.sum(axis=0) / len(sel)).astype(np.float32))
        nxt = np.array(nxt, dtype=np.float32)
        if nxt.shape == centres.shape and np.array_equal(nxt, centres):
            break
        centres = nxt
    return centres


def nearest(x, centres):
    dist = np.stack([d2(x, c) for c in centres], axis=1)
    return np.argmin(dist, axis=1)  # the first of equal minima


def components_from(weights, x, total, reg):
    comps = []
    for w in weights:
        n = w.sum()
        if not n > 0 or not n / total > 0:
            continue
        xd = x.astype(np.float64)
        mu = (w[:, None] * xd).sum(axis=0) / n
        cov = (w[:, None, None] * xd[:, :, None] * xd[:, None, :]).sum(axis=0) / n - np.outer(mu, mu)
        cov += np.eye(3) * float(np.float32(reg))
        det = np.linalg.det(cov)
        if not det > 1e-30:
            continue
        comps.append((np.log(n / total) - 0.5 * np.log(det) - 1.5 * np.log(2 * np.pi),
                      np.linalg.inv(cov), mu.astype(np.float32)))
    return comps


def scores(comps, x):
    out = []
    for log_norm, inv, mean in comps:
        d = (x - mean).astype(np.float32).astype(np.float64)
        out.append(log_norm - 0.5 * np.einsum("ia,ab,ib->i", d, inv, d))
    return np.stack(out, axis=1)


def gmm(src, dst):
    k, iters, reg, query = int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6]), sys.argv[7]
    x = np.fromfile(src, dtype=np.float32).reshape(-1, 3)
    q = np.fromfile(query, dtype=np.float32).reshape(-1, 3)
    centres = kmeans(x, max(1, min(k, len(x))), 10)
    lab = nearest(x, centres)
    comps = components_from([(lab == j).astype(np.float64) for j in range(len(centres))], x, len(x), reg)
    for _ in range(iters):
        s = scores(comps, x)
        e = np.exp(s - s.max(axis=1, keepdims=True))
        r = e / e.sum(axis=1, keepdims=True)
        r[r <= 1e-6] = 0
        nxt = components_from([r[:, j] for j in range(r.shape[1])], x, len(x), reg)
        if nxt:
            comps = nxt
    s = scores(comps[:16], q)
    m = s.max(axis=1, keepdims=True)
    lp = m[:, 0] + np.log(np.exp(s - m).sum(axis=1))
    lp.astype(np.float64).tofile(dst)


def clean(src, dst):
    from scipy import ndimage
    w, h, part, hole = int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6]), float(sys.argv[7])
    m = np.fromfile(src, dtype=np.uint8).reshape(h, w) != 0
    lab, count = ndimage.label(m, structure=np.ones((3, 3)))
    sizes = np.bincount(lab.ravel(), minlength=count + 1)
    sizes[0] = 0
    out = np.zeros((h, w), dtype=np.uint8)
    if count and sizes.max() > 0:
        keep = np.ceil(np.float32(part) * np.float32(sizes.max()))
        kept = (lab != 0) & (sizes[lab] >= keep)
        most = int(np.float32(hole) * np.float32(kept.sum()))
        bl, bcount = ndimage.label(~kept)
        bsizes = np.bincount(bl.ravel(), minlength=bcount + 1)
        border = set(np.unique(np.concatenate([bl[0], bl[-1], bl[:, 0], bl[:, -1]]))) - {0}
        fill = np.zeros(bcount + 1, dtype=bool)
        for l in range(1, bcount + 1):
            fill[l] = l not in border and bsizes[l] <= most
        out = (kept | fill[bl]).astype(np.uint8)
    out.tofile(dst)


def grabcut(src, dst):
    import cv2
    w, h, x0, y0, x1, y1, iters = (int(v) for v in sys.argv[4:11])
    img = np.fromfile(src, dtype=np.uint8).reshape(h, w, 3)[:, :, ::-1].copy()
    mask = np.zeros((h, w), np.uint8)
    bgd, fgd = np.zeros((1, 65), np.float64), np.zeros((1, 65), np.float64)
    cv2.setRNGSeed(0)
    cv2.grabCut(img, mask, (x0, y0, x1 - x0, y1 - y0), bgd, fgd, iters, cv2.GC_INIT_WITH_RECT)
    ((mask == cv2.GC_FGD) | (mask == cv2.GC_PR_FGD)).astype(np.uint8).tofile(dst)


def lab(src, dst):
    from skimage import color
    rgb = np.fromfile(src, dtype=np.float32).reshape(1, -1, 3).astype(np.float64)
    lin = np.where(rgb <= 0.04045, rgb / 12.92, ((rgb + 0.055) / 1.055) ** 2.4)
    m = np.array([[0.4124564, 0.3575761, 0.1804375], [0.2126729, 0.7151522, 0.072175],
                  [0.0193339, 0.119192, 0.9503041]])
    color.xyz2lab(lin @ m.T, illuminant="D65").astype(np.float32).tofile(dst)


def otsu(src, dst):
    from skimage import filters
    v = np.fromfile(src, dtype=np.uint8)
    with open(dst, "w") as f:
        f.write(repr(float(filters.threshold_otsu(v, nbins=256))))


def box(src, dst):
    from scipy import ndimage
    w, h, r = (int(v) for v in sys.argv[4:7])
    p = np.fromfile(src, dtype=np.float32).reshape(h, w).astype(np.float64)
    size = 2 * r + 1
    num = ndimage.uniform_filter(p, size=size, mode="constant", cval=0.0)
    den = ndimage.uniform_filter(np.ones_like(p), size=size, mode="constant", cval=0.0)
    (num / den).astype(np.float32).tofile(dst)


def guided(src, dst):
    import cv2
    w, h, c, r = (int(v) for v in sys.argv[4:8])
    eps, inp = float(sys.argv[8]), sys.argv[9]
    g = np.fromfile(src, dtype=np.float32).reshape(h, w, c) if c == 3 else np.fromfile(src, dtype=np.float32).reshape(h, w)
    p = np.fromfile(inp, dtype=np.float32).reshape(h, w)
    cv2.ximgproc.guidedFilter(g, p, r, eps).astype(np.float32).tofile(dst)


def guided64(src, dst):
    from scipy import ndimage
    w, h, c, r = (int(v) for v in sys.argv[4:8])
    eps, inp = float(np.float32(float(sys.argv[8]))), sys.argv[9]
    g = np.fromfile(src, dtype=np.float32).reshape(h, w, c).astype(np.float64)
    p = np.fromfile(inp, dtype=np.float32).reshape(h, w).astype(np.float64)
    size = 2 * r + 1
    ones = ndimage.uniform_filter(np.ones((h, w)), size=size, mode="constant")

    def bm(x):
        return ndimage.uniform_filter(x, size=size, mode="constant") / ones

    m = [bm(g[..., i]) for i in range(c)]
    mp = bm(p)
    cov = np.zeros((h, w, c, c))
    cp = np.zeros((h, w, c))
    for i in range(c):
        cp[..., i] = bm(g[..., i] * p) - m[i] * mp
        for j in range(c):
            cov[..., i, j] = bm(g[..., i] * g[..., j]) - m[i] * m[j] + (eps if i == j else 0.0)
    a = np.linalg.solve(cov, cp[..., None])[..., 0]
    b = mp - sum(a[..., i] * m[i] for i in range(c))
    q = sum(bm(a[..., i]) * g[..., i] for i in range(c)) + bm(b)
    q.astype(np.float32).tofile(dst)


def photo(src, dst):
    import cv2
    bgr = cv2.imread(src, cv2.IMREAD_COLOR)
    if bgr is None:
        sys.exit("cannot read " + src)
    h, w = bgr.shape[:2]
    rgba = np.concatenate([bgr[:, :, ::-1], np.full((h, w, 1), 255, np.uint8)], axis=2)
    with open(dst, "wb") as f:
        f.write(np.array([w, h], "<u4").tobytes())
        f.write(np.ascontiguousarray(rgba).tobytes())


def main():
    mode, src, dst = sys.argv[1:4]
    if mode == "maxflow":
        maxflow(src, dst)
    elif mode == "gmm":
        gmm(src, dst)
    elif mode == "clean":
        clean(src, dst)
    elif mode == "grabcut":
        grabcut(src, dst)
    elif mode == "lab":
        lab(src, dst)
    elif mode == "otsu":
        otsu(src, dst)
    elif mode == "box":
        box(src, dst)
    elif mode == "guided":
        guided(src, dst)
    elif mode == "guided64":
        guided64(src, dst)
    elif mode == "photo":
        photo(src, dst)
    else:
        sys.exit("unknown mode " + mode)


main()
