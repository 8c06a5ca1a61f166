#!/usr/bin/python3
"""numpy.fft results for the FFT test of the long Motion Blur route.

usage: filter_fft_oracle.py IN OUT N1 N2 ...
IN holds, for each length Ni in turn, Ni complex values as little-endian float64 pairs
(real, imaginary). OUT receives, for each length in the same order, the unnormalised forward
transform (numpy.fft.fft) followed by the unnormalised inverse (numpy.fft.ifft times Ni).
"""
import sys

import numpy as np


def main():
    src, dst, lengths = sys.argv[1], sys.argv[2], [int(v) for v in sys.argv[3:]]
    data = np.fromfile(src, dtype="<c16")
    out = []
    at = 0
    for n in lengths:
        x = data[at:at + n]
        at += n
        out.append(np.fft.fft(x))
        out.append(np.fft.ifft(x) * n)
    if at != data.size:
        sys.exit(2)
    np.concatenate(out).astype("<c16").tofile(dst)


if __name__ == "__main__":
    main()
