# Reads type-tool blocks (the payload of a "TySh" tagged block, one per file) with psd-tools
# and prints, for each file, "parsed" and the font sizes of its style runs in order, or
# "unparsed" when psd-tools could not read the block's EngineData (it then keeps the raw
# bytes and only logs a warning, so the type of the value tells the two apart).
import sys

from psd_tools.psd.engine_data import EngineData
from psd_tools.psd.tagged_blocks import TypeToolObjectSetting

for path in sys.argv[1:]:
    with open(path, "rb") as f:
        block = TypeToolObjectSetting.frombytes(f.read())
    engine = block.text_data[b"EngineData"].value
    if not isinstance(engine, EngineData):
        print("unparsed")
        continue
    runs = engine["EngineDict"]["StyleRun"]["RunArray"]
    sizes = [float(run["StyleSheet"]["StyleSheetData"]["FontSize"]) for run in runs]
    print(" ".join(["parsed"] + ["%.4f" % s for s in sizes]))
