// Text layout: a 10,000-character Latin box paragraph (Inter) and a 10,000-character Arabic
// one (Noto Sans Arabic), each laid out by the layouter beside HarfBuzz and ICU driven
// directly over the same text, font, size and box width, on the same thread. The direct
// side does what the layout must also do on this path: ICU's bidirectional resolution of
// the paragraph; the font's glyph of every character looked up (what choosing the face of
// each character from a family list asks of the first face); one HarfBuzz shaping of the
// text through a buffer it keeps from one round to the next (as the layouter keeps its
// own); ICU's line break opportunities from a line iterator it keeps; lines filled greedily
// to the box width from the shaped advances; each line's visual runs (ICU's reordering of
// the line) and its glyphs' positions.
// The ratio printed after the run is the layout's time over the direct one (goal <= 1.3x).
// The second ratio is layout and render (one coverage pass per colour over the ink, into
// an RGBA surface) against the same direct layout plus the ink box from the glyphs' outline
// boxes and FreeType rendering each glyph unhinted at the layout's positions and blending
// it into a new RGBA buffer of that box (goal <= 1.2x).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <benchmark/benchmark.h>
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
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
constexpr float kBoxWidth = 600;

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
  l.shape.shape = text::TextShape::Box{0, 0, kBoxWidth, 100000};
  return l;
}

void layout_case(benchmark::State& state, const Case& c) {
  text::fonts::FontDb db;
  if (!c.bytes.empty()) (void)db.register_blob(text::fonts::Blob::from_bytes(c.bytes));
  text::layout::Layouter layouter;
  const TextLayer layer = box_layer(c);
  std::size_t lines = 0;
  for (auto _ : state) {
    auto t = layouter.layout(db, layer, 72);
    benchmark::DoNotOptimize(t.glyphs.data());
    lines = t.lines.size();
  }
  state.counters["lines"] = double(lines);
}

std::span<const std::uint8_t> face_bytes(const Case& c) {
  return c.bytes.empty() ? text::fonts::builtin_font(text::fonts::Builtin::INTER_REGULAR) : std::span(c.bytes);
}

// The libraries driven directly for one box paragraph of one direction and one font. What
// it keeps from one round to the next (the shaping buffer, the line iterator, its arrays)
// the layouter keeps as well.
struct Direct {
  struct Line {
    std::int32_t start = 0, end = 0;  // bytes
    unsigned first = 0, last = 0;     // glyphs in logical order
  };
  struct Placed {
    std::uint32_t glyph = 0;
    float x = 0, y = 0;
  };
  std::optional<text::parser::Face> face;
  hb_font_t* font = nullptr;
  hb_buffer_t* buffer = hb_buffer_create();
  std::unique_ptr<icu::BreakIterator> it;
  std::u16string u16;
  std::vector<std::int32_t> breaks;
  std::vector<Line> lines;
  std::vector<Placed> placed;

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

  void layout(const std::string& text) {
    const auto size = std::int32_t(text.size());
    // ICU's bidi levels of the paragraph, over its UTF-16 form.
    UErrorCode s = U_ZERO_ERROR;
    std::int32_t n16 = 0;
    u_strFromUTF8(nullptr, 0, &n16, text.data(), size, &s);
    u16.resize(std::size_t(n16));
    s = U_ZERO_ERROR;
    u_strFromUTF8(u16.data(), n16, nullptr, text.data(), size, &s);
    UBiDi* para = ubidi_openSized(n16, 0, &s);
    UBiDi* line = ubidi_openSized(n16, 0, &s);
    ubidi_setPara(para, u16.data(), n16, UBIDI_DEFAULT_LTR, nullptr, &s);

    // Every character's glyph in the font.
    unsigned missing = 0;
    for (std::int32_t i = 0; i < size;) {
      UChar32 c = 0;
      U8_NEXT(text.data(), i, size, c);
      hb_codepoint_t g = 0;
      if (!hb_font_get_nominal_glyph(font, hb_codepoint_t(c < 0 ? 0xFFFD : c), &g)) ++missing;
    }
    benchmark::DoNotOptimize(missing);

    // One shaping of the whole text (one run: the texts are of one direction and one font).
    hb_buffer_reset(buffer);
    hb_buffer_add_utf8(buffer, text.data(), size, 0, size);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    const bool backward = HB_DIRECTION_IS_BACKWARD(hb_buffer_get_direction(buffer));
    const auto logical = [&](unsigned k) { return backward ? n - 1 - k : k; };

    // The line break opportunities.
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, text.data(), size, &s);
    it->setText(&ut, s);
    breaks.clear();
    for (std::int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) breaks.push_back(b);
    utext_close(&ut);

    // Lines filled greedily: a line takes text up to the last opportunity at which its
    // width without trailing spaces fits the box (the font's scale is its units per em).
    const double k = double(kSize) / face->units_per_em();
    const double width = kBoxWidth / k;
    lines.clear();
    double pen = 0, visible = 0, line_pen = 0, fit_pen = 0;
    unsigned g = 0, fit_glyph = 0, line_glyph = 0;
    std::int32_t line_start = 0;
    std::optional<std::int32_t> fit;
    for (const std::int32_t b : breaks) {
      for (; g < n && std::int32_t(info[logical(g)].cluster) < b; ++g) {
        pen += pos[logical(g)].x_advance;
        if (text[info[logical(g)].cluster] != ' ') visible = pen;
      }
      if (fit && visible - line_pen > width) {
        lines.push_back({line_start, *fit, line_glyph, fit_glyph});
        line_start = *fit;
        line_pen = fit_pen;
        line_glyph = fit_glyph;
      }
      fit = b;
      fit_pen = pen;
      fit_glyph = g;
    }
    lines.push_back({line_start, size, line_glyph, n});

    // Each line's visual runs, and its glyphs placed in the buffer's order (each line is
    // one run of the text's direction).
    placed.clear();
    std::int32_t byte = 0, unit = 0, covered = 0;
    const auto unit_of = [&](std::int32_t to) {
      while (byte < to) {
        UChar32 c = 0;
        U8_NEXT(text.data(), byte, size, c);
        unit += U16_LENGTH(c < 0 ? 0xFFFD : c);
      }
      return unit;
    };
    float y = 0;
    for (const Line& l : lines) {
      const std::int32_t a = unit_of(l.start), b = unit_of(l.end);
      ubidi_setLine(para, a, b, line, &s);
      const std::int32_t runs = ubidi_countRuns(line, &s);
      for (std::int32_t r = 0; r < runs; ++r) {
        std::int32_t start = 0, length = 0;
        (void)ubidi_getVisualRun(line, r, &start, &length);
        covered += length;
      }
      const unsigned from = backward ? n - l.last : l.first, to = backward ? n - l.first : l.last;
      double x = 0;
      for (unsigned i = from; i < to; ++i) {
        placed.push_back({info[i].codepoint, float((x + pos[i].x_offset) * k), float(y - pos[i].y_offset * k)});
        x += pos[i].x_advance;
      }
      y += 1.2f * kSize;
    }
    ubidi_close(line);
    ubidi_close(para);
    benchmark::DoNotOptimize(covered);
    benchmark::DoNotOptimize(placed.data());
  }
};

void direct_case(benchmark::State& state, const Case& c) {
  Direct d(c);
  for (auto _ : state) d.layout(c.text);
  state.counters["lines"] = double(d.lines.size());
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

// The reference: the same direct layout, then every glyph of the layout (its positions
// computed once, outside the timing) in two passes: the ink box, the union of the glyphs'
// outline boxes at their positions (each glyph's box loaded once a round), with one pixel
// of margin as the renderer keeps; then each glyph rendered by FreeType's gray rasteriser
// at its sub-pixel position and blended over a new RGBA buffer of that box.
void freetype_case(benchmark::State& state, const Case& c) {
  Direct d(c);
  text::fonts::FontDb db;
  if (!c.bytes.empty()) (void)db.register_blob(text::fonts::Blob::from_bytes(c.bytes));
  text::layout::Layouter layouter;
  const text::layout::TextLayout t = layouter.layout(db, box_layer(c), 72);
  const double dx = 0.25, dy = 0.5;
  const std::span<const std::uint8_t> bytes = face_bytes(c);
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FT_Init_FreeType(&lib);
  FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face);
  FT_Set_Char_Size(face, 0, FT_F26Dot6(kSize * 64), 72, 72);
  std::map<std::uint32_t, FT_BBox> boxes;
  for (auto _ : state) {
    d.layout(c.text);
    boxes.clear();
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const text::layout::PlacedGlyph& g : t.glyphs) {
      auto box = boxes.find(g.glyph_id);
      if (box == boxes.end()) {
        FT_BBox b{0, 0, 0, 0};
        if (FT_Load_Glyph(face, g.glyph_id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 && face->glyph->outline.n_points > 0)
          FT_Outline_Get_CBox(&face->glyph->outline, &b);
        else
          b = {1, 1, 0, 0};  // nothing drawn
        box = boxes.emplace(g.glyph_id, b).first;
      }
      const FT_BBox& b = box->second;
      if (b.xMin > b.xMax) continue;
      x0 = std::min(x0, g.x + dx + b.xMin / 64.0);
      x1 = std::max(x1, g.x + dx + b.xMax / 64.0);
      y0 = std::min(y0, g.y + dy - b.yMax / 64.0);
      y1 = std::max(y1, g.y + dy - b.yMin / 64.0);
    }
    if (!(x0 <= x1 && y0 <= y1)) continue;
    const double ox = std::floor(x0) - 1, oy = std::floor(y0) - 1;
    const auto w = std::size_t(std::ceil(x1) + 1 - ox), h = std::size_t(std::ceil(y1) + 1 - oy);
    // A new image each time, as the renderer makes a new surface each time.
    std::vector<std::uint8_t> rgba(w * h * 4, 0);
    for (const text::layout::PlacedGlyph& g : t.glyphs) {
      if (FT_Load_Glyph(face, g.glyph_id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
      const double x = g.x + dx - ox, y = g.y + dy - oy;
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
      std::printf("%s box paragraph: layout / HarfBuzz and ICU driven directly: %.2fx (goal <= 1.3x)\n", which,
                  layout / direct);
  }
  for (const char* which : {"Latin", "Arabic"}) {
    const double ours = reporter.time(std::string("BM_Render") + which + "/");
    const double ft = reporter.time(std::string("BM_FreeType") + which + "/");
    if (ours > 0 && ft > 0)
      std::printf("%s box paragraph: layout and render / the direct layout with FreeType per glyph: %.2fx (goal <= 1.2x)\n",
                  which, ours / ft);
  }
  benchmark::Shutdown();
  return 0;
}
