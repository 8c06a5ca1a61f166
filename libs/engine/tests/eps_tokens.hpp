// A small tokenizer of the PostScript text of a paths file, run by Python as its own
// process: every line, comments apart, is numbers followed by one operator; it prints the
// operators, the bounding-box comments and the title. Shared by the engine's tests and the
// program's own session tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::eps_tokens {

inline constexpr const char* kTokenizer = R"PY(
import sys, re
text = open(sys.argv[1], encoding="latin-1").read()
lines = text.split("\n")
assert lines[0] == "%!PS-Adobe-2.0 EPSF-1.2", lines[0]
assert lines[-1] == "", "the file ends with a line feed"
out = []
for line in lines[1:-1]:
    if line.startswith("%%Title: "):
        m = re.fullmatch(r"%%Title: \(([^()\\]*)\)", line)
        assert m, line
        out.append("title " + m.group(1))
        continue
    if line.startswith("%"):
        if line.startswith("%%BoundingBox") or line.startswith("%%HiResBoundingBox") or line.startswith("%AI3_Cropmarks"):
            out.append(line)
        continue
    toks = line.split()
    assert toks, "empty line"
    op = toks[-1]
    nums = [float(t) for t in toks[:-1]]
    want = {"m": 2, "L": 2, "C": 6, "n": 0, "N": 0, "*u": 0, "*U": 0}
    assert op in want and len(nums) == want[op], line
    out.append(op)
print(" ".join(out))
)PY";

inline std::string tokens_of(const std::filesystem::path& file) {
  testing::TempDir tmp("brevanto-ai");
  const std::filesystem::path script = tmp.path / "tok.py";
  std::ofstream(script, std::ios::binary) << kTokenizer;
  const testing::ToolRun r = testing::run_tool({"/usr/bin/python3", script.string(), file.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

}  // namespace brevanto::eps_tokens
