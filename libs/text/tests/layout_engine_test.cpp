// The layout of text layers over the built-in fonts only (the database without system
// fonts, as under BREVANTO_NO_SYSTEM_FONTS): tabs, boxes too low, capitals, tracking,
// optical kerning, justification, paragraphs and U+0003; and the lines of box text
// against a greedy reference written here over ICU's break opportunities and hb-shape's
// advances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/text/text_layer.hpp"
#include "text/fonts/font_db.hpp"
#include "text/layout/layout.hpp"
#include "text/layout/paragraphs.hpp"
#include "text/optical/optical.hpp"
#include "text/parser/face.hpp"
#include "text/tests/text_test_tools.hpp"

namespace brevanto::text::layout {
namespace layout_engine_test {

using test_tools::run;

constexpr const char* kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

TextLayer layer_of(std::string text, CharStyle style = {}, ParagraphStyle para = {},
                   std::optional<TextShape::Box> box = std::nullopt) {
  TextLayer l;
  l.text = std::move(text);
  l.runs = {{l.text.size(), style}};
  l.paragraphs = {{l.text.size(), para}};
  if (box) l.shape.shape = *box;
  return l;
}

const ClusterInfo* cluster_at(const TextLayout& t, std::size_t start) {
  for (const ClusterInfo& c : t.clusters)
    if (c.start == start) return &c;
  return nullptr;
}

struct LayoutEngine : ::testing::Test {
  fonts::FontDb db;  // the built-in fonts only
  Layouter layouter;
  TextLayout lay(const TextLayer& l) { return layouter.layout(db, l, 72); }
  void expect_kept_equals_fresh(const std::vector<TextLayer>& layers);
};

void expect_same_layout(const TextLayout& got, const TextLayout& want) {
  EXPECT_EQ(got.glyphs, want.glyphs);
  EXPECT_EQ(got.clusters, want.clusters);
  EXPECT_EQ(got.lines, want.lines);
  EXPECT_EQ(got.decorations, want.decorations);
  EXPECT_EQ(got.styles, want.styles);
  ASSERT_EQ(got.faces.size(), want.faces.size());
  EXPECT_EQ(got.scale, want.scale);
  EXPECT_EQ(got.vertical, want.vertical);
}

// Each layer laid out in turn by the fixture's one layouter, in two orders, equals it laid
// out by a new layouter.
void LayoutEngine::expect_kept_equals_fresh(const std::vector<TextLayer>& layers) {
  std::vector<TextLayout> fresh;
  for (const TextLayer& l : layers) {
    Layouter own;
    fresh.push_back(own.layout(db, l, 72));
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t n = 0; n < layers.size(); ++n) {
      const std::size_t k = pass == 0 ? n : layers.size() - 1 - n;
      SCOPED_TRACE("layer " + std::to_string(k) + (pass == 0 ? " (forward)" : " (backward)"));
      expect_same_layout(lay(layers[k]), fresh[k]);
    }
  }
}

// One layouter keeps its working arrays and shaping buffer from layout to layout: a
// sequence of layers (a long paragraph, then short ones, tabs, capitals, a vertical one, a
// size change, several paragraphs, a box too narrow, a paragraph too long to keep) laid out in turn by one layouter, in
// two orders, equals each layer laid out by a new layouter.
TEST_F(LayoutEngine, KeptArraysGiveFreshLayouts) {
  std::string long_text;
  for (int i = 0; i < 120; ++i) long_text += "The quick brown fox jumps over the lazy dog again. ";
  CharStyle big;
  big.size_pt = 40;
  CharStyle caps;
  caps.caps = Caps::SmallCaps;
  caps.underline = true;
  CharStyle tracked;
  tracked.tracking = 120;
  tracked.horizontal_scale = 1.3f;
  ParagraphStyle rtl;
  rtl.direction = TextDirection::Rtl;
  std::vector<TextLayer> layers = {
      layer_of(long_text, {}, {}, TextShape::Box{0, 0, 600, 100000}),
      layer_of("Short.", {}, {}, TextShape::Box{0, 0, 600, 100000}),
      layer_of("a\tb\tc", tracked),
      layer_of("Small Caps Here", caps, {}, TextShape::Box{0, 0, 120, 400}),
      layer_of("Big words wrap sooner than small ones do", big, {}, TextShape::Box{0, 0, 200, 2000}),
      layer_of("one\ntwo\rthree\x03four", {}, rtl),
      layer_of(long_text.substr(0, 900), big, {}, TextShape::Box{0, 0, 30, 100000}),
      layer_of("", {}),
  };
  // A paragraph past what the layouter keeps after it (its arrays and buffer are released).
  std::string huge;
  while (huge.size() < (std::size_t(80) << 10)) huge += long_text;
  layers.push_back(layer_of(huge, {}, {}, TextShape::Box{0, 0, 600, 1e7f}));
  layers.push_back(layer_of("After the huge one.", {}, {}, TextShape::Box{0, 0, 600, 1000}));
  TextLayer upright = layer_of("縦書き text", {});
  upright.orientation = Orientation::Vertical;
  layers.push_back(upright);
  expect_kept_equals_fresh(layers);
}

// The same over a variable face whose weight and automatic optical size change from layer
// to layer (each coordinate set shapes through its own font, the kept buffer through all).
TEST_F(LayoutEngine, KeptArraysFollowVariationChanges) {
  const std::string python = "/usr/bin/python3";
  if (std::system((python + " -c 'import fontTools' 2>/dev/null").c_str()) != 0)
    BREVANTO_TOOL_MISSING() << "python3-fonttools is not installed";
  testing::TempDir dir;
  const std::string file = (dir.path / "opsz.ttf").string();
  ASSERT_EQ(std::system((python + " " BREVANTO_TEXT_TEST_DATA "/make_opsz_font.py '" + file + "'").c_str()), 0);
  (void)db.register_blob(fonts::Blob::from_bytes(test_tools::read_all(file)));
  std::vector<TextLayer> layers;
  for (const auto& [variations, size] : std::vector<std::pair<std::vector<FontVariation>, float>>{
           {{{"wght", 900}}, 12}, {{{"wght", 100}}, 12}, {{}, 72}, {{}, 6}, {{{"opsz", 40}}, 6}}) {
    CharStyle v;
    v.font_family = "Brevanto Opsz Test";
    v.variations = variations;
    v.size_pt = size;
    layers.push_back(layer_of("AAAA AA", v, {}, TextShape::Box{0, 0, 60, 1000}));
  }
  expect_kept_equals_fresh(layers);
}

TEST_F(LayoutEngine, Tabs) {
  // Box text: a tab at pen 10 ends at 36; at pen exactly 36 it ends at 72.
  for (const auto& [indent, want] : {std::pair{10.0f, 36.0f}, std::pair{36.0f, 72.0f}, std::pair{0.0f, 36.0f}}) {
    ParagraphStyle p;
    p.start_indent_pt = indent;
    const TextLayout t = lay(layer_of("\tX", {}, p, TextShape::Box{0, 0, 500, 100}));
    ASSERT_EQ(t.lines.size(), 1u);
    const ClusterInfo* x = cluster_at(t, 1);
    ASSERT_TRUE(x);
    EXPECT_NEAR(x->x, want, 1e-3) << indent;
  }
  // Point text: the tab takes no width.
  const TextLayout t = lay(layer_of("A\tB"));
  const ClusterInfo* a = cluster_at(t, 0);
  const ClusterInfo* tab = cluster_at(t, 1);
  const ClusterInfo* b = cluster_at(t, 2);
  ASSERT_TRUE(a && tab && b);
  EXPECT_NEAR(tab->advance, 0.0f, 1e-4);
  EXPECT_NEAR(b->x, a->x + a->advance, 1e-4);
}

TEST_F(LayoutEngine, TabsAreRefittedBeforeTheLinesBreak) {
  // "aaaa\tbb" in a box just wider than the tab stop at 36 plus "bb": broken with the tab
  // as wide as the 36 pt interval the line would overflow; with the tab's real width (to
  // the stop) it fits on one line, "bb" starting on the stop.
  const TextLayout a = lay(layer_of("aaaa"));
  const TextLayout b = lay(layer_of("bb"));
  ASSERT_EQ(a.lines.size(), 1u);
  const float wa = a.lines[0].end_x - a.lines[0].x, wb = b.lines[0].end_x - b.lines[0].x;
  ASSERT_GT(wa, 2.0f);
  ASSERT_LT(wa, 36.0f);
  const TextLayout t = lay(layer_of("aaaa\tbb", {}, {}, TextShape::Box{0, 0, 36 + wb + 1, 100}));
  ASSERT_EQ(t.lines.size(), 1u);
  const ClusterInfo* first_b = cluster_at(t, 5);
  ASSERT_TRUE(first_b);
  EXPECT_NEAR(first_b->x, 36.0f, 1e-3);
  // Narrower than the stop plus "bb": "bb" goes to the next line.
  const TextLayout narrow = lay(layer_of("aaaa\tbb", {}, {}, TextShape::Box{0, 0, 36 + wb - 1, 100}));
  EXPECT_EQ(narrow.lines.size(), 2u);
}

TEST_F(LayoutEngine, BoxOverflow) {
  EXPECT_TRUE(lay(layer_of("Hello", {}, {}, TextShape::Box{0, 0, 200, 5})).lines.empty());
  // Room for the first line only: nothing of the second paragraph.
  const TextLayout t = lay(layer_of("One\nTwo\nThree", {}, {}, TextShape::Box{0, 0, 200, 16}));
  ASSERT_EQ(t.lines.size(), 1u);
  EXPECT_EQ(t.lines[0].end, 3u);
  for (const ClusterInfo& c : t.clusters) EXPECT_LE(c.end, 3u);
}

TEST_F(LayoutEngine, AllCapsAndSmallCaps) {
  const auto inter = fonts::builtin_font(fonts::Builtin::INTER_REGULAR);
  const auto face = parser::Face::open(inter, 0);
  ASSERT_TRUE(face);
  CharStyle caps;
  caps.caps = Caps::AllCaps;
  const TextLayout t = lay(layer_of("\xC3\x9F\xC3\xA9", caps));  // ß é
  ASSERT_EQ(t.glyphs.size(), 2u);
  EXPECT_EQ(t.glyphs[0].glyph_id, face->glyph(0xDF).value());
  EXPECT_EQ(t.glyphs[1].glyph_id, face->glyph(0xC9).value());

  // Inter has no smcp: lower case is upper-cased at 70 % size.
  CharStyle small;
  small.caps = Caps::SmallCaps;
  small.size_pt = 20;
  const TextLayout s = lay(layer_of("Ab", small));
  ASSERT_EQ(s.glyphs.size(), 2u);
  EXPECT_EQ(s.glyphs[0].glyph_id, face->glyph(U'A').value());
  EXPECT_EQ(s.glyphs[1].glyph_id, face->glyph(U'B').value());
  EXPECT_FLOAT_EQ(s.faces[s.glyphs[0].face].size, 20.0f);
  EXPECT_FLOAT_EQ(s.faces[s.glyphs[1].face].size, 14.0f);

  // A face with smcp keeps the size and takes the feature.
  std::ifstream in("/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf", std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(db.register_blob(fonts::Blob::from_bytes(bytes)).empty());
  CharStyle serif = small;
  serif.font_family = "Noto Serif";
  const TextLayout n = lay(layer_of("Ab", serif));
  CharStyle plain = serif;
  plain.caps = Caps::Normal;
  const TextLayout p = lay(layer_of("Ab", plain));
  ASSERT_EQ(n.glyphs.size(), 2u);
  ASSERT_EQ(p.glyphs.size(), 2u);
  EXPECT_FLOAT_EQ(n.faces[n.glyphs[1].face].size, 20.0f);
  EXPECT_NE(n.glyphs[1].glyph_id, p.glyphs[1].glyph_id);
}

TEST_F(LayoutEngine, TrackingAndOpticalKerning) {
  CharStyle s;
  s.size_pt = 20;
  const TextLayout plain = lay(layer_of("AVAV", s));
  s.tracking = 100;
  const TextLayout tracked = lay(layer_of("AVAV", s));
  ASSERT_EQ(plain.clusters.size(), 4u);
  ASSERT_EQ(tracked.clusters.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(tracked.clusters[i].advance - plain.clusters[i].advance, 2.0f, 1e-4);

  // Optical at 10 pt: the pair's optical value plus 11 ln(95/15) ≈ 20.3 thousandths.
  CharStyle off;
  off.size_pt = 10;
  off.kerning = Kerning::Off;
  CharStyle optical = off;
  optical.kerning = Kerning::Optical;
  const TextLayout a = lay(layer_of("AV", off));
  const TextLayout b = lay(layer_of("AV", optical));
  ASSERT_EQ(a.clusters.size(), 2u);
  ASSERT_EQ(b.clusters.size(), 2u);
  optical::Cache cache;
  const auto v = cache.pair(b.faces[0].font->id(), b.faces[0].font->bytes(), 0, {}, b.glyphs[0].glyph_id, b.glyphs[1].glyph_id);
  ASSERT_TRUE(v);
  EXPECT_NEAR(11.0 * std::log(95.0 / 15.0), 20.3, 0.01);
  EXPECT_NEAR(b.clusters[0].advance - a.clusters[0].advance, 10.0 * (*v + 11.0 * std::log(95.0 / 15.0)) / 1000.0, 1e-4);
  EXPECT_NEAR(b.clusters[1].advance, a.clusters[1].advance, 1e-6);  // the last cluster has no pair
  // At 95 pt the extra term is 0; a non-zero kern turns optical kerning off for the pair.
  optical.size_pt = 95;
  off.size_pt = 95;
  const TextLayout c = lay(layer_of("AV", optical));
  const TextLayout d = lay(layer_of("AV", off));
  EXPECT_NEAR(c.clusters[0].advance - d.clusters[0].advance, 95.0 * *v / 1000.0, 1e-3);
  optical.kern = 50;
  off.kern = 50;
  EXPECT_NEAR(lay(layer_of("AV", optical)).clusters[0].advance, lay(layer_of("AV", off)).clusters[0].advance, 1e-4);
}

TEST_F(LayoutEngine, JustifyAllSpreadsOverClusters) {
  ParagraphStyle p;
  p.align = TextAlign::JustifyAll;
  const TextLayout t = lay(layer_of("abcd", {}, p, TextShape::Box{0, 0, 300, 100}));
  ASSERT_EQ(t.clusters.size(), 4u);
  float natural = 0;
  for (const ClusterInfo& c : t.clusters) natural += c.advance;
  const float gap = (300 - natural) / 3;
  for (std::size_t i = 1; i < 4; ++i)
    EXPECT_NEAR(t.clusters[i].x - t.clusters[i - 1].x, t.clusters[i - 1].advance + gap, 1e-3);
  EXPECT_NEAR(t.clusters[3].x + t.clusters[3].advance, 300.0f, 1e-3);
}

TEST_F(LayoutEngine, ParagraphsAndLineBreaks) {
  ParagraphStyle p;
  p.space_before_pt = 7;
  const TextLayout t = lay(layer_of("a\r\nb", {}, p));
  ASSERT_EQ(t.lines.size(), 2u);
  EXPECT_EQ(t.lines[0].start, 0u);
  EXPECT_EQ(t.lines[0].end, 1u);
  EXPECT_EQ(t.lines[1].start, 3u);
  EXPECT_EQ(t.lines[1].end, 4u);
  EXPECT_EQ(t.lines[1].paragraph, 1u);
  const float gap_paragraph = t.lines[1].baseline - t.lines[0].baseline;
  // U+0003 breaks the line inside one paragraph: no paragraph spacing.
  const TextLayout u = lay(layer_of("a\x03" "b", {}, p));
  ASSERT_EQ(u.lines.size(), 2u);
  EXPECT_EQ(u.lines[1].paragraph, 0u);
  EXPECT_NEAR(gap_paragraph - (u.lines[1].baseline - u.lines[0].baseline), 7.0f, 1e-4);
  // An empty text gives one line; a line without glyphs takes 0.8 and 0.2 of the size.
  const TextLayout e = lay(layer_of(""));
  ASSERT_EQ(e.lines.size(), 1u);
  EXPECT_FLOAT_EQ(e.lines[0].ascent, 0.8f * 12);
  EXPECT_FLOAT_EQ(e.lines[0].descent, 0.2f * 12);
  // Rtl puts a mark in front: no offset points into it.
  ParagraphStyle rtl;
  rtl.direction = TextDirection::Rtl;
  const TextLayout r = lay(layer_of("ab", {}, rtl));
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].start, 0u);
  for (const ClusterInfo& c : r.clusters) EXPECT_LT(c.start, c.end);
}

// The lines of box text against a greedy reference: hb-shape's advances of the whole
// paragraph, ICU's break opportunities, a line takes segments while its width without
// trailing spaces fits.
TEST_F(LayoutEngine, LinesEqualGreedyReference) {
  const std::string texts[] = {
      "The quick brown fox jumps over the lazy dog, again and again, until the very end of it.",
      "ภาษาไทยไม่มีการเว้นวรรคระหว่างคำ แต่มีระหว่างประโยค",
      "日本語の文章は文字ごとに改行できます。句読点は行頭に来ません。",
      "Mixed text 混合テキスト with spaces and 漢字 together.",
  };
  for (const std::string& text : texts) {
    testing::TempDir dir;
    const std::string file = (dir.path / "t.txt").string();
    std::ofstream(file, std::ios::binary) << text;
    const auto hb = nlohmann::json::parse(run("hb-shape --output-format=json --no-glyph-names --utf8-clusters "
                                              "--text-file='" + file + "' '" + kInter + "'"));
    const auto face = parser::Face::open(fonts::builtin_font(fonts::Builtin::INTER_REGULAR), 0);
    const double k = 12.0 / face->units_per_em();
    std::vector<double> adv(text.size() + 1, 0.0);  // advance per cluster start
    for (const auto& g : hb) adv[g["cl"].get<std::size_t>()] += g["ax"].get<double>() * k;
    const auto breaks = line_breaks(text);
    for (float width : {60.0f, 100.0f, 150.0f, 230.0f, 1000.0f}) {
      SCOPED_TRACE(text + " at " + std::to_string(width));
      auto visible = [&](std::size_t a, std::size_t b) {
        while (b > a && text[b - 1] == ' ') --b;
        double w = 0;
        for (std::size_t i = a; i < b; ++i) w += adv[i];
        return w;
      };
      std::vector<std::pair<std::size_t, std::size_t>> want;
      std::size_t start = 0, fitting = 0;
      for (const BreakOpportunity& b : breaks) {
        if (fitting > start && visible(start, b.offset) > width) {
          want.emplace_back(start, fitting);
          start = fitting;
        }
        fitting = b.offset;
      }
      want.emplace_back(start, text.size());
      const TextLayout t = lay(layer_of(text, {}, {}, TextShape::Box{0, 0, width, 10000}));
      std::vector<std::pair<std::size_t, std::size_t>> got;
      for (const LineInfo& l : t.lines) got.emplace_back(l.start, l.end);
      EXPECT_EQ(got, want);
      // Every line ends at an opportunity ICU reports.
      for (const LineInfo& l : t.lines) {
        bool found = false;
        for (const BreakOpportunity& b : breaks) found = found || b.offset == l.end;
        EXPECT_TRUE(found) << l.end;
      }
    }
  }
}


// The layout's glyphs of one point-text line, in visual order, against hb-shape of the
// same line's visual runs with the same font and features: glyph ids, and advances
// before the tracking, tab and kerning extras, within 1/64 px.
TEST_F(LayoutEngine, GlyphsEqualHbShape) {
  struct Case {
    const char* name;
    const char* file;
    const char* family;
    std::string text;
    void (*edit)(CharStyle&);
    const char* hb_features;
  };
  const std::string latin = "AVATAR Wave: fine flow office";
  const Case cases[] = {
      {"latin", "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf", "Noto Serif", latin, [](CharStyle&) {}, ""},
      {"latin kern off", "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf", "Noto Serif", latin, [](CharStyle& s) { s.kerning = Kerning::Off; },
       "kern=0"},
      {"latin liga off", "/usr/share/fonts/truetype/noto/NotoSerif-Regular.ttf", "Noto Serif", latin, [](CharStyle& s) { s.ligatures = false; },
       "liga=0,clig=0"},
      {"arabic", "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", "Noto Sans Arabic", "مرحبا بالعالم", [](CharStyle&) {}, ""},
      // DejaVu Sans has Hebrew letters and digits, so one face serves the whole line.
      {"hebrew with digits", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans", "שלום 2025 עולם", [](CharStyle&) {}, ""},
      {"devanagari", "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", "Noto Sans Devanagari", "क्षत्रिय हिन्दी", [](CharStyle&) {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.file;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto families = db.register_blob(fonts::Blob::from_bytes(bytes));
    ASSERT_NE(std::find(families.begin(), families.end(), c.family), families.end());
    const auto face = parser::Face::open(bytes, 0);
    CharStyle style;
    style.font_family = c.family;
    style.size_pt = 24;
    c.edit(style);
    const TextLayout t = lay(layer_of(c.text, style));
    ASSERT_EQ(t.lines.size(), 1u);
    std::vector<std::uint32_t> want_ids;
    std::vector<double> want_adv;
    for (const VisualRun& r : visual_runs(c.text, -1)) {
      testing::TempDir dir;
      const std::string file = (dir.path / "t.txt").string();
      std::ofstream(file, std::ios::binary) << c.text.substr(r.start, r.end - r.start);
      std::string cmd = "hb-shape --output-format=json --no-glyph-names --direction=";
      cmd += r.rtl ? "rtl" : "ltr";
      cmd += " --text-file='";
      cmd += file;
      cmd += "' '";
      cmd += path;
      cmd += "'";
      if (*c.hb_features) {
        cmd += " --features='";
        cmd += c.hb_features;
        cmd += "'";
      }
      for (const auto& g : nlohmann::json::parse(run(cmd))) {
        want_ids.push_back(g["g"].get<std::uint32_t>());
        want_adv.push_back(g["ax"].get<double>() * 24.0 / face->units_per_em());
      }
    }
    ASSERT_EQ(t.glyphs.size(), want_ids.size());
    for (std::size_t i = 0; i < want_ids.size(); ++i) {
      EXPECT_EQ(t.glyphs[i].glyph_id, want_ids[i]) << i;
      if (i + 1 < want_ids.size()) {
        EXPECT_NEAR(t.glyphs[i + 1].x - t.glyphs[i].x, want_adv[i], 1.0 / 64) << i;
      }
    }
  }
}

// Characters the style's face lacks come from the next family of the list that has them:
// Noto Sans Hebrew has no digits, Inter (the first fallback) does.
TEST_F(LayoutEngine, FallbackWithinFamilyList) {
  std::ifstream in("/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto blob = fonts::Blob::from_bytes(bytes);
  ASSERT_FALSE(db.register_blob(blob).empty());
  CharStyle s;
  s.font_family = "Noto Sans Hebrew";
  const TextLayout t = lay(layer_of("\xD7\xA9\xD7\x9C 42", s));  // של 42
  const auto inter = parser::Face::open(fonts::builtin_font(fonts::Builtin::INTER_REGULAR), 0);
  std::size_t hebrew = 0, digits = 0;
  for (const PlacedGlyph& g : t.glyphs) {
    ASSERT_NE(g.glyph_id, 0u);
    const auto& data = t.faces[g.face].font->bytes();
    if (data.data() == blob->bytes().data()) ++hebrew;
    if (data.data() == fonts::builtin_font(fonts::Builtin::INTER_REGULAR).data() &&
        (g.glyph_id == inter->glyph(U'4') || g.glyph_id == inter->glyph(U'2')))
      ++digits;
  }
  EXPECT_GE(hebrew, 2u);
  EXPECT_EQ(digits, 2u);
}

// The face of a character is chosen from its own run's family list: runs of different
// families over the same characters, one after the other in one paragraph, each take the
// faces and glyphs that run takes laid out alone.
TEST_F(LayoutEngine, FallbackFollowsEachRun) {
  std::ifstream in("/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf", std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(db.register_blob(fonts::Blob::from_bytes(bytes)).empty());
  const std::string piece = "\xD7\xA9" "a2\xD7\x9C" "b";  // שa2לb
  TextLayer l;
  std::vector<CharStyle> styles;
  for (const char* family : {"Noto Sans Hebrew", "JetBrains Mono", "Noto Sans Hebrew", "Inter", "JetBrains Mono"}) {
    CharStyle s;
    s.font_family = family;
    styles.push_back(s);
    l.text += piece;
    l.runs.push_back({piece.size(), s});
  }
  l.paragraphs = {{l.text.size(), {}}};
  const TextLayout t = lay(l);
  using Drawn = std::vector<std::pair<const std::uint8_t*, std::uint32_t>>;  // font data, glyph
  std::vector<Drawn> got(styles.size());
  for (const PlacedGlyph& g : t.glyphs) got.at(g.style).emplace_back(t.faces[g.face].font->bytes().data(), g.glyph_id);
  std::set<std::set<const std::uint8_t*>> font_sets;
  for (std::size_t r = 0; r < styles.size(); ++r) {
    SCOPED_TRACE(styles[r].font_family + " run " + std::to_string(r));
    const TextLayout alone = lay(layer_of(piece, styles[r]));
    Drawn want;
    std::set<const std::uint8_t*> fonts;
    for (const PlacedGlyph& g : alone.glyphs) {
      want.emplace_back(alone.faces[g.face].font->bytes().data(), g.glyph_id);
      fonts.insert(want.back().first);
    }
    font_sets.insert(fonts);
    ASSERT_EQ(alone.glyphs.size(), 5u);
    // In visual order both ways; the runs of one line interleave by direction, so compared
    // as collections.
    std::sort(got[r].begin(), got[r].end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got[r], want);
  }
  EXPECT_GE(font_sets.size(), 2u);  // the families do choose differently
}

// Each line is ordered as ICU resolves the line's own text: in a paragraph of Arabic and
// neutrals a line of Arabic runs right to left, and a line of punctuation alone, resolved
// from its first strong character (it has none), left to right; at paragraph direction
// Rtl every line runs right to left.
TEST_F(LayoutEngine, LinesOfOneDirectionFollowTheirOwnText) {
  std::ifstream in("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(db.register_blob(fonts::Blob::from_bytes(bytes)).empty());
  CharStyle s;
  s.font_family = "Noto Sans Arabic";
  s.size_pt = 20;
  // سلام @@@@ كيف &&&& حالك: the box takes one word a line.
  const std::string text = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 @@@@ \xD9\x83\xD9\x8A\xD9\x81 &&&& "
                           "\xD8\xAD\xD8\xA7\xD9\x84\xD9\x83";
  for (TextDirection direction : {TextDirection::Auto, TextDirection::Rtl}) {
    ParagraphStyle p;
    p.direction = direction;
    const TextLayout t = lay(layer_of(text, s, p, TextShape::Box{0, 0, 40, 1000}));
    ASSERT_EQ(t.lines.size(), 5u);
    std::size_t ltr_lines = 0, rtl_lines = 0;
    for (std::size_t li = 0; li < t.lines.size(); ++li) {
      const LineInfo& line = t.lines[li];
      std::vector<std::size_t> starts;
      for (const ClusterInfo& c : t.clusters)
        if (c.line == li) starts.push_back(c.start);
      if (starts.size() < 2) continue;
      const std::string_view line_text = std::string_view(text).substr(line.start, line.end - line.start);
      const std::vector<VisualRun> runs = visual_runs(line_text, direction == TextDirection::Rtl ? 1 : -1);
      ASSERT_EQ(runs.size(), 1u) << li;
      SCOPED_TRACE(::testing::Message() << "line " << li << (runs[0].rtl ? " right to left" : " left to right"));
      if (runs[0].rtl) {
        ++rtl_lines;
        EXPECT_TRUE(std::is_sorted(starts.rbegin(), starts.rend()));
      } else {
        ++ltr_lines;
        EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
      }
    }
    EXPECT_EQ(rtl_lines, direction == TextDirection::Auto ? 3u : 5u);
    EXPECT_EQ(ltr_lines, direction == TextDirection::Auto ? 2u : 0u);
  }
}

// ---- Vertical text -----------------------------------------------------------------------

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TextLayer vertical(std::string text, const char* family, float size) {
  CharStyle s;
  s.font_family = family;
  s.size_pt = size;
  TextLayer l = layer_of(std::move(text), s);
  l.orientation = Orientation::Vertical;
  return l;
}

// An upright glyph's vertical origin: VORG in Noto Sans CJK, YMax plus vmtx's top side
// bearing in WenQuanYi Micro Hei (TrueType, no VORG), both read by fonttools.
TEST_F(LayoutEngine, VerticalOrigin) {
  struct Case {
    const char* path;
    const char* family;
    bool vorg;
  };
  const Case cases[] = {
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK JP", true},
      {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "WenQuanYi Micro Hei", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const auto bytes = file_bytes(c.path);
    const auto families = db.register_blob(fonts::Blob::from_bytes(bytes));
    ASSERT_NE(std::find(families.begin(), families.end(), c.family), families.end());
    const TextLayout t = lay(vertical("\xE6\x97\xA5\xE6\x9C\xAC", c.family, 40));  // 日本
    ASSERT_EQ(t.glyphs.size(), 2u);
    ASSERT_EQ(t.clusters.size(), 2u);
    const GlyphFace& gf = t.faces[t.glyphs[0].face];
    const auto face = parser::Face::open(gf.font->bytes(), gf.index);
    ASSERT_TRUE(face);
    std::string cmd = "/usr/bin/python3 " BREVANTO_TEXT_TEST_DATA "/layout_tables.py '";
    cmd += c.path;
    cmd += "' " + std::to_string(gf.index);
    for (const PlacedGlyph& g : t.glyphs) cmd += " " + std::to_string(g.glyph_id);
    const auto want = nlohmann::json::parse(run(cmd));
    const double k = 40.0 / face->units_per_em();
    for (std::size_t i = 0; i < 2; ++i) {
      const PlacedGlyph& g = t.glyphs[i];
      EXPECT_EQ(g.orientation, 1);
      const double units = c.vorg ? want["vorg"][i].get<double>()
                                  : want["ymax"][i].get<double>() + want["tsb"][i].get<double>();
      EXPECT_NEAR(g.y, t.clusters[i].x + units * k, 1e-3) << i;
      EXPECT_NEAR(g.x, -t.lines[0].baseline - t.clusters[i].advance / 2, 1e-3) << i;
    }
    // A Latin letter in the column is turned sideways.
    const TextLayout latin = lay(vertical("A", c.family, 40));
    ASSERT_EQ(latin.glyphs.size(), 1u);
    EXPECT_EQ(latin.glyphs[0].orientation, 2);
  }
}

// The squeeze pairs: U+3002 then U+300D gives the full stop's cluster half its advance
// back; U+300C then U+300C moves the second bracket half its advance up.
TEST_F(LayoutEngine, VerticalSqueeze) {
  ASSERT_FALSE(db.register_blob(fonts::Blob::from_bytes(file_bytes("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))).empty());
  struct Case {
    const char* text;
    bool earlier;  // the amount is half the earlier cluster's advance (else the later's)
  };
  const Case cases[] = {{"\xE3\x80\x82\xE3\x80\x8D", true}, {"\xE3\x80\x8C\xE3\x80\x8C", false}};
  for (const Case& c : cases) {
    const TextLayout t = lay(vertical(c.text, "Noto Sans CJK JP", 30));
    ASSERT_EQ(t.clusters.size(), 2u);
    const ClusterInfo& a = t.clusters[0];
    const ClusterInfo& b = t.clusters[1];
    const float amount = (c.earlier ? a.advance : b.advance) / 2;
    EXPECT_GT(amount, 1.0f);
    EXPECT_NEAR(b.x, a.x + a.advance - amount, 1e-3) << c.text;
    EXPECT_NEAR(t.lines[0].end_x, a.advance + b.advance - amount, 1e-3) << c.text;
  }
  // No pair: no squeeze.
  const TextLayout n = lay(vertical("\xE6\x97\xA5\xE3\x80\x8C", "Noto Sans CJK JP", 30));  // 日「
  ASSERT_EQ(n.clusters.size(), 2u);
  EXPECT_NEAR(n.clusters[1].x, n.clusters[0].x + n.clusters[0].advance, 1e-3);
}

// A PostScript name that the style's (unknown) family does not carry resolves to the
// family, weight and slant of the face that has it, and that face is pinned (a hidden
// family of its own) and used.
TEST_F(LayoutEngine, PostscriptNameResolvesTheStyle) {
  CharStyle s;
  s.font_family = "No Such Family";
  s.postscript_name = "Inter-SemiBold";
  const TextLayout t = lay(layer_of("Hi", s));
  ASSERT_EQ(t.styles.size(), 1u);
  EXPECT_EQ(t.styles[0].font_family.rfind(".Brevanto-face-", 0), 0u) << t.styles[0].font_family;
  EXPECT_EQ(t.styles[0].weight, 600);
  EXPECT_FALSE(t.styles[0].italic);
  ASSERT_FALSE(t.faces.empty());
  const auto face = parser::Face::open(t.faces[0].font->bytes(), t.faces[0].index);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->name(6), "Inter-SemiBold");
}
}  // namespace layout_engine_test
}  // namespace brevanto::text::layout
