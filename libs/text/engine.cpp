/*
 * Turns a text layer into a rasterised image, and measures the kerning of one character pair by
 * laying the text out twice and comparing positions. Both jobs run on the engine's own layouter
 * and font database and take no lock, so a caller using the shared engine must hold its mutex for
 * the whole call. The rest builds that shared engine, with one way in that waits for the build and
 * one that gives null instead.
 */
#include "text/engine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "base/utf8.hpp"
#include "doc/text/text_layer.hpp"
#include "text/warp/warp.hpp"

namespace brevanto::text {

TextEngine TextEngine::with_system_fonts() {
  TextEngine e;
  e.fonts.load_system_fonts();
  return e;
}

std::expected<std::pair<layout::TextLayout, render::Rendered>, raster::RasterError> TextEngine::render(
    const TextLayer& layer, PixelFormat format, float resolution) {
  layout::TextLayout t = layouter.layout(fonts, layer, resolution);
  std::optional<StyleWarp> warp;
  // A layer without lines has no box to bend, so its warp is dropped and it is rasterised plain.
  if (layer.warp && !t.lines.empty()) {
    float x0 = t.lines[0].x, x1 = t.lines[0].end_x;
    float y0 = t.lines[0].baseline - t.lines[0].ascent, y1 = t.lines[0].baseline + t.lines[0].descent;
    for (const layout::LineInfo& l : t.lines) {
      x0 = std::min(x0, l.x);
      x1 = std::max(x1, l.end_x);
      y0 = std::min(y0, l.baseline - l.ascent);
      y1 = std::max(y1, l.baseline + l.descent);
    }
    // A quarter turn sends (x, y) to (-y, x), so the y range swaps ends as it changes sign: x
    // 0..200 with y -30..10 becomes {-10, 0, 30, 200}.
    const std::array<float, 4> rect = t.vertical ? std::array<float, 4>{-y1, x0, -y0, x1}
                                                 : std::array<float, 4>{x0, y0, x1, y1};
    warp = warp::Warp::create(*layer.warp, rect);
  }
  auto rendered = render::rasterize_warped(t, layer.transform, format, layer.antialias, warp);
  if (!rendered) return std::unexpected(rendered.error());
  return std::pair{std::move(t), std::move(*rendered)};
}

namespace {

bool engine_line_break(char c) { return c == '\n' || c == '\r'; }

// The length of the character starting at byte p; 0 when p is not a character start.
std::size_t engine_char_at(std::string_view text, std::size_t p) {
  if (p >= text.size()) return 0;
  const auto b = static_cast<unsigned char>(text[p]);
  if (b >= 0x80 && b < 0xC0) return 0;
  if (b < 0x80) return 1;
  const int n = utf8::sequence_length(text.data() + p, text.data() + text.size());
  // A malformed sequence counts as one byte, so the step to the next character still advances.
  return n > 0 ? std::size_t(n) : 1;
}

// The distance from the cluster at byte p to the one at p2 on the same line; none when
// either is missing, they lie on different lines or the first is right to left.
std::optional<float> engine_pair_distance(const layout::TextLayout& t, std::size_t p, std::size_t p2) {
  const layout::ClusterInfo* a = nullptr;
  const layout::ClusterInfo* b = nullptr;
  for (const layout::ClusterInfo& c : t.clusters) {
    if (a == nullptr && c.start == p) a = &c;
    if (b == nullptr && c.start == p2) b = &c;
  }
  // A character merged into an earlier cluster has no cluster starting at its byte, so it ends
  // here too.
  if (a == nullptr || b == nullptr || a->line != b->line || a->rtl) return std::nullopt;
  return b->x - a->x;
}

}  // namespace

std::optional<float> TextEngine::pair_kerning(const TextLayer& layer, std::size_t p, float resolution) {
  const std::string_view text = layer.text;
  const std::size_t n1 = engine_char_at(text, p);
  if (n1 == 0 || engine_line_break(text[p])) return std::nullopt;
  const std::size_t p2 = p + n1;
  const std::size_t n2 = engine_char_at(text, p2);
  if (n2 == 0 || engine_line_break(text[p2])) return std::nullopt;

  const std::optional<float> with = engine_pair_distance(layouter.layout(fonts, layer, resolution), p, p2);
  if (!with) return std::nullopt;

  std::vector<TextRun> runs = layer.char_runs();
  std::size_t at = 0;
  const TextRun* holder = nullptr;
  for (const TextRun& r : runs) {
    if (p >= at && p < at + r.len) {
      holder = &r;
      break;
    }
    at += r.len;
  }
  if (holder == nullptr) return std::nullopt;
  // 12 pt at 144 pixels per inch is 24 px; without a positive resolution the point size serves as
  // pixels.
  const float size_px = resolution > 0 ? holder->style.size_pt * resolution / 72.0f : holder->style.size_pt;
  if (!(size_px > 0)) return std::nullopt;

  // The runs cut at p and p2, the pair's piece with kerning off and manual kern 0.
  TextLayer copy = layer;
  copy.runs.clear();
  at = 0;
  for (const TextRun& r : runs) {
    const std::size_t end = at + r.len;
    // Clamping lets one formula serve every run: 0..10 with p 3 and p2 4 is cut into 3, 1 and 6
    // bytes, while a run ending at p yields one piece, its empty ones being skipped. Only the
    // piece holding the first character loses its kerning, and the total length stays the same, so
    // byte offsets still agree between the two layouts.
    const std::size_t cuts[] = {at, std::clamp(p, at, end), std::clamp(p2, at, end), end};
    for (int i = 0; i < 3; ++i) {
      if (cuts[i + 1] <= cuts[i]) continue;
      TextRun piece{cuts[i + 1] - cuts[i], r.style};
      if (i == 1) {
        piece.style.kerning = Kerning::Off;
        piece.style.kern = 0;
      }
      copy.runs.push_back(std::move(piece));
    }
    at = end;
  }
  const std::optional<float> without = engine_pair_distance(layouter.layout(fonts, copy, resolution), p, p2);
  if (!without) return std::nullopt;
  // Distances of 11.4 px with and 12 px without kerning at 24 px give -25, a tightened pair.
  const float k = (*with - *without) / size_px * 1000.0f;
  if (!std::isfinite(k)) return std::nullopt;
  return k;
}

std::unique_ptr<SharedEngine> new_shared() {
  auto s = std::make_unique<SharedEngine>();
  s->engine.fonts = fonts::FontDb::from_environment();
  return s;
}

warm::Warm<SharedEngine>& SHARED = *new warm::Warm<SharedEngine>("brevanto-font-scan");

namespace {
bool no_system_fonts() { return std::getenv("BREVANTO_NO_SYSTEM_FONTS") != nullptr; }
}  // namespace

SharedEngine* try_shared() {
  try {
    if (no_system_fonts()) return &SHARED.get(new_shared);
    return SHARED.try_get(new_shared);
  } catch (...) {
    return nullptr;
  }
}

SharedEngine& shared() { return SHARED.get(new_shared); }

}  // namespace brevanto::text
