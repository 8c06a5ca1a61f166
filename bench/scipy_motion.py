"""The Motion Blur peer of blur_peers_bench: scipy.ndimage convolving a float picture with
the line kernel the bench hands over, one timed run per "run" line read from stdin.

Usage: /usr/bin/python3 scipy_motion.py PICTURE W H KERNEL KW KH
PICTURE holds H x W x 4 float32 samples, KERNEL KH x KW float32 weights (both raw, native
byte order). Prints "ready" once loaded, then for each "run" line the wall and CPU
milliseconds of one ndimage.correlate over the four channels ("wall cpu"), and for each
"running" line those of one ndimage.uniform_filter1d along the rows (a running sum, the
same result as the correlation where the kernel is one row of equal weights, which the
caller checks); stops at end of input or on "quit".
"""
import sys
import time

import numpy as np
from scipy import ndimage


def main():
    path, w, h, kpath, kw, kh = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), int(sys.argv[6])
    picture = np.fromfile(path, dtype=np.float32).reshape(h, w, 4)
    kernel = np.fromfile(kpath, dtype=np.float32).reshape(kh, kw, 1)
    out = np.empty_like(picture)
    print("ready", flush=True)
    for line in sys.stdin:
        what = line.strip()
        if what not in ("run", "running"):
            break
        wall, cpu = time.perf_counter(), time.process_time()
        if what == "run":
            ndimage.correlate(picture, kernel, output=out, mode="constant", cval=0.0)
        else:
            ndimage.uniform_filter1d(picture, kw, axis=1, output=out, mode="constant", cval=0.0)
        wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
        print(f"{wall * 1000.0:.3f} {cpu * 1000.0:.3f}", flush=True)


if __name__ == "__main__":
    main()
