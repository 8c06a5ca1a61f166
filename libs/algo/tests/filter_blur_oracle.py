#!/usr/bin/python3
"""Independent results for the filter blur tests.

usage: filter_blur_oracle.py MODE IN W H C ALPHA PARAM OUT
IN and OUT are raw little-endian float32 samples, H rows of W pixels of C interleaved
channels. ALPHA 1 means the last channel is alpha: colour is premultiplied before the blur
and divided by the blurred alpha after (colour 0 where alpha <= 1e-7).

Modes:
  vips-gauss  PARAM "sigma,R": vips gaussblur --precision float with --min-ampl chosen
              between exp(-R^2/2s^2) and exp(-(R+1)^2/2s^2), after checking with vips
              gaussmat that this mask has exactly 2R + 1 taps (exit 3 otherwise).
  vips-true   PARAM "sigma": vips gaussblur --precision float --min-ampl 0.001, the
              Gaussian cut only where it is below a thousandth of its peak.
  box-nearest PARAM "w1,w2,...": the image with its edge pixels repeated once by the total
              reach e (the sum of the half widths) on every side, then
              scipy.ndimage.uniform_filter1d with each width along the rows, then each
              along the columns (mode "nearest"), cut back to the image: what is read
              beyond the image is its edge, repeated before the first pass.
  uniform-constant PARAM "r": uniform_filter1d of width 2r + 1 along rows and columns,
              mode "constant" (zeros outside the image).
"""
import math
import os
import sys
import tempfile

import numpy as np
from scipy import ndimage

import vips_calls as vips


def premultiply(img, alpha):
    if not alpha or img.shape[2] < 2:
        return img
    out = img.copy()
    out[:, :, :-1] *= img[:, :, -1:]
    return out


def unpremultiply(img, alpha):
    if not alpha or img.shape[2] < 2:
        return img
    out = img.copy()
    a = img[:, :, -1:]
    keep = a > 1e-7
    out[:, :, :-1] = np.where(keep, img[:, :, :-1] / np.where(keep, a, 1.0), 0.0)
    return out


def vips_blur(img, sigma, min_ampl, alpha, tmp):
    h, w, c = img.shape
    raw = os.path.join(tmp, "in.raw")
    img.astype("<f4").tofile(raw)
    src = vips.run("rawload", raw, vips.OUT, w, h, c, format=vips.enum("band_format", "float"))
    if alpha and c > 1:
        src = vips.run("premultiply", src, vips.OUT, max_alpha=1.0)
    blurred = vips.run("gaussblur", src, vips.OUT, sigma, precision=vips.enum("precision", "float"),
                       min_ampl=min_ampl)
    if alpha and c > 1:
        blurred = vips.run("unpremultiply", blurred, vips.OUT, max_alpha=1.0)
    fl = vips.run("cast", blurred, vips.OUT, vips.enum("band_format", "float"))
    out = os.path.join(tmp, "out.raw")
    vips.run("rawsave", fl, out)
    return np.fromfile(out, dtype="<f4").reshape(h, w, c).astype(np.float64)


def gaussmat_width(sigma, min_ampl):
    mat = vips.run("gaussmat", vips.OUT, sigma, min_ampl, separable=True,
                   precision=vips.enum("precision", "float"))
    return mat.width()


def main():
    mode, src, w, h, c, alpha, param, dst = sys.argv[1:9]
    w, h, c, alpha = int(w), int(h), int(c), alpha == "1"
    img = np.fromfile(src, dtype="<f4").reshape(h, w, c).astype(np.float64)
    with tempfile.TemporaryDirectory() as tmp:
        if mode == "vips-gauss":
            sigma, r = param.split(",")
            sigma, r = float(sigma), int(r)
            lo = math.exp(-(r * r) / (2 * sigma * sigma))
            hi = math.exp(-((r + 1) ** 2) / (2 * sigma * sigma))
            min_ampl = max(math.sqrt(lo * hi), 0.001)
            if gaussmat_width(sigma, min_ampl) != 2 * r + 1:
                sys.exit(3)
            out = vips_blur(img, sigma, min_ampl, alpha, tmp)
        elif mode == "vips-true":
            out = vips_blur(img, float(param), 0.001, alpha, tmp)
        elif mode == "box-nearest":
            widths = [int(x) for x in param.split(",")]
            e = sum(wd // 2 for wd in widths)
            out = np.pad(premultiply(img, alpha), ((e, e), (e, e), (0, 0)), mode="edge")
            for axis in (1, 0):
                for wd in widths:
                    out = ndimage.uniform_filter1d(out, wd, axis=axis, mode="nearest")
            out = unpremultiply(out[e:e + h, e:e + w], alpha)
        elif mode == "uniform-constant":
            out = premultiply(img, alpha)
            wd = 2 * int(param) + 1
            for axis in (1, 0):
                out = ndimage.uniform_filter1d(out, wd, axis=axis, mode="constant", cval=0.0)
            out = unpremultiply(out, alpha)
        else:
            sys.exit(2)
    out.astype("<f4").tofile(dst)


if __name__ == "__main__":
    main()
