// Caret placement, hit tests, line and word moves and text bounds as one table of edge
// cases over horizontal, right-to-left, vertical and wrapped box layouts; pair kerning of
// "AV" against hb-shape's advances with kern on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "doc/text/text_layer.hpp"
#include "text/engine.hpp"
#include "text/tests/text_test_tools.hpp"

namespace brevanto::text::layout {
namespace caret_test {

// The tests need these fonts installed at these exact paths: both are read from disk, and hb-shape
// is given the Inter path too.
constexpr const char* kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
constexpr const char* kHebrew = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";

// Builds a layer with one character style and one paragraph over the whole text. Without a box the
// layer keeps its default shape, which the tests use as unwrapped text.
TextLayer layer_of(std::string text, float size = 20, std::optional<TextShape::Box> box = std::nullopt,
                   Orientation o = Orientation::Horizontal) {
  TextLayer l;
  l.text = std::move(text);
  CharStyle s;
  s.size_pt = size;
  // Run and paragraph lengths are in bytes and come from `l.text`, because `text` has already been
  // moved from. The text must therefore be set before this line.
  l.runs = {{l.text.size(), s}};
  l.paragraphs = {{l.text.size(), {}}};
  if (box) l.shape.shape = *box;
  l.orientation = o;
  return l;
}

// A right-to-left line of three two-byte characters drawn from right to left, made by
// hand: visual order bytes 4..6 at x 0, 2..4 at x 10, 0..2 at x 20.
TextLayout rtl_line() {
  TextLayout t;
  // The line covers bytes 0..6 and x 0..30. With baseline 10, ascent 8 and descent 2 its box spans
  // y 2..12, so the hit tests at y 5 fall inside it.
  t.lines = {{0, 6, 0, 10, 0, 30, 8, 2}};
  // The first character, bytes 0..2, spans x 20..30, so its leading edge is x 30. A hit at x 21 is
  // in its left half and gives byte 2, the offset after it; a hit at x 29 gives byte 0.
  t.clusters = {{4, 6, 0, 0, 10, true}, {2, 4, 0, 10, 10, true}, {0, 2, 0, 20, 10, true}};
  return t;
}

// Two lines of two clusters each, boxes 0..10 and 20..30 across (a gap of 10 between).
TextLayout two_lines() {
  TextLayout t;
  t.lines = {{0, 2, 0, 8, 0, 20, 8, 2}, {2, 4, 1, 28, 0, 20, 8, 2}};
  t.clusters = {{0, 1, 0, 0, 10, false}, {1, 2, 0, 10, 10, false}, {2, 3, 1, 0, 10, false}, {3, 4, 1, 10, 10, false}};
  return t;
}

struct Fixture {
  fonts::FontDb db;
  Layouter layouter;
  Fixture() { (void)db.register_blob(fonts::Blob::from_bytes(test_tools::read_all(kHebrew))); }
  TextLayout lay(const TextLayer& l) { return layouter.layout(db, l, 72); }
};

// Expected positions are mostly read back from the layouts themselves, so the table holds whatever
// the glyph widths are. Hand-made layouts serve the cases that need exact numbers.
TEST(Caret, EdgeCases) {
  Fixture f;
  const std::string wrap_text = "ab cd";
  // The box wraps "ab cd" after the space: as wide as "ab " and a little more.
  const TextLayout probe = f.lay(layer_of(wrap_text));
  // One cluster per character is required: only then is index 3 the "c", whose x is the width of
  // "ab ". The assertion also stops the test before that index is used.
  ASSERT_EQ(probe.clusters.size(), 5u);
  const float wrap_width = probe.clusters[3].x + 1;
  const TextLayout wrapped = f.lay(layer_of(wrap_text, 20, TextShape::Box{0, 0, wrap_width, 500}));
  const TextLayout point = f.lay(layer_of(wrap_text));
  const TextLayout vertical = f.lay(layer_of("ab", 20, std::nullopt, Orientation::Vertical));
  const TextLayout empty;
  // Guards the reference to `lines[1]` taken below.
  ASSERT_EQ(wrapped.lines.size(), 2u);
  ASSERT_TRUE(vertical.vertical);
  const LineInfo& w1 = wrapped.lines[1];

  // A `std::function` lets lambdas with and without captures share one table. The capturing ones
  // refer to locals of this test, so they must run before it returns.
  struct Case {
    const char* what;
    std::function<bool()> check;
  };
  const Case cases[] = {
      {"empty layout: caret (0, 0, 0), no bounds, zero segment, offsets unchanged",
       [&] {
         // Offsets beyond the text are clamped even without lines: 9 in "abc" becomes 3, while 2
         // stays 2.
         return empty.caret(0) == TextLayout::Caret{} && !empty.bounds() &&
                empty.caret_segment(3) == std::array<float, 4>{} && empty.hit_test_line(5, 5) == 0 &&
                line_edge(empty, "abc", 9, true) == 3 && line_step(empty, "abc", 2, 1, 0) == 2 &&
                hit_char(empty, "abc", 1, 1) == std::pair<std::size_t, std::size_t>{0, 0};
       }},
      {"wrapped box: the caret at byte 3 stands at the start of the second line",
       [&] {
         // Byte 3 is where the second line's text begins, so the caret must take that line's x and
         // vertical extent. y grows downwards, hence top is baseline minus ascent.
         const TextLayout::Caret c = wrapped.caret(3);
         return c.x == w1.x && c.top == w1.baseline - w1.ascent && c.bottom == w1.baseline + w1.descent;
       }},
      {"wrapped box: line_edge with end from character 3 gives the second line's end (5)",
       [&] { return line_edge(wrapped, wrap_text, 3, true) == 5 && line_edge(wrapped, wrap_text, 3, false) == 3; }},
      {"wrapped box: line_edge from character 1 gives the first line's edges",
       [&] { return line_edge(wrapped, wrap_text, 1, true) == wrapped.lines[0].end && line_edge(wrapped, wrap_text, 1, false) == 0; }},
      {"line_step up from the first line gives 0, down from the last the character count",
       [&] { return line_step(wrapped, wrap_text, 1, -1, 5) == 0 && line_step(wrapped, wrap_text, 4, 1, 5) == 5; }},
      {"line_step keeps the column: down from 'a' at x 0 lands before 'c'",
       [&] { return line_step(wrapped, wrap_text, 0, 1, 0) == 3; }},
      {"a click on the right half of the last left-to-right cluster gives the line's end",
       [&] {
         // Three quarters of the advance is past the cluster's middle, so the hit gives the end of
         // "d", byte 5, rather than its start, 4.
         const ClusterInfo& d = point.clusters.back();
         return point.hit_test_line(d.x + d.advance * 0.75f, point.lines[0].baseline) == 5;
       }},
      {"a click on the left half of a cluster gives its start",
       [&] {
         const ClusterInfo& b = point.clusters[1];
         return point.hit_test_line(b.x + b.advance * 0.25f, point.lines[0].baseline) == 1;
       }},
      {"right to left: a caret before a cluster stands on its right edge",
       [] { return rtl_line().caret(0).x == 30 && rtl_line().caret(2).x == 20; }},
      {"right to left: the left half of a cluster gives the offset after its text",
       [] { return rtl_line().hit_test_line(21, 5) == 2 && rtl_line().hit_test_line(29, 5) == 0; }},
      {"right to left: the caret at the end follows the last cluster's left edge",
       [] { return rtl_line().caret(6).x == 0; }},
      {"a click below the last line hits the last line",
       [] { return two_lines().hit_test_line(1, 500) == 2 && hit_char(two_lines(), "abcd", 1, 500).second == 1; }},
      {"a click between two lines goes to the nearer one, the upper on a tie",
       [] {
         // The gap runs from y 10 to 20. y 14 is 4 from the upper box and 6 from the lower, y 16
         // is the reverse, and y 15 is 5 from both. x 1 lies in the left half of each line's first
         // cluster, so the results are the line starts, 0 and 2.
         const TextLayout t = two_lines();
         return t.hit_test_line(1, 14) == 0 && t.hit_test_line(1, 16) == 2 && t.hit_test_line(1, 15) == 0;
       }},
      {"bounds are the union of the line boxes",
       [] { return two_lines().bounds() == std::array<float, 4>{0, 0, 20, 30}; }},
      {"vertical: a layer point (X, Y) is tested as the layout point (Y, -X)",
       [&] {
         // The layer point (-across, y) turns into the layout point (y, across), a quarter into
         // the cluster on its baseline, so its start is expected. Character and byte offsets agree
         // because "ab" is ASCII.
         for (const ClusterInfo& c : vertical.clusters) {
           const float y = c.x + c.advance * 0.25f;
           const float across = vertical.lines[0].baseline;
           if (hit_char(vertical, "ab", -across, y).first != c.start) return false;
         }
         // Without the count, an empty cluster list would pass the loop unchecked.
         return vertical.clusters.size() == 2;
       }},
      {"vertical: the caret segment is horizontal, across the column",
       [&] {
         // A layout point (x, y) becomes the layer point (-y, x), so the caret's single x becomes
         // the shared Y of both ends, and its top and bottom become their X values.
         const auto s = vertical.caret_segment(1);
         const TextLayout::Caret c = vertical.caret(1);
         return s[1] == s[3] && s[1] == c.x && s[0] == -c.top && s[2] == -c.bottom;
       }},
      {"vertical: the bounds are turned",
       [&] {
         // Negation swaps the order: the layout's bottom edge, the larger y, becomes the smallest
         // X, so baseline plus descent comes first.
         const auto b = vertical.bounds();
         const LineInfo& l = vertical.lines[0];
         return b && *b == std::array<float, 4>{-(l.baseline + l.descent), l.x, -(l.baseline - l.ascent), l.end_x};
       }},
      {"an offset inside a character moves back to its start",
       [] {
         TextLayout t;
         t.lines = {{0, 3, 0, 8, 0, 10, 8, 2}};
         t.clusters = {{0, 1, 0, 0, 5, false}, {1, 3, 0, 5, 5, false}};
         // "aé": a hit past the middle of é gives byte 3, the end; a line ending at byte 2
         // (inside é) ends at character 1.
         TextLayout cut = t;
         cut.lines[0].end = 2;
         // x 9 is past 7.5, the middle of the second cluster, so the hit gives byte 3, which is
         // character 2. The start offset 7 exceeds the two characters and is clamped.
         return hit_char(t, "a\xC3\xA9", 9, 5).first == 2 && line_edge(t, "a\xC3\xA9", 7, true) == 2 &&
                line_edge(cut, "a\xC3\xA9", 0, true) == 1;
       }},
      {"word moves over five letters, a space and five letters",
       [] {
         const std::string s = "hello world";
         // Forward from 5 skips the space and then the word, to 11; backward from 6 skips the
         // space and then "hello", to 0. Offset 99 is clamped to the length.
         return word_boundary(s, 2, true) == 5 && word_boundary(s, 5, true) == 11 &&
                word_boundary(s, 11, false) == 6 && word_boundary(s, 6, false) == 0 &&
                word_boundary(s, 99, true) == 11 && word_boundary(s, 0, false) == 0;
       }},
      {"digits and letters with diacritics are word characters, punctuation is not",
       [] {
         // The literal is split so that the digits "42" are not read as part of the hex escape.
         const std::string s = "caf\xC3\xA9" "42, x";  // "café42, x"
         // Offsets count characters, not bytes: "café42" ends at 6, though it takes 7 bytes.
         // Moving back from 8 passes the space and comma before the word. The last text starts
         // with U+00BD, a numeric character, so it counts as a word.
         return word_boundary(s, 0, true) == 6 && word_boundary(s, 6, true) == 9 &&
                word_boundary(s, 8, false) == 0 && word_boundary("\xC2\xBD!", 0, true) == 1;
       }},
  };
  // `EXPECT_TRUE` rather than an assertion lets the remaining cases run after one fails, each
  // reported by its description.
  for (const Case& c : cases) EXPECT_TRUE(c.check()) << c.what;
}

struct PairKerning : ::testing::Test {
  TextEngine engine;
  void SetUp() override { (void)engine.fonts.register_blob(fonts::Blob::from_bytes(test_tools::read_all(kHebrew))); }
};

// hb-shape's x advances of a text in Inter, with the given features.
std::vector<double> hb_advances(const std::string& text, const std::string& features) {
  // The features and text stand in single quotes in the command, so neither may contain one. The
  // result is one object per glyph, with "ax" as its x advance.
  const auto out = nlohmann::json::parse(test_tools::run("hb-shape --output-format=json --no-glyph-names --features='" +
                                                         features + "' " + kInter + " '" + text + "'"));
  std::vector<double> adv;
  for (const auto& g : out) adv.push_back(g["ax"].get<double>());
  return adv;
}

TEST_F(PairKerning, AvEqualsHbShapeKernOnLessOff) {
  const std::vector<double> on = hb_advances("AV", "kern"), off = hb_advances("AV", "-kern");
  ASSERT_EQ(on.size(), 2u);
  ASSERT_EQ(off.size(), 2u);
  const auto face = parser::Face::open(test_tools::read_all(kInter), 0);
  ASSERT_TRUE(face);
  // Kerning changes the advance of the pair's first glyph, so only index 0 is compared. The
  // difference is in font units and is scaled to thousandths of an em: -100 units at 2000 units
  // per em would give -50.
  const double want = (on[0] - off[0]) / face->units_per_em() * 1000;
  ASSERT_LT(want, -10);  // the pair is kerned
  TextLayer l = layer_of("AV", 24);
  l.runs[0].style.font_family = "Inter";
  // The value is relative to the em, so the resolution must not change it, even when it is 0.
  for (float res : {72.0f, 300.0f, 0.0f}) {
    const auto k = engine.pair_kerning(l, 0, res);
    ASSERT_TRUE(k) << res;
    EXPECT_NEAR(*k, want, 1e-2) << res;
  }
  // The pair inside a longer text, after a multi-byte character.
  TextLayer longer = layer_of("\xC3\xA9" "AV", 24);
  longer.runs[0].style.font_family = "Inter";
  // The caret is a byte offset: "é" takes bytes 0 and 1, so 2 is the start of "A". As a character
  // offset it would point at "V", which has no following character.
  const auto k = engine.pair_kerning(longer, 2, 72);
  ASSERT_TRUE(k);
  EXPECT_NEAR(*k, want, 1e-2);
}

// `pair_kerning` looks at the character starting at the caret and the one after it. Each case
// breaks one condition for that pair, and the answer must be empty rather than a kerning of 0.
TEST_F(PairKerning, NoResultOutsideOnePairOnOneLine) {
  struct Case {
    TextLayer layer;
    std::size_t caret;
    const char* what;
  };
  // In "AéV", byte 2 is the second byte of "é". In the 16-wide box the caret is on the space,
  // whose partner "V" is on the next line.
  const Case cases[] = {
      {layer_of("AV\nW"), 1, "the last character of a line, followed by a line feed"},
      {layer_of("AV"), 2, "the end of the text"},
      {layer_of("AV"), 1, "the last character"},
      {layer_of("A\xC3\xA9V"), 2, "inside a character"},
      {layer_of("\nA"), 0, "a line feed"},
      {layer_of("A V", 20, TextShape::Box{0, 0, 16, 500}), 1, "a pair split over two lines"},
      {layer_of("\xD7\x90\xD7\x91"), 0, "a right-to-left first character"},
      {layer_of("AV", 0), 0, "a size that is not above 0"},
  };
  for (const Case& c : cases) EXPECT_FALSE(engine.pair_kerning(c.layer, c.caret, 72)) << c.what;
}

}  // namespace caret_test
}  // namespace brevanto::text::layout
