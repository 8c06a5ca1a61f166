#!/usr/bin/python3
"""Independent results for the Remove tool's mask operations, from scipy.ndimage.

usage: nonlocal_oracle.py MODE MASK OUT W H [R]

MASK is uint8 (h x w, non-zero = set). Modes:
  cdt       OUT uint32 (one value): the largest value over the set pixels of
            distance_transform_cdt(mask, metric="chessboard"), 0 without set pixels.
  dilate    OUT uint8 (h x w): binary_dilation(mask, structure=ones((2R+1, 2R+1))).
  fillholes OUT uint8 (h x w): binary_fill_holes(mask) with its default (4-connected) structure.
"""
import sys

import numpy as np
import scipy.ndimage as ndi


def main(args):
    mode, mask_path, out_path, w, h = args[0], args[1], args[2], int(args[3]), int(args[4])
    mask = np.fromfile(mask_path, dtype=np.uint8).reshape(h, w) != 0
    if mode == "cdt":
        d = ndi.distance_transform_cdt(mask, metric="chessboard")
        v = int(d[mask].max()) if mask.any() else 0
        np.array([v], dtype=np.uint32).tofile(out_path)
    elif mode == "dilate":
        r = int(args[5])
        out = ndi.binary_dilation(mask, structure=np.ones((2 * r + 1, 2 * r + 1), dtype=bool))
        out.astype(np.uint8).tofile(out_path)
    elif mode == "fillholes":
        ndi.binary_fill_holes(mask).astype(np.uint8).tofile(out_path)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv[1:])
