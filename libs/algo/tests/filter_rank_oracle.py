#!/usr/bin/python3
"""Independent results for the sharpen, median, minimum/maximum and offset tests.

usage: filter_rank_oracle.py MODE IN W H C PARAM OUT
IN and OUT are raw little-endian float32 samples, H rows of W pixels of C interleaved
channels. Every channel is filtered alike (no alpha handling).

Modes:
  vips-median3  PARAM ignored: vips rank 3 3 4, which is what vips_median(3) runs (the
                middle of a 3 x 3 window), the image padded with zeros by one pixel first
                so that outside counts as 0.
  median        PARAM "r": scipy.ndimage.median_filter with the disc footprint
                dx^2 + dy^2 <= r(r + 1), mode "constant" (0 outside).
  minimum / maximum  PARAM "square,N" or "round,M": scipy minimum_filter / maximum_filter,
                mode "constant" (0 outside), with the square of half-width N or the disc
                |dy| <= floor(M), |dx| <= floor(sqrt(M*M - dy*dy) + 0.0001) (float32).
  offset        PARAM "dx,dy,fill": numpy.roll (fill "wrap") or numpy.pad with mode "edge"
                ("repeat") or zeros ("transparent"), the image being the whole bounds.
  guided        PARAM "r,eps": the guided filter of He et al. in double precision, channel 0
                the guide I and channel 1 the input p: box means (uniform_filter of size
                2r + 1, mode "nearest") mI, mp, mII, mIp; a = (mIp - mI mp) / (var + eps) with
                var = max(mII - mI^2, 0); b = mp - a mI; q = mean(a) I + mean(b), written to
                both channels.
  vips-usm      PARAM "sigma,R,A": b = vips gaussblur --precision float with a mask of exactly
                2R + 1 taps (checked with vips gaussmat, exit 3 otherwise); then vips
                subtract, linear and add give o + (o - b) * A.
"""
import math
import os
import sys
import tempfile

import numpy as np
from scipy import ndimage

import vips_calls as vips


def vload(img, tmp, name):
    h, w, c = img.shape
    raw = os.path.join(tmp, name + ".raw")
    img.astype("<f4").tofile(raw)
    return vips.run("rawload", raw, vips.OUT, w, h, c, format=vips.enum("band_format", "float"))


def vsave(image, shape, tmp):
    fl = vips.run("cast", image, vips.OUT, vips.enum("band_format", "float"))
    raw = os.path.join(tmp, "result.raw")
    vips.run("rawsave", fl, raw)
    return np.fromfile(raw, dtype="<f4").reshape(shape)


def per_channel(img, fn):
    return np.stack([fn(img[:, :, k]) for k in range(img.shape[2])], axis=2)


def disc_median(r):
    d = np.arange(-r, r + 1)
    return (d[None, :] ** 2 + d[:, None] ** 2) <= r * (r + 1)


def disc_round(m):
    m = np.float32(m)
    r = int(math.floor(m))
    fp = np.zeros((2 * r + 1, 2 * r + 1), dtype=bool)
    for dy in range(-r, r + 1):
        hw = int(math.floor(np.float32(np.sqrt(np.float32(max(m * m - np.float32(dy * dy), 0)))) + np.float32(0.0001)))
        fp[dy + r, r - hw:r + hw + 1] = True
    return fp


def main():
    mode, src, w, h, c, param, dst = sys.argv[1:8]
    w, h, c = int(w), int(h), int(c)
    img = np.fromfile(src, dtype="<f4").reshape(h, w, c)
    with tempfile.TemporaryDirectory() as tmp:
        if mode == "vips-median3":
            padded = np.pad(img, ((1, 1), (1, 1), (0, 0)))
            med = vips.run("rank", vload(padded, tmp, "in"), vips.OUT, 3, 3, 4)
            out = vsave(med, padded.shape, tmp)[1:-1, 1:-1]
        elif mode == "median":
            fp = disc_median(int(param))
            out = per_channel(img, lambda a: ndimage.median_filter(a, footprint=fp, mode="constant", cval=0.0))
        elif mode in ("minimum", "maximum"):
            shape, size = param.split(",")
            if shape == "square":
                n = int(size)
                fp = np.ones((2 * n + 1, 2 * n + 1), dtype=bool)
            else:
                fp = disc_round(float(size))
            fn = ndimage.minimum_filter if mode == "minimum" else ndimage.maximum_filter
            out = per_channel(img, lambda a: fn(a, footprint=fp, mode="constant", cval=0.0))
        elif mode == "offset":
            dx, dy, fill = param.split(",")
            dx, dy = int(dx), int(dy)
            if fill == "wrap":
                out = np.roll(img, (dy, dx), axis=(0, 1))
            else:
                pad = max(abs(dx), abs(dy))
                padded = np.pad(img, ((pad, pad), (pad, pad), (0, 0)),
                                mode="edge" if fill == "repeat" else "constant")
                out = padded[pad - dy:pad - dy + h, pad - dx:pad - dx + w]
        elif mode == "guided":
            r, eps = param.split(",")
            size = 2 * int(r) + 1
            i = img[:, :, 0].astype(np.float64)
            p = img[:, :, 1].astype(np.float64)
            mean = lambda a: ndimage.uniform_filter(a, size=size, mode="nearest")
            mi, mp, mii, mip = mean(i), mean(p), mean(i * i), mean(i * p)
            a = (mip - mi * mp) / (float(eps) + np.maximum(mii - mi * mi, 0))
            b = mp - a * mi
            q = mean(a) * i + mean(b)
            out = np.stack([q, q], axis=2)
        elif mode == "vips-usm":
            sigma, r, a = param.split(",")
            sigma, r, a = float(sigma), int(r), float(a)
            lo = math.exp(-(r * r) / (2 * sigma * sigma))
            hi = math.exp(-((r + 1) ** 2) / (2 * sigma * sigma))
            min_ampl = max(math.sqrt(lo * hi), 0.001)
            precision = vips.enum("precision", "float")
            mat = vips.run("gaussmat", vips.OUT, sigma, min_ampl, separable=True, precision=precision)
            if mat.width() != 2 * r + 1:
                sys.exit(3)
            o = vload(img, tmp, "in")
            b = vips.run("gaussblur", o, vips.OUT, sigma, precision=precision, min_ampl=min_ampl)
            d = vips.run("subtract", o, b, vips.OUT)
            da = vips.run("linear", d, vips.OUT, [a], [0.0], 1)
            res = vips.run("add", o, da, vips.OUT)
            out = vsave(res, img.shape, tmp)
        else:
            sys.exit(2)
    out.astype("<f4").tofile(dst)


if __name__ == "__main__":
    main()
