// The layout's building blocks against independent readers: the font tables it reads
// itself against fonttools (data/layout_tables.py) and under every truncation; shaping
// against hb-shape with the same font, features, direction, script and language; line
// break opportunities against LineBreakTest.txt and visual runs against
// BidiCharacterTest.txt (Debian's unicode-data); the paragraph, offset, feature and
// vertical-class rules as tables.
#include <gtest/gtest.h>
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <span>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "base/utf8.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/text/text_model.hpp"
#include "text/layout/paragraphs.hpp"
#include "text/layout/shape.hpp"
#include "text/layout/tables.hpp"
#include "text/parser/face.hpp"
#include "text/tests/text_test_tools.hpp"

namespace brevanto::text::layout {
namespace layout_test {

using test_tools::read_all;
using test_tools::run;

constexpr const char* kData = BREVANTO_TEXT_TEST_DATA;
constexpr const char* kNoto = "/usr/share/fonts/truetype/noto/";
constexpr const char* kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kWqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

struct LoadedFace {
  std::vector<std::uint8_t> bytes;
  std::optional<parser::Face> face;
};

std::unique_ptr<LoadedFace> load(const std::string& path, std::uint32_t index = 0) {
  auto f = std::make_unique<LoadedFace>();
  f->bytes = read_all(path);
  f->face = parser::Face::open(f->bytes, index);
  return f;
}

std::string utf8_of(char32_t c) {
  std::string s;
  utf8::append(s, c);
  return s;
}

// ---- Font tables -------------------------------------------------------------------------

struct TableCase {
  const char* path;
  std::uint32_t index;
};

TEST(LayoutTables, EqualFonttools) {
  const TableCase cases[] = {
      {"/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf", 0},  // smcp, OS/2 v4, no vertical tables
      {"/usr/share/fonts/opentype/inter/Inter-Regular.otf", 0},     // CFF, no smcp
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0},       // OS/2 version 1: no cap height
      {kCjk, 0},                                                    // VORG, vhea, vmtx
      {kWqy, 0},                                                    // TrueType CJK: vhea and vmtx, no VORG
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.path);
    auto f = load(c.path, c.index);
    ASSERT_TRUE(f->face);
    const parser::Face& face = *f->face;
    const std::uint32_t n = face.glyph_count();
    std::vector<std::uint32_t> glyphs = {0, 1, 2, n / 3, n / 2, n - 1};
    std::string cmd = std::string("/usr/bin/python3 ") + kData + "/layout_tables.py '" + c.path + "' " +
                      std::to_string(c.index);
    for (std::uint32_t g : glyphs) cmd += " " + std::to_string(g);
    const auto want = nlohmann::json::parse(run(cmd));
    using parser::make_tag;
    EXPECT_EQ(gsub_has_smcp(face.table(make_tag("GSUB"))), want["smcp"].get<bool>());
    const auto cap = os2_cap_height(face.table(make_tag("OS/2")));
    if (want["cap"].is_null()) {
      EXPECT_FALSE(cap);
    } else {
      EXPECT_EQ(cap, want["cap"].get<int>());
    }
    const auto vorg = face.table(make_tag("VORG"));
    const auto vhea = face.table(make_tag("vhea"));
    const auto vmtx = face.table(make_tag("vmtx"));
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const auto o = vorg_origin(vorg, glyphs[i]);
      if (want["vorg"][i].is_null()) {
        EXPECT_FALSE(o) << glyphs[i];
      } else {
        EXPECT_EQ(o, want["vorg"][i].get<int>()) << glyphs[i];
      }
      const auto t = vmtx_top_bearing(vhea, vmtx, glyphs[i]);
      if (want["tsb"][i].is_null()) {
        EXPECT_FALSE(t) << glyphs[i];
      } else {
        EXPECT_EQ(t, want["tsb"][i].get<int>()) << glyphs[i];
      }
    }
    for (const auto& r : want["records"]) EXPECT_EQ(vorg_origin(vorg, r[0].get<std::uint32_t>()), r[1].get<int>());
  }
}

// Every truncation of a real table reads nothing past its end (the sanitizer pass checks)
// and, once shorter than what the header claims, counts as absent.
TEST(LayoutTables, ShortTablesAreAbsent) {
  using parser::make_tag;
  auto serif = load(std::string(kNoto) + "NotoSerif-Regular.ttf");
  auto cjk = load(kCjk);
  ASSERT_TRUE(serif->face && cjk->face);
  const auto gsub = serif->face->table(make_tag("GSUB"));
  ASSERT_TRUE(gsub_has_smcp(gsub));
  const std::size_t list = (std::size_t(gsub[6]) << 8) | gsub[7];
  const std::size_t features = (std::size_t(gsub[list]) << 8) | gsub[list + 1];
  const std::size_t needed = list + 2 + features * 6;
  for (std::size_t len = 0; len < std::min<std::size_t>(needed, gsub.size()); ++len)
    EXPECT_FALSE(gsub_has_smcp(gsub.first(len))) << len;
  EXPECT_TRUE(gsub_has_smcp(gsub.first(needed)));

  const auto os2 = serif->face->table(make_tag("OS/2"));
  for (std::size_t len = 0; len < 90; ++len) EXPECT_FALSE(os2_cap_height(os2.first(len))) << len;
  EXPECT_TRUE(os2_cap_height(os2.first(90)));

  const auto vorg = cjk->face->table(make_tag("VORG"));
  const std::size_t records = (std::size_t(vorg[6]) << 8) | vorg[7];
  ASSERT_GT(records, 0u);
  for (std::size_t len : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{9}, 8 + records * 4 - 1})
    EXPECT_FALSE(vorg_origin(vorg.first(len), 0)) << len;
  EXPECT_TRUE(vorg_origin(vorg.first(8 + records * 4), 0));

  const auto vhea = cjk->face->table(make_tag("vhea"));
  const auto vmtx = cjk->face->table(make_tag("vmtx"));
  for (std::size_t len = 0; len < 36; ++len) EXPECT_FALSE(vmtx_top_bearing(vhea.first(len), vmtx, 1)) << len;
  const std::uint32_t last = cjk->face->glyph_count() - 1;
  ASSERT_TRUE(vmtx_top_bearing(vhea, vmtx, last));
  EXPECT_FALSE(vmtx_top_bearing(vhea, vmtx.first(vmtx.size() - 1), last));
}

// Counts and glyph ids at their limits, where 32-bit sums and products would wrap.
TEST(LayoutTables, HostileHeaders) {
  // GSUB: FeatureList at 0xFFFF in a 10-byte table; FeatureCount 0xFFFF with no records.
  const std::vector<std::uint8_t> gsub_far = {0, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
  EXPECT_FALSE(gsub_has_smcp(gsub_far));
  const std::vector<std::uint8_t> gsub_count = {0, 1, 0, 0, 0, 0, 0, 8, 0xFF, 0xFF};
  EXPECT_FALSE(gsub_has_smcp(gsub_count));
  const std::vector<std::uint8_t> gsub_zero = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(gsub_has_smcp(gsub_zero));
  // One record after the count at offset 8: found; one byte short: absent.
  EXPECT_TRUE(gsub_has_smcp(std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0, 0, 8, 0, 1, 's', 'm', 'c', 'p', 0, 0}));
  EXPECT_FALSE(gsub_has_smcp(std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0, 0, 8, 0, 1, 's', 'm', 'c', 'p', 0}));

  // VORG claiming 0xFFFF records in 8 bytes; a default with no records.
  EXPECT_FALSE(vorg_origin(std::vector<std::uint8_t>{0, 1, 0, 0, 3, 0x70, 0xFF, 0xFF}, 5));
  EXPECT_EQ(vorg_origin(std::vector<std::uint8_t>{0, 1, 0, 0, 3, 0x70, 0, 0}, 5), 880);
  EXPECT_EQ(vorg_origin(std::vector<std::uint8_t>{0, 1, 0, 0, 3, 0x70, 0, 1, 0, 5, 0xFF, 0xFE}, 5), -2);

  // vhea with no long metric; a glyph id whose offset wraps 32 bits.
  std::vector<std::uint8_t> vhea(36, 0);
  const std::vector<std::uint8_t> vmtx = {0x03, 0xE8, 0x00, 0x07, 0x00, 0x09};
  EXPECT_FALSE(vmtx_top_bearing(vhea, vmtx, 0));
  vhea[35] = 1;
  EXPECT_EQ(vmtx_top_bearing(vhea, vmtx, 0), 7);
  EXPECT_EQ(vmtx_top_bearing(vhea, vmtx, 1), 9);
  EXPECT_FALSE(vmtx_top_bearing(vhea, vmtx, 2));
  EXPECT_FALSE(vmtx_top_bearing(vhea, vmtx, 0xFFFFFFFFu));
  EXPECT_FALSE(vmtx_top_bearing(vhea, vmtx, 0x40000000u));
  vhea[34] = 0xFF;
  vhea[35] = 0xFF;
  EXPECT_FALSE(vmtx_top_bearing(vhea, vmtx, 0x40000001u));

  // OS/2 version 1 at 90 bytes has no cap height.
  std::vector<std::uint8_t> os2(90, 0);
  os2[1] = 1;
  EXPECT_FALSE(os2_cap_height(os2));
  os2[1] = 2;
  os2[88] = 0x02;
  os2[89] = 0xCA;
  EXPECT_EQ(os2_cap_height(os2), 714);
}

// ---- Shaping -----------------------------------------------------------------------------

struct HbGlyph {
  std::uint32_t id, cluster;
  double ax, dx, dy;  // font units
};

std::vector<HbGlyph> hb_shape(const std::string& font, std::uint32_t index, const std::string& text,
                              const std::string& features, const char* direction, const std::string& script,
                              const std::string& language) {
  testing::TempDir dir;
  const std::string file = (dir.path / "text.txt").string();
  std::ofstream(file, std::ios::binary) << text;
  std::string cmd = "hb-shape --output-format=json --no-glyph-names --utf8-clusters --face-index=" + std::to_string(index) +
                    " --direction=" + direction + " --text-file='" + file + "'";
  if (!features.empty()) cmd += " --features='" + features + "'";
  if (!script.empty()) cmd += " --script=" + script;
  if (!language.empty()) cmd += " --language=" + language;
  cmd += " '" + font + "'";
  std::vector<HbGlyph> out;
  for (const auto& g : nlohmann::json::parse(run(cmd)))
    out.push_back({g["g"].get<std::uint32_t>(), g["cl"].get<std::uint32_t>(), g["ax"].get<double>(),
                   g["dx"].get<double>(), g["dy"].get<double>()});
  return out;
}

struct ShapeCase {
  const char* name;
  std::string font;
  std::uint32_t index;
  std::string text;
  std::vector<FeatureSetting> features;
  const char* hb_features;
  int level;  // paragraph level for the visual runs
  std::string script, language;
};

TEST(LayoutShape, EqualsHbShape) {
  const std::string serif = std::string(kNoto) + "NotoSerif-Regular.ttf";
  const std::string latin = "AVATAR Wave: fine flow office, To ffi";
  const ShapeCase cases[] = {
      {"latin", serif, 0, latin, {}, "", 0, "Latn", "en"},
      {"latin kern off", serif, 0, latin, {{"kern", 0}}, "kern=0", 0, "Latn", "en"},
      {"latin liga off", serif, 0, latin, {{"liga", 0}, {"clig", 0}}, "liga=0,clig=0", 0, "Latn", "en"},
      {"latin both off", serif, 0, latin, {{"kern", 0}, {"liga", 0}, {"clig", 0}}, "kern=0,liga=0,clig=0", 0, "Latn", "en"},
      {"latin small caps", serif, 0, "Small Caps", {{"smcp", 1}}, "smcp=1", 0, "Latn", "en"},
      {"arabic", std::string(kNoto) + "NotoSansArabic-Regular.ttf", 0, "مرحبا بالعالم، كيف حالك", {}, "", 1, "Arab", "ar"},
      {"hebrew with digits", std::string(kNoto) + "NotoSansHebrew-Regular.ttf", 0, "שלום 2025 עולם 3.14", {}, "", 1,
       "Hebr", "he"},
      {"devanagari", std::string(kNoto) + "NotoSansDevanagari-Regular.ttf", 0, "क्षत्रिय हिन्दी श्रीमान् र्क", {}, "", 0,
       "Deva", "hi"},
      {"vertical cjk", kCjk, 0, "「縦書き」。ー（テスト）", {{"vert", 1}}, "vert=1", 0, "Hani", "ja"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = load(c.font, c.index);
    ASSERT_TRUE(f->face);
    const double upem = f->face->units_per_em();
    const float size = 37.5f;
    const auto runs = visual_runs(c.text, c.level);
    ASSERT_FALSE(runs.empty());
    for (const VisualRun& r : runs) {
      const std::string piece = c.text.substr(r.start, r.end - r.start);
      SCOPED_TRACE(piece);
      ShapeRequest req;
      req.text = piece;
      req.size = size;
      req.features = c.features;
      req.direction = r.rtl ? RunDirection::Rtl : RunDirection::Ltr;
      req.script = c.script;
      req.language = c.language;
      const auto got = shape(*f->face, req);
      const auto want = hb_shape(c.font, c.index, piece, c.hb_features, r.rtl ? "rtl" : "ltr", c.script, c.language);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].id, want[i].id) << i;
        EXPECT_EQ(got[i].cluster, want[i].cluster) << i;
        EXPECT_NEAR(got[i].advance, want[i].ax * size / upem, 1.0 / 64) << i;
        EXPECT_NEAR(got[i].x_offset, want[i].dx * size / upem, 1.0 / 64) << i;
        EXPECT_NEAR(got[i].y_offset, want[i].dy * size / upem, 1.0 / 64) << i;
      }
    }
  }
}

// The features do change the result (so the table above compares something): kerning
// moves "AV", the ligature joins "fi", vert turns the bracket.
TEST(LayoutShape, FeaturesTakeEffect) {
  auto serif = load(std::string(kNoto) + "NotoSerif-Regular.ttf");
  auto cjk = load(kCjk);
  ASSERT_TRUE(serif->face && cjk->face);
  auto shaped = [](const parser::Face& face, std::string_view text, std::vector<FeatureSetting> features) {
    ShapeRequest r;
    r.text = text;
    r.size = 20;
    r.features = features;
    return shape(face, r);
  };
  EXPECT_NE(shaped(*serif->face, "AV", {})[0].advance, shaped(*serif->face, "AV", {{"kern", 0}})[0].advance);
  EXPECT_EQ(shaped(*serif->face, "fi", {}).size(), 1u);
  EXPECT_EQ(shaped(*serif->face, "fi", {{"liga", 0}}).size(), 2u);
  EXPECT_NE(shaped(*cjk->face, "「", {})[0].id, shaped(*cjk->face, "「", {{"vert", 1}})[0].id);
  // Tags that are not four ASCII characters are left out; a size that is not finite gives 0.
  EXPECT_EQ(shaped(*serif->face, "fi", {{"lig", 0}, {"ligaa", 0}}).size(), 1u);
  ShapeRequest nan;
  nan.text = "AV";
  nan.size = std::numeric_limits<float>::quiet_NaN();
  for (const ShapedGlyph& g : shape(*serif->face, nan)) EXPECT_EQ(g.advance, 0.0f);
  EXPECT_TRUE(shaped(*serif->face, "", {}).empty());
}

// Shaping through one kept buffer, run after run in two orders, gives the glyphs of a fresh
// buffer each time: nothing of a previous run (its direction, script, language, length or
// features) carries over into the next.
TEST(LayoutShape, KeptBufferEqualsFresh) {
  auto serif = load(std::string(kNoto) + "NotoSerif-Regular.ttf");
  auto arabic = load(std::string(kNoto) + "NotoSansArabic-Regular.ttf");
  auto hebrew = load(std::string(kNoto) + "NotoSansHebrew-Regular.ttf");
  ASSERT_TRUE(serif->face && arabic->face && hebrew->face);
  const std::string long_latin = [] {
    std::string t;
    for (int i = 0; i < 200; ++i) t += "The quick brown fox jumps over the lazy dog. ";
    return t;
  }();
  const std::vector<FeatureSetting> no_kern = {{"kern", 0}}, small_caps = {{"smcp", 1}}, no_liga = {{"liga", 0}};
  struct Case {
    const char* name;
    const parser::Face* face;
    std::string text;
    float size;
    std::span<const FeatureSetting> features;
    RunDirection direction;
    std::string_view script, language;
  };
  const Case cases[] = {
      {"long latin", &*serif->face, long_latin, 16, {}, RunDirection::Ltr, "", ""},
      {"arabic rtl", &*arabic->face, "مرحبا بالعالم، كيف حالك", 37.5f, {}, RunDirection::Rtl, "Arab", "ar"},
      {"short latin after a long run", &*serif->face, "AVATAR fi", 12, {}, RunDirection::Ltr, "", ""},
      {"kerning off", &*serif->face, "AVATAR fi", 12, no_kern, RunDirection::Ltr, "Latn", "en"},
      {"small caps", &*serif->face, "Small Caps", 20, small_caps, RunDirection::Ltr, "Latn", "en"},
      {"hebrew with digits", &*hebrew->face, "שלום 2025 עולם", 9, {}, RunDirection::Rtl, "Hebr", "he"},
      {"latin, script guessed after hebrew", &*serif->face, "office flow", 30, no_liga, RunDirection::Ltr, "", ""},
      {"size not finite", &*serif->face, "AV", std::numeric_limits<float>::quiet_NaN(), {}, RunDirection::Ltr, "", ""},
      {"empty", &*serif->face, "", 12, {}, RunDirection::Ltr, "", ""},
      {"arabic guessed", &*arabic->face, "كيف", 16, {}, RunDirection::Rtl, "", ""},
  };
  auto request = [](const Case& c) {
    ShapeRequest r;
    r.text = c.text;
    r.size = c.size;
    r.features = c.features;
    r.direction = c.direction;
    r.script = c.script;
    r.language = c.language;
    return r;
  };
  std::unique_ptr<hb_buffer_t, void (*)(hb_buffer_t*)> buffer(hb_buffer_create(), hb_buffer_destroy);
  std::vector<ShapedGlyph> kept;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t n = 0; n < std::size(cases); ++n) {
      const Case& c = cases[pass == 0 ? n : std::size(cases) - 1 - n];
      SCOPED_TRACE(std::string(c.name) + (pass == 0 ? " (forward)" : " (backward)"));
      shape(*c.face, request(c), buffer.get(), kept);
      const std::vector<ShapedGlyph> fresh = shape(*c.face, request(c));
      EXPECT_EQ(kept, fresh);
      EXPECT_EQ(kept.empty(), c.text.empty());
    }
  }
}

TEST(LayoutShape, SettingsText) {
  const std::vector<FeatureSetting> s = {{"kern", 0}, {"liga", 0}, {"ss01", 3}};
  EXPECT_EQ(settings_text(s), "\"kern\" 0, \"liga\" 0, \"ss01\" 3");
  EXPECT_EQ(settings_text({}), "");
}

// ---- Paragraphs, offsets, features, vertical classes ------------------------------------

TEST(LayoutText, SplitParagraphs) {
  using R = std::vector<std::pair<std::size_t, std::size_t>>;
  const std::pair<std::string, R> cases[] = {
      {"", {{0, 0}}},
      {"abc", {{0, 3}}},
      {"a\r\nb", {{0, 3}, {3, 4}}},
      {"a\rb", {{0, 2}, {2, 3}}},
      {"a\n", {{0, 2}, {2, 2}}},
      {"\n\n", {{0, 1}, {1, 2}, {2, 2}}},
      {"\r\r\n\n", {{0, 1}, {1, 3}, {3, 4}, {4, 4}}},
      {"a\x03" "b", {{0, 3}}},  // U+0003 breaks a line, not a paragraph
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(split_paragraphs(text), want) << text;
}

TEST(LayoutText, ByteIndex) {
  const std::string t = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80" "b";  // a é 日 😀 b
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 10}, {5, 11}, {6, 11}, {99, 11}};
  for (const auto& [chars, bytes] : cases) EXPECT_EQ(byte_index(t, chars), bytes) << chars;
  // An ill-formed byte and a cut sequence count as one character each.
  EXPECT_EQ(byte_index("\xFF" "a", 1), 1u);
  EXPECT_EQ(byte_index("\xE6\x97", 1), 1u);
  EXPECT_EQ(byte_index("\xE6\x97", 2), 2u);
}

// Characters are Unicode scalar values, as Python's len() counts them; each ill-formed byte
// is one, as byte_index steps over it. char_index is byte_index's inverse, a byte inside a
// character counting as that character's start.
TEST(LayoutText, CharCountAndIndex) {
  struct Case {
    const char* text;
    std::size_t chars;
  };
  const Case cases[] = {{"", 0},
                        {"\xC3\xA9", 1},                  // é
                        {"\xF0\x9D\x94\xB8", 1},          // 𝔸
                        {"\xF0\x9F\x91\x8D", 1},          // 👍
                        {"\xE4\xB8\xAD\xE6\x96\x87", 2},  // 中文
                        {"\x80\x80" "a", 3},              // stray continuation bytes
                        {"\xE6\x97", 2},                  // a cut sequence
                        {"\xFF" "a", 2}};
  for (const Case& c : cases) {
    const std::string_view t = c.text;
    EXPECT_EQ(char_count(t), c.chars) << t;
    for (std::size_t i = 0; i <= c.chars; ++i) EXPECT_EQ(char_index(t, byte_index(t, i)), i) << t << " at " << i;
  }
  const std::string t = "a\xC3\xA9" "b";
  EXPECT_EQ(char_index(t, 2), 1u);  // inside é
  EXPECT_EQ(char_index(t, 99), 3u);
}

TEST(LayoutText, FeatureList) {
  struct Case {
    const char* name;
    void (*edit)(CharStyle&);
    std::uint8_t caps;
    std::vector<FeatureSetting> want;
  };
  const Case cases[] = {
      {"default", [](CharStyle&) {}, 0, {}},
      {"kerning off", [](CharStyle& s) { s.kerning = Kerning::Off; }, 0, {{"kern", 0}}},
      {"optical", [](CharStyle& s) { s.kerning = Kerning::Optical; }, 0, {{"kern", 0}}},
      {"manual kern", [](CharStyle& s) { s.kern = 5; }, 0, {{"kern", 0}}},
      {"no ligatures", [](CharStyle& s) { s.ligatures = false; }, 0, {{"liga", 0}, {"clig", 0}}},
      {"discretionary", [](CharStyle& s) { s.discretionary_ligatures = true; }, 0, {{"dlig", 1}}},
      {"small caps by feature", [](CharStyle&) {}, 1, {{"smcp", 1}}},
      {"small caps synthesised", [](CharStyle&) {}, 2, {}},
      {"own features, bad tags left out",
       [](CharStyle& s) { s.features = {{"ss01", 2}, {"abc", 1}, {"abcde", 1}, {"\xC3\xA9" "ab", 1}, {"liga", 0}}; }, 0,
       {{"ss01", 2}, {"liga", 0}}},
      {"all in order",
       [](CharStyle& s) {
         s.kerning = Kerning::Off;
         s.ligatures = false;
         s.discretionary_ligatures = true;
         s.features = {{"zero", 1}};
       },
       1, {{"kern", 0}, {"liga", 0}, {"clig", 0}, {"dlig", 1}, {"smcp", 1}, {"zero", 1}}},
  };
  for (const Case& c : cases) {
    CharStyle s;
    c.edit(s);
    EXPECT_EQ(feature_list(s, c.caps), c.want) << c.name;
  }
}

TEST(LayoutText, VerticalClass) {
  const std::pair<char32_t, int> cases[] = {
      {U'A', 0},     {U'1', 0},     {0x2014, 2}, {0x2016, 2}, {0x2017, 0}, {0x2026, 2}, {0x3001, 1},
      {0x3002, 1},   {0x3008, 2},   {0x3011, 2}, {0x3012, 1}, {0x300C, 2}, {0x3030, 2}, {0x30FC, 2},
      {0xFF08, 2},   {0xFF0D, 2},   {0xFF1A, 2}, {0xFF5B, 2}, {0xFF60, 2}, {0xFF61, 0}, {0xFF76, 0},
      {0xFFDC, 0},   {0xFFE3, 2},   {0x65E5, 1}, {0x3042, 1}, {0x30A2, 1}, {0xAC00, 1}, {0xA7, 1},
      {0xA9, 1},     {0xD7, 1},     {0xF7, 1},   {0xBC, 1},   {0x2E80, 1}, {0xFE10, 1}, {0xFE30, 1},
      {0x1F600, 1},  {0x1FAFF, 1},  {0x1FB00, 0}, {0xE9, 0},
  };
  for (const auto& [c, want] : cases) EXPECT_EQ(vertical_class(c), want) << std::hex << std::uint32_t(c);
}

// ---- Line breaks and bidi against the Unicode test files -----------------------------------

std::vector<char32_t> hex_code_points(const std::string& field) {
  std::vector<char32_t> out;
  std::istringstream in(field);
  std::string h;
  while (in >> h) out.push_back(char32_t(std::stoul(h, nullptr, 16)));
  return out;
}

// The breaks ICU's line iterator reports over UTF-16, in code points: the independent
// driver that tells which lines of LineBreakTest.txt this ICU passes.
std::vector<std::size_t> icu_breaks(const std::vector<char32_t>& cps) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(cps.data()), int(cps.size()));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
  it->setText(u);
  std::vector<std::size_t> out;
  for (std::int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
    out.push_back(std::size_t(u.countChar32(0, b)));
  return out;
}

TEST(LayoutText, LineBreaksMatchLineBreakTest) {
  std::ifstream in("/usr/share/unicode/auxiliary/LineBreakTest.txt");
  ASSERT_TRUE(in) << "unicode-data is missing";
  std::string line;
  std::size_t total = 0, passed = 0;
  LineBreaker kept;
  std::vector<BreakOpportunity> again;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::vector<char32_t> cps;
    std::vector<std::size_t> want;
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      if (w == "\xC3\xB7") {  // ÷: a break opportunity
        if (!cps.empty()) want.push_back(cps.size());
      } else if (w != "\xC3\x97") {  // ×: none
        cps.push_back(char32_t(std::stoul(w, nullptr, 16)));
      }
    }
    ++total;
    if (icu_breaks(cps) != want) continue;
    ++passed;
    std::string text;
    std::vector<std::size_t> starts;  // byte offset of each code point, and the end
    for (char32_t c : cps) {
      starts.push_back(text.size());
      text += utf8_of(c);
    }
    starts.push_back(text.size());
    std::vector<std::size_t> got;
    const std::vector<BreakOpportunity> breaks = line_breaks(text);
    for (const BreakOpportunity& b : breaks) {
      const auto at = std::find(starts.begin(), starts.end(), b.offset);
      ASSERT_NE(at, starts.end()) << "a break inside a character: " << line;
      got.push_back(std::size_t(at - starts.begin()));
    }
    EXPECT_EQ(got, want) << line;
    // One iterator kept over every line of the file gives what a fresh one gives.
    kept.breaks(text, again);
    EXPECT_EQ(again, breaks) << line;
  }
  EXPECT_GT(total, 7000u);
  EXPECT_GT(passed, total * 9 / 10);
}

TEST(LayoutText, LineBreaksMandatory) {
  const auto b = line_breaks("ab cd\nef");
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0], (BreakOpportunity{3, false}));
  EXPECT_EQ(b[1], (BreakOpportunity{6, true}));
  EXPECT_EQ(b[2], (BreakOpportunity{8, false}));  // the end of the text is no hard break
  EXPECT_TRUE(line_breaks("").empty());
  // A kept iterator: the hard break of one text does not reach the next, nor an empty
  // text's nothing, and a text freed after its turn leaves nothing behind.
  LineBreaker kept;
  std::vector<BreakOpportunity> got{{1, true}};
  kept.breaks("", got);
  EXPECT_TRUE(got.empty());
  for (int round = 0; round < 2; ++round) {
    auto text = std::make_unique<std::string>("ab cd\nef");
    kept.breaks(*text, got);
    EXPECT_EQ(got, b);
    text.reset();
    kept.breaks("xy", got);
    EXPECT_EQ(got, (std::vector<BreakOpportunity>{{2, false}}));
  }
}

// The visual order of the characters from the runs: each run's characters in logical
// order, reversed in a right-to-left run.
std::vector<int> visual_order(const std::string& text, const std::vector<std::size_t>& starts,
                              const std::vector<VisualRun>& runs) {
  std::vector<int> out;
  for (const VisualRun& r : runs) {
    std::vector<int> ids;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i)
      if (starts[i] >= r.start && starts[i] < r.end) ids.push_back(int(i));
    if (r.rtl) std::reverse(ids.begin(), ids.end());
    out.insert(out.end(), ids.begin(), ids.end());
  }
  (void)text;
  return out;
}

// The reference order as ICU's own bidi gives it over UTF-16 (code point indices, visual
// order, filtered to the characters the test file orders): the independent driver that
// tells which lines of BidiCharacterTest.txt this ICU passes.
std::vector<int> icu_order(const std::vector<char32_t>& cps, int dir, const std::vector<int>& want) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(cps.data()), int(cps.size()));
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  ubidi_setPara(bidi, u.getBuffer(), u.length(), dir == 0 ? 0 : dir == 1 ? 1 : UBIDI_DEFAULT_LTR, nullptr, &status);
  std::vector<std::int32_t> map(std::size_t(u.length()));
  ubidi_getVisualMap(bidi, map.data(), &status);
  ubidi_close(bidi);
  std::vector<int> out;
  for (std::int32_t unit : map) {
    const int cp = u.countChar32(0, unit);
    if (U16_IS_TRAIL(u[unit])) continue;
    if (std::find(want.begin(), want.end(), cp) != want.end()) out.push_back(cp);
  }
  return out;
}

TEST(LayoutText, BidiMatchesBidiCharacterTest) {
  std::ifstream in("/usr/share/unicode/BidiCharacterTest.txt");
  ASSERT_TRUE(in) << "unicode-data is missing";
  std::string line;
  std::size_t checked = 0, icu_deviations = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, ';');) f.push_back(x);
    if (f.size() < 5) continue;
    const std::vector<char32_t> cps = hex_code_points(f[0]);
    // One paragraph per line: lines holding a paragraph separator are passed over.
    const bool separator = std::any_of(cps.begin(), cps.end(), [](char32_t c) {
      return c == 0x0A || c == 0x0D || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2029;
    });
    if (separator) continue;
    std::vector<int> want;
    {
      std::istringstream order(f[4]);
      for (int i; order >> i;) want.push_back(i);
    }
    const int dir = std::stoi(f[1]);
    if (icu_order(cps, dir, want) != want) {
      // ICU itself orders a few dozen lines otherwise (explicit embeddings and overrides
      // around isolates, brackets followed by combining marks, bracket nesting past 63).
      ++icu_deviations;
      continue;
    }
    // Through a direction mark in front, as the layout gives a paragraph's direction, and
    // through the level argument.
    for (bool mark : {true, false}) {
      std::string text;
      std::vector<std::size_t> starts;
      const bool with_mark = mark && dir != 2;
      if (with_mark) {
        starts.push_back(0);
        text += utf8_of(dir == 0 ? 0x200E : 0x200F);
      }
      for (char32_t c : cps) {
        starts.push_back(text.size());
        text += utf8_of(c);
      }
      starts.push_back(text.size());
      const auto runs = visual_runs(text, with_mark ? -1 : (dir == 2 ? -1 : dir));
      for (const VisualRun& r : runs) {
        ASSERT_TRUE(std::find(starts.begin(), starts.end(), r.start) != starts.end()) << line;
        ASSERT_TRUE(std::find(starts.begin(), starts.end(), r.end) != starts.end()) << line;
      }
      std::vector<int> got = visual_order(text, starts, runs);
      // The characters the algorithm removes (levels "x") and the mark are not ordered.
      std::vector<int> kept;
      const int shift = with_mark ? 1 : 0;
      for (int i : got) {
        const int logical = i - shift;
        if (logical >= 0 && std::find(want.begin(), want.end(), logical) != want.end()) kept.push_back(logical);
      }
      EXPECT_EQ(kept, want) << line << (with_mark ? " (mark)" : " (level)");
    }
    ++checked;
  }
  EXPECT_GT(checked, 90000u);
  EXPECT_LT(icu_deviations, 100u);
}

// Uniformity against ICU: in a text it calls uniform, every piece of whole characters that
// visual_runs resolves alone is one run of the direction piece_is_rtl gives. Random texts
// (a fixed seed) from characters of every bidi class the rule names, drawn from a pool
// that can be uniform left to right, one that can be uniform right to left, and all of
// them, at the three paragraph levels.
TEST(LayoutText, UniformTextsGiveOneRunForEveryPiece) {
  // L, EN (ASCII and extended Arabic-Indic), ES, ET, CS, NSM, BN, B, S, WS, ON, LRM, an
  // ill-formed byte (U+FFFD, ON).
  const std::vector<std::string> ltr_pool = {"a", "Z", "\xC3\xA9", "1", "\xDB\xB1", "+", "%", ",", ".",
                                             "\xCC\x81", "\xE2\x80\x8D", "\xC2\xAD", "\n", "\t", " ",
                                             "\xE3\x80\x80", "!", "(", ")", "\xE2\x80\x8E", "\xFF"};
  // R, AL, ALM, Arabic fatha (NSM), Arabic comma (CS), RLM, and neutrals as above.
  const std::vector<std::string> rtl_pool = {"\xD7\x90", "\xD7\xA9", "\xD8\xA7", "\xD9\x85", "\xD8\x9C",
                                             "\xD9\x8E", "\xD8\x8C", "\xE2\x80\x8F", "-", "$", ":", " ",
                                             "\t", "\xE2\x80\x8D", "\xCC\x81", "!", "(", ")", "\xFF"};
  // AN, the explicit embeddings, overrides and isolates, a paragraph separator.
  const std::vector<std::string> spoilers = {"\xD9\xA1", "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC",
                                             "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7",
                                             "\xE2\x81\xA8", "\xE2\x81\xA9", "\xE2\x80\xA9"};
  std::vector<std::string> all = ltr_pool;
  all.insert(all.end(), rtl_pool.begin(), rtl_pool.end());
  all.insert(all.end(), spoilers.begin(), spoilers.end());
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&](std::size_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return std::size_t((seed >> 33) % n);
  };
  std::size_t uniform[3][3] = {};  // [level + 1][Mixed, Ltr, Rtl]
  std::size_t pieces = 0;
  const std::size_t texts = testing::scaled(1500, 100);
  const std::vector<std::string>* const pools[] = {&ltr_pool, &rtl_pool, &all};
  for (const std::vector<std::string>* pool : pools) {
    for (std::size_t t = 0; t < texts; ++t) {
      std::string text;
      std::vector<std::size_t> starts{0};
      const std::size_t chars = 1 + next(10);
      for (std::size_t i = 0; i < chars; ++i) {
        // Now and then a character of another pool, so that uniform texts are refused.
        const std::vector<std::string>& from = next(12) == 0 ? all : *pool;
        text += from[next(from.size())];
        starts.push_back(text.size());
      }
      for (int level : {-1, 0, 1}) {
        const Uniformity u = uniformity(text, level);
        ++uniform[level + 1][static_cast<int>(u)];
        if (u == Uniformity::Mixed) continue;
        for (std::size_t a = 0; a + 1 < starts.size(); ++a)
          for (std::size_t b = a + 1; b < starts.size(); ++b) {
            const std::string_view piece = std::string_view(text).substr(starts[a], starts[b] - starts[a]);
            const std::vector<VisualRun> want = visual_runs(piece, level);
            ASSERT_EQ(want, (std::vector<VisualRun>{{0, piece.size(), piece_is_rtl(piece, level, u)}}))
                << "level " << level << " text " << ::testing::PrintToString(text) << " piece "
                << ::testing::PrintToString(std::string(piece));
            ++pieces;
          }
      }
    }
  }
  // Every level meets texts the rule calls uniform where it can, and mixed ones.
  const std::size_t floor = texts / 4;
  EXPECT_GT(uniform[0][1], floor);  // -1: left to right
  EXPECT_GT(uniform[0][2], floor);  // -1: right to left
  EXPECT_GT(uniform[1][1], floor);  // 0: left to right
  EXPECT_GT(uniform[2][2], floor);  // 1: right to left
  EXPECT_EQ(uniform[1][2], 0u);     // no right-to-left uniformity at level 0
  EXPECT_EQ(uniform[2][1], 0u);     // nor left-to-right at level 1
  for (int level = 0; level < 3; ++level) EXPECT_GT(uniform[level][0], floor);
  EXPECT_GT(pieces, texts * 10);
}

}  // namespace layout_test
}  // namespace brevanto::text::layout
