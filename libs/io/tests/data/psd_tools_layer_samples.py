"""Opens a PSD file with psd-tools and prints, for each layer bottom first, its name, its
bounding box (left top right bottom) and the samples psd-tools decodes for it (colour
channels then alpha, pixel by pixel, scaled to the file's depth: 0..255 or 0..65535)."""
import sys

from psd_tools import PSDImage


def main():
    psd = PSDImage.open(sys.argv[1])
    scale = (1 << psd.depth) - 1
    print(psd.color_mode.name, psd.depth)
    for layer in psd.descendants():
        if layer.is_group():
            continue
        arr = layer.numpy()
        left, top, right, bottom = layer.bbox
        print(layer.name, left, top, right, bottom, arr.shape[2] if arr is not None else 0)
        if arr is None:
            print()
            continue
        print(' '.join(str(int(round(float(v) * scale))) for v in arr.reshape(-1)))


if __name__ == "__main__":
    main()
