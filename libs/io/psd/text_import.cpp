/*
 * Walks the layer tree under the shared text engine's lock, first settling each text layer's font
 * families, then filling in its missing pixels. The fonts come first because the layout that the
 * pixels are drawn from reads the runs' styles. The set of installed families is taken once per
 * document and shared by all layers. A document without text returns before the lock is taken.
 */
#include "io/psd/text_import.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "geom/warp.hpp"
#include "raster/surface.hpp"
#include "text/engine.hpp"
#include "text/warp/warp.hpp"

namespace brevanto::io::text_import {

namespace {

// The largest ink box rendered at import (8192 × 8192 pixels).
constexpr std::int64_t kMaxInkPixels = std::int64_t{8192} * 8192;

// The format text is rendered in: Bitmap and Duotone become Grayscale, Indexed and Multichannel
// become Rgb, other modes and the depth stay as they are.
PixelFormat working_format(const Document& doc) {
  ColorMode mode = doc.mode;
  if (mode == ColorMode::Bitmap || mode == ColorMode::Duotone) mode = ColorMode::Grayscale;
  if (mode == ColorMode::Indexed || mode == ColorMode::Multichannel) mode = ColorMode::Rgb;
  return PixelFormat{mode, doc.depth, true};
}

struct Preparer {
  text::TextEngine& engine;
  const std::set<std::string, std::less<>>& families;
  PixelFormat format;
  float resolution;

  void fonts(TextLayer& t) {
    bool changed = false;
    for (text::TextRun& run : t.runs) {
      text::CharStyle& s = run.style;
      if (!s.postscript_name || families.contains(s.font_family)) continue;
      const text::fonts::ResolvedFont r = engine.fonts.resolve_postscript(*s.postscript_name);
      // An inexact match is taken only when its family is installed; otherwise the run keeps the
      // name it came with.
      if (!r.exact && !families.contains(r.family)) continue;
      s.font_family = r.family;
      s.weight = r.weight;
      s.italic = r.italic;
      changed = true;
    }
    if (changed) t.sync_summary();
  }

  void pixels(TextLayer& t) {
    if (t.cache) return;
    const text::layout::TextLayout layout = engine.layouter.layout(engine.fonts, t, resolution);
    std::optional<StyleWarp> warp;
    // Without lines there is no lines[0] to start the box from, so an empty text is rendered
    // unwarped.
    if (t.warp && !layout.lines.empty()) {
      const text::layout::LineInfo& first = layout.lines[0];
      float x0 = first.x, x1 = first.end_x, y0 = first.baseline - first.ascent, y1 = first.baseline + first.descent;
      for (const text::layout::LineInfo& l : layout.lines) {
        x0 = std::min(x0, l.x);
        x1 = std::max(x1, l.end_x);
        y0 = std::min(y0, l.baseline - l.ascent);
        y1 = std::max(y1, l.baseline + l.descent);
      }
      // Vertical text swaps the axes and negates y, so the ends of y trade places to keep the
      // smaller first: x 0..100 and y -20..5 give {-5, 0, 20, 100}.
      const std::array<float, 4> box = layout.vertical ? std::array<float, 4>{-y1, x0, -y0, x1}
                                                       : std::array<float, 4>{x0, y0, x1, y1};
      warp = text::warp::Warp::create(*t.warp, box);
    }
    const Rect ink = text::render::ink_rect_warped(layout, t.transform, warp);
    // Widened to 64 bits so that neither the differences nor the product overflow. The limit is on
    // the area, not the sides: 10000 × 6000 is 60,000,000 pixels and passes.
    const std::int64_t w = ink.x1 > ink.x0 ? std::int64_t{ink.x1} - ink.x0 : 0;
    const std::int64_t h = std::int64_t{ink.y1} - ink.y0;
    if (h <= 0 || w * h <= kMaxInkPixels) {
      if (auto rendered = text::render::rasterize_warped(layout, t.transform, format, t.antialias, warp)) {
        t.cache = std::move(rendered->surface);
        return;
      }
    }
    // Reached when the box is too large or the rasterizer returns nothing; the layer still ends up
    // with a cache.
    t.cache = Surface::create(format);
  }

  void walk(LayerList& layers) {
    for (Layer& l : layers) {
      if (l.content.kind() == LayerContent::Kind::Group) {
        walk(l.content.get<LayerContent::Group>().children);
      } else if (l.content.kind() == LayerContent::Kind::Text) {
        TextLayer& t = l.content.get<TextLayer>();
        fonts(t);
        pixels(t);
      }
    }
  }
};

bool has_text(const LayerList& layers) {
  for (const Layer& l : layers) {
    if (l.content.kind() == LayerContent::Kind::Text) return true;
    if (const auto* g = l.content.get_if<LayerContent::Group>(); g != nullptr && has_text(g->children)) return true;
  }
  return false;
}

}  // namespace

void prepare(Document& doc) {
  if (!has_text(doc.layers)) return;
  text::SharedEngine& shared = text::shared();
  const std::lock_guard lock(shared.mutex);
  const std::vector<std::string> list = shared.engine.fonts.families();
  const std::set<std::string, std::less<>> families(list.begin(), list.end());
  Preparer{shared.engine, families, working_format(doc), doc.resolution}.walk(doc.layers);
}

}  // namespace brevanto::io::text_import
