#!/usr/bin/python3
"""Independent homographies for the Perspective Warp tests.

usage: perspective_oracle.py quad SX0 SY0 ... SX3 SY3 DX0 DY0 ... DX3 DY3 [PX PY ...]

  cv2.getPerspectiveTransform of the source quad onto the destination quad (corners
  top-left, top-right, bottom-right, bottom-left), applied with numpy to each point
  (PX, PY); prints one mapped point per line as two floats in repr form.
"""
import sys

import numpy as np


def quad(args):
    import cv2
    v = [float(a) for a in args]
    src = np.array(v[0:8], dtype=np.float64).reshape(4, 2)
    dst = np.array(v[8:16], dtype=np.float64).reshape(4, 2)
    # OpenCV takes 32-bit corners (the tests give corners that 32 bits hold exactly) and
    # solves its system in 64 bits.
    h = cv2.getPerspectiveTransform(src.astype(np.float32), dst.astype(np.float32))
    pts = np.array(v[16:], dtype=np.float64).reshape(-1, 2)
    for x, y in pts:
        p = h @ np.array([x, y, 1.0])
        print(repr(float(p[0] / p[2])), repr(float(p[1] / p[2])))


if __name__ == "__main__":
    {"quad": quad}[sys.argv[1]](sys.argv[2:])
