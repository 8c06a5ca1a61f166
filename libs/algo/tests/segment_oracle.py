#!/usr/bin/python3
"""Independent results for the segmentation tests.

usage: segment_oracle.py MODE IN OUT

Modes:
  maxflow  IN holds graphs one after another, each a line "n m", n lines of
           "source_cap sink_cap" (the links source -> node and node -> sink) and m lines
           "i j cap rev" (arcs i -> j with cap and j -> i with rev; repeated pairs add).
           OUT gets one line per graph: networkx.maximum_flow_value between the two
           terminals, printed with repr.
"""
import sys


def maxflow(src, dst):
    import networkx as nx
    with open(src) as f:
        words = f.read().split()
    pos = 0
    out = []
    while pos < len(words):
        n, m = int(words[pos]), int(words[pos + 1])
        pos += 2
        g = nx.DiGraph()
        g.add_node("s")
        g.add_node("t")

        def add(u, v, c):
            if c <= 0:
                return
            if g.has_edge(u, v):
                g[u][v]["capacity"] += c
            else:
                g.add_edge(u, v, capacity=c)

        for i in range(n):
            add("s", i, float(words[pos]))
            add(i, "t", float(words[pos + 1]))
            pos += 2
        for _ in range(m):
            i, j = int(words[pos]), int(words[pos + 1])
            cap, rev = float(words[pos + 2]), float(words[pos + 3])
            pos += 4
            add(i, j, cap)
            add(j, i, rev)
        out.append(repr(float(nx.maximum_flow_value(g, "s", "t"))))
    with open(dst, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    mode, src, dst = sys.argv[1:4]
    if mode == "maxflow":
        maxflow(src, dst)
    else:
        sys.exit("unknown mode " + mode)


main()
