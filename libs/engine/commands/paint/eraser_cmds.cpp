/*
 * Runs two erasers that pick pixels by colour, one from a single click and one along a stroke.
 * Both handlers judge their parameters first, then the active layer and its locks, and only then
 * open an edit, so each of those refusals comes before the document is copied for change. Inside
 * the edit, erase_target fetches the surface to work on, an algorithm from another module does the
 * erasing and returns the changed rectangle, and damage turns that rectangle into the answer. The
 * click's region is worked out before the edit, from the pixels as they stood.
 */
#include "engine/commands/paint/eraser_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "algo/paint/area_paint.hpp"
#include "algo/selection/wand.hpp"
#include "color/convert.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/eraser_records.hpp"
#include "engine/commands/paint/paint_cmds.hpp"
#include "engine/commands/paint/paint_records.hpp"
#include "engine/commands/paint/special_cmds.hpp"
#include "engine/commands/select/selection_cmds.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "paint/bg_erase/bg_erase.hpp"
#include "raster/surface.hpp"

namespace brevanto::eraser_cmds {

namespace {

constexpr std::string_view kMagic = "paint.magicEraser";
constexpr std::string_view kBackground = "paint.backgroundEraser";

EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

// The active layer when it is a pixel layer, else the enable test's refusal as InvalidParams.
std::expected<LayerId, EngineError> active_pixel_layer(const Session& s, std::string_view id) {
  // The two dereferences on the next line rely on has_pixels having found an active document and
  // an active layer, so this test has to stay first.
  if (auto refusal = extra_cmds::has_pixels(s)) return std::unexpected(bad(id, *refusal));
  return *s.active_state()->active_layer;
}

// A number of the record clamped into its range, the default when left out or null; the
// record's refusal for another type.
std::expected<double, EngineError> number(const commands::Given<double>& v, std::string_view id, double lo,
                                          double hi) {
  // The clamp touches only a value the caller gave: a tolerance of 300 becomes 255, while one left
  // out comes back as the record's default of 32.
  if (!v.refused.empty()) return std::unexpected(bad(id, v.refused));
  return v.taken ? std::clamp(v.value, lo, hi) : v.value;
}

// {"erased", "damage"}: a non-empty rectangle becomes the document's changed area.
json::Value damage(Session& s, const Rect& r, bool erased) {
  // An empty rectangle never reaches damage_json. "erased" is laid over either object afterwards
  // and tells that an edit ran, not that pixels changed: an edit whose rectangle comes back empty
  // still answers true with zeros.
  json::Value out = r.is_empty() ? json::Value(json::Object{{"damage", json::Array{json::Value(0), json::Value(0),
                                                                                   json::Value(0), json::Value(0)}}})
                                 : brush_cmds::damage_json(s, r);
  out.if_object()->insert_or_assign("erased", erased);
  return out;
}

// The layer in the edit's copy, made a normal layer first when it is the Background.
std::expected<Surface*, EngineError> erase_target(Document& doc, LayerId layer) {
  // The conversion of the Background comes before the surface is fetched, so the pointer returned
  // belongs to the layer in its converted form.
  if (doc.layer(layer) == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  extra_cmds::background_to_layer_for_mask(doc.layers, layer);
  return commands::paint_surface(doc, layer);
}

// Turns a click position into a pixel index. Rounding down sends -0.5 to -1, off the canvas, where
// a plain cast would give pixel 0; the bound of 1e9 keeps the cast within 32 bits.
std::optional<std::int32_t> coordinate(const commands::Given<double>& v) {
  if (!v.taken || !std::isfinite(v.value) || !(std::abs(v.value) < 1e9)) return std::nullopt;
  return static_cast<std::int32_t>(std::floor(v.value));
}

}  // namespace

// The layer and its lock are judged before the click's position, so a click beside the canvas on a
// locked layer is still refused rather than answered with nothing erased.
std::expected<json::Value, EngineError> magic_eraser(Session& s, const MagicEraserParams& p) {
  const std::optional<std::int32_t> x = coordinate(p.x);
  if (!x) return std::unexpected(bad(kMagic, "missing or invalid `x`"));
  const std::optional<std::int32_t> y = coordinate(p.y);
  if (!y) return std::unexpected(bad(kMagic, "missing or invalid `y`"));
  auto tolerance = number(p.tolerance, kMagic, 0, 255);
  if (!tolerance) return std::unexpected(std::move(tolerance.error()));
  auto opacity = number(p.opacity, kMagic, 1, 100);
  if (!opacity) return std::unexpected(std::move(opacity.error()));
  auto layer = active_pixel_layer(s, kMagic);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const Document& doc = *s.active_state()->doc;
  if (auto locked = commands::check_pixels_unlocked(doc, *layer); !locked) return std::unexpected(std::move(locked.error()));
  // A click outside the canvas succeeds with nothing erased and opens no edit. Both sides are
  // compared as signed 64-bit values, so the type of the document's dimensions cannot upset the
  // comparison.
  if (!(*x >= 0 && std::int64_t{*x} < std::int64_t{doc.width} && *y >= 0 && std::int64_t{*y} < std::int64_t{doc.height}))
    return damage(s, {}, false);
  auto sample = selection_cmds::sample_rgba8(s, p.sample_all_layers);
  if (!sample) return std::unexpected(std::move(sample.error()));
  // The region may be sampled from all layers, yet the edit below erases only in the active layer.
  const std::optional<selection::Region> region = selection::wand_region(
      sample->pixels, sample->rect, *x, *y, p.contiguous, p.anti_alias, static_cast<float>(*tolerance));
  if (!region) return damage(s, {}, false);
  const std::array<float, 4> bg = s.tool.background;
  auto changed = s.edit("Magic Eraser", [&](Document& d, std::optional<LayerId>&) -> std::expected<Rect, EngineError> {
    auto surface = erase_target(d, *layer);
    if (!surface) return std::unexpected(std::move(surface.error()));
    // With the transparency locked the region takes the background colour instead.
    std::optional<std::vector<float>> fill;
    // The lock is read after erase_target, so a former Background is judged by the locks it has as
    // a normal layer. The fill's alpha is fixed at 1 whatever alpha the tool colour carries.
    if (d.effective_locks(*layer).transparency) fill = from_rgba((*surface)->format, {bg[0], bg[1], bg[2], 1.0f});
    const Surface* selection = d.selection ? &*d.selection : nullptr;
    // Opacity is a percentage up to here: 25 is passed on as 0.25.
    return area_paint::magic_erase(**surface, *region, selection, fill ? &*fill : nullptr,
                                   static_cast<float>(*opacity / 100.0));
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  return damage(s, *changed, true);
}

// The points and the brush are read from the raw parameters; the record supplies only sampling,
// limits, tolerance and the foreground protection. The readers run in sequence, so the first bad
// value decides the refusal.
std::expected<json::Value, EngineError> background_eraser(Session& s, const json::Value& params) {
  auto p = commands::read_params<BackgroundEraserParams>(params, kBackground);
  if (!p) return std::unexpected(std::move(p.error()));
  auto points = brush_cmds::parse_points(params, kBackground);
  if (!points) return std::unexpected(std::move(points.error()));
  auto brush = brush_cmds::resolve_brush(s, params, kBackground);
  if (!brush) return std::unexpected(std::move(brush.error()));
  if (!p->sampling.refused.empty()) return std::unexpected(bad(kBackground, p->sampling.refused));
  if (!p->limits.refused.empty()) return std::unexpected(bad(kBackground, p->limits.refused));
  auto tolerance = number(p->tolerance, kBackground, 0, 100);
  if (!tolerance) return std::unexpected(std::move(tolerance.error()));
  bg_erase::BackgroundEraserOptions options;
  options.foreground = s.tool.foreground;
  options.background = s.tool.background;
  // The percentage becomes a fraction: the default 50 gives 0.5.
  options.tolerance = static_cast<float>(*tolerance / 100.0);
  options.sampling = p->sampling.value;
  options.limits = p->limits.value;
  options.protect_foreground = p->protect_foreground;

  auto layer = active_pixel_layer(s, kBackground);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const Document& doc = *s.active_state()->doc;
  if (auto locked = commands::check_pixels_unlocked(doc, *layer); !locked) return std::unexpected(std::move(locked.error()));
  // Erasing needs to lower alpha, which a transparency lock forbids. The Background is let through
  // because erase_target makes it a normal layer before its pixels are touched.
  if (doc.effective_locks(*layer).transparency && commands::background_layer(doc.layers) != *layer)
    return std::unexpected(EngineError::failed("Could not use the Background Eraser because the transparency of layer \"" +
                                               doc.layer(*layer)->name + "\" is locked"));
  const paint::Stroke stroke{std::move(*points), std::move(*brush)};
  // The stroke's dab rectangles are read whole: a stroke over a huge area is refused.
  if (auto refusal = brush_cmds::stroke_area_refusal(stroke)) return std::unexpected(std::move(*refusal));
  // The guard is a named local so that it lives until the edit below has finished; an unnamed
  // temporary would be destroyed at the end of this statement.
  const Restore restore = install_cmyk_space(brush_cmds::doc_cmyk_space(s));
  auto changed =
      s.edit("Background Eraser", [&](Document& d, std::optional<LayerId>&) -> std::expected<Rect, EngineError> {
        auto surface = erase_target(d, *layer);
        if (!surface) return std::unexpected(std::move(surface.error()));
        const Surface* selection = d.selection ? &*d.selection : nullptr;
        return bg_erase::apply_background_eraser(**surface, stroke, options, selection);
      });
  if (!changed) return std::unexpected(std::move(changed.error()));
  return damage(s, *changed, true);
}

// The Magic Eraser's row hands its handler a filled record, while the Background Eraser's handler
// takes the JSON itself, since the stroke readers need all the parameters.
std::vector<CommandSpec> specs() {
  return {
      commands::command<MagicEraserParams, magic_eraser>(kMagic, "Magic Eraser", {}, extra_cmds::has_pixels,
                                                         std::nullopt, true, kFadeable | kRefusesHiddenTarget),
      // The brush is read from the stroke's keys (brush_cmds::resolve_brush).
      commands::with_schema<BackgroundEraserParams, brush_cmds::StrokeParams>(CommandSpec{kBackground, "Background Eraser", {}, {},
                                                                extra_cmds::has_pixels, background_eraser,
                                                                std::nullopt, true, nullptr,
                                                                kFadeable | kRefusesHiddenTarget | kTypedParams}),
  };
}

}  // namespace brevanto::eraser_cmds
