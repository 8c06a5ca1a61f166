// Text layout: a 4,000-character Latin box paragraph (Inter) and a 1,000-character Arabic
// one (Noto Sans Arabic), each laid out by the layouter beside HarfBuzz shaping plus ICU
// line breaking driven directly over the same text, font and size, on the same thread.
// The ratio printed after the run is the layout's time over the direct one (goal <= 1.3x).
// The second ratio of the text engine, layout and render against per-glyph FreeType
// rendering, waits for the text renderer, which this build does not have.
#include <benchmark/benchmark.h>
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "doc/text/text_layer.hpp"
#include "ratio_reporter.hpp"
#include "text/fonts/font_db.hpp"
#include "text/layout/layout.hpp"
#include "text/parser/face.hpp"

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
  // 50 characters a unit, 80 units.
  return {repeat_to("The quick brown fox jumps over the lazy dog again. ", 4000, 50), "Inter", {}};
}

Case arabic() {
  std::ifstream in("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", std::ios::binary);
  // 29 characters a unit, 34 units (986 characters).
  return {repeat_to("مرحبا بالعالم كيف حالك اليوم ", 1000, 29), "Noto Sans Arabic",
          {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
}

TextLayer box_layer(const Case& c) {
  TextLayer l;
  l.text = c.text;
  text::CharStyle s;
  s.font_family = c.family;
  s.size_pt = kSize;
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

void direct_case(benchmark::State& state, const Case& c) {
  const std::span<const std::uint8_t> data =
      c.bytes.empty() ? text::fonts::builtin_font(text::fonts::Builtin::INTER_REGULAR) : std::span(c.bytes);
  const auto face = text::parser::Face::open(data, 0);
  hb_font_t* font = hb_font_create(face->hb());
  const int upem = int(face->units_per_em());
  hb_font_set_scale(font, upem, upem);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
  for (auto _ : state) {
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, c.text.data(), int(c.text.size()), 0, int(c.text.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_length(buf));
    hb_buffer_destroy(buf);
    UErrorCode s = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, c.text.data(), std::int64_t(c.text.size()), &s);
    it->setText(ut, s);
    int breaks = 0;
    for (std::int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) ++breaks;
    utext_close(ut);
    benchmark::DoNotOptimize(breaks);
  }
  hb_font_destroy(font);
}

void BM_LayoutLatin(benchmark::State& s) { layout_case(s, latin()); }
void BM_DirectLatin(benchmark::State& s) { direct_case(s, latin()); }
void BM_LayoutArabic(benchmark::State& s) { layout_case(s, arabic()); }
void BM_DirectArabic(benchmark::State& s) { direct_case(s, arabic()); }
BENCHMARK(BM_LayoutLatin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectLatin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutArabic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectArabic)->Unit(benchmark::kMillisecond);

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
      std::printf("%s box paragraph: layout / HarfBuzz shaping plus ICU breaking: %.2fx (goal <= 1.3x)\n", which,
                  layout / direct);
  }
  std::printf("layout and render / HarfBuzz with FreeType per glyph: the text renderer is not in this build\n");
  benchmark::Shutdown();
  return 0;
}
