#include "doc/model/pattern.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/fnv1a.hpp"

namespace brevanto::pattern {
namespace pattern_test {
using namespace std::string_view_literals;

// Whether `s` has the form 8-4-4-4-12 of lower-case hexadecimal digits.
bool uuid_form(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = s[i];
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};
constexpr PixelFormat kGray16{ColorMode::Grayscale, SampleType::U16, false};

// ---- Identifier --------------------------------------------------------------------------

TEST(PatternId, ReproducesTheWorkedExample) {
  const Pattern p = Pattern::create("abc", Surface(kGray8), 1, 1);
  EXPECT_EQ(p.id, "7629f300-39c0-d44b-f0b9-2a7bcb7ce007");
  EXPECT_EQ(p.name, "abc");
  EXPECT_EQ(p.width, 1u);
  EXPECT_EQ(p.height, 1u);
  EXPECT_TRUE(p.surface == Surface(kGray8));
}

// The identifier built from the byte stream the algorithm names, assembled here from the
// sample values the test wrote: name, width and height (little-endian), the samples' bit
// patterns (little-endian), then the second hash over the format's debug text.
std::string expected_id(std::string_view name, std::uint32_t w, std::uint32_t h,
                        const std::vector<float>& samples, std::string_view format_text) {
  fnv1a::Hasher64 first;
  first.update(name);
  first.update_u32_le(w);
  first.update_u32_le(h);
  for (float f : samples) first.update_u32_le(std::bit_cast<std::uint32_t>(f));
  fnv1a::Hasher64 second(first.value() ^ 0x9e3779b97f4a7c15ull);
  second.update(format_text);
  char buf[40];
  const std::uint64_t a = first.value(), c = second.value();
  std::snprintf(buf, sizeof buf, "%08llx-%04llx-%04llx-%04llx-%012llx",
                static_cast<unsigned long long>(a >> 32),
                static_cast<unsigned long long>((a >> 16) & 0xFFFF),
                static_cast<unsigned long long>(a & 0xFFFF),
                static_cast<unsigned long long>(c >> 48),
                static_cast<unsigned long long>(c & 0xFFFFFFFFFFFFull));
  return buf;
}

TEST(PatternId, HashesSamplesRowByRowWithAlphaLast) {
  // 32-bit float samples are used as stored, so the expected stream is known exactly.
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  Surface s(f);
  std::vector<float> samples;
  for (std::int32_t y = 0; y < 2; ++y)
    for (std::int32_t x = 0; x < 3; ++x) {
      const float px[4] = {0.1f * x, 0.2f * y, -1.5f, 1.0f - 0.25f * x};
      s.write_pixel(x, y, px);
      samples.insert(samples.end(), px, px + 4);
    }
  EXPECT_EQ(Pattern::create("Tiles", s, 3, 2).id,
            expected_id("Tiles", 3, 2, samples,
                        "PixelFormat { mode: Rgb, sample: F32, alpha: true }"));
}

TEST(PatternId, WideRowsAcrossTilesAndUnstoredTilesReadTheDefaultPixel) {
  // 5000 columns: several tiles per row, most of them unstored, and a row longer than
  // any single read.
  const std::uint32_t w = 5000, h = 2;
  const PixelFormat f{ColorMode::Grayscale, SampleType::F32, false};
  Surface s = Surface::with_default(f, std::vector<float>{0.25f});
  std::vector<float> samples(std::size_t{w} * h, 0.25f);
  const std::pair<std::int32_t, std::int32_t> written[] = {{0, 0}, {4095, 1}, {4096, 1}, {4999, 0}};
  for (auto [x, y] : written) {
    const float v = 0.001f * static_cast<float>(x + 1) + static_cast<float>(y);
    s.write_pixel(x, y, std::vector<float>{v});
    samples[std::size_t(y) * w + std::size_t(x)] = v;
  }
  EXPECT_EQ(Pattern::create("wide", s, w, h).id,
            expected_id("wide", w, h, samples,
                        "PixelFormat { mode: Grayscale, sample: F32, alpha: false }"));
}

TEST(PatternId, SameInputsSameIdAndEachInputChangesIt) {
  Surface base(kGray8);
  base.fill_rect(Rect{0, 0, 4, 4}, std::vector<float>{1.0f});
  const std::string id = Pattern::create("Dots", base, 4, 4).id;
  EXPECT_EQ(Pattern::create("Dots", Surface(base), 4, 4).id, id);
  EXPECT_TRUE(uuid_form(id)) << id;

  Surface one_sample = base;
  one_sample.write_pixel(3, 3, std::vector<float>{0.0f});
  // White in 16 bits: the same normalised samples as white in 8 bits, another format.
  Surface white16(kGray16);
  white16.fill_rect(Rect{0, 0, 4, 4}, std::vector<float>{1.0f});
  const struct {
    const char* what;
    Pattern p;
  } changed[] = {
      {"one sample", Pattern::create("Dots", one_sample, 4, 4)},
      {"width", Pattern::create("Dots", base, 3, 4)},
      {"height", Pattern::create("Dots", base, 4, 3)},
      {"name", Pattern::create("dots", base, 4, 4)},
      {"pixel format", Pattern::create("Dots", white16, 4, 4)},
  };
  for (const auto& c : changed) EXPECT_NE(c.p.id, id) << c.what;
}

TEST(PatternId, PixelsOutsideTheRectangleTakeNoPartAndStayInTheSurface) {
  Surface small(kGray8);
  small.fill_rect(Rect{0, 0, 2, 2}, std::vector<float>{0.5f});
  Surface large = small;
  large.fill_rect(Rect{2, 0, 600, 600}, std::vector<float>{0.9f});
  const Pattern p = Pattern::create("p", large, 2, 2);
  EXPECT_EQ(p.id, Pattern::create("p", small, 2, 2).id);
  EXPECT_TRUE(p.surface == large);  // not cropped
}

TEST(PatternId, EmptyNameAndZeroSizesStillGiveAnId) {
  Surface s(kGray8);
  s.write_pixel(0, 0, std::vector<float>{1.0f});
  // Zero width or height reads no samples, so pixels do not matter, the sizes do.
  EXPECT_EQ(Pattern::create("", s, 0, 5).id,
            expected_id("", 0, 5, {}, "PixelFormat { mode: Grayscale, sample: U8, alpha: false }"));
  EXPECT_EQ(Pattern::create("z", s, 7, 0).id, Pattern::create("z", Surface(kGray8), 7, 0).id);
  EXPECT_NE(Pattern::create("z", s, 7, 0).id, Pattern::create("z", s, 0, 7).id);
}

// ---- Copy and equality ---------------------------------------------------------------------

TEST(PatternValue, CopySharesTilesAndWritesStayApart) {
  Surface s(kGray8);
  s.fill_rect(Rect{0, 0, 300, 10}, std::vector<float>{0.5f});
  const Pattern original = Pattern::create("Stripes", s, 300, 10);
  Pattern copy = original;
  EXPECT_TRUE(copy == original);
  ASSERT_EQ(copy.surface.tiles.size(), original.surface.tiles.size());
  for (auto a = copy.surface.tiles.begin(), b = original.surface.tiles.begin();
       a != copy.surface.tiles.end(); ++a, ++b)
    EXPECT_EQ(a->second.identity(), b->second.identity());  // shared, not copied

  copy.surface.write_pixel(0, 0, std::vector<float>{0.0f});
  EXPECT_FALSE(copy == original);
  std::vector<float> px(1);
  original.surface.read_pixel(0, 0, px);
  EXPECT_FLOAT_EQ(px[0], 128.0f / 255.0f);
}

TEST(PatternValue, EqualityComparesEveryField) {
  const Pattern p = Pattern::create("P", Surface(kGray8), 2, 2);
  Pattern q = p;
  q.id[0] = q.id[0] == '0' ? '1' : '0';
  Pattern r = p;
  r.name = "Q";
  Pattern w = p;
  w.width = 3;
  Pattern h = p;
  h.height = 3;
  Pattern s = p;
  s.surface.write_pixel(1000, 1000, std::vector<float>{0.0f});  // a stored tile of defaults
  for (const Pattern* o : {&q, &r, &w, &h, &s}) {
    EXPECT_FALSE(*o == p);
    EXPECT_FALSE(p == *o);
  }
}

// ---- Display names ---------------------------------------------------------------------------

TEST(PatternDisplayName, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Dots\0\0"sv, "Dots"sv},
      {"\0\0"sv, ""sv},
      {""sv, ""sv},
      {"$$$/Presets/Dots=Dots"sv, "Dots"sv},
      {"$$$/Key="sv, ""sv},
      {"$$$/a=b=c"sv, "b=c"sv},
      {"$$$/NoText"sv, "$$$/NoText"sv},
      {"x$$$/a=b"sv, "x$$$/a=b"sv},
      {"Do\0ts"sv, "Do\0ts"sv},
      {"$$$/Presets/Dots=Dots\0"sv, "Dots"sv},
      {"$$$/=x"sv, "x"sv},
      {"$$$="sv, "$$$="sv},  // the "=" must come after the four marker characters
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(display_name(name), shown) << name;
}

TEST(PatternDisplayName, IsAViewIntoTheName) {
  const std::string name = "$$$/Presets/Dots=Dots";
  const std::string_view shown = display_name(name);
  EXPECT_EQ(shown.data(), name.data() + name.find('=') + 1);
}

// ---- Find --------------------------------------------------------------------------------------

std::vector<Pattern> named(std::initializer_list<std::string_view> names) {
  std::vector<Pattern> out;
  for (std::string_view n : names) out.push_back(Pattern::create(n, Surface(kGray8), 1, 1));
  return out;
}

// Index of the result within the list, or -1 for nothing.
int index_of(const std::vector<Pattern>& list, const Pattern* p) {
  return p ? static_cast<int>(p - list.data()) : -1;
}

TEST(PatternFind, ByIdThenNameThenDisplayName) {
  // Equal names and pixels give equal ids; the third pattern gets an id of its own.
  std::vector<Pattern> list = named({"Dots", "Grid", "Dots"});
  list[2].id = "third";
  const std::vector<Pattern> loose =
      named({"GRID", "$$$/Presets/Dots=Dots\0"sv, "dots", "\xC3\x89toile"});
  const std::vector<Pattern> marker = named({"Grid", "$$$/Presets/Dots=Dots\0"sv});

  const struct {
    const std::vector<Pattern>* list;
    std::string_view id, name;
    int expected;
  } cases[] = {
      // The id wins over an earlier pattern of the same name.
      {&list, "third", "Dots", 2},
      {&list, "third", "", 2},
      {&list, list[1].id, "Dots", 1},
      // An id that matches nothing falls back to the name.
      {&list, "nope", "Grid", 1},
      {&list, "", "Dots", 0},
      // No id match and no name: nothing.
      {&list, "nope", "", -1},
      {&list, "", "", -1},
      {&list, "", "Lines", -1},
      // An exact match later in the list beats an earlier case-insensitive one.
      {&loose, "", "dots", 2},
      {&loose, "", "grid", 0},
      // Display names: the localisation key and trailing NUL are dropped, case ignored.
      {&marker, "", "dots", 1},
      {&loose, "", "DOTS\0"sv, 1},
      {&loose, "", "$$$/Other/Key=DoTs"sv, 1},
      // Only A to Z fold: an accented capital must match byte for byte.
      {&loose, "", "\xC3\x89TOILE", 3},
      {&loose, "", "\xC3\xA9toile", -1},
      // Lengths must agree.
      {&loose, "", "dot", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(index_of(*c.list, find(*c.list, c.id, c.name)), c.expected)
        << "id " << c.id << " name " << c.name;
}

}  // namespace
}  // namespace brevanto::pattern
