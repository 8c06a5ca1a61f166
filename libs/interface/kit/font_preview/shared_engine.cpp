/*
 * Carries out the preview's engine calls on the shared text engine. A layout call builds a one-run
 * text layer, lays it out under the engine's lock and returns the line measures together with the
 * full result behind an untyped pointer. The ink and raster calls take that pointer back and work
 * on it without the lock.
 */
#include "interface/kit/font_preview/shared_engine.hpp"

#include <memory>
#include <mutex>

#include "base/utf8.hpp"
#include "doc/text/text_layer.hpp"
#include "raster/surface.hpp"
#include "text/engine.hpp"
#include "text/render/render.hpp"
#include "text/served/served.hpp"

namespace brevanto::interface::font_preview {

namespace {

// The cast is unchecked: the data must come from this class's own layout method. A default Layout
// gives null, which both callers test for.
const text::layout::TextLayout* laid_out(const Layout& l) {
  return static_cast<const text::layout::TextLayout*>(l.engine_data.get());
}

}  // namespace

std::array<std::uint64_t, 2> SharedTextEngine::generations() const {
  return {text::fonts::GENERATION.load(), text::served::generation()};
}

std::optional<std::vector<char32_t>> SharedTextEngine::coverage(std::string_view family) const {
  text::SharedEngine& e = engine_();
  const std::lock_guard lock(e.mutex);
  // The family lookup and the character map are read under one lock, so the collection cannot
  // change between them through another holder of the lock.
  if (e.engine.fonts.context().family(family) == nullptr) return std::nullopt;
  return e.engine.fonts.charmap(family, 400, false);
}

Layout SharedTextEngine::layout(std::u32string_view text, std::string_view family, float size_px) const {
  TextLayer layer;
  // Surrogates and values above 0x10FFFF have no UTF-8 form and are dropped.
  for (char32_t c : text)
    if (c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) utf8::append(layer.text, c);
  text::CharStyle style;
  style.font_family = std::string(family);
  // At the 72 pixels per inch used below, one point is one pixel, so the pixel size can stand as
  // points.
  style.size_pt = size_px;
  // The run's length is counted in UTF-8 bytes of the layer's text, so it is set after the text is
  // filled.
  layer.runs = {{layer.text.size(), style}};
  layer.antialias = text::AntiAlias::Smooth;
  layer.sync_summary();
  auto laid = std::make_shared<text::layout::TextLayout>();
  {
    text::SharedEngine& e = engine_();
    const std::lock_guard lock(e.mutex);
    *laid = e.engine.layouter.layout(e.engine.fonts, layer, 72.0f);
  }
  Layout out;
  out.vertical = laid->vertical;
  for (const text::layout::LineInfo& l : laid->lines)
    out.lines.push_back({l.baseline, l.x, l.end_x, l.ascent, l.descent});
  // The shared pointer keeps the deleter of the real type, so the layout is destroyed properly
  // although its type is hidden.
  out.engine_data = std::move(laid);
  return out;
}

Rect SharedTextEngine::ink_rect(const Layout& layout, float dx, float dy) const {
  const text::layout::TextLayout* t = laid_out(layout);
  if (t == nullptr) return {};
  return text::render::ink_rect_warped(*t, Affine::translate(dx, dy), std::nullopt);
}

Surface SharedTextEngine::rasterize(const Layout& layout, float dx, float dy) const {
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  const text::layout::TextLayout* t = laid_out(layout);
  if (t == nullptr) return Surface(format);
  auto r = text::render::rasterize_warped(*t, Affine::translate(dx, dy), format, text::AntiAlias::Smooth,
                                          std::nullopt);
  // Out of memory: the sample shows nothing (the preview is only a picture of the family).
  return r ? std::move(r->surface) : Surface(format);
}

}  // namespace brevanto::interface::font_preview
