# The PSD text oracle: psd-tools (Debian's python3-psd-tools) reads EngineData and PSD files
# that the tests wrote, and writes EngineData of its own, so that both readers are checked
# against a reader and a writer that are not ours.
#   same FILE JSON [txt2]  whether psd-tools reads the EngineData document in FILE (a Txt2
#                  payload, entries without << >>, with "txt2") as the canonical tree in
#                  the file JSON: prints "same", or both trees
#   write FILE OUT FILE's canonical tree written by psd-tools into OUT
#   psd FILE       per text layer of the PSD file: name, text and its engine tree
#   names FILE     per text layer of the PSD file, bottom first: name, a tab, its text
# The canonical tree: {"d": [[key, v], ...]}, {"a": [...]}, {"s": text}, {"n": name},
# {"i": int}, {"r": float}, {"b": bool}.
import io
import json
import sys

from psd_tools.psd.engine_data import (Bool, Dict, EngineData, EngineData2, Float, Integer, List,
                                       Property, String)


def canon(v):
    if isinstance(v, Dict):
        return {"d": [[str(k.value if isinstance(k, Property) else k), canon(x)] for k, x in v.items()]}
    if isinstance(v, List):
        return {"a": [canon(x) for x in v]}
    if isinstance(v, String):
        return {"s": v.value}
    if isinstance(v, Property):
        return {"n": v.value}
    if isinstance(v, Bool):
        return {"b": bool(v.value)}
    if isinstance(v, Integer):
        return {"i": int(v.value)}
    if isinstance(v, Float):
        return {"r": float(v.value)}
    raise ValueError("unknown element %r" % (v,))


def build(c):
    if "d" in c:
        d = Dict()
        for k, x in c["d"]:
            d[Property(k)] = build(x)
        return d
    if "a" in c:
        return List([build(x) for x in c["a"]])
    if "s" in c:
        return String(c["s"])
    if "n" in c:
        return Property(c["n"])
    if "b" in c:
        return Bool(c["b"])
    if "i" in c:
        return Integer(c["i"])
    return Float(c["r"])


def main():
    mode = sys.argv[1]
    if mode == "same":
        kind = EngineData2 if len(sys.argv) > 4 and sys.argv[4] == "txt2" else EngineData
        theirs = canon(kind.frombytes(open(sys.argv[2], "rb").read()))
        ours = json.load(open(sys.argv[3]))
        print("same" if theirs == ours else "differs:\n" + json.dumps(ours) + "\n" + json.dumps(theirs))
    elif mode == "write":
        tree = build(json.load(open(sys.argv[2])))
        out = io.BytesIO()
        out.write(b"\n\n")
        tree.write(out, indent=0)
        open(sys.argv[3], "wb").write(out.getvalue())
    elif mode == "psd":
        from psd_tools import PSDImage
        psd = PSDImage.open(sys.argv[2])
        layers = []
        for layer in psd.descendants():
            if layer.kind == "type":
                layers.append({"name": layer.name, "text": layer.text, "engine": canon(layer.engine_dict)})
        print(json.dumps(layers))
    elif mode == "names":
        from psd_tools import PSDImage
        psd = PSDImage.open(sys.argv[2])
        for layer in psd.descendants():
            if layer.kind == "type":
                sys.stdout.write(layer.name + "\t" + layer.text + "\n")


main()
