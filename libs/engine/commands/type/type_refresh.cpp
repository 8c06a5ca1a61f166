/*
 * Rebuilds what a type layer derives from its text, and works out the canvas area that an edit has
 * to redraw. `refresh` renders the layer under the shared engine's lock, then fills the pixel
 * cache and the PSD block from that one result. An editing command reads `stored_bounds` on both
 * sides of its `refresh`, gathers them with `unite`, and hands the sum to `repaint` once the edit
 * has gone through.
 */
#include "engine/commands/type/type_refresh.hpp"

#include <array>
#include <mutex>
#include <optional>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/session/session.hpp"
#include "text/engine.hpp"
#include "text/psd/psd.hpp"

namespace brevanto::type_cmds {

namespace {

// The layer's PSD type-tool block, built from the layer (over the block it keeps), its
// text bounds and the resolution.
SharedBytes build_tysh(const TextLayer& layer, const std::optional<std::array<float, 4>>& bounds, float resolution) {
  return make_shared_bytes(text::psd::build_tysh(layer, bounds, resolution));
}

// The text bounds in text space: the lines' box, turned a quarter turn for vertical text.
std::optional<std::array<float, 4>> text_bounds(const TextLayer& layer,
                                                const text::layout::TextLayout& layout) {
  std::optional<std::array<float, 4>> b = layout.bounds();
  // The two negated values also trade places, so the smaller still comes first: {10, 20, 30, 60}
  // becomes {-60, 10, -20, 30}.
  if (b && layer.orientation == text::Orientation::Vertical)
    b = std::array<float, 4>{-(*b)[3], (*b)[0], -(*b)[1], (*b)[2]};
  return b;
}

}  // namespace

PixelFormat layer_format(const Document& doc) {
  ColorMode mode = doc.mode;
  if (mode == ColorMode::Bitmap || mode == ColorMode::Duotone) mode = ColorMode::Grayscale;
  if (mode == ColorMode::Indexed || mode == ColorMode::Multichannel) mode = ColorMode::Rgb;
  return PixelFormat{mode, doc.depth, true};
}

std::optional<LaidLines> refresh(const Document& doc, TextLayer& layer) {
  text::SharedEngine& shared = text::shared();
  const std::lock_guard lock(shared.mutex);
  auto rendered = shared.engine.render(layer, layer_format(doc), doc.resolution);
  // Dropped before the result is looked at, so a failed render or one without ink leaves no old
  // pixels behind.
  layer.cache.reset();
  std::optional<std::array<float, 4>> bounds;
  std::optional<LaidLines> laid;
  if (rendered) {
    auto& [layout, pixels] = *rendered;
    if (pixels.ink.x1 > pixels.ink.x0 && pixels.ink.y1 > pixels.ink.y0)
      layer.cache = std::move(pixels.surface);
    // Taken while `layout` still owns its lines, which the next statement moves away.
    bounds = text_bounds(layer, layout);
    laid = LaidLines{std::move(layout.lines), layout.scale};
  }
  // Runs after a failed render too, then without bounds.
  layer.psd_raw = build_tysh(layer, bounds, doc.resolution);
  return laid;
}

void refresh_layer(const Document& doc, Layer& layer) {
  if (TextLayer* t = layer.content.get_if<TextLayer>()) refresh(doc, *t);
}

std::optional<Rect> stored_bounds(const TextLayer& t) {
  if (!t.cache) return std::nullopt;
  return t.cache->tile_bounds();
}

void unite(std::optional<Rect>& region, bool& every, const std::optional<Rect>& a, const std::optional<Rect>& b) {
  if (!a || !b) {
    // Nothing here sets the flag back to true, so one missing side decides for the whole run of
    // edits.
    every = false;
    return;
  }
  const Rect both = Rect::union_(*a, *b);
  region = region ? Rect::union_(*region, both) : both;
}

void repaint(Session& s, bool every, const std::optional<Rect>& region) {
  if (!every || !region) return;
  // This replaces the damage already recorded instead of adding to it, so it has to come after the
  // edit.
  if (DocState* st = s.active_state()) st->damage = Damage::area(*region);
}

void provide(commands::FamilyServices& services) { services.refresh_text = &refresh_layer; }

}  // namespace brevanto::type_cmds
