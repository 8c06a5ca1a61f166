"""Reads a .pat file (pat PATH) or a pattern block (block PATH) with psd-tools' own pattern
structures and prints one line per pattern: mode, width, height, depth, name, id, then the
hex of every written channel's decoded bytes, in array order."""
import io
import struct
import sys

from psd_tools.psd.patterns import Pattern, Patterns


def main():
    kind, path = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    if kind == "pat":
        assert data[:4] == b"8BPT"
        count = struct.unpack(">I", data[6:10])[0]
        fp = io.BytesIO(data[10:])
        items = [Pattern.read(fp) for _ in range(count)]
    else:
        items = Patterns.read(io.BytesIO(data))
    for p in items:
        chans = [c for c in p.data.channels if c.is_written and c.depth is not None]
        top, left, bottom, right = p.data.rectangle
        depth = chans[0].pixel_depth if chans else 0
        planes = [c.get_data().hex() for c in chans]
        print(int(p.image_mode.value), right - left, bottom - top, depth, p.name.rstrip("\0"), p.pattern_id,
              *planes)


if __name__ == "__main__":
    main()
