// Optical kerning: the flattening sink, the face key, the pair formula's fixed points
// (the reference pair, the clamp), the cases without a result, the profile map's bound,
// and profiles against an independent numpy computation of the band crossings over
// fonttools' outlines (data/optical_profiles.py) for DejaVu Sans (quadratic outlines) and
// Inter (cubic outlines). Small rectangle fonts come from data/optical_fonts.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "base/siphash.hpp"
#include "base/utf8.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "text/optical/optical.hpp"
#include "text/parser/face.hpp"
#include "text/tests/text_test_tools.hpp"

namespace brevanto::text::optical {
namespace optical_test {

using test_tools::read_all;
using test_tools::run;

constexpr const char* kPython = "/usr/bin/python3";
const std::string kData = std::string(BREVANTO_TEXT_TEST_DATA);
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

// One of the rectangle fonts of data/optical_fonts.py, its bytes kept for the test.
struct TestFont {
  std::vector<std::uint8_t> bytes;
  parser::Face face;
  std::uint32_t glyph(char32_t c) const { return face.glyph(c).value_or(0); }
};

std::unique_ptr<TestFont> rectangle_font(const std::string& variant) {
  const testing::TempDir dir("brevanto-optical");
  const std::string file = (dir.path / (variant + ".ttf")).string();
  const std::string cmd = std::string(kPython) + " " + kData + "/optical_fonts.py '" + file + "' " + variant;
  if (std::system(cmd.c_str()) != 0) return nullptr;
  std::vector<std::uint8_t> bytes = read_all(file);
  auto face = parser::Face::open(bytes, 0);
  if (!face) return nullptr;
  return std::unique_ptr<TestFont>(new TestFont{std::move(bytes), *face});
}

// The face keeps a view of the bytes: rebuilt once the font is in its final place.
std::unique_ptr<TestFont> settled(std::unique_ptr<TestFont> f) {
  if (f) f->face = *parser::Face::open(f->bytes, 0);
  return f;
}

std::unique_ptr<TestFont> font(const std::string& variant) { return settled(rectangle_font(variant)); }

std::optional<float> pair(const TestFont& f, char32_t a, char32_t b) {
  Cache cache;
  return cache.pair(7, f.bytes, 0, {}, f.glyph(a), f.glyph(b));
}

TEST(OpticalFlatten, SegmentsOfEachCall) {
  Flatten f;
  f.move_to(0, 0);
  f.line_to(10, 0);
  ASSERT_EQ(f.segments.size(), 1u);
  f.quad_to(10, 10, 0, 10);
  ASSERT_EQ(f.segments.size(), 9u);
  // The quadratic at t = 1/2: (1/4)(10,0) + (1/2)(10,10) + (1/4)(0,10).
  EXPECT_FLOAT_EQ(f.segments[4][2], 7.5f);
  EXPECT_FLOAT_EQ(f.segments[4][3], 7.5f);
  EXPECT_EQ(f.segments[8][2], 0.0f);
  EXPECT_EQ(f.segments[8][3], 10.0f);
  f.cubic_to(-5, 10, -5, 0, 0, 1);
  ASSERT_EQ(f.segments.size(), 21u);
  EXPECT_EQ(f.segments[20][3], 1.0f);
  f.close();  // back to (0, 0)
  ASSERT_EQ(f.segments.size(), 22u);
  EXPECT_EQ(f.segments[21], (std::array<float, 4>{0, 1, 0, 0}));
  f.close();  // already at the start: nothing more
  EXPECT_EQ(f.segments.size(), 22u);
  f.move_to(5, 5);  // a new contour closes nothing
  f.line_to(6, 6);
  f.move_to(1, 1);
  EXPECT_EQ(f.segments.size(), 23u);
  f.line_to(1, 1);
  f.close();  // at the start already after a zero-length line
  EXPECT_EQ(f.segments.size(), 24u);
}

TEST(OpticalFaceKey, SipHashOfTheValuesAlone) {
  const std::int16_t coords[] = {-16384, 300};
  const std::uint8_t bytes[] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // id
                                0x02, 0x00, 0x00, 0x00,                          // index
                                0x00, 0xC0, 0x2C, 0x01};                         // coordinates
  EXPECT_EQ(face_key(0x1122334455667788ull, 2, coords), siphash::hash13(std::span<const std::uint8_t>(bytes)));
  EXPECT_EQ(face_key(0x1122334455667788ull, 2, {}), siphash::hash13(std::span<const std::uint8_t>(bytes, 12)));
  EXPECT_NE(face_key(1, 0, {}), face_key(1, 1, {}));
  const std::int16_t zero[] = {0};
  EXPECT_NE(face_key(1, 0, {}), face_key(1, 0, zero));
}

TEST(OpticalKerning, ReferencePairGivesMinus3_3) {
  for (const std::string& file : {kDejaVu, kInter}) {
    const std::vector<std::uint8_t> bytes = read_all(file);
    const auto face = parser::Face::open(bytes, 0);
    ASSERT_TRUE(face) << file;
    Cache cache;
    const auto o = face->glyph(U'o');
    ASSERT_TRUE(o);
    const auto k = cache.pair(1, bytes, 0, {}, *o, *o);
    ASSERT_TRUE(k) << file;
    EXPECT_NEAR(*k, -3.3f, 1e-5f) << file;
    // Other pairs of real letters stay within the clamp and differ from the reference.
    const auto t = cache.pair(1, bytes, 0, {}, *face->glyph(U'T'), *o);
    ASSERT_TRUE(t) << file;
    EXPECT_LT(*t, -3.3f) << "T and o sit closer than o and o" << file;
    EXPECT_EQ(cache.reference_count(), 1u);
  }
}

TEST(OpticalKerning, RectangleFontCases) {
  const auto full = font("full");
  const auto capital = font("capital");
  const auto lowo = font("lowo");
  const auto none = font("none");
  ASSERT_TRUE(full && capital && lowo && none) << "the rectangle fonts (fonttools) could not be built";

  // The reference pair, and the clamp: a glyph whose ink ends 4.9 em before its advance
  // edge, and one whose ink reaches 2 em past both edges (negative gaps).
  EXPECT_NEAR(pair(*full, U'o', U'o').value_or(NAN), -3.3f, 1e-5f);
  EXPECT_EQ(pair(*full, U'w', U'w'), -400.0f);
  EXPECT_EQ(pair(*full, U'v', U'v'), 400.0f);
  EXPECT_EQ(pair(*full, U'v', U'w'), 400.0f);   // gap -2 em
  EXPECT_EQ(pair(*full, U'w', U'v'), -400.0f);  // gap 2.9 em
  // The formula at a pair of known gaps: ring then tall. Reference: right 0.1 + left 0.1,
  // the same in every band, so rmin 0.2 and rmean 0; the pair: 0.1 + 0.05 = 0.15.
  {
    const float k = 1000.0f * (0.5384f * (0.2f - 0.15f) - 0.0033f + 0.5526f * (0.0f - 0.0f) -
                               0.1612f * (std::min(0.2f, 0.1f) - std::min(0.15f, 0.1f)));
    EXPECT_NEAR(pair(*full, U'o', U't').value_or(NAN), k, 1e-3f);
  }
  // Ink entirely below band 6 or above band 47: no result, with any partner.
  EXPECT_EQ(pair(*full, U'l', U'l'), std::nullopt);
  EXPECT_EQ(pair(*full, U'h', U'h'), std::nullopt);
  EXPECT_EQ(pair(*full, U'l', U'h'), std::nullopt);
  EXPECT_EQ(pair(*full, U'o', U'l'), std::nullopt);
  EXPECT_EQ(pair(*full, U'h', U'o'), std::nullopt);
  // A space has no ink.
  EXPECT_EQ(pair(*full, U' ', U'o'), std::nullopt);
  EXPECT_EQ(pair(*full, U'o', U' '), std::nullopt);
  // Without o the face uses O: the O pair is the reference pair.
  EXPECT_NEAR(pair(*capital, U'O', U'O').value_or(NAN), -3.3f, 1e-5f);
  EXPECT_FALSE(pair(*capital, U'n', U'n').value_or(-3.3f) == -3.3f);
  // An o without ink in bands 6 … 47 does not qualify: O is next.
  EXPECT_NEAR(pair(*lowo, U'O', U'O').value_or(NAN), -3.3f, 1e-5f);
  // None of o, O, n, H: no result for any pair, though the pair itself has gaps.
  ASSERT_TRUE(pair_stats(*profile(none->face, {}, none->glyph(U'a')), *profile(none->face, {}, none->glyph(U'b'))));
  EXPECT_EQ(pair(*none, U'a', U'b'), std::nullopt);
  EXPECT_EQ(pair(*none, U'a', U'a'), std::nullopt);
  // Data that is no font gives nothing.
  Cache cache;
  const std::vector<std::uint8_t> junk(64, 0x5A);
  EXPECT_EQ(cache.pair(9, junk, 0, {}, 1, 1), std::nullopt);
  EXPECT_EQ(cache.pair(9, {}, 0, {}, 1, 1), std::nullopt);
}

TEST(OpticalCache, ProfileMapEmptiedPastItsBound) {
  const auto full = font("full");
  ASSERT_TRUE(full);
  Cache cache;
  const std::uint32_t ring = full->glyph(U'o');
  const std::uint32_t space = full->glyph(U' ');
  EXPECT_EQ(cache.get(0, full->face, {}, space), std::nullopt);
  EXPECT_EQ(cache.profile_count(), 1u);  // absent results are kept too
  for (std::uint64_t key = 1; key <= Cache::kMaxProfiles; ++key) cache.get(key, full->face, {}, ring);
  EXPECT_EQ(cache.profile_count(), Cache::kMaxProfiles + 1);
  // The 50,001 entries stay until the next lookup, which starts from an empty map.
  const auto again = cache.get(5, full->face, {}, ring);
  ASSERT_TRUE(again);
  EXPECT_EQ(cache.profile_count(), 1u);
  EXPECT_EQ(*again, *profile(full->face, {}, ring));
}

// Profiles against the numpy computation, band by band, within 1e-5 em.
TEST(OpticalProfile, EqualsNumpyBandCrossings) {
  const std::string chars = "oOnHTAVWYavwy.,;:!?'\"-_/\\|()[]{}<>@#&%$*+=~^`0123456789"
                            "abcdefghijklmnopqrstuvwxyzBCDEFGIJKLMPQRSUXZ \u00e5\u00e7\u00e9\u00f8\u00df\u00a7\u00a9";
  for (const std::string& file : {kDejaVu, kInter}) {
    std::string codes;
    for (std::size_t i = 0; i < chars.size();) {
      const auto [c, n] = utf8::code_point_at(chars, i);
      codes += (codes.empty() ? "" : ",") + std::to_string(static_cast<unsigned>(c));
      i += n;
    }
    const std::string out = run(std::string(kPython) + " " + kData + "/optical_profiles.py '" + file + "' " + codes);
    const nlohmann::json want = nlohmann::json::parse(out, nullptr, false);
    ASSERT_TRUE(want.is_object()) << "no numpy reference for " << file << ": " << out.substr(0, 200);
    const std::vector<std::uint8_t> bytes = read_all(file);
    const auto face = parser::Face::open(bytes, 0);
    ASSERT_TRUE(face);
    std::size_t bands = 0;
    for (const auto& [code, ref] : want.items()) {
      const char32_t c = static_cast<char32_t>(std::stoul(code));
      const auto glyph = face->glyph(c);
      const auto got = glyph ? profile(*face, {}, *glyph) : std::nullopt;
      if (ref.is_null()) {
        EXPECT_FALSE(got) << file << " U+" << std::hex << static_cast<unsigned>(c);
        continue;
      }
      ASSERT_TRUE(got) << file << " U+" << std::hex << static_cast<unsigned>(c);
      EXPECT_NEAR(got->advance, ref["advance"].get<double>(), 1e-5);
      for (std::size_t i = 0; i < kBands; ++i) {
        for (const auto& [side, name] : {std::pair{&got->left, "left"}, std::pair{&got->right, "right"}}) {
          const auto& r = ref[name][i];
          ASSERT_EQ((*side)[i].has_value(), !r.is_null())
              << file << " U+" << std::hex << static_cast<unsigned>(c) << std::dec << " band " << i << " " << name;
          if (r.is_null()) continue;
          EXPECT_NEAR(*(*side)[i], r.get<double>(), 1e-5)
              << file << " U+" << std::hex << static_cast<unsigned>(c) << std::dec << " band " << i << " " << name;
          ++bands;
        }
      }
    }
    EXPECT_GT(bands, 2000u) << file;
  }
}

}  // namespace optical_test
}  // namespace brevanto::text::optical

namespace brevanto::text::optical {
namespace optical_test {

// At normalised weight 1 the variable test font's square has its top right corner moved
// from (500, 700) to (700, 700): the right edge runs from there to (500, 0), so at band
// height y (0 ≤ y < 700) the rightmost ink is 500 + 200·y/700 and the right side is
// 0.6 − that / 1000; at the default instance it is 0.1 throughout.
TEST(OpticalProfile, AtVariationCoordinates) {
  const testing::TempDir dir("brevanto-optical");
  const std::string file = (dir.path / "var.ttf").string();
  ASSERT_EQ(std::system((std::string(kPython) + " " + kData + "/make_variable_font.py '" + file + "'").c_str()), 0);
  const std::vector<std::uint8_t> bytes = read_all(file);
  const auto face = parser::Face::open(bytes, 0);
  ASSERT_TRUE(face);
  const std::uint32_t a = *face->glyph(U'A');
  const std::int16_t heavy[] = {16384};
  const auto at_default = profile(*face, {}, a);
  const auto at_heavy = profile(*face, heavy, a);
  ASSERT_TRUE(at_default && at_heavy);
  std::size_t inked = 0;
  for (std::size_t i = 0; i < kBands; ++i) {
    const double y = 1000.0 * ((i + 0.5) * 1.25 / 48 - 0.25);
    ASSERT_EQ(at_heavy->right[i].has_value(), y >= 0 && y < 700) << i;
    if (!at_heavy->right[i]) continue;
    ++inked;
    EXPECT_NEAR(*at_heavy->right[i], 0.6 - (500 + 200 * y / 700) / 1000, 1e-5) << i;
    EXPECT_NEAR(*at_heavy->left[i], 0.1, 1e-6) << i;
    EXPECT_NEAR(*at_default->right[i], 0.1, 1e-6) << i;
  }
  EXPECT_GT(inked, 20u);
  // The coordinates are part of the face key, so the cache keeps both profiles apart.
  Cache cache;
  const auto k_default = cache.pair(3, bytes, 0, {}, a, a);
  const auto k_heavy = cache.pair(3, bytes, 0, heavy, a, a);
  EXPECT_EQ(cache.profile_count(), 2u);
  EXPECT_EQ(k_default, std::nullopt);  // the font has none of o, O, n, H
  EXPECT_EQ(k_heavy, std::nullopt);
}

}  // namespace optical_test
}  // namespace brevanto::text::optical

namespace brevanto::text::optical {
namespace optical_test {

// Damaged font data (bytes flipped, runs overwritten, the data cut short) never faults,
// and every result stays within the clamp.
TEST(OpticalKerning, MutatedFontsGiveBoundedResultsOrNone) {
  const auto full = font("full");
  ASSERT_TRUE(full);
  std::mt19937 rng(36108);
  const std::size_t rounds = testing::scaled(3000, 200);
  std::size_t results = 0;
  for (std::size_t r = 0; r < rounds; ++r) {
    std::vector<std::uint8_t> bytes = full->bytes;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % bytes.size();
      switch (rng() % 3) {
        case 0: bytes[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 8)), 0xFF); break;
        default: bytes.resize(std::max<std::size_t>(at, 12));
      }
    }
    Cache cache;
    for (std::uint32_t a = 0; a < 9; ++a) {
      const auto k = cache.pair(r, bytes, 0, {}, a, (a * 5 + r) % 9);
      if (!k) continue;
      ++results;
      EXPECT_TRUE(std::isfinite(*k) && *k >= -400.0f && *k <= 400.0f) << *k;
    }
  }
  EXPECT_GT(results, 0u);
}

}  // namespace optical_test
}  // namespace brevanto::text::optical
