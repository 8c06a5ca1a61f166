"""Reads a PSD or PSB file's structure with psd-tools (its own parser, no pixel decoded) and
prints the bytes its channels take decoded: the merged image (width x height x channels x
bytes per sample, a sample of depth 1 as one byte) plus every layer record's channels, each
over its rectangle (a user mask, id -2, over the mask's; the real user mask, id -3, over
the real mask's, else the mask's)."""
import sys

from psd_tools.constants import Tag
from psd_tools.psd import PSD


def area(top, left, bottom, right):
    w, h = right - left, bottom - top
    return w * h if w >= 0 and h >= 0 else 0


def main():
    with open(sys.argv[1], "rb") as f:
        psd = PSD.read(f)
    h = psd.header
    sample = 1 if h.depth <= 8 else h.depth // 8
    total = h.width * h.height * h.channels * sample
    info = psd.layer_and_mask_information.layer_info
    if info is None or not info.layer_records:
        for key in (Tag.LAYER, Tag.LAYER_16, Tag.LAYER_32):
            blocks = psd.layer_and_mask_information.tagged_blocks
            if blocks is not None and key in blocks:
                info = blocks.get_data(key)
                break
    records = info.layer_records if info is not None and info.layer_records else []
    for r in records:
        m = r.mask_data
        for c in r.channel_info:
            if c.id == -2 and m is not None:
                a = area(m.top, m.left, m.bottom, m.right)
            elif c.id == -3 and m is not None:
                if m.real_top is not None:
                    a = area(m.real_top, m.real_left, m.real_bottom, m.real_right)
                else:
                    a = area(m.top, m.left, m.bottom, m.right)
            else:
                a = area(r.top, r.left, r.bottom, r.right)
            total += a * sample
    print(total)


if __name__ == "__main__":
    main()
