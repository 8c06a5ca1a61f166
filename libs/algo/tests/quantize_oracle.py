# An independent transcription of palette mapping and dithering, in numpy single precision:
# argv = width, dither (0 none, 1 diffusion, 2 pattern, 3 noise), transparent index or -1,
# amount, the pixel file (float32 RGBA), the palette file (RGB bytes), the output file:
# the index bytes, then the rewritten pixels as float32.
import sys
import numpy as np

f32 = np.float32
BAYER = [[0, 32, 8, 40, 2, 34, 10, 42], [48, 16, 56, 24, 50, 18, 58, 26],
         [12, 44, 4, 36, 14, 46, 6, 38], [60, 28, 52, 20, 62, 30, 54, 22],
         [3, 35, 11, 43, 1, 33, 9, 41], [51, 19, 59, 27, 49, 17, 57, 25],
         [15, 47, 7, 39, 13, 45, 5, 37], [63, 31, 55, 23, 61, 29, 53, 21]]
M32 = 0xFFFFFFFF

width, dither, transparent, amount = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), f32(float(sys.argv[4]))
px = np.fromfile(sys.argv[5], dtype=np.float32).reshape(-1, 4).copy()
pal = np.fromfile(sys.argv[6], dtype=np.uint8).reshape(-1, 3)
palf = pal.astype(np.float32)
n = px.shape[0]
idx = np.zeros(n, dtype=np.uint8)
amount = f32(min(max(amount, f32(0)), f32(1)))
amp = f32(amount * min(f32(1) / max(np.cbrt(f32(len(pal))), f32(1)), f32(0.5)))


def clamp(v):
    return f32(min(max(v, f32(0)), f32(1)))


def nearest(t):
    # The linear scan: squared distance (dx*dx + dy*dy) + dz*dz in float32, first minimum.
    q = [f32(t[k] * f32(255)) for k in range(3)]
    d = palf - np.array(q, dtype=np.float32)
    dist = (d[:, 0] * d[:, 0] + d[:, 1] * d[:, 1]) + d[:, 2] * d[:, 2]
    return int(np.argmin(dist))


def settle(i):
    a = px[i, 3]
    if not a < f32(0.5):
        return False
    if transparent >= 0:
        idx[i] = transparent
        px[i, :] = 0
        return True
    return not a > f32(0)


def write(i, k):
    idx[i] = k
    px[i, 0:3] = palf[k] / f32(255)
    if transparent >= 0:
        px[i, 3] = f32(1)


if dither == 1:
    rows = n // width
    cur = np.zeros((width + 2, 3), dtype=np.float32)
    nxt = np.zeros((width + 2, 3), dtype=np.float32)
    for y in range(rows):
        cur = nxt.copy()
        nxt[:] = 0
        for x in range(width):
            i = y * width + x
            if settle(i):
                continue
            v = [clamp(px[i, k] + cur[x + 1, k]) for k in range(3)]
            k = nearest(v)
            write(i, k)
            for c in range(3):
                e = f32(amount * f32(v[c] - f32(palf[k, c] / f32(255))))
                cur[x + 2, c] += f32(f32(e * f32(7)) * f32(0.0625))
                nxt[x, c] += f32(f32(e * f32(3)) * f32(0.0625))
                nxt[x + 1, c] += f32(f32(e * f32(5)) * f32(0.0625))
                nxt[x + 2, c] += f32(e * f32(0.0625))
else:
    for i in range(n):
        y, x = i // width, i % width
        if settle(i):
            continue
        off = f32(0)
        if dither == 2:
            off = f32(amp * f32(f32(f32(BAYER[y % 8][x % 8]) + f32(0.5)) * f32(0.015625) - f32(0.5)))
        elif dither == 3:
            seed = ((y * 0xD8163841) & M32) ^ 0x8DBAE5D9
            h = ((x * 0x8DA6B343) & M32) ^ seed
            h ^= h >> 13
            h = (h * 0x5BD1E995) & M32
            h ^= h >> 15
            off = f32(f32(f32(h & 0xFFFF) / f32(65535) - f32(0.5)) * amp)
        write(i, nearest([clamp(px[i, k] + off) for k in range(3)]))

with open(sys.argv[7], "wb") as f:
    f.write(idx.tobytes())
    f.write(px.astype(np.float32).tobytes())
