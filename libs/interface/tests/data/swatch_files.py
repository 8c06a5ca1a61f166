#!/usr/bin/env python3
"""Reads a colour-swatch file (.aco) or a swatch exchange file (.ase) and prints what it holds
as JSON, written from the two formats' published layouts on its own, as a check on the
program's writers.

.aco: {"format": "aco", "named": bool, "swatches": [{"name", "space", "words"}]}; the words
are the four stored 16-bit values, CMYK turned back into ink amounts (65535 - stored) and the
Lab a and b words read as signed.
.ase: {"format": "ase", "entries": [{"group": name or null, "swatches": [{"name", "model",
"values", "kind"}]}]}; kind 0 global, 1 spot, 2 normal.
"""
import json
import struct
import sys


def utf16(units):
    while units and units[-1] == 0:
        units.pop()
    return struct.pack(">%dH" % len(units), *units).decode("utf-16-be", errors="replace")


def aco_section(data, pos, version):
    (count,) = struct.unpack_from(">H", data, pos)
    pos += 2
    out = []
    for _ in range(count):
        space, w0, w1, w2, w3 = struct.unpack_from(">5H", data, pos)
        pos += 10
        words = [w0, w1, w2, w3]
        if space == 2:
            words = [65535 - w for w in words]
        elif space == 7:
            words = [w0, struct.unpack(">h", struct.pack(">H", w1))[0], struct.unpack(">h", struct.pack(">H", w2))[0], w3]
        name = ""
        if version == 2:
            (n,) = struct.unpack_from(">I", data, pos)
            pos += 4
            name = utf16(list(struct.unpack_from(">%dH" % n, data, pos)))
            pos += 2 * n
        out.append({"name": name, "space": space, "words": words})
    return out, pos


def read_aco(data):
    (version,) = struct.unpack_from(">H", data, 0)
    swatches, pos = aco_section(data, 2, version)
    named = version == 2
    if version == 1 and len(data) - pos >= 4 and struct.unpack_from(">H", data, pos)[0] == 2:
        swatches, pos = aco_section(data, pos + 2, 2)
        named = True
    if pos != len(data):
        raise ValueError("%d bytes after the last section" % (len(data) - pos))
    return {"format": "aco", "named": named, "swatches": swatches}


FLOATS = {b"RGB ": 3, b"CMYK": 4, b"LAB ": 3, b"Gray": 1}


def ase_name(body, pos):
    (n,) = struct.unpack_from(">H", body, pos)
    pos += 2
    return utf16(list(struct.unpack_from(">%dH" % n, body, pos))), pos + 2 * n


def read_ase(data):
    if data[:4] != b"ASEF":
        raise ValueError("not an .ase file")
    major, _minor, blocks = struct.unpack_from(">HHI", data, 4)
    if major != 1:
        raise ValueError("version %d" % major)
    pos = 12
    entries, group = [], None
    for _ in range(blocks):
        kind, length = struct.unpack_from(">HI", data, pos)
        pos += 6
        body = data[pos:pos + length]
        if len(body) != length:
            raise ValueError("short block")
        pos += length
        if kind == 0xC001:
            name, _ = ase_name(body, 0)
            group = {"group": name, "swatches": []}
            entries.append(group)
        elif kind == 0xC002:
            group = None
        elif kind == 0x0001:
            name, at = ase_name(body, 0)
            model = body[at:at + 4]
            n = FLOATS[model]
            values = list(struct.unpack_from(">%df" % n, body, at + 4))
            (colour_type,) = struct.unpack_from(">H", body, at + 4 + 4 * n)
            if at + 4 + 4 * n + 2 != length:
                raise ValueError("colour entry of %d bytes" % length)
            swatch = {"name": name, "model": model.decode("ascii"), "values": values, "kind": colour_type}
            if group is None:
                entries.append({"group": None, "swatches": [swatch]})
            else:
                group["swatches"].append(swatch)
    if pos != len(data):
        raise ValueError("%d bytes after the last block" % (len(data) - pos))
    return {"format": "ase", "entries": entries}


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    print(json.dumps(read_ase(data) if data[:4] == b"ASEF" else read_aco(data)))


if __name__ == "__main__":
    main()
