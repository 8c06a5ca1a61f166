// A document's patterns in PSD files: written as a pattern block under the key of the
// document's sample type, opened into the document's pattern list, the file's own block
// bytes written again when nothing changed, and rebuilt (later pattern blocks dropped)
// when the patterns did change.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cmath>
#include <memory>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/pattern.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "io/pattern_map.hpp"
#include "psd/file.hpp"
#include "psd/patterns.hpp"

namespace brevanto {
namespace psd_patterns_test {

using psd::Bytes;

pattern::Pattern tile(std::string_view name, PixelFormat f, std::uint32_t w, std::uint32_t h, float seed) {
  Surface px(f);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      px.write_pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                     from_rgba(f, {std::fmod(seed + x * 0.25f, 1.0f), y / float(h), 0.5f, (x + y) % 2 ? 1.0f : 0.5f}));
  return pattern::Pattern::create(name, std::move(px), w, h);
}

Document with_patterns(SampleType sample, std::vector<pattern::Pattern> patterns) {
  Document doc = Document::create("P", 4, 3, ColorMode::Rgb, sample);
  doc.patterns = std::move(patterns);
  return doc;
}

Bytes save(const Document& doc) {
  auto r = io::export_(doc, "x.psd", {});
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? std::move(r->bytes) : Bytes{};
}

Document open(const Bytes& b) {
  auto r = io::import("x.psd", b, io::ImportOptions{});
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? std::move(r->document) : Document::create("none", 1, 1, ColorMode::Rgb, SampleType::U8);
}

// The file's pattern blocks as (key, data).
std::vector<std::pair<std::string, Bytes>> pattern_blocks(const Bytes& file) {
  auto f = psd::PsdFile::from_bytes(file);
  EXPECT_TRUE(f.has_value());
  std::vector<std::pair<std::string, Bytes>> out;
  if (!f) return out;
  for (const psd::TaggedBlock& b : f->global_blocks) {
    const std::string key(b.key.begin(), b.key.end());
    if (key == "Patt" || key == "Pat2" || key == "Pat3") out.emplace_back(key, b.data);
  }
  return out;
}

void expect_same(const std::vector<pattern::Pattern>& got, const std::vector<pattern::Pattern>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].id, want[i].id) << i;
    EXPECT_EQ(got[i].name, want[i].name) << i;
    EXPECT_EQ(got[i].width, want[i].width) << i;
    EXPECT_EQ(got[i].height, want[i].height) << i;
    EXPECT_EQ(got[i].surface, want[i].surface) << i;
  }
}

TEST(PsdPatterns, SavedPatternsOpenAgainAndUnchangedFilesKeepTheirBlockBytes) {
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  const PixelFormat gray{ColorMode::Grayscale, SampleType::U8, false};
  const std::vector<pattern::Pattern> patterns{tile("Dots", rgba, 3, 2, 0.1f), tile("Paper", gray, 5, 4, 0.7f)};
  const Bytes first = save(with_patterns(SampleType::U8, patterns));
  const auto blocks = pattern_blocks(first);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].first, "Patt");
  // The block is the library's own record form.
  auto records = psd::patterns::parse_pattern_block(blocks[0].second);
  ASSERT_TRUE(records.has_value()) << records.error().message();
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].mode, 3u);
  EXPECT_TRUE((*records)[0].alpha.has_value());
  EXPECT_EQ((*records)[1].mode, 1u);
  Document opened = open(first);
  expect_same(opened.patterns, patterns);
  // Saved unchanged: the same block, byte for byte.
  const auto again = pattern_blocks(save(opened));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], blocks[0]);
  // A pattern added: the block is rebuilt and the new pattern reads back.
  opened.patterns.push_back(tile("Grid", rgba, 2, 2, 0.4f));
  const Bytes changed = save(opened);
  Document reopened = open(changed);
  expect_same(reopened.patterns, opened.patterns);
  EXPECT_NE(pattern_blocks(changed)[0].second, blocks[0].second);
}

// Two retained pattern blocks: both listed in order, both kept when nothing changed; a
// change writes one block under the key of the document's sample type in the first
// block's place and drops the later one.
TEST(PsdPatterns, SeveralBlocksAndTheKeyOfTheSampleType) {
  const PixelFormat rgb8{ColorMode::Rgb, SampleType::U8, false};
  const PixelFormat rgb16{ColorMode::Rgb, SampleType::U16, false};
  const pattern::Pattern a = tile("A", rgb8, 2, 2, 0.2f), b = tile("B", rgb16, 3, 1, 0.6f);
  auto block_of = [](const pattern::Pattern& p) {
    const psd::patterns::PsdPattern rec = io::pattern_map::to_psd(p);
    auto bytes = psd::patterns::write_pattern_block(std::span(&rec, 1));
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : Bytes{};
  };
  Document doc = Document::create("P", 4, 3, ColorMode::Rgb, SampleType::U16);
  const Bytes pa = block_of(a), pb = block_of(b);
  doc.metadata.psd_global_blocks.push_back({psd::code("8BIM"), psd::code("Patt"), std::make_shared<const Bytes>(pa)});
  doc.metadata.psd_global_blocks.push_back({psd::code("8BIM"), psd::code("Pat2"), std::make_shared<const Bytes>(pb)});
  doc.patterns = io::pattern_map::from_global_blocks(doc);
  ASSERT_EQ(doc.patterns.size(), 2u);
  EXPECT_EQ(doc.patterns[0].name, "A");
  EXPECT_EQ(doc.patterns[1].name, "B");
  const auto kept = pattern_blocks(save(doc));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], std::make_pair(std::string("Patt"), pa));
  EXPECT_EQ(kept[1], std::make_pair(std::string("Pat2"), pb));
  // Every pattern deleted: one empty block under the 16-bit key.
  doc.patterns.clear();
  const auto emptied = pattern_blocks(save(doc));
  ASSERT_EQ(emptied.size(), 1u);
  EXPECT_EQ(emptied[0].first, "Pat2");
  EXPECT_TRUE(emptied[0].second.empty());
  // A document made here without patterns writes no pattern block at all.
  EXPECT_TRUE(pattern_blocks(save(with_patterns(SampleType::U8, {}))).empty());
}

std::string hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t v : b) s += {digits[v >> 4], digits[v & 15]};
  return s;
}

// psd-tools opens the file we save and finds our patterns with the same planes.
TEST(PsdPatterns, PsdToolsReadsTheSavedPatterns) {
  if (!testing::python_has("psd_tools")) BREVANTO_TOOL_MISSING() << "python3-psd-tools is not installed";
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  const PixelFormat gray16{ColorMode::Grayscale, SampleType::U16, false};
  const std::vector<pattern::Pattern> patterns{tile("Dots", rgba, 3, 2, 0.1f), tile("Deep", gray16, 4, 3, 0.3f)};
  const Bytes file = save(with_patterns(SampleType::U8, patterns));
  testing::TempDir dir("psd-patterns");
  const auto path = dir.path / "patterns.psd";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const auto theirs = testing::python_oracle(std::string(BREVANTO_IO_TEST_DATA) + "/psd_tools_psd_patterns.py", {path.string()});
  ASSERT_EQ(theirs.status, 0) << theirs.out;
  std::vector<std::string> want;
  for (const pattern::Pattern& p : patterns) {
    const psd::patterns::PsdPattern r = io::pattern_map::to_psd(p);
    std::string line = "Patt " + std::to_string(r.mode) + " " + std::to_string(r.width) + " " + std::to_string(r.height) +
                       " " + std::to_string(r.depth) + " " + r.name + " " + r.id;
    for (const Bytes& plane : r.planes) line += " " + hex(plane);
    if (r.alpha) line += " " + hex(*r.alpha);
    want.push_back(line);
  }
  std::vector<std::string> got;
  std::istringstream in(theirs.out);
  for (std::string l; std::getline(in, l);) got.push_back(l);
  EXPECT_EQ(got, want);
}

}  // namespace psd_patterns_test
}  // namespace brevanto
