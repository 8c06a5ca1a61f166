#!/usr/bin/python3
"""Independent results for the HDR merge tests.

usage:
  hdr_oracle.py debevec SAMPLES P N LOGEXP LAMBDA OUT
    SAMPLES uint8 (P x N): image i's value at sample j; LOGEXP float64 (P). The response
    curve g(0..255) of Debevec and Malik (SIGGRAPH 1997, "Recovering High Dynamic Range
    Radiance Maps from Photographs"), solved as the paper's least-squares system with the
    hat weight w(z) = min(z, 255 - z) + 1, g(128) = 0 weighted 100 and the smoothness term
    sqrt(lambda) w(z) g''(z); OUT float64 (256).
  mtb IMG0 IMG1 W H
    Prints cv2.createAlignMTB().calculateShift of two 8-bit grey images as "dx dy".
  mergecv IMAGES P W H TIMES OUT
    IMAGES uint8 (P x H x W x 3); TIMES float32 (P). cv2.createMergeDebevec with the
    response from cv2.createCalibrateDebevec; OUT float32 (H x W x 3).
"""
import sys

import numpy as np


def debevec(args):
    samples_p, p, n, logexp_p, lam, out_p = args
    p, n, lam = int(p), int(n), float(lam)
    z = np.fromfile(samples_p, dtype=np.uint8).reshape(p, n).astype(int)
    b = np.fromfile(logexp_p, dtype=np.float64)
    w = np.minimum(np.arange(256), 255 - np.arange(256)) + 1.0
    rows = p * n + 1 + 254
    a = np.zeros((rows, 256 + n))
    rhs = np.zeros(rows)
    k = 0
    for i in range(p):
        for j in range(n):
            wij = w[z[i, j]]
            a[k, z[i, j]] = wij
            a[k, 256 + j] = -wij
            rhs[k] = wij * b[i]
            k += 1
    a[k, 128] = 100.0
    k += 1
    for zz in range(1, 255):
        c = np.sqrt(lam) * w[zz]
        a[k, zz - 1], a[k, zz], a[k, zz + 1] = c, -2 * c, c
        k += 1
    x = np.linalg.lstsq(a, rhs, rcond=None)[0]
    x[:256].astype(np.float64).tofile(out_p)


def mtb(args):
    import cv2
    w, h = int(args[2]), int(args[3])
    a = np.fromfile(args[0], dtype=np.uint8).reshape(h, w)
    b = np.fromfile(args[1], dtype=np.uint8).reshape(h, w)
    s = cv2.createAlignMTB().calculateShift(a, b)
    print(int(s[0]), int(s[1]))


def mergecv(args):
    import cv2
    p, w, h = int(args[1]), int(args[2]), int(args[3])
    imgs = np.fromfile(args[0], dtype=np.uint8).reshape(p, h, w, 3)
    times = np.fromfile(args[4], dtype=np.float32)
    lst = [imgs[i].copy() for i in range(p)]
    resp = cv2.createCalibrateDebevec().process(lst, times)
    hdr = cv2.createMergeDebevec().process(lst, times, resp)
    hdr.astype(np.float32).tofile(args[5])


if __name__ == "__main__":
    {"debevec": debevec, "mtb": mtb, "mergecv": mergecv}[sys.argv[1]](sys.argv[2:])
