#!/usr/bin/python3
"""Independent results for the mesh warp tests.

usage: mesh_warp_oracle.py remap SOURCE VERTICES TRIANGLES OUT W H X0 Y0 DW DH DX0 DY0

  SOURCE float32 (h x w x 4, straight RGBA 0..1) whose top-left pixel is (X0, Y0);
  VERTICES float64 (k x 4: destination x, y, source x, y); TRIANGLES int64 (t x 3).
  The dense map of the mesh over the destination box DW x DH at (DX0, DY0): for every
  pixel centre, the source position interpolated from the last triangle (in list order)
  that contains it, written here with numpy. The premultiplied source is then sampled
  with cv2.remap (INTER_LINEAR, BORDER_CONSTANT 0) and divided by its alpha.
  OUT float32 (DH x DW x 5): straight RGBA and a coverage flag (1 where a triangle
  covered the pixel centre).
"""
import sys

import numpy as np


def remap(args):
    import cv2
    src_p, vert_p, tri_p, out_p = args[0:4]
    w, h, x0, y0, dw, dh, dx0, dy0 = (int(a) for a in args[4:12])
    src = np.fromfile(src_p, dtype=np.float32).reshape(h, w, 4).astype(np.float64)
    verts = np.fromfile(vert_p, dtype=np.float64).reshape(-1, 4)
    tris = np.fromfile(tri_p, dtype=np.int64).reshape(-1, 3)
    pre = src.copy()
    pre[..., :3] *= pre[..., 3:4]
    mx = np.full((dh, dw), np.nan)
    my = np.full((dh, dw), np.nan)
    ys, xs = np.mgrid[0:dh, 0:dw]
    cx = xs + dx0 + 0.5
    cy = ys + dy0 + 0.5
    for t in tris:
        (ax, ay, asx, asy), (bx, by, bsx, bsy), (qx, qy, qsx, qsy) = verts[t[0]], verts[t[1]], verts[t[2]]
        m = np.array([[bx - ax, qx - ax], [by - ay, qy - ay]])
        if abs(np.linalg.det(m)) < 1e-12:
            continue
        inv = np.linalg.inv(m)
        l1 = inv[0, 0] * (cx - ax) + inv[0, 1] * (cy - ay)
        l2 = inv[1, 0] * (cx - ax) + inv[1, 1] * (cy - ay)
        l0 = 1.0 - l1 - l2
        inside = (l0 >= -1e-9) & (l1 >= -1e-9) & (l2 >= -1e-9)
        mx[inside] = (l0 * asx + l1 * bsx + l2 * qsx)[inside]
        my[inside] = (l0 * asy + l1 * bsy + l2 * qsy)[inside]
    covered = ~np.isnan(mx)
    # cv2.remap reads pixel (i, j) of the array at integer coordinates: centres.
    mapx = np.where(covered, mx - 0.5 - x0, -10.0).astype(np.float32)
    mapy = np.where(covered, my - 0.5 - y0, -10.0).astype(np.float32)
    got = cv2.remap(pre.astype(np.float32), mapx, mapy, cv2.INTER_LINEAR,
                    borderMode=cv2.BORDER_CONSTANT, borderValue=0).astype(np.float64)
    a = np.clip(got[..., 3], 0.0, 1.0)
    out = np.zeros((dh, dw, 5))
    ok = a > 1e-6
    for c in range(3):
        out[..., c] = np.where(ok, np.clip(got[..., c] / np.where(ok, a, 1.0), 0.0, 1.0), 0.0)
    out[..., 3] = np.where(ok, a, 0.0)
    out[..., 4] = covered
    out.astype(np.float32).tofile(out_p)


if __name__ == "__main__":
    {"remap": remap}[sys.argv[1]](sys.argv[2:])
