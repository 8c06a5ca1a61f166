"""Opens a PSD file with psd-tools and prints one line per pattern of its global pattern
blocks ("Patt", "Pat2", "Pat3"), in block and record order: the block key, mode, width,
height, depth, name, id, then the hex of every written channel's decoded bytes."""
import sys

from psd_tools import PSDImage
from psd_tools.constants import Tag


def main():
    psd = PSDImage.open(sys.argv[1])
    blocks = psd._record.layer_and_mask_information.tagged_blocks
    for key in blocks.keys():
        if key not in (Tag.PATTERNS1, Tag.PATTERNS2, Tag.PATTERNS3):
            continue
        for p in blocks.get_data(key):
            chans = [c for c in p.data.channels if c.is_written and c.depth is not None]
            top, left, bottom, right = p.data.rectangle
            depth = chans[0].pixel_depth if chans else 0
            print(key.value.decode("ascii"), int(p.image_mode.value), right - left, bottom - top, depth,
                  p.name.rstrip("\0"), p.pattern_id, *[c.get_data().hex() for c in chans])


if __name__ == "__main__":
    main()
