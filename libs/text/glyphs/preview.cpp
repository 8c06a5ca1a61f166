/*
 * Draws one character by sending a one-run text layer through the engine's layouter and the
 * rasterizer, then keeping only the alpha channel. The layouter reuses its working arrays from
 * call to call, so calls sharing an engine must not overlap.
 */
#include "text/glyphs/preview.hpp"

#include <algorithm>
#include <array>

#include "base/utf8.hpp"
#include "doc/text/text_layer.hpp"
#include "text/engine.hpp"

namespace brevanto::text::glyphs {

Preview preview(TextEngine& engine, const CharStyle& style, char32_t c, std::uint32_t size) {
  const std::uint32_t s = std::clamp<std::uint32_t>(size, 4, 512);
  const float sf = static_cast<float>(s);
  CharStyle st = style;
  st.size_pt = sf * 0.72f;
  st.tracking = 0;
  st.baseline_shift_pt = 0;
  st.underline = false;
  st.strikethrough = false;

  TextLayer layer;
  // Surrogates and values past U+10FFFF have no UTF-8 form, so the text stays empty for them.
  if (c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) utf8::append(layer.text, c);
  layer.runs = {{layer.text.size(), st}};
  layer.shape = {};
  layer.orientation = Orientation::Horizontal;
  layer.antialias = AntiAlias::Smooth;
  layer.sync_summary();

  const layout::TextLayout t = engine.layouter.layout(engine.fonts, layer, 72.0f);
  float x0 = 0, w = 0;
  if (!t.lines.empty()) {
    x0 = t.lines[0].x;
    float x1 = t.lines[0].end_x;
    for (const layout::LineInfo& l : t.lines) {
      x0 = std::min(x0, l.x);
      x1 = std::max(x1, l.end_x);
    }
    w = x1 - x0;
  }
  // Subtracting x0 cancels the line's own start: at size 100, a line from -10 to 30 gets dx 40 and
  // spans 30 to 70.
  const float dx = (sf - w) * 0.5f - x0, dy = sf * 0.78f;
  Preview out{s, std::vector<std::uint8_t>(std::size_t{s} * s, 0)};
  auto r = render::rasterize_warped(t, Affine::translate(dx, dy), PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                                    AntiAlias::Smooth, std::nullopt);
  // When rasterizing fails, the caller still gets a full-size square, all zero.
  if (!r) return out;
  std::vector<std::array<std::uint8_t, 4>> px(out.alpha.size());
  r->surface.read_rgba8_into(Rect{0, 0, static_cast<std::int32_t>(s), static_cast<std::int32_t>(s)}, px);
  for (std::size_t i = 0; i < px.size(); ++i) out.alpha[i] = px[i][3];
  return out;
}

}  // namespace brevanto::text::glyphs
