"""Writes the preset files of other editors that the PSD library's tests read: .pat pattern
files and pattern blocks, laid out by hand from the formats' descriptions with struct and
zlib only, so the fixtures do not come from the reader under test.

    preset_fixtures.py pat OUT          a .pat file of three patterns (RGB with alpha, grey, 16-bit grey)
    preset_fixtures.py block OUT        the same patterns as a pattern block
    psd_tools_patterns.py reads them back independently.
"""
import struct
import sys


def be32(v):
    return struct.pack(">I", v)


def packbits_row(row):
    out = bytearray()
    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and run < 128 and row[i + run] == row[i]:
            run += 1
        if run >= 2:
            out += bytes([257 - run, row[i]])
            i += run
            continue
        start = i
        while i < len(row) and i - start < 128 and not (i + 1 < len(row) and row[i + 1] == row[i]):
            i += 1
        out += bytes([i - start - 1]) + bytes(row[start:i])
    return bytes(out)


def array(plane, width, height, depth, rle, rect=None):
    """One written virtual memory array of a plane (bytes of rows)."""
    top, left, bottom, right = rect if rect else (0, 0, height, width)
    cw, ch = right - left, bottom - top
    row_bytes = (cw + 7) // 8 if depth == 1 else cw * depth // 8
    if rle:
        rows = [packbits_row(plane[r * row_bytes:(r + 1) * row_bytes]) for r in range(ch)]
        data = b"".join(struct.pack(">H", len(r)) for r in rows) + b"".join(rows)
    else:
        data = bytes(plane)
    body = be32(depth) + struct.pack(">4i", top, left, bottom, right) + struct.pack(">HB", depth, 1 if rle else 0) + data
    return be32(1) + be32(len(body)) + body


def record(name, pid, mode, width, height, depth, planes, alpha=None, table=None, extra=True, rle=True,
           channels=24):
    units = name.encode("utf-16-be") + b"\0\0"
    out = be32(1) + be32(mode) + struct.pack(">HH", height, width)
    out += be32(len(units) // 2) + units
    out += bytes([len(pid)]) + pid.encode("ascii")
    if mode == 2:
        out += (table or bytes(768))
        if extra:
            out += be32(0)
    lst = struct.pack(">4i", 0, 0, height, width) + be32(channels)
    for p in planes:
        lst += array(p, width, height, depth, rle and depth == 8)
    lst += be32(0) * (channels - len(planes))
    lst += array(alpha, width, height, depth, rle and depth == 8) if alpha is not None else be32(0)
    lst += be32(0)
    return out + be32(3) + be32(len(lst)) + lst


def pat_file(records):
    return b"8BPT" + struct.pack(">H", 1) + be32(len(records)) + b"".join(records)


def pattern_block(records):
    out = b""
    for r in records:
        out += be32(len(r)) + r + bytes((4 - len(r) % 4) % 4)
    return out


def samples():
    w, h = 5, 3
    red = bytes((x * 40 + y) % 256 for y in range(h) for x in range(w))
    green = bytes((x * 7 + y * 50) % 256 for y in range(h) for x in range(w))
    blue = bytes([200] * (w * h))
    alpha = bytes((255 - x * 30) for y in range(h) for x in range(w))
    grey = bytes((x * y * 9) % 256 for y in range(4) for x in range(6))
    grey16 = b"".join(struct.pack(">H", (x * 4000 + y * 17) % 65536) for y in range(2) for x in range(3))
    return [
        record("Dots", "0f1e2d3c-aaaa-bbbb-cccc-000000000001", 3, w, h, 8, [red, green, blue], alpha),
        record("Grey", "grey-id", 1, 6, 4, 8, [grey]),
        record("Deep", "deep-id", 1, 3, 2, 16, [grey16]),
    ]


def main():
    kind, out = sys.argv[1], sys.argv[2]
    data = {"pat": lambda: pat_file(samples()), "block": lambda: pattern_block(samples())}[kind]()
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
