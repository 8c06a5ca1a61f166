// The layout's building blocks driven with random texts: well-formed mixes of scripts,
// controls, marks and tabs, and random bytes. Breaks, visual runs and shaped clusters stay
// inside the text and, for well-formed text, on character boundaries; nothing crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "base/utf8.hpp"
#include "doc/text/text_layer.hpp"
#include "text/engine.hpp"
#include "text/fonts/font_db.hpp"
#include "text/layout/layout.hpp"
#include "text/layout/paragraphs.hpp"
#include "text/layout/shape.hpp"
#include "text/parser/face.hpp"
#include "text/tests/text_test_tools.hpp"

namespace brevanto::text::layout {
namespace layout_fuzz_test {

using test_tools::read_all;

std::string utf8_of(char32_t c) {
  std::string s;
  utf8::append(s, c);
  return s;
}

// Code points from the blocks a layout meets: Latin, controls, Hebrew, Arabic, Devanagari,
// Thai, CJK, bidi controls, combining marks, emoji, tab, U+0003.
std::string random_text(std::mt19937& rng, std::size_t max_chars) {
  // A block is picked first and a code point within it second, so the lone U+0003 comes up as
  // often as the whole CJK range. No range touches the surrogates (D800 to DFFF), which keeps the
  // UTF-8 well-formed.
  static const std::pair<char32_t, char32_t> blocks[] = {
      {0x20, 0x7E},     {0x09, 0x0A},     {0x03, 0x03},     {0xA0, 0xFF},     {0x0300, 0x036F},
      {0x05D0, 0x05EA}, {0x0620, 0x064A}, {0x0660, 0x0669}, {0x0900, 0x097F}, {0x0E01, 0x0E3A},
      {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2066, 0x2069}, {0x3000, 0x303F}, {0x4E00, 0x4E80},
      {0xFF01, 0xFF60}, {0x1F600, 0x1F64F},
  };
  // Both ends are inclusive, so empty texts come up too.
  std::uniform_int_distribution<std::size_t> len(0, max_chars);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(blocks) - 1);
  std::string s;
  for (std::size_t n = len(rng); n > 0; --n) {
    const auto [lo, hi] = blocks[pick(rng)];
    // Drawn as a 32-bit integer because the standard distributions do not accept char32_t as a
    // result type.
    s += utf8_of(std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng));
  }
  return s;
}

// One flag per byte offset plus one for the end of the text, so an end offset can be looked up as
// well. Bytes of the form 10xxxxxx are continuations and get false: "é" (two bytes) gives true,
// false, true.
std::vector<bool> boundaries(const std::string& s) {
  std::vector<bool> b(s.size() + 1, true);
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) b[i] = false;
  return b;
}

// Runs line breaking, bidi and shaping over one text. Range and coverage rules hold for any bytes;
// the boundary lookups apply only when well_formed is set, as continuation bits mean nothing in
// random bytes. Size and direction are drawn from the caller's rng, so a call also moves the
// caller's sequence on.
void check(const std::string& text, bool well_formed, const parser::Face& face, std::mt19937& rng) {
  const std::vector<bool> at = boundaries(text);
  const auto breaks = line_breaks(text);
  std::size_t last = 0;
  for (const BreakOpportunity& b : breaks) {
    // Strictly greater, with last starting at 0: no break at the start of the text and no offset
    // reported twice.
    ASSERT_GT(b.offset, last);
    ASSERT_LE(b.offset, text.size());
    if (well_formed) {
      ASSERT_TRUE(at[b.offset]) << b.offset;
    }
    last = b.offset;
  }
  // The end of the text is itself reported as a break. For an empty text the loop does not run and
  // 0 equals 0.
  ASSERT_EQ(last, text.size());

  // Level -1 takes the paragraph direction from the text, 0 is left to right and 1 right to left.
  for (int level : {-1, 0, 1}) {
    auto runs = visual_runs(text, level);
    // Runs arrive in visual order; sorting by start puts them in text order, so the loop below can
    // check that they tile the text.
    std::sort(runs.begin(), runs.end(), [](const VisualRun& a, const VisualRun& b) { return a.start < b.start; });
    std::size_t pos = 0;
    for (const VisualRun& r : runs) {
      // Each run starts where the previous one ended, which rules out gaps and overlaps. It also
      // makes checking r.end alone enough for the boundaries.
      ASSERT_EQ(r.start, pos);
      ASSERT_LT(r.start, r.end);
      if (well_formed) {
      ASSERT_TRUE(at[r.end]);
    }
      pos = r.end;
    }
    ASSERT_EQ(pos, text.size());
  }

  ShapeRequest req;
  req.text = text;
  const float sizes[] = {12.0f, 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), 1e30f};
  req.size = sizes[std::uniform_int_distribution<std::size_t>(0, std::size(sizes) - 1)(rng)];
  req.direction = rng() % 2 ? RunDirection::Rtl : RunDirection::Ltr;
  // The last two tags are not four characters long, so they exercise the path that leaves such
  // tags out.
  const std::vector<FeatureSetting> features = {{"kern", 0}, {"liga", 0}, {"vert", 1}, {"smcp", 1}, {"", 1}, {"toolong", 1}};
  req.features = features;
  for (const ShapedGlyph& g : shape(face, req)) {
    // For an empty text the limit becomes 1, so only cluster 0 would pass. This check has to come
    // before the lookup in at, which does no bounds check of its own.
    ASSERT_LT(g.cluster, std::max<std::size_t>(text.size(), 1));
    if (well_formed) {
      ASSERT_TRUE(at[g.cluster]);
    }
    // Holds for the NaN size as well, which must not leak into the advances.
    ASSERT_FALSE(std::isnan(g.advance));
  }
}

TEST(LayoutFuzz, RandomTexts) {
  const auto bytes = read_all("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  const auto face = parser::Face::open(bytes, 0);
  ASSERT_TRUE(face);
  // A fixed seed repeats the same texts with a given standard library; the distributions may map
  // the same draws differently in another. Adding or removing a draw changes all the texts after
  // it.
  std::mt19937 rng(109);
  const std::size_t n = testing::scaled(400, 20);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string text = random_text(rng, i % 10 == 0 ? 600 : 40);
    SCOPED_TRACE(text);
    check(text, true, *face, rng);
    // An ASSERT inside check returns only from check, so the test has to stop itself here.
    if (::testing::Test::HasFatalFailure()) return;
    // Random bytes: ill-formed sequences, cut sequences, NULs.
    std::string junk(std::uniform_int_distribution<std::size_t>(0, 64)(rng), '\0');
    // The conversion keeps the low 8 bits of the draw, so any byte value can appear.
    for (char& c : junk) c = char(rng());
    check(junk, false, *face, rng);
    if (::testing::Test::HasFatalFailure()) return;
  }
}


// Whole layers: random texts with random runs (empty and over-long lengths), styles (NaN
// and extreme sizes, unknown families, every caps, kerning and alignment, tracking, kern),
// shapes and orientations. Every offset of the result lies on a character boundary
// inside the text.
TEST(LayoutFuzz, RandomLayers) {
  // One database and one layouter serve all the layers, so anything they keep from one layer is in
  // play for the next.
  fonts::FontDb db;
  Layouter layouter;
  std::mt19937 rng(36106);
  const float sizes[] = {12.0f, 0.0f, -5.0f, 0.001f, 300.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
  const char* families[] = {"", "Inter", "JetBrains Mono", "No Such Family", "\"quoted\\"};
  // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap for 0.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const std::size_t n = testing::scaled(150, 10);
  for (std::size_t i = 0; i < n; ++i) {
    TextLayer layer;
    layer.text = random_text(rng, i % 10 == 0 ? 300 : 30);
    const std::size_t runs = pick(4);
    for (std::size_t r = 0; r < runs; ++r) {
      CharStyle s;
      s.size_pt = sizes[pick(std::size(sizes))];
      s.font_family = families[pick(std::size(families))];
      // The cast covers values 0 to 2; an enumerator beyond that is not drawn unless the count
      // grows with it.
      s.caps = Caps(pick(3));
      s.kerning = Kerning(pick(3));
      // Steps of 100 from -200 to 200. The draw becomes an int first because in unsigned
      // arithmetic 0 * 100 - 200 would wrap.
      s.tracking = float(int(pick(5)) * 100 - 200);
      s.kern = pick(3) == 0 ? 25.0f : 0.0f;
      s.underline = pick(2) == 0;
      s.strikethrough = pick(2) == 0;
      s.ligatures = pick(2) == 0;
      // 0 to 1199, which goes past both ends of OpenType's 1 to 1000 weight range.
      s.weight = std::uint16_t(pick(1200));
      s.italic = pick(2) == 0;
      s.horizontal_scale = pick(4) == 0 ? 0.0f : 1.0f;
      // The last length, 2 to the 40th, is far longer than these texts and would become 0 if cut
      // to 32 bits.
      const std::uint64_t lens[] = {0, 1, 3, 7, std::uint64_t{1} << 40};
      layer.runs.push_back({lens[pick(std::size(lens))], s});
    }
    ParagraphStyle p;
    p.align = TextAlign(pick(7));
    p.direction = TextDirection(pick(3));
    p.first_line_indent_pt = pick(3) == 0 ? -20.0f : 5.0f;
    p.start_indent_pt = pick(2) == 0 ? std::numeric_limits<float>::quiet_NaN() : 3.0f;
    layer.paragraphs.push_back({std::uint64_t(pick(20)), p});
    if (pick(2) == 0) layer.shape.shape = TextShape::Box{float(pick(50)), 0, float(pick(400)), float(pick(300))};
    layer.orientation = pick(3) == 0 ? Orientation::Vertical : Orientation::Horizontal;
    const float resolution = pick(3) == 0 ? 300.0f : 72.0f;
    SCOPED_TRACE(layer.text);
    const TextLayout t = layouter.layout(db, layer, resolution);
    const std::vector<bool> at = boundaries(layer.text);
    for (const LineInfo& l : t.lines) {
      ASSERT_LE(l.start, l.end);
      // Together with start <= end this keeps both offsets within at, so it must precede the
      // lookup below.
      ASSERT_LE(l.end, layer.text.size());
      ASSERT_TRUE(at[l.start] && at[l.end]);
    }
    for (const ClusterInfo& c : t.clusters) {
      ASSERT_LE(c.start, c.end);
      ASSERT_LE(c.end, layer.text.size());
      ASSERT_TRUE(at[c.start] && at[c.end]);
      // Any cluster therefore needs a line to belong to, even in a layout squeezed by a zero-sized
      // box.
      ASSERT_LT(c.line, t.lines.size());
    }
    for (const PlacedGlyph& g : t.glyphs) {
      // Glyphs name their face and style by index into the layout's own lists, so an index past
      // the end would break whoever draws them.
      ASSERT_LT(g.face, t.faces.size());
      ASSERT_LT(g.style, t.styles.size());
    }
    for (const DecorationRect& d : t.decorations) ASSERT_LT(d.style, t.styles.size());
  }
}
// Random layers rendered and asked editing questions: hostile styles (NaN, zero and huge
// sizes and scales, faux styles, colours of every mode with any alpha), warps, anti-alias
// values, placements (shears, huge scales, NaN) and offsets (inside characters, past the
// end). Nothing crashes, the ink stays within the raster limit and the surface within the
// ink, and every character offset answered stays within the text.
TEST(LayoutFuzz, RandomLayersRenderAndAnswerEditing) {
  TextEngine engine;  // the built-in fonts only
  std::mt19937 rng(36109);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float sizes[] = {12.0f, 0.0f, -5.0f, 0.001f, 40.0f, nan, inf};
  const float scales[] = {1.0f, 0.0f, -1.0f, 3.0f, 1e6f, nan};
  const char* styles[] = {"warpArc", "warpFlag", "warpTwist", "warpFisheye", "arc", "warpNone", ""};
  // Identity, a shear with a fractional offset, a mirrored doubling, a huge scale, a NaN entry,
  // and an all-zero matrix, which has no inverse.
  const Affine placements[] = {Affine{},
                               Affine{{1, 0.3, -0.4, 1, 0.5, 0.25}},
                               Affine{{2, 0, 0, -2, 100, 100}},
                               Affine{{1e9, 0, 0, 1e9, 0, 0}},
                               Affine{{nan, 0, 0, 1, 0, 0}},
                               Affine{{0, 0, 0, 0, 0, 0}}};
  const ColorMode modes[] = {ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Lab, ColorMode::Grayscale,
                             ColorMode::Bitmap, ColorMode::Indexed, ColorMode::Multichannel, ColorMode::Duotone};
  const std::size_t n = testing::scaled(60, 6);
  std::size_t inked = 0;
  for (std::size_t i = 0; i < n; ++i) {
    TextLayer layer;
    layer.text = random_text(rng, i % 10 == 0 ? 80 : 20);
    const std::size_t runs = pick(4);
    for (std::size_t r = 0; r < runs; ++r) {
      CharStyle s;
      s.font_family = pick(2) ? "Inter" : "JetBrains Mono";
      s.size_pt = sizes[pick(std::size(sizes))];
      s.horizontal_scale = scales[pick(std::size(scales))];
      s.vertical_scale = scales[pick(std::size(scales))];
      // Whole points from -2 to 2, or NaN about one time in three.
      s.baseline_shift_pt = pick(3) == 0 ? nan : float(int(pick(5)) - 2);
      s.faux_bold = pick(2) == 0;
      s.faux_italic = pick(2) == 0;
      s.underline = pick(2) == 0;
      s.strikethrough = pick(3) == 0;
      s.kerning = Kerning(pick(3));
      // The last value is NaN or 1.5, so it is never within 0 to 1.
      s.color = Color{modes[pick(std::size(modes))], {float(pick(3)) / 2, 0.5f, nan, 1}, pick(4) == 0 ? nan : 1.5f};
      const std::uint64_t lens[] = {0, 1, 3, 7, std::uint64_t{1} << 40};
      layer.runs.push_back({lens[pick(std::size(lens))], s});
    }
    if (pick(2) == 0) layer.shape.shape = TextShape::Box{0, 0, float(pick(300)), float(pick(200))};
    layer.orientation = pick(3) == 0 ? Orientation::Vertical : Orientation::Horizontal;
    layer.antialias = AntiAlias(pick(7));
    if (pick(2) == 0)
      layer.warp = TextWarp{styles[pick(std::size(styles))], float(int(pick(5)) * 50 - 100), pick(3) == 0 ? nan : 20.0f,
                            -30.0f, pick(2) == 0};
    layer.transform = placements[pick(std::size(placements))];
    const PixelFormat format{modes[pick(std::size(modes))], SampleType(pick(3)), pick(2) == 0};
    SCOPED_TRACE(layer.text);
    auto r = engine.render(layer, format, pick(3) == 0 ? 0.0f : 72.0f);
    // Hostile input must still render rather than return an error. The message is read only when
    // the assertion fails, since a successful result holds no error.
    ASSERT_TRUE(r.has_value()) << r.error().message();
    const Rect ink = r->second.ink;
    // The limit is 2 to the 28th, 268,435,456 pixels, for example 16384 by 16384.
    ASSERT_LE(ink.width() * ink.height(), std::int64_t{1} << 28);
    // Expected even when the requested format was drawn without alpha.
    EXPECT_TRUE(r->second.surface.format.alpha);
    if (ink.is_empty()) {
      EXPECT_TRUE(r->second.surface.tiles.empty());
    } else {
      // Adds 1 when the surface has tiles. Ink that leaves no tiles is allowed but not counted.
      inked += !r->second.surface.tiles.empty();
      const Rect content = r->second.surface.content_bounds();
      if (!content.is_empty()) {
        // The union equals the ink exactly when the content lies inside it.
        EXPECT_EQ(Rect::union_(content, ink), ink);
      }
    }
    (void)render::outlines(r->first, layer.transform, std::nullopt);

    const TextLayout& t = r->first;
    const std::string& text = layer.text;
    std::size_t chars = 0;
    // Counts the bytes that start a character, which is right because the text is well-formed:
    // "aé" has 3 bytes and 2 characters.
    for (std::size_t b = 0; b < text.size(); ++b) chars += (static_cast<unsigned char>(text[b]) & 0xC0) != 0x80;
    const float points[] = {0.0f, -50.0f, 37.5f, 1e30f, nan};
    for (int k = 0; k < 8; ++k) {
      // Reaches up to 3 past the byte length, and the added 4 keeps pick valid for an empty text.
      // One draw serves all the queries of the round.
      const std::size_t off = pick(text.size() + 4);
      const float x = points[pick(std::size(points))], y = points[pick(std::size(points))];
      (void)t.caret(off);
      (void)t.caret_segment(off);
      // This answer is bounded by the byte length, the ones below by the character count.
      EXPECT_LE(t.hit_test_line(x, y), text.size());
      const auto [c, line] = hit_char(t, text, x, y);
      EXPECT_LE(c, chars);
      // With no lines the answer must be 0; size() - 1 would wrap and let any value through.
      EXPECT_LE(line, t.lines.empty() ? 0 : t.lines.size() - 1);
      EXPECT_LE(line_edge(t, text, off, pick(2) == 0), chars);
      EXPECT_LE(line_step(t, text, off, pick(2) ? 1 : -1, x), chars);
      EXPECT_LE(word_boundary(text, off, pick(2) == 0), chars);
      (void)engine.pair_kerning(layer, off, 72.0f);
    }
    (void)t.bounds();
  }
  std::printf("%zu of %zu layers drew ink\n", inked, n);
  // A tenth of the layers, but at least one: 60 layers need 6, while 6 layers would round down to
  // 0 and need 1.
  EXPECT_GE(inked, std::max<std::size_t>(n / 10, 1));  // enough layers draw for the test to bite
}

}  // namespace layout_fuzz_test
}  // namespace brevanto::text::layout
