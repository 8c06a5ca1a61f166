// Deterministic mutation test of the font readers through their fuzz entry point: three
// small fonts made by fonttools at test time (a TrueType font with localised names, a
// variable TrueType font, a collection of two CFF fonts), each mutated many times (bytes
// flipped, fields of the header and table directory set to extreme values, the data cut
// short or grown); every input must give faces or none, never a crash, a hang or an
// allocation past the limits. The sanitizer build refuses any single allocation above
// 64 MiB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "text/fonts/read_font_data.hpp"

extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64"; }

namespace brevanto::text::fonts {
namespace font_mutation_test {

using Bytes = std::vector<std::uint8_t>;
constexpr const char* kPython = "/usr/bin/python3";
const std::string kData = std::string(BREVANTO_TEXT_TEST_DATA);

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool have_fonttools() {
  return std::system(std::string(kPython).append(" -c 'import fontTools' 2>/dev/null").c_str()) == 0;
}

std::vector<Bytes> seeds() {
  std::vector<Bytes> out;
  testing::TempDir dir("brevanto-font-mutation");
  const std::string d = dir.path.string();
  const std::string py = std::string(kPython) + " " + kData;
  if (std::system((py + "/make_test_fonts.py '" + d + "'").c_str()) != 0 ||
      std::system((py + "/make_variable_font.py '" + d + "/var.ttf'").c_str()) != 0 ||
      std::system((py + "/make_cff_collection.py '" + d + "/cff.ttc'").c_str()) != 0)
    return out;
  for (const char* name : {"pair-light.ttf", "var.ttf", "cff.ttc"}) out.push_back(read_all(d + "/" + name));
  return out;
}

void put32(Bytes& d, std::size_t at, std::uint32_t v) {
  if (at + 4 > d.size()) return;
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// One mutation of the seed, chosen and placed by the generator.
Bytes mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes d = seed;
  auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : static_cast<std::size_t>(rng() % n); };
  constexpr std::uint32_t kExtremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF, 0x10000, 12, 0xFFFFFFF0};
  const int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds && !d.empty(); ++r) {
    switch (rng() % 6) {
      case 0:  // flip bytes anywhere
        for (int k = 0; k < 8; ++k) d[pick(d.size())] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        break;
      case 1: {  // an extreme value in the header or table directory (counts, offsets, lengths)
        const std::size_t at = pick(std::min<std::size_t>(d.size(), 12 + 16 * 24)) & ~std::size_t{1};
        put32(d, at, kExtremes[pick(std::size(kExtremes))]);
        break;
      }
      case 2:  // an extreme 32-bit value anywhere (inside tables: offsets, counts)
        put32(d, pick(d.size()), kExtremes[pick(std::size(kExtremes))]);
        break;
      case 3:  // cut short
        d.resize(pick(d.size()));
        break;
      case 4: {  // a 16-bit count or offset set high
        const std::size_t at = pick(d.size());
        if (at + 2 <= d.size()) d[at] = d[at + 1] = 0xFF;
        break;
      }
      case 5:  // grown with garbage
        for (int k = 0; k < 64; ++k) d.push_back(static_cast<std::uint8_t>(rng()));
        break;
    }
  }
  return d;
}

TEST(FontMutation, EveryMutantReadsOrFailsCleanly) {
  if (!have_fonttools()) BREVANTO_TOOL_MISSING() << "python3-fonttools is not installed";
  const std::vector<Bytes> all = seeds();
  ASSERT_EQ(all.size(), 3u);
  // The seeds themselves read fully.
  for (const Bytes& s : all) {
    const FontDataSummary r = read_font_data(s);
    EXPECT_GE(r.faces, 1u);
    EXPECT_GE(r.families, 1u);
    EXPECT_GT(r.outline_calls, 0u);
  }
  std::mt19937 rng(20261228);
  const std::size_t rounds = testing::scaled(2000, 50);
  std::size_t read = 0;
  for (std::size_t i = 0; i < rounds; ++i)
    for (const Bytes& s : all) {
      const Bytes m = mutate(s, rng);
      const FontDataSummary r = read_font_data(m);
      ASSERT_FALSE(r.refused);
      if (r.faces > 0) ++read;
    }
  // Most mutants still open a face, so the mutations reach the tables' readers.
  EXPECT_GT(read, rounds);
  EXPECT_TRUE(read_font_data(Bytes(kMaxFontData + 1, 0)).refused);
  EXPECT_EQ(read_font_data({}).faces, 0u);
}

}  // namespace font_mutation_test
}  // namespace brevanto::text::fonts
