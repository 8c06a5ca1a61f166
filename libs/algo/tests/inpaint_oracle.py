#!/usr/bin/python3
"""Independent results for the membrane, completion and content-aware fill tests.

usage: inpaint_oracle.py MODE ARGS...

Modes:
  membrane PLANE MASK OUT W H
           PLANE float32 (h x w), MASK uint8 (1 = hole). OUT float32: the plane with the
           hole solved exactly by scipy.sparse.linalg.spsolve of the 4-neighbour Laplace
           system with free borders: for every hole pixel, n u - sum of its n in-image
           neighbours = 0, known neighbours moved to the right-hand side (float64).
  cvinpaint IMAGE MASK OUT W H C
           IMAGE float32 (h x w x C, values 0..1), MASK uint8 (1 = hole). OUT float32
           h x w x C x 2: cv2.inpaint with INPAINT_TELEA then INPAINT_NS (radius 3) of the
           image quantised to 8 bits, back in 0..1.
  cvclone  SOURCE TARGET MASK OUT W H
           SOURCE and TARGET float32 (h x w x 3, values 0..1), MASK uint8 (1 = hole).
           OUT float32 h x w x 3: cv2.seamlessClone with NORMAL_CLONE of the 8-bit
           quantised source into the target, centred on the mask's bounding box (a visual
           peer of the seamless clone: OpenCV solves its own discretisation).
  patchmatch IMAGE MASK OUT W H C SEED
           The hole filled by PatchMatch (Barnes, Shechtman, Finkelstein and Goldman,
           2009) as the paper describes it, with numpy: 7 x 7 patches, sum of squared
           differences over the patch pixels inside the image, a random initial field
           over the source centres (patches wholly outside the hole), five iterations of
           propagation (alternating scan order) and random search (window halving from the
           image size, alpha 1/2), on a coarse-to-fine pyramid whose levels halve until
           the hole spans at most 28 pixels; after each iteration the hole is rebuilt by
           the unweighted mean of the overlapping matched patches. OUT float32 image.
"""
import sys

import numpy as np


def membrane(args):
    plane_path, mask_path, out_path, w, h = args[0], args[1], args[2], int(args[3]), int(args[4])
    import scipy.sparse
    import scipy.sparse.linalg
    plane = np.fromfile(plane_path, dtype=np.float32).reshape(h, w).astype(np.float64)
    mask = np.fromfile(mask_path, dtype=np.uint8).reshape(h, w) != 0
    ys, xs = np.nonzero(mask)
    index = -np.ones((h, w), dtype=np.int64)
    index[ys, xs] = np.arange(len(ys))
    rows, cols, vals = [], [], []
    rhs = np.zeros(len(ys))
    for k, (y, x) in enumerate(zip(ys, xs)):
        n = 0
        for dy, dx in ((0, -1), (0, 1), (-1, 0), (1, 0)):
            yy, xx = y + dy, x + dx
            if 0 <= yy < h and 0 <= xx < w:
                n += 1
                if mask[yy, xx]:
                    rows.append(k)
                    cols.append(index[yy, xx])
                    vals.append(-1.0)
                else:
                    rhs[k] += plane[yy, xx]
        rows.append(k)
        cols.append(k)
        vals.append(float(n))
    a = scipy.sparse.csr_matrix((vals, (rows, cols)), shape=(len(ys), len(ys)))
    out = plane.copy()
    if len(ys):
        out[ys, xs] = scipy.sparse.linalg.spsolve(a, rhs)
    out.astype(np.float32).tofile(out_path)


def cvinpaint(args):
    import cv2
    img_path, mask_path, out_path, w, h, c = args[0], args[1], args[2], int(args[3]), int(args[4]), int(args[5])
    img = np.fromfile(img_path, dtype=np.float32).reshape(h, w, c)
    mask = (np.fromfile(mask_path, dtype=np.uint8).reshape(h, w) != 0).astype(np.uint8) * 255
    q = np.clip(np.round(img * 255.0), 0, 255).astype(np.uint8)
    outs = []
    for flag in (cv2.INPAINT_TELEA, cv2.INPAINT_NS):
        r = cv2.inpaint(q, mask, 3, flag).reshape(h, w, c)
        outs.append(r.astype(np.float32) / 255.0)
    np.stack(outs, axis=-1).astype(np.float32).tofile(out_path)


def cvclone(args):
    import cv2
    src_path, dst_path, mask_path, out_path, w, h = args[0], args[1], args[2], args[3], int(args[4]), int(args[5])
    q = lambda p: np.clip(np.round(np.fromfile(p, dtype=np.float32).reshape(h, w, 3) * 255.0), 0, 255).astype(np.uint8)
    src, dst = q(src_path), q(dst_path)
    mask = (np.fromfile(mask_path, dtype=np.uint8).reshape(h, w) != 0).astype(np.uint8) * 255
    ys, xs = np.nonzero(mask)
    centre = (int((xs.min() + xs.max() + 1) // 2), int((ys.min() + ys.max() + 1) // 2))
    out = cv2.seamlessClone(src, dst, mask, centre, cv2.NORMAL_CLONE)
    (out.astype(np.float32) / 255.0).tofile(out_path)


def pm_level(img, hole, field, rng, r=3, iters=5):
    h, w, c = img.shape
    p = 2 * r + 1
    pad = np.pad(img, ((r, r), (r, r), (0, 0)))
    inside = np.pad(np.ones((h, w), bool), r)
    # Source centres: whole patch inside the image and outside the hole.
    hp = np.pad(hole, r, constant_values=True)
    from numpy.lib.stride_tricks import sliding_window_view
    win_hole = sliding_window_view(hp, (p, p)).any(axis=(2, 3))
    src = ~win_hole
    src[:r, :] = False
    src[-r:, :] = False
    src[:, :r] = False
    src[:, -r:] = False
    sy, sx = np.nonzero(src)
    if len(sy) == 0:
        return img, None
    targets = sliding_window_view(np.pad(hole, r), (p, p)).any(axis=(2, 3))
    ty, tx = np.nonzero(targets)
    def dist(y, x, s):
        a = pad[y:y + p, x:x + p]
        m = inside[y:y + p, x:x + p]
        b = img[s[0] - r:s[0] + r + 1, s[1] - r:s[1] + r + 1]
        d = ((a - b) ** 2).sum(axis=2)
        return float(d[m].sum())

    def valid(s):
        return 0 <= s[0] < h and 0 <= s[1] < w and src[s[0], s[1]]

    order = list(zip(ty, tx))
    given = field or {}
    field = {}
    for q in order:
        e = given.get(q)
        if e is None or not valid(e):
            k = int(rng.integers(0, len(sy)))
            e = (sy[k], sx[k])
        field[q] = e
    for it in range(iters):
        cost = {q: dist(q[0], q[1], field[q]) for q in order}
        seq = order if it % 2 == 0 else order[::-1]
        st = 1 if it % 2 == 0 else -1
        for (y, x) in seq:
            best, bd = field[(y, x)], cost[(y, x)]
            for (ny, nx) in ((y, x - st), (y - st, x)):
                if (ny, nx) in field:
                    cand = (field[(ny, nx)][0] + (y - ny), field[(ny, nx)][1] + (x - nx))
                    if valid(cand):
                        d = dist(y, x, cand)
                        if d < bd:
                            best, bd = cand, d
            rad = max(h, w)
            while rad >= 1:
                cand = (best[0] + int(rng.integers(-rad, rad + 1)), best[1] + int(rng.integers(-rad, rad + 1)))
                if valid(cand):
                    d = dist(y, x, cand)
                    if d < bd:
                        best, bd = cand, d
                rad //= 2
            field[(y, x)] = best
            cost[(y, x)] = bd
        acc = np.zeros_like(img)
        cnt = np.zeros((h, w))
        for (y, x), s in field.items():
            for dy in range(-r, r + 1):
                for dx in range(-r, r + 1):
                    yy, xx = y + dy, x + dx
                    if 0 <= yy < h and 0 <= xx < w and hole[yy, xx]:
                        acc[yy, xx] += img[s[0] + dy, s[1] + dx]
                        cnt[yy, xx] += 1
        upd = hole & (cnt > 0)
        img = img.copy()
        img[upd] = acc[upd] / cnt[upd][:, None]
    return img, field


def patchmatch(args):
    img_path, mask_path, out_path = args[0], args[1], args[2]
    w, h, c, seed = int(args[3]), int(args[4]), int(args[5]), int(args[6])
    img = np.fromfile(img_path, dtype=np.float32).reshape(h, w, c).astype(np.float64)
    hole = np.fromfile(mask_path, dtype=np.uint8).reshape(h, w) != 0
    rng = np.random.default_rng(seed)
    pyramid = [(img, hole)]
    while True:
        ys, xs = np.nonzero(pyramid[-1][1])
        extent = max(ys.max() - ys.min() + 1, xs.max() - xs.min() + 1)
        i, m = pyramid[-1]
        if extent <= 28 or min(i.shape[0], i.shape[1]) // 2 < 21:
            break
        hh, ww = (i.shape[0] + 1) // 2, (i.shape[1] + 1) // 2
        ip = np.pad(i, ((0, 2 * hh - i.shape[0]), (0, 2 * ww - i.shape[1]), (0, 0)), mode="edge")
        mp = np.pad(m, ((0, 2 * hh - m.shape[0]), (0, 2 * ww - m.shape[1])), mode="edge")
        small = ip.reshape(hh, 2, ww, 2, c).mean(axis=(1, 3))
        pyramid.append((small, mp.reshape(hh, 2, ww, 2).any(axis=(1, 3))))
    # Coarsest level: the hole starts at the mean of the known pixels.
    cur, m = pyramid[-1]
    cur = cur.copy()
    cur[m] = cur[~m].mean(axis=0)
    field = None
    for level in range(len(pyramid) - 1, -1, -1):
        base, m = pyramid[level]
        if level != len(pyramid) - 1:
            up = np.repeat(np.repeat(cur, 2, axis=0), 2, axis=1)[:base.shape[0], :base.shape[1]]
            nxt = base.copy()
            nxt[m] = up[m]
            cur = nxt
            if field is not None:
                hh, ww = m.shape
                old = field
                field = {}
                from numpy.lib.stride_tricks import sliding_window_view
                targets = sliding_window_view(np.pad(m, 3), (7, 7)).any(axis=(2, 3))
                for y, x in zip(*np.nonzero(targets)):
                    e = old.get((y // 2, x // 2))
                    if e is not None:
                        cand = (min(max(2 * e[0] + y % 2, 3), hh - 4), min(max(2 * e[1] + x % 2, 3), ww - 4))
                        field[(y, x)] = cand
        cur, f = pm_level(cur, m, field if field else None, rng)
        field = f
    cur.astype(np.float32).tofile(out_path)


if __name__ == "__main__":
    mode = sys.argv[1]
    {"membrane": membrane, "cvinpaint": cvinpaint, "cvclone": cvclone, "patchmatch": patchmatch}[mode](sys.argv[2:])
