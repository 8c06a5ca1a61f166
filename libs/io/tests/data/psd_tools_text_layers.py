"""Opens a PSD file with psd-tools and prints one line per layer that has a type-tool block,
bottom first: its name, "parsed" and the font sizes of its style runs when psd-tools could
read the block's EngineData, else "unparsed" (psd-tools keeps the raw bytes then and only
logs a warning)."""
import sys

from psd_tools import PSDImage
from psd_tools.constants import Tag
from psd_tools.psd.engine_data import EngineData


def main():
    psd = PSDImage.open(sys.argv[1])
    for layer in psd.descendants():
        block = layer.tagged_blocks.get_data(Tag.TYPE_TOOL_OBJECT_SETTING) if layer.tagged_blocks else None
        if block is None:
            continue
        engine = block.text_data[b"EngineData"].value
        if not isinstance(engine, EngineData):
            print(layer.name, "unparsed")
            continue
        runs = engine["EngineDict"]["StyleRun"]["RunArray"]
        sizes = ["%.4f" % float(run["StyleSheet"]["StyleSheetData"]["FontSize"]) for run in runs]
        print(" ".join([layer.name, "parsed"] + sizes))


main()
