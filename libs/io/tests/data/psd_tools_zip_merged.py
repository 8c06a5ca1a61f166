# Writes a layerless PSD whose merged image is one ZIP stream, with psd-tools:
#   psd_tools_zip_merged.py OUT MODE METHOD CLEAR
# MODE a PIL mode (RGBA, CMYK, LA, RGB), METHOD 2 (ZIP) or 3 (ZIP with prediction), CLEAR 1
# for a transparency that is zero everywhere. 300 x 700 pixels of noise beside flat runs.
import sys

import numpy as np
from PIL import Image
from psd_tools import PSDImage
from psd_tools.constants import Compression

out, mode, method, clear = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
rng = np.random.default_rng(7)
h, w = 700, 300
bands = {"RGBA": 4, "CMYK": 4, "LA": 2, "RGB": 3}[mode]
a = rng.integers(0, 256, (h, w, bands), dtype=np.uint8)
a[:, : w // 3, :] = 40
if mode in ("RGBA", "LA"):
    a[:, :, -1] = 0 if clear else np.linspace(0, 255, w).astype(np.uint8)[None, :]
PSDImage.frompil(Image.fromarray(a, mode), compression=Compression(method)).save(out)
