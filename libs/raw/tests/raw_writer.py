#!/usr/bin/python3
"""Camera raw files of every TIFF-based and Fujifilm family, written from their published
layouts for the decoder tests: CR2 (lossless JPEG in vertical slices, Canon maker note),
NEF (Nikon Huffman trees, linearisation curves, Nikon maker note), compressed ARW (Sony
16-pixel blocks and tone curve), uncompressed TIFF/EP raws (ARW, PEF, other makers), ORF
(Olympus maker note in both forms), RW2 (Panasonic raw format 5) and RAF (16-bit and packed
12/14-bit samples, Bayer and 6 x 6 X-Trans layouts).

    raw_writer.py OUT JSON

JSON is an object with "family" and the options of that family (see the writers below).
Writes OUT, and OUT.u16 with the sensor samples the decoder should return (width x height
unsigned 16-bit little-endian values, rows from the top). Everything is pure Python.
"""

import json
import random
import struct
import sys

TYPE_SIZE = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4}


class Tiff:
    """A classic TIFF stream written front to back: data blocks and directories are
    appended as they are made, so a directory is written after the directories and blocks
    it points to. `prefix` bytes stand before the 8-byte header when `header` is true, or
    replace it (a maker note's own signature)."""

    def __init__(self, le=True, magic=42, prefix=b"", header=True):
        self.e = "<" if le else ">"
        self.le = le
        if header:
            sig = (b"II" if le else b"MM") + struct.pack(self.e + "H", magic) if isinstance(magic, int) else magic
            self.out = bytearray(prefix + sig + b"\0\0\0\0")
            self.first_at = len(prefix) + 4
        else:
            self.out = bytearray(prefix)
            self.first_at = None

    def pos(self):
        return len(self.out)

    def blob(self, data, align=True):
        if align and len(self.out) % 2:
            self.out.append(0)
        at = len(self.out)
        self.out += data
        return at

    def pack_values(self, typ, values):
        code = {1: "B", 3: "H", 4: "I", 6: "b", 8: "h", 9: "i", 11: "f", 12: "d", 13: "I", 7: "B"}
        if typ in (5, 10):
            out = b""
            for v in values:
                num, den = (v if isinstance(v, tuple) else (round(v * 1000000), 1000000))
                out += struct.pack(self.e + ("II" if typ == 5 else "ii"), num, den)
            return out
        return struct.pack(self.e + code[typ] * len(values), *values)

    def ifd(self, entries, next_ifd=0, align=True):
        """entries: (tag, type, values) with values a list of numbers, a str (ASCII), bytes
        (BYTE or UNDEFINED payload) or ("ref", count, offset) for a value already placed."""
        if align and len(self.out) % 2:
            self.out.append(0)
        at = len(self.out)
        n = len(entries)
        body = bytearray(struct.pack(self.e + "H", n))
        extra = bytearray()
        extra_at = at + 2 + 12 * n + 4
        for tag, typ, values in sorted(entries, key=lambda x: x[0]):
            if isinstance(values, tuple) and values and values[0] == "ref":
                body += struct.pack(self.e + "HHII", tag, typ, values[1], values[2])
                continue
            if isinstance(values, str):
                payload = values.encode("latin-1") + b"\0"
            elif isinstance(values, (bytes, bytearray)):
                payload = bytes(values)
            else:
                payload = self.pack_values(typ, values)
            count = len(payload) // TYPE_SIZE[typ]
            if len(payload) <= 4:
                body += struct.pack(self.e + "HHI", tag, typ, count) + payload.ljust(4, b"\0")
            else:
                if len(extra) % 2:
                    extra.append(0)
                body += struct.pack(self.e + "HHII", tag, typ, count, extra_at + len(extra))
                extra += payload
        body += struct.pack(self.e + "I", next_ifd)
        self.out += body + extra
        return at

    def set_first(self, at):
        struct.pack_into(self.e + "I", self.out, self.first_at, at)

    def put32(self, where, value):
        struct.pack_into(self.e + "I", self.out, where, value)

    def bytes(self):
        return bytes(self.out)


def u16le(samples):
    if isinstance(samples, (bytes, bytearray)):
        return bytes(samples)
    return struct.pack("<%dH" % len(samples), *samples)


def adjust(entries, o, prefix=""):
    """The entries of the directory an option names ("drop" removes tags, "tags" replaces or
    adds (tag, type, values)); `prefix` selects "ifd0_drop" / "ifd0_tags" for another one."""
    drop = set(o.get(prefix + "_drop" if prefix else "drop", []))
    extra = [tuple(e) for e in o.get(prefix + "_tags" if prefix else "tags", [])]
    replaced = {e[0] for e in extra}
    return [e for e in entries if e[0] not in drop and e[0] not in replaced] + extra


def first_ifd(t, o):
    """The stream, its first-directory offset replaced when "first_ifd" is given."""
    if "first_ifd" in o:
        t.set_first(o["first_ifd"])
    return t.bytes()


def cyclic(values, n):
    """`values` repeated to n entries (a shorter list stands for its repetition)."""
    return [values[i % len(values)] for i in range(n)]


def be16s(values):
    return struct.pack(">%dH" % len(values), *values)


class BitWriter:
    def __init__(self, stuff=False):
        self.out = bytearray()
        self.acc = 0
        self.n = 0
        self.stuff = stuff

    def put(self, value, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.stuff and self.acc == 0xFF:
                    self.out.append(0)
                self.acc = 0
                self.n = 0

    def flush(self, fill=1):
        while self.n:
            self.put(fill, 1)
        return bytes(self.out)


def canonical(counts, symbols):
    """Symbol -> (code, length) of a canonical Huffman table given the code counts per
    length and the symbols in code order."""
    codes = {}
    code = 0
    k = 0
    for length, c in enumerate(counts, start=1):
        for _ in range(c):
            codes.setdefault(symbols[k], (code, length))
            code += 1
            k += 1
        code <<= 1
    return codes


def category(diff):
    return 0 if diff == 0 else abs(diff).bit_length()


def extra_bits(diff, s):
    return diff if diff >= 0 else diff + (1 << s) - 1


# ---------------------------------------------------------------------------------------
# Lossless JPEG (process 14, predictor 1), the container of CR2 raw data.

LJPEG_COUNTS = [0, 0, 0, 0, 17] + [0] * 11
LJPEG_SYMBOLS = list(range(17))


def ljpeg_encode(lines, width, components, precision, subsampled=False):
    """lines: rows of width x components interleaved samples."""
    height = len(lines)
    out = bytearray(b"\xff\xd8")
    dht = bytearray([0x00]) + bytes(LJPEG_COUNTS) + bytes(LJPEG_SYMBOLS)
    for t in range(components):
        dht[0] = t
        out += b"\xff\xc4" + struct.pack(">H", 2 + len(dht)) + dht
    sof = struct.pack(">BHHB", precision, height, width, components)
    for c in range(components):
        sof += bytes([c + 1, 0x21 if subsampled and c == 0 else 0x11, 0])
    out += b"\xff\xc3" + struct.pack(">H", 2 + len(sof)) + sof
    sos = bytes([components]) + b"".join(bytes([c + 1, c << 4]) for c in range(components)) + bytes([1, 0, 0])
    out += b"\xff\xda" + struct.pack(">H", 2 + len(sos)) + sos
    codes = canonical(LJPEG_COUNTS, LJPEG_SYMBOLS)
    bw = BitWriter(stuff=True)
    for r, line in enumerate(lines):
        for x in range(width):
            for c in range(components):
                v = line[x * components + c]
                if x == 0:
                    pred = (1 << (precision - 1)) if r == 0 else lines[r - 1][c]
                else:
                    pred = line[(x - 1) * components + c]
                diff = (v - pred) & 0xFFFF
                if diff >= 32768:
                    diff -= 65536
                s = category(diff)
                code, length = codes[s]
                bw.put(code, length)
                if 0 < s < 16:
                    bw.put(extra_bits(diff, s), s)
    out += bw.flush() + b"\xff\xd9"
    return bytes(out)


# ---------------------------------------------------------------------------------------
# Scenes: Bayer mosaics of a smooth picture with distinct red, green and blue levels.


def bayer_scene(w, h, pattern, black, white, rng, masked_left=0, masked_top=0):
    """Samples of a w x h frame whose cells follow `pattern` (four letters, the colour at
    (0,0), (1,0), (0,1), (1,1)); columns left of masked_left and rows above masked_top hold
    black plus noise."""
    level = {"R": 0.55, "G": 0.35, "B": 0.12}
    out = []
    span = white - black
    for y in range(h):
        for x in range(w):
            if x < masked_left or y < masked_top:
                out.append(black + rng.randint(-3, 3) + (x % 2) + 2 * (y % 2) - 1)
                continue
            c = pattern[(y % 2) * 2 + (x % 2)]
            shade = 0.6 + 0.4 * ((x + 2 * y) % 37) / 37.0
            v = black + int(span * level[c] * shade) + rng.randint(0, 7)
            out.append(max(0, min(white, v)))
    return out


def jpeg_with_exif(make=None, model=None, orientation=None, le=False):
    t = Tiff(le=le)
    entries = []
    if make is not None:
        entries.append((271, 2, make))
    if model is not None:
        entries.append((272, 2, model))
    if orientation is not None:
        entries.append((274, 3, [orientation]))
    if not entries:
        entries.append((282, 5, [72.0]))
    t.set_first(t.ifd(entries))
    exif = b"Exif\0\0" + t.bytes()
    return b"\xff\xd8\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + b"\xff\xd9"


# ---------------------------------------------------------------------------------------
# CR2


def write_cr2(o, rng):
    W, H = o.get("width", 96), o.get("height", 72)
    left, top = o.get("left", 24), o.get("top", 8)
    pattern = o.get("pattern", "RGGB")
    black = o.get("black", 2048)
    precision = o.get("precision", 14)
    white = (1 << precision) - 1
    samples = cyclic(o["samples"], W * H) if o.get("samples") else bayer_scene(W, H, pattern, black, white - 200, rng,
                                                                               left, top)
    slices = o.get("slices", [1, 40, W - 40])
    comps = o.get("components", 2)
    if len(slices) == 3 and slices[0] < 64 and slices[1] and slices[2]:
        widths = [slices[1]] * slices[0] + [slices[2]]
    else:
        widths = [W]
    # The decoded sequence: slice after slice, each row of a slice in turn.
    seq = []
    col = 0
    for sw in widths:
        for y in range(H):
            seq += samples[y * W + col:y * W + col + sw]
        col += sw
    jw = o.get("jpeg_width", W // comps)
    jh = o.get("jpeg_height", len(seq) // (jw * comps))
    seq = seq[:jw * comps * jh] + [0] * max(0, jw * comps * jh - len(seq))
    lines = [seq[r * jw * comps:(r + 1) * jw * comps] for r in range(jh)]
    stream = ljpeg_encode(lines, jw, comps, precision, o.get("subsampled", False))
    if o.get("truncate_stream"):
        stream = stream[:o["truncate_stream"]]
    t = Tiff(le=True)
    t.out[8:8] = b"CR\x02\0\0\0\0\0"
    data_at = t.blob(stream)
    maker = []
    if o.get("sensor_info", True):
        info = o.get("info") or [34, W, H, 1, 1, left, top, W - 1, H - 1] + [0] * 8
        maker.append((0xE0, 3, info))
    if "model_id" in o:
        maker.append((0x10, 4, [o["model_id"]]))
    if o.get("wb"):
        colour = [0] * 100
        for pos, vals in o["wb"]:
            colour[pos:pos + 4] = vals
        maker.append((0x4001, 3, colour))
    exif = []
    if maker:
        mn_at = t.ifd(maker)
        mn_len = t.pos() - mn_at
        exif.append((37500, 7, ("ref", mn_len, mn_at)))
    exif.append((33434, 5, [0.01]))
    exif_at = t.ifd(exif)
    raw_entries = [(259, 3, [6])]
    if not o.get("no_offset"):
        raw_entries.append((273, 4, [o.get("offset", data_at)]))
    if not o.get("no_count"):
        raw_entries.append((279, 4, [len(stream)]))
    if slices is not None:
        raw_entries.append((50752, 3, slices))
    raw_at = t.ifd(adjust(raw_entries, o))
    ifd0 = [(271, 2, o.get("make", "Canon")), (272, 2, o.get("model", "Canon EOS 5D Mark II")),
            (274, 3, [o.get("orientation", 1)]), (34665, 4, [exif_at])]
    t.set_first(t.ifd(ifd0, next_ifd=raw_at))
    t.put32(12, o.get("raw_ifd", raw_at))
    return first_ifd(t, o), samples, W, H


# ---------------------------------------------------------------------------------------
# NEF

NEF_TREES = {
    (False, 12): ([0, 1, 4, 2, 3, 1, 2], [5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12]),
    (False, 14): ([0, 1, 4, 2, 2, 3, 1, 2], [7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14]),
    (True, 12): ([0, 1, 5, 1, 1, 1, 1, 1, 1], [5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 255, 10]),
    (True, 14): ([0, 1, 4, 3, 1, 1, 1, 1, 1], [5, 6, 4, 7, 8, 3, 9, 2, 1, 0, 10, 11, 12]),
}


def nef_encode(indices, w, h, bits, curve, preds):
    counts, symbols = NEF_TREES[(curve, bits)]
    codes = canonical(counts, symbols)
    vpred = list(preds)
    hpred = [0, 0]
    bw = BitWriter()
    for r in range(h):
        for c in range(w):
            v = indices[r * w + c]
            if c < 2:
                pred = vpred[2 * (r % 2) + c]
            else:
                pred = hpred[c % 2]
            diff = v - pred
            s = category(diff)
            code, length = codes[s]
            bw.put(code, length)
            if s:
                bw.put(extra_bits(diff, s), s)
            if c < 2:
                vpred[2 * (r % 2) + c] = v
                hpred[c] = v
            else:
                hpred[c % 2] = v
    return bw.flush(0)


def nef_curve(version, bits, points):
    if version == 0x10:
        return list(points)
    m = 1 << bits
    step = m // (len(points) - 1)
    out = []
    for k in range(len(points) - 1):
        for i in range(step):
            out.append((i * points[k + 1] + (step - i) * points[k]) // step)
    out.append(points[-1])
    return out


def write_nef(o, rng):
    W, H = o.get("width", 64), o.get("height", 24)
    bits = o.get("bits", 14)
    version = o.get("version", [0x46, 0x30])
    curved = version[0] == 0x44
    preds = o.get("predictors", [500] * 4 if curved else [2048] * 4)
    # Table values are in the maker note's byte order.
    mle = o.get("maker_le", False)

    def words(values):
        return struct.pack(("<" if mle else ">") + "%dH" % len(values), *values)

    table = bytes(version) + words(preds)
    curve = None
    if version[0] == 0x44:
        points = o.get("points") or [min(16383 if bits == 14 else 4095, (64 if bits == 14 else 16) * i)
                                     for i in range(o.get("point_count", 257))]
        if version[1] == 0x10:
            points = o.get("points") or [i * 3 for i in range(o.get("point_count", 683))]
        if "point_fill" in o:
            points = [o["point_fill"]] * o["point_count"]
        table += words([len(points)]) + words(points)
        if o.get("split_row") is not None:
            table = table.ljust(562, b"\0") + words([o["split_row"]])
        curve = nef_curve(version[1], bits, points) if o.get("encode", True) else None
    if "table" in o:
        table = bytes(o["table"])
    top = (len(curve) - 1) if curve else (1 << bits) - 1
    lo, hi = (200, min(top, 900)) if curve else (100, top - 100)
    indices = cyclic(o["indices"], W * H) if o.get("indices") else [rng.randint(lo, hi) for _ in range(W * H)]
    for at, v in o.get("set", []):
        indices[at] = v
    if o.get("black_columns"):
        n = o["black_columns"]
        rows = o.get("black_rows", H)
        for y in range(rows):
            for x in range(W - n, W):
                indices[y * W + x] = 0 if not curve else 0
    if o.get("encode", True):
        stream = nef_encode(indices, W, H, bits, curve is not None, preds)
    else:
        stream = bytes(o.get("stream", [0] * (W * H)))
    stream += bytes(o.get("extra_bytes", 0))
    if o.get("cut"):
        stream = stream[:len(stream) - o["cut"]]
    samples = [curve[i] for i in indices] if curve else [min(i, top) for i in indices]
    le = o.get("le", False)
    t = Tiff(le=le)
    data_at = t.blob(stream)
    cfa_entries = [(254, 4, [0]), (256, 4, [W]), (257, 4, [H]), (258, 3, [bits]), (259, 3, [o.get("compression", 34713)]),
                   (262, 3, [32803]), (273, 4, [data_at]), (277, 3, [1]), (278, 4, [H]), (279, 4, [len(stream)]),
                   (33421, 3, [2, 2]), (33422, 1, o.get("cfa", [0, 1, 1, 2]))]
    cfa_at = t.ifd(adjust(cfa_entries, o))
    # Embedded maker-note TIFF.
    mt = Tiff(le=mle)
    mk = []
    if o.get("linearization", True):
        mk.append((150, 7, table))
    if o.get("nikon_black"):
        mk.append((61, 3, o["nikon_black"]))
    if o.get("nikon_wb"):
        mk.append((12, 5, o["nikon_wb"]))
    mk.append((1, 7, b"0210"))
    mt.set_first(mt.ifd(mk))
    note = b"Nikon\0\x02\x10\0\0" + mt.bytes()
    exif_at = t.ifd([(37500, 7, note), (33434, 5, [0.01])])
    thumb = t.blob(bytes(16 * 8 * 3))
    ifd0 = [(254, 4, [1]), (256, 4, [16]), (257, 4, [8]), (258, 3, [8, 8, 8]), (259, 3, [1]), (262, 3, [2]),
            (271, 2, o.get("make", "NIKON CORPORATION")), (272, 2, o.get("model", "NIKON D810")),
            (273, 4, [thumb]), (274, 3, [1]), (277, 3, [3]), (279, 4, [16 * 8 * 3]), (330, 4, [cfa_at]),
            (34665, 4, [exif_at])]
    t.set_first(t.ifd(ifd0))
    return first_ifd(t, o), samples, W, H


# ---------------------------------------------------------------------------------------
# Sony compressed ARW


def sony_tone(k):
    out = []
    for i in range(2048):
        x = 8 * i
        y = min(k[0], x)
        if x > k[0]:
            y += 2 * (min(k[1], x) - k[0])
        if x > k[1]:
            y += 4 * (min(k[2], x) - k[1])
        if x > k[2]:
            y += 8 * (min(k[3], x) - k[2])
        if x > k[3]:
            y += 16 * (x - k[3])
        out.append(min(y // 4, 16383))
    return out


def sony_block(values):
    """16 values of 11 bits -> (16 bytes, the 16 values the block decodes to)."""
    mx, mn = max(values), min(values)
    imax = values.index(mx)
    imin = next(i for i, v in enumerate(values) if v == mn and i != imax) if mx != mn else (imax + 1) % 16
    sh = 0
    while sh < 4 and mx - mn >= (128 << sh):
        sh += 1
    acc = mx | (mn << 11) | (imax << 22) | (imin << 26)
    at = 30
    decoded = []
    for i, v in enumerate(values):
        if i == imax:
            decoded.append(mx)
        elif i == imin:
            decoded.append(mn)
        else:
            off = min((v - mn) >> sh, 127)
            acc |= off << at
            at += 7
            decoded.append(min(mn + (off << sh), 2047))
    return acc.to_bytes(16, "little"), decoded


def write_arw(o, rng):
    W, H = o.get("width", 64), o.get("height", 16)
    knots = o.get("curve", [8000, 10000, 12000, 16384])
    table = sony_tone(knots)
    rows = []
    samples = [0] * (W * H)
    for y in range(H):
        row = bytearray()
        for g in range(0, W, 32):
            for half in range(2):
                base = rng.randint(0, 1900)
                spread = rng.choice([60, 120, 600, 2047])
                vals = [min(2047, base + rng.randint(0, spread)) for _ in range(16)]
                blk, dec = sony_block(vals)
                row += blk
                for j in range(16):
                    samples[y * W + g + 2 * j + half] = table[dec[j]]
        rows.append(bytes(row))
    t = Tiff(le=True)
    strips = o.get("strips", 2)
    per = (H + strips - 1) // strips
    offs, counts = [], []
    for s in range(strips):
        chunk = b"".join(rows[s * per:(s + 1) * per])
        offs.append(t.blob(chunk))
        counts.append(len(chunk))
    if o.get("short_strip"):
        counts[-1] -= 1
    entries = [(254, 4, [0]), (256, 4, [o.get("stored_width", W)]), (257, 4, [H]), (258, 3, [8]),
               (259, 3, [32767]), (262, 3, [32803]), (273, 4, offs), (277, 3, [1]), (278, 4, [per]),
               (279, 4, counts), (33421, 3, [2, 2]), (33422, 1, [0, 1, 1, 2])]
    if o.get("file_type", 2) is not None:
        entries.append((28672, 3, [o.get("file_type", 2)]))
    if o.get("tone", True):
        entries.append((28688, 3, knots))
    if o.get("sony_black"):
        entries.append((29456, 3, o["sony_black"]))
    if o.get("sony_wb"):
        entries.append((29459, 3, o["sony_wb"]))
    entries += [(271, 2, o.get("make", "SONY")), (272, 2, o.get("model", "ILCE-7M2")), (274, 3, [1])]
    t.set_first(t.ifd(adjust(entries, o)))
    return first_ifd(t, o), samples, W, H


# ---------------------------------------------------------------------------------------
# Uncompressed TIFF/EP raws (ARW, PEF, NEF and others), 16-bit samples in strips.


def write_tiffep(o, rng):
    W, H = o.get("width", 48), o.get("height", 32)
    bits = o.get("bits", 14)
    le = o.get("le", True)
    t = Tiff(le=le)
    if o.get("fill") is not None:
        samples = struct.pack("<H", o["fill"]) * (W * H)
        packed = struct.pack(("<" if le else ">") + "H", o["fill"]) * (W * H)
        data_at = t.blob(packed)
    else:
        n = W * H * o.get("spp", 1)
        samples = cyclic(o["samples"], n) if o.get("samples") else [rng.randint(0, (1 << bits) - 1) for _ in range(n)]
        if o.get("ljpeg"):
            # One lossless JPEG strip of one component (compression 7).
            packed = ljpeg_encode([samples[y * W:(y + 1) * W] for y in range(H)], W, 1, bits)
        else:
            packed = struct.pack(("<" if le else ">") + "%dH" % len(samples), *samples)
        data_at = t.blob(packed)
    count = len(packed)
    entries = [(254, 4, [0]), (256, 4, [W]), (257, 4, [H]),
               (258, 3, [bits if o.get("ljpeg") else o.get("bits_per_sample", 16)]),
               (259, 3, [7 if o.get("ljpeg") else 1]),
               (262, 3, [o.get("photometric", 32803)]), (273, 4, [data_at]), (277, 3, [1]), (278, 4, [H]),
               (279, 4, [count])]
    if o.get("cfa", [0, 1, 1, 2]) is not None:
        entries += [(33421, 3, o.get("cfa_dim", [2, 2])), (33422, 1, o.get("cfa", [0, 1, 1, 2]))]
    for tag, typ, vals in o.get("extra", []):
        entries.append((tag, typ, vals))
    raw_at = t.ifd(adjust(entries, o))
    ifd0 = [(254, 4, [1]), (256, 4, [8]), (257, 4, [8]), (262, 3, [2]), (271, 2, o.get("make", "PENTAX")),
            (272, 2, o.get("model", "PENTAX K-3")), (274, 3, [o.get("orientation", 1)]), (330, 4, [raw_at])]
    if o.get("exif_cfa"):
        exif_at = t.ifd([(41730, 7, bytes(o["exif_cfa"]))])
        ifd0.append((34665, 4, [exif_at]))
    t.set_first(t.ifd(ifd0))
    return first_ifd(t, o), samples, W, H


# ---------------------------------------------------------------------------------------
# ORF


def write_orf(o, rng):
    W, H = o.get("width", 40), o.get("height", 30)
    valid = o.get("valid_bits", 12)
    shift = o.get("shift", 4)
    signature = o.get("signature", "IIRO")
    le = signature != "MMOR"
    stored = [rng.randint(0, (1 << valid) - 1) << shift for _ in range(W * H)]
    samples = [v >> shift if o.get("expect_shift", True) else v for v in stored]
    t = Tiff(le=le, magic=signature.encode("latin-1"))
    data = struct.pack(("<" if le else ">") + "%dH" % len(stored), *stored)
    if o.get("short_by"):
        data = data[:len(data) - o["short_by"]]
    data_at = t.blob(data)
    ip = []
    if o.get("black", [256, 257, 258, 259]) is not None:
        ip.append((0x600, 3, o.get("black", [256, 257, 258, 259])))
    ip.append((0x611, 3, [valid]))
    if o.get("wb"):
        ip.append((0x100, 3, o["wb"]))
    if o.get("wb_scale"):
        ip.append((0x11F, 3, [o["wb_scale"]]))
    if o.get("crop"):
        for k, v in enumerate(o["crop"]):
            ip.append((0x612 + k, 3, [v]))
    form = o.get("maker", "OLYMPUS")
    # The main directory holds inline entries only; the image-processing directory, the
    # camera-settings directory and its preview follow it.
    if form == "OLYMPUS":
        mt = Tiff(le=True, prefix=b"OLYMPUS\0II\x03\0", header=False)
        main, base = 12, 0
    else:
        start = t.blob(b"OLYMP\0\x01\0")
        mt, main, base = t, start + 8, start
    main_n = 3 if o.get("preview") else 2
    mt.out += bytes(2 + 12 * main_n + 4)
    sub_at = mt.ifd(ip)
    sub_len = mt.pos() - sub_at
    main_entries = [(0x0000, 7, b"0100")]
    if o.get("undefined_subdir"):
        # The entry's value is the sub-directory itself.
        main_entries.append((0x2040, 7, ("ref", sub_len, sub_at)))
    else:
        main_entries.append((0x2040, 13 if form == "OLYMPUS" else 4, [sub_at]))
    if o.get("preview"):
        pw, ph = o["preview"]
        jpeg = (b"\xff\xd8\xff\xc0\x00\x11\x08" + struct.pack(">HH", ph, pw) +
                b"\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00\xff\xd9")
        jpeg_at = mt.blob(jpeg)
        # Positions count from the maker note ("OLYMPUS", whose own stream this is) or from
        # the file ("OLYMP"): the JPEG's place in `mt` either way.
        cs_at = mt.ifd([(0x0101, 4, [o.get("preview_start", jpeg_at)]),
                        (0x0102, 4, [len(jpeg)])])
        main_entries.append((0x2020, 13 if form == "OLYMPUS" else 4, [cs_at]))
    tmp = Tiff(le=mt.le, header=False)
    tmp.out = bytearray(main)
    tmp.ifd(main_entries, align=False)
    mt.out[main:main + len(tmp.out) - main] = tmp.out[main:]
    if form == "OLYMPUS":
        mn_entry = (37500, 7, mt.bytes())
    else:
        mn_entry = (37500, 7, ("ref", t.pos() - start, start))
    exif_at = t.ifd([mn_entry, (33434, 5, [0.01])])
    entries = [(256, 4, [W]), (257, 4, [H]), (258, 3, [16]), (262, 3, [32803]), (273, 4, [data_at]), (277, 3, [1]),
               (278, 4, [H]), (279, 4, [len(data)]), (33421, 3, [2, 2]), (33422, 1, o.get("cfa", [0, 1, 1, 2])),
               (271, 2, "OLYMPUS IMAGING CORP."), (272, 2, o.get("model", "E-M5")), (274, 3, [1]),
               (34665, 4, [exif_at])]
    if "compression" in o:
        entries.append((259, 3, [o["compression"]]))
    t.set_first(t.ifd(adjust(entries, o)))
    return first_ifd(t, o), samples, W, H


# ---------------------------------------------------------------------------------------
# RW2


def write_rw2(o, rng):
    W, H = o.get("width", 40), o.get("height", 12)
    bits = o.get("bits", 12)
    n = 10 if bits == 12 else 9
    blocks = W // n
    row_len = blocks * 16
    samples = [rng.randint(0, (1 << bits) - 1) for _ in range(W * H)]
    if o.get("all_ones"):
        samples = [(1 << bits) - 1] * (W * H)
    logical = bytearray()
    for y in range(H):
        for j in range(blocks):
            v = 0
            for p in range(n):
                v |= samples[y * W + j * n + p] << (p * bits)
            if o.get("all_ones"):
                v = (1 << 128) - 1
            logical += v.to_bytes(16, "little")
    size = (len(logical) + 16383) // 16384 * 16384
    logical = logical.ljust(size, b"\0")
    phys = bytearray(size)
    for c in range(0, size, 16384):
        for k in range(16384):
            phys[c + (k + 8184) % 16384] = logical[c + k]
    cut = o.get("cut", 0)
    data = bytes(phys[:size - cut]) if cut else bytes(phys)
    # What the decoder reads back: an 8-byte word not wholly inside the file reads 0.
    expected = []
    keep = len(data)
    for y in range(H):
        for j in range(blocks):
            words = []
            for half in range(2):
                k = y * row_len + 16 * j + 8 * half
                p = (k // 16384) * 16384 + (k % 16384 + 8184) % 16384
                words.append(int.from_bytes(phys[p:p + 8], "little") if p + 8 <= keep else 0)
            v = words[0] | (words[1] << 64)
            for p in range(n):
                expected.append((v >> (p * bits)) & ((1 << bits) - 1))
    t = Tiff(le=True, magic=b"IIU\0")
    entries = [(1, 7, b"0470"), (2, 3, [o.get("stored_width", W)]), (3, 3, [H]), (10, 3, [bits]),
               (271, 2, "Panasonic"), (272, 2, o.get("model", "DC-G9")), (274, 3, [1])]
    for tag, name, default in ((4, "top", 2), (5, "left", 2), (6, "bottom", H - 2), (7, "right", W - 2)):
        v = o.get(name, default)
        if v is not None:
            entries.append((tag, 3, [v]))
    if o.get("cfa", 1) is not None:
        entries.append((9, 3, [o.get("cfa", 1)]))
    for tag, v in zip((14, 15, 16), o.get("linearity", [4000, 4095, 4500])):
        entries.append((tag, 3, [v]))
    if o.get("black", [140, 141, 142]) is not None:
        for tag, v in zip((28, 29, 30), o.get("black", [140, 141, 142])):
            entries.append((tag, 3, [v]))
    for tag, v in zip((36, 37, 38), o.get("wb", [512, 256, 384])):
        entries.append((tag, 3, [v]))
    if o.get("raw_format", 5) is not None:
        entries.append((45, 3, [o.get("raw_format", 5)]))
    # The data goes last so that a cut shortens it alone.
    ifd_at = t.ifd(adjust(entries + [(280, 4, [0])], o))
    t.set_first(ifd_at)
    data_at = t.pos()
    # Patch tag 280's value (the last entry by tag order).
    cnt = struct.unpack_from("<H", t.out, ifd_at)[0]
    for i in range(cnt):
        tag = struct.unpack_from("<H", t.out, ifd_at + 2 + 12 * i)[0]
        if tag == 280:
            struct.pack_into("<I", t.out, ifd_at + 2 + 12 * i + 8, o.get("offset", data_at))
    t.out += data
    return first_ifd(t, o), expected, W, H


# ---------------------------------------------------------------------------------------
# RAF


def raf_pack(samples, bits, mode):
    if mode == "be16":
        return struct.pack(">%dH" % len(samples), *samples)
    if mode == "le16":
        return struct.pack("<%dH" % len(samples), *samples)
    acc = 0
    nbits = len(samples) * bits
    if mode == "p12":
        for s, v in enumerate(samples):
            acc |= v << (12 * s)
        return acc.to_bytes((nbits + 7) // 8, "little")
    # p14: an MSB-first stream whose bytes are stored reversed in groups of four.
    for v in samples:
        acc = (acc << 14) | v
    size = (nbits + 7) // 8
    acc <<= size * 8 - nbits
    logical = acc.to_bytes(size, "big")
    padded = logical.ljust((size + 3) // 4 * 4, b"\0")
    stored = bytearray(len(padded))
    for i in range(len(padded)):
        stored[i ^ 3] = padded[i]
    return bytes(stored[:size]) if size % 4 == 0 else bytes(stored)


def write_raf(o, rng):
    W, H = o.get("width", 36), o.get("height", 24)
    bits = o.get("bits", 14)
    mode = o.get("mode", "be16")
    samples = [rng.randint(0, (1 << min(bits, 16)) - 1) for _ in range(W * H)]
    data = raf_pack(samples, min(bits, 16), mode) if mode in ("be16", "le16", "p12", "p14") else bytes(o.get("data_len", 0))
    le = mode == "le16" or o.get("le", False)
    cfa_tiff = raf_cfa_tiff(o, data, bits, W, H, le, None)
    if o.get("data_at_from_end"):
        cfa_tiff = raf_cfa_tiff(o, data, bits, W, H, le, len(cfa_tiff) - o["data_at_from_end"])
    return write_raf_rest(o, cfa_tiff, samples, W, H)


def raf_cfa_tiff(o, data, bits, W, H, le, data_at_override):
    t = Tiff(le=le)
    data_at = t.blob(data, align=False)
    if data_at_override is not None:
        data_at = data_at_override
    fuji = [(0xF001, 4, [W]), (0xF002, 4, [H])]
    if bits is not None and o.get("bits_tag", True):
        fuji.append((0xF003, 4, [o.get("bits_tag_value", bits)]))
    if not o.get("no_offset"):
        fuji.append((0xF007, 4, [o.get("data_at", data_at)]))
    if o.get("count", len(data)) is not None:
        fuji.append((0xF008, 4, [o.get("count", len(data))]))
    if o.get("black", [1024, 1024, 1024, 1026]) is not None:
        fuji.append((0xF00A, 9, o.get("black", [1024, 1024, 1024, 1026])))
    if o.get("wb_tag"):
        fuji.append((0xF00E, 4, o["wb_tag"]))
    fuji_at = t.ifd(adjust(fuji, o))
    t.set_first(t.ifd(adjust([(0xF000, 4, [o.get("fuji_at", fuji_at)])], o, "ifd0")))
    return t.bytes()


def write_raf_rest(o, cfa_tiff, samples, W, H):
    recs = []
    if o.get("xtrans"):
        recs.append((0x131, bytes(o["xtrans"])))
    if o.get("bayer", [2, 1, 1, 0]) is not None and not o.get("xtrans"):
        recs.append((0x130, bytes(o.get("bayer", [2, 1, 1, 0]))))
    if o.get("crop"):
        top, left, ch, cw = o["crop"]
        recs.append((0x110, be16s([top, left])))
        recs.append((0x111, be16s([ch, cw])))
    if o.get("wb_record"):
        recs.append((0x2FF0, be16s(o["wb_record"])))
    if o.get("exposure"):
        recs.append((0x9650, struct.pack(">hh", *o["exposure"])))
    rec_list = struct.pack(">I", len(recs)) + b"".join(struct.pack(">HH", tag, len(d)) + d for tag, d in recs)
    jpeg = jpeg_with_exif(*o["exif"]) if o.get("exif") else b"\xff\xd8\xff\xd9"
    model = o.get("model_field", "X-T3").encode("latin-1")
    head = bytearray(b"FUJIFILMCCD-RAW 0201FF383501")
    head += model.ljust(32, b"\0")[:32]
    head = head.ljust(108, b"\0")
    body = bytearray(head)
    jpeg_at = len(body)
    body += jpeg
    rec_at = len(body)
    body += rec_list
    while len(body) % 4:
        body.append(0)
    cfa_at = len(body)
    body += cfa_tiff
    struct.pack_into(">IIIIII", body, 84, jpeg_at, len(jpeg), rec_at, len(rec_list), o.get("cfa_at", cfa_at),
                     o.get("cfa_len", len(cfa_tiff)))
    if o.get("file_len") is not None:
        body = body[:o["file_len"]]
    return bytes(body), samples, W, H


WRITERS = {"cr2": write_cr2, "nef": write_nef, "arw": write_arw, "tiffep": write_tiffep, "orf": write_orf,
           "rw2": write_rw2, "raf": write_raf}


def main():
    out = sys.argv[1]
    opts = json.loads(sys.argv[2])
    rng = random.Random(opts.get("seed", 1))
    data, samples, _, _ = WRITERS[opts["family"]](opts, rng)
    with open(out, "wb") as f:
        f.write(data)
    with open(out + ".u16", "wb") as f:
        f.write(u16le(samples))


if __name__ == "__main__":
    main()
