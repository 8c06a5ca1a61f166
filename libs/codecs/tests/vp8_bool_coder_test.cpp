// The VP8 boolean coder: its fixed small outputs, the tree searches, byte-for-byte equality
// with a Python transcription of RFC 6386's reference encoder (vp8_bool_oracle.py) on 10^5
// pairs that include a carry through 0xFF bytes, and the decoder reading back what the
// encoder wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/webp/vp8/bool_decoder.hpp"
#include "codecs/webp/vp8/bool_encoder.hpp"
#include "codecs/webp/vp8/tables.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace vp8_bool_coder_test {

using codecs::vp8::BoolDecoder;
using codecs::vp8::BoolEncoder;
using codecs::vp8::TreePath;
using Bytes = std::vector<std::uint8_t>;
using Pairs = std::vector<std::pair<std::uint8_t, bool>>;
namespace ft = fixture_tools;

Bytes encode(const Pairs& pairs) {
  BoolEncoder e;
  for (const auto& [p, b] : pairs) e.put(p, b);
  return std::move(e).finish();
}

std::string hex(const Bytes& b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (const std::uint8_t v : b) s += {kDigits[v >> 4], kDigits[v & 15]};
  return s;
}

TEST(Vp8BoolCoder, SmallOutputs) {
  EXPECT_EQ(encode({}), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(encode({{128, true}}), (Bytes{0x80, 0, 0, 0}));
  EXPECT_EQ(encode({{128, false}}), (Bytes{0, 0, 0, 0}));
}

TEST(Vp8BoolCoder, TokenTreePaths) {
  using Steps = std::vector<std::pair<std::size_t, bool>>;
  struct Case {
    std::size_t start;
    std::uint8_t token;
    bool found;
    Steps path;
  };
  const Case cases[] = {
      {0, 11, true, {{0, false}}},
      {0, 0, true, {{0, true}, {1, false}}},
      {2, 0, true, {{1, false}}},
      {2, 11, false, {}},
      {0, 10, true, {{0, true}, {1, true}, {2, true}, {3, true}, {6, true}, {8, true}, {10, true}}},
      {0, 1, true, {{0, true}, {1, true}, {2, false}}},
      {0, 5, true, {{0, true}, {1, true}, {2, true}, {3, true}, {6, false}, {7, false}}},
  };
  for (const Case& c : cases) {
    TreePath path;
    EXPECT_EQ(codecs::vp8::tree_path::find(c.start, c.token, path), c.found) << c.start << " " << int(c.token);
    EXPECT_EQ(path, c.path) << c.start << " " << int(c.token);
  }
}

// The mode trees record pair indices; every value of each tree is found, one absent value
// leaves the path as it was.
TEST(Vp8BoolCoder, ModeTreePaths) {
  TreePath path;
  ASSERT_TRUE(BoolEncoder::find(codecs::vp8::kf_ymode_tree, 0, codecs::vp8::B_PRED, path));
  EXPECT_EQ(path, (TreePath{{0, false}}));
  path.clear();
  ASSERT_TRUE(BoolEncoder::find(codecs::vp8::kf_ymode_tree, 0, 3, path));  // TM_PRED
  EXPECT_EQ(path, (TreePath{{0, true}, {2, true}, {6, true}}));
  path.clear();
  ASSERT_TRUE(BoolEncoder::find(codecs::vp8::bmode_tree, 0, 9, path));  // B_HU_PRED
  EXPECT_EQ(path, (TreePath{{0, true}, {2, true}, {4, true}, {6, true}, {12, true}, {14, true}, {16, true}}));
  path = {{99, true}};
  EXPECT_FALSE(BoolEncoder::find(codecs::vp8::uv_mode_tree, 0, 7, path));
  EXPECT_EQ(path, (TreePath{{99, true}}));
  for (std::uint8_t v = 0; v < 10; ++v) {
    path.clear();
    EXPECT_TRUE(BoolEncoder::find(codecs::vp8::bmode_tree, 0, v, path)) << int(v);
  }
}

// Pairs that steer the interval onto a point just above one half, so that the low end
// creeps up under 0x80 00 00 … (emitting 7F FF FF …) until it reaches it and the carry
// runs through every 0xFF byte; then 10^5 pairs in all, of every probability, the bits
// mostly following their probability.
Pairs carry_then_random() {
  std::mt19937_64 rng(6386);
  Pairs pairs;
  // h: distance from the interval's low end to one half, in the coder's current units.
  std::uint32_t range = 255, h = 128;
  while (h != 0 && pairs.size() < 5000) {
    const auto p = static_cast<std::uint8_t>(1 + rng() % 255);
    const std::uint32_t split = 1 + (((range - 1) * p) >> 8);
    const bool bit = h >= split;
    if (bit) {
      h -= split;
      range -= split;
    } else {
      range = split;
    }
    pairs.emplace_back(p, bit);
    while (range < 128) {
      range <<= 1;
      h <<= 1;
    }
  }
  EXPECT_EQ(h, 0u) << "the steering reached one half";
  while (pairs.size() < 100000) {
    const auto p = static_cast<std::uint8_t>(1 + rng() % 255);
    const bool bit = (rng() % 8 == 0) ? (rng() & 1) : (rng() % 256 >= p);
    pairs.emplace_back(p, bit);
  }
  return pairs;
}

TEST(Vp8BoolCoder, EqualsTheReferenceEncoder) {
  const Pairs pairs = carry_then_random();
  Bytes raw;
  for (const auto& [p, b] : pairs) raw.insert(raw.end(), {p, static_cast<std::uint8_t>(b)});
  const Bytes ours = encode(pairs);
  if (!testing::python_has("sys")) BREVANTO_TOOL_MISSING() << "python3 is missing";
  testing::TempDir dir;
  ft::write_file(dir.path / "pairs.bin", raw);
  const auto oracle = std::filesystem::path(BREVANTO_CODECS_TEST_DATA).parent_path() / "vp8_bool_oracle.py";
  const auto run = testing::python_oracle(oracle, {(dir.path / "pairs.bin").string()});
  ASSERT_EQ(run.status, 0) << run.out;
  std::istringstream lines(run.out);
  long carries = 0;
  std::string bytes;
  lines >> carries >> bytes;
  EXPECT_GE(carries, 1) << "a carry ran through 0xFF bytes";
  EXPECT_EQ(hex(ours), bytes);
}

TEST(Vp8BoolCoder, DecoderReadsWhatTheEncoderWrote) {
  const Pairs pairs = carry_then_random();
  const Bytes bytes = encode(pairs);
  BoolDecoder d(bytes);
  for (std::size_t i = 0; i < pairs.size(); ++i) ASSERT_EQ(d.get(pairs[i].first), pairs[i].second) << i;
  EXPECT_LE(d.overrun(), 2u);
  BoolEncoder e;
  e.put_literal(0x5A, 8);
  e.put_tree(codecs::vp8::bmode_tree, codecs::vp8::kf_bmode_probs[3][7], 6);
  e.put_literal(0x3, 2);
  const Bytes more = std::move(e).finish();
  BoolDecoder r(more);
  EXPECT_EQ(r.get_literal(8), 0x5Au);
  EXPECT_EQ(r.get_tree(codecs::vp8::bmode_tree, codecs::vp8::kf_bmode_probs[3][7]), 6);
  EXPECT_EQ(r.get_signed(1), -1);
}

}  // namespace vp8_bool_coder_test
}  // namespace brevanto
