// Text layout: a 10,000-character Latin box paragraph (Inter) and a 10,000-character Arabic
// one (Noto Sans Arabic), each laid out by the layouter beside HarfBuzz shaping plus ICU
// line breaking driven directly over the same text, font and size, on the same thread. The
// direct side does what the layout must also do on this path: ICU's bidirectional
// resolution of the paragraph into directional runs, one HarfBuzz shaping of the text
// through a buffer it keeps from one round to the next (as the layouter keeps its own),
// and ICU's line break opportunities.
// The ratio printed after the run is the layout's time over the direct one (goal <= 1.3x).
// The second ratio is layout and render (one coverage pass per colour over the ink, into
// an RGBA surface) against the same HarfBuzz shaping and ICU breaking plus FreeType
// rendering each glyph unhinted at the layout's positions and blending it into a new RGBA
// buffer of the same ink rectangle (goal <= 1.2x).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <benchmark/benchmark.h>
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "doc/text/text_layer.hpp"
#include "ratio_reporter.hpp"
#include "text/fonts/font_db.hpp"
#include "text/layout/layout.hpp"
#include "text/parser/face.hpp"
#include "text/render/render.hpp"

namespace brevanto {
namespace {

constexpr float kSize = 16;

std::string repeat_to(const std::string& unit, std::size_t chars, std::size_t unit_chars) {
  std::string out;
  for (std::size_t n = 0; n + unit_chars <= chars; n += unit_chars) out += unit;
  return out;
}

struct Case {
  std::string text;
  std::string family;
  std::vector<std::uint8_t> bytes;  // the face's file (empty: the built-in Inter)
};

Case latin() {
  // 50 characters a unit, 200 units.
  return {repeat_to("The quick brown fox jumps over the lazy dog again. ", 10000, 50), "Inter", {}};
}

Case arabic() {
  std::ifstream in("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", std::ios::binary);
  // 29 characters a unit, 344 units (9,976 characters).
  return {repeat_to("مرحبا بالعالم كيف حالك اليوم ", 10000, 29), "Noto Sans Arabic",
          {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
}

TextLayer box_layer(const Case& c, bool faux_bold = false) {
  TextLayer l;
  l.text = c.text;
  text::CharStyle s;
  s.font_family = c.family;
  s.size_pt = kSize;
  s.faux_bold = faux_bold;
  l.runs = {{l.text.size(), s}};
  l.paragraphs = {{l.text.size(), {}}};
  l.shape.shape = text::TextShape::Box{0, 0, 600, 100000};
  return l;
}

void layout_case(benchmark::State& state, const Case& c) {
  text::fonts::FontDb db;
  if (!c.bytes.empty()) (void)db.register_blob(text::fonts::Blob::from_bytes(c.bytes));
  text::layout::Layouter layouter;
  const TextLayer layer = box_layer(c);
  for (auto _ : state) {
    auto t = layouter.layout(db, layer, 72);
    benchmark::DoNotOptimize(t.glyphs.data());
  }
}

std::span<const std::uint8_t> face_bytes(const Case& c) {
  return c.bytes.empty() ? text::fonts::builtin_font(text::fonts::Builtin::INTER_REGULAR) : std::span(c.bytes);
}

// ICU's directional runs of the paragraph, HarfBuzz shaping of the whole text (one run on
// both sides: the texts are of one direction) and ICU's line breaks over it.
void shape_and_break(hb_font_t* font, hb_buffer_t* buf, icu::BreakIterator& it, const Case& c) {
  {
    UErrorCode s = U_ZERO_ERROR;
    std::int32_t n = 0;
    u_strFromUTF8(nullptr, 0, &n, c.text.data(), std::int32_t(c.text.size()), &s);
    std::u16string u16(std::size_t(n), u'\0');
    s = U_ZERO_ERROR;
    u_strFromUTF8(u16.data(), n, nullptr, c.text.data(), std::int32_t(c.text.size()), &s);
    UBiDi* bidi = ubidi_openSized(n, 0, &s);
    ubidi_setPara(bidi, u16.data(), n, UBIDI_DEFAULT_LTR, nullptr, &s);
    const std::int32_t runs = ubidi_countRuns(bidi, &s);
    std::int32_t covered = 0;
    for (std::int32_t i = 0; i < runs; ++i) {
      std::int32_t start = 0, length = 0;
      (void)ubidi_getVisualRun(bidi, i, &start, &length);
      covered += length;
    }
    ubidi_close(bidi);
    benchmark::DoNotOptimize(covered);
  }
  {
    hb_buffer_reset(buf);
    hb_buffer_add_utf8(buf, c.text.data(), int(c.text.size()), 0, int(c.text.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buf));
  }
  UErrorCode s = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, c.text.data(), std::int64_t(c.text.size()), &s);
  it.setText(ut, s);
  int breaks = 0;
  for (std::int32_t b = it.first(); b != icu::BreakIterator::DONE; b = it.next()) ++breaks;
  utext_close(ut);
  benchmark::DoNotOptimize(breaks);
}

struct Direct {
  std::optional<text::parser::Face> face;
  hb_font_t* font = nullptr;
  hb_buffer_t* buffer = hb_buffer_create();
  std::unique_ptr<icu::BreakIterator> it;
  explicit Direct(const Case& c) : face(text::parser::Face::open(face_bytes(c), 0)) {
    font = hb_font_create(face->hb());
    const int upem = int(face->units_per_em());
    hb_font_set_scale(font, upem, upem);
    UErrorCode status = U_ZERO_ERROR;
    it.reset(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
  }
  ~Direct() {
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
  }
  Direct(const Direct&) = delete;
  Direct& operator=(const Direct&) = delete;
};

void direct_case(benchmark::State& state, const Case& c) {
  Direct d(c);
  for (auto _ : state) shape_and_break(d.font, d.buffer, *d.it, c);
}

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// Faux bold draws each glyph as the union of its eight emboldening copies.
void render_case(benchmark::State& state, const Case& c, bool faux_bold = false) {
  text::fonts::FontDb db;
  if (!c.bytes.empty()) (void)db.register_blob(text::fonts::Blob::from_bytes(c.bytes));
  text::layout::Layouter layouter;
  const TextLayer layer = box_layer(c, faux_bold);
  for (auto _ : state) {
    auto t = layouter.layout(db, layer, 72);
    auto r = text::render::rasterize_warped(t, Affine::translate(0.25, 0.5), kRgba8, text::AntiAlias::Smooth,
                                            std::nullopt);
    benchmark::DoNotOptimize(r->surface.tiles.size());
  }
}

// The reference: the same shaping and breaking, then every glyph of the layout (its
// positions computed once, outside the timing) rendered by FreeType's gray rasteriser at
// its sub-pixel position and blended over an RGBA buffer of the ink rectangle.
void freetype_case(benchmark::State& state, const Case& c) {
  Direct d(c);
  text::fonts::FontDb db;
  if (!c.bytes.empty()) (void)db.register_blob(text::fonts::Blob::from_bytes(c.bytes));
  text::layout::Layouter layouter;
  const text::layout::TextLayout t = layouter.layout(db, box_layer(c), 72);
  const Affine place = Affine::translate(0.25, 0.5);
  const Rect ink = text::render::ink_rect_warped(t, place, std::nullopt);
  const std::span<const std::uint8_t> bytes = face_bytes(c);
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FT_Init_FreeType(&lib);
  FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face);
  FT_Set_Char_Size(face, 0, FT_F26Dot6(kSize * 64), 72, 72);
  const auto w = std::size_t(ink.width()), h = std::size_t(ink.height());
  for (auto _ : state) {
    shape_and_break(d.font, d.buffer, *d.it, c);
    // A new image each time, as the renderer makes a new surface each time.
    std::vector<std::uint8_t> rgba(w * h * 4, 0);
    for (const text::layout::PlacedGlyph& g : t.glyphs) {
      if (FT_Load_Glyph(face, g.glyph_id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
      const double x = g.x + 0.25 - ink.x0, y = g.y + 0.5 - ink.y0;
      const double fx = std::floor(x), fy = std::floor(y);
      FT_Outline_Translate(&face->glyph->outline, FT_Pos((x - fx) * 64), FT_Pos(-(y - fy) * 64));
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
      const FT_Bitmap& bm = face->glyph->bitmap;
      const long left = long(fx) + face->glyph->bitmap_left, top = long(fy) - face->glyph->bitmap_top;
      for (unsigned row = 0; row < bm.rows; ++row) {
        const long py = top + long(row);
        if (py < 0 || py >= long(h)) continue;
        for (unsigned col = 0; col < bm.width; ++col) {
          const long px = left + long(col);
          if (px < 0 || px >= long(w)) continue;
          const unsigned a = bm.buffer[row * unsigned(bm.pitch) + col];
          if (a == 0) continue;
          std::uint8_t* p = &rgba[(std::size_t(py) * w + std::size_t(px)) * 4];
          // Black over what is there, premultiplied.
          for (int k = 0; k < 3; ++k) p[k] = std::uint8_t(p[k] * (255 - a) / 255);
          p[3] = std::uint8_t(a + p[3] * (255 - a) / 255);
        }
      }
    }
    benchmark::DoNotOptimize(rgba.data());
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

void BM_LayoutLatin(benchmark::State& s) { layout_case(s, latin()); }
void BM_DirectLatin(benchmark::State& s) { direct_case(s, latin()); }
void BM_RenderLatin(benchmark::State& s) { render_case(s, latin()); }
void BM_RenderLatinFauxBold(benchmark::State& s) { render_case(s, latin(), true); }
void BM_FreeTypeLatin(benchmark::State& s) { freetype_case(s, latin()); }
void BM_LayoutArabic(benchmark::State& s) { layout_case(s, arabic()); }
void BM_DirectArabic(benchmark::State& s) { direct_case(s, arabic()); }
void BM_RenderArabic(benchmark::State& s) { render_case(s, arabic()); }
void BM_FreeTypeArabic(benchmark::State& s) { freetype_case(s, arabic()); }
BENCHMARK(BM_LayoutLatin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectLatin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutArabic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectArabic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderLatin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderLatinFauxBold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeLatin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderArabic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeArabic)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* which : {"Latin", "Arabic"}) {
    const double layout = reporter.time(std::string("BM_Layout") + which + "/");
    const double direct = reporter.time(std::string("BM_Direct") + which + "/");
    if (layout > 0 && direct > 0)
      std::printf("%s box paragraph: layout / ICU bidi, HarfBuzz shaping and ICU breaking: %.2fx (goal <= 1.3x)\n", which,
                  layout / direct);
  }
  for (const char* which : {"Latin", "Arabic"}) {
    const double ours = reporter.time(std::string("BM_Render") + which + "/");
    const double ft = reporter.time(std::string("BM_FreeType") + which + "/");
    if (ours > 0 && ft > 0)
      std::printf("%s box paragraph: layout and render / HarfBuzz with FreeType per glyph: %.2fx (goal <= 1.2x)\n",
                  which, ours / ft);
  }
  benchmark::Shutdown();
  return 0;
}
