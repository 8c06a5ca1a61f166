/*
 * Checks that random brushes survive being written and read back. The first test goes through
 * compact text, indented text and an in-memory JSON value, comparing with the original brush each
 * time. The second writes one brush per line to a file, has Python check and reprint the lines,
 * and reads the reprinted text back in the same order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "brush_random.hpp"
#include "paint/brush/settings.hpp"

namespace brevanto::brush {
namespace {

TEST(BrushRoundTrip, RandomSettingsThroughTextAndValue) {
  brush_testing::RandomBrush rnd(0x83);
  const std::size_t rounds = testing::scaled(400, 20);
  for (std::size_t i = 0; i < rounds; ++i) {
    const BrushSettings b = rnd.settings();
    const std::string text = to_text(b);
    auto from_text = read_text(text);
    ASSERT_TRUE(from_text.has_value()) << from_text.error().message() << "\n" << text;
    ASSERT_EQ(*from_text, b) << text;
    // Floats keep their bits (equality alone takes -0 for 0).
    ASSERT_EQ(std::bit_cast<std::uint32_t>(from_text->size), std::bit_cast<std::uint32_t>(b.size));
    // This path uses no text, so it tests the value writer and reader apart from number formatting
    // and string escaping.
    auto from_value = read_value(to_value(b));
    ASSERT_TRUE(from_value.has_value()) << from_value.error().message();
    ASSERT_EQ(*from_value, b);
    // Indented text, and the value printed and read back as text.
    ASSERT_EQ(read_text(record::to_text(b, true)), b);
    ASSERT_EQ(read_text(json::write_pretty(to_value(b))), b);
  }
}

// Python's json module reads every written text: the keys in declaration order, square
// only when true, every number finite; what it prints back reads as the same brush.
TEST(BrushRoundTrip, PythonReadsEveryWrittenText) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  brush_testing::RandomBrush rnd(0x1683);
  std::vector<BrushSettings> brushes;
  const std::size_t count = testing::scaled(120, 12);
  {
    // The enclosing block closes the stream, which flushes the file before Python opens it. One
    // brush per line works only while the compact text has no raw newline; those in the random
    // keys must be escaped.
    std::ofstream f(dir.path / "brushes.jsonl");
    for (std::size_t i = 0; i < count; ++i) {
      brushes.push_back(rnd.settings());
      f << to_text(brushes.back()) << "\n";
    }
  }
  // Python dictionaries keep the order in the text, so comparing key lists checks the order too.
  // Its json module accepts NaN and Infinity, hence the explicit `finite` check, which also
  // rejects null.
  const std::string script = R"PY(
import json, math, sys
keys = ["size", "hardness", "spacing", "spacingEnabled", "opacity", "flow", "pressureSize",
        "pressureOpacity", "color", "background", "erase", "mode", "tip", "angle", "roundness",
        "flipX", "flipY", "aliased", "square", "shapeDynamics", "scattering", "texture",
        "dualBrush", "colorDynamics", "transfer", "pose", "noise", "wetEdges", "buildUp",
        "buildUpRate", "smoothing", "protectTexture", "locks", "mixer", "seed"]
def finite(v):
    if isinstance(v, float): return math.isfinite(v)
    if isinstance(v, list): return all(finite(e) for e in v)
    if isinstance(v, dict): return all(finite(e) for e in v.values())
    return v is not None
for line in open(sys.argv[1]):
    b = json.loads(line)
    want = [k for k in keys if k != "square" or b.get("square") is True]
    assert list(b.keys()) == want, list(b.keys())
    assert b.get("square", True) is True
    assert finite(b)
    assert isinstance(b["seed"], int) and 0 <= b["seed"] < 2**64
    print(json.dumps(b))
)PY";
  const auto run = testing::run_tool(
      {"/usr/bin/python3", "-c", script, (dir.path / "brushes.jsonl").string()});
  ASSERT_EQ(run.status, 0) << run.out;
  std::istringstream lines(run.out);
  std::string line;
  std::size_t i = 0;
  for (; std::getline(lines, line); ++i) {
    // Guards the index below against extra lines.
    ASSERT_LT(i, brushes.size());
    auto back = read_text(line);
    ASSERT_TRUE(back.has_value()) << back.error().message() << "\n" << line;
    EXPECT_EQ(*back, brushes[i]) << line;
  }
  // Catches missing lines, which the loop alone would not notice.
  EXPECT_EQ(i, brushes.size());
}

}  // namespace
}  // namespace brevanto::brush
