/*
 * Runs "paint.stroke" and holds the steps that live strokes share with it. paint_stroke reads the
 * parameters and resolves the brush, then stroke_with settles the target, empties the session's
 * live commit slot and makes one edit. That edit either takes over the surface of a matching live
 * commit or renders the stroke, together with any mirror passes that differ from it. The result
 * reports the changed rectangle, which is also stored as the document state's damage. The brush
 * adjustments here must stay in step with LiveStroke::begin_with, or the live pixels and the
 * command's would disagree.
 */
#include "engine/commands/paint/paint_cmds.hpp"
#include "engine/commands/params/targets.hpp"

#include <cmath>
#include <utility>

#include "color/convert.hpp"
#include "doc/model/document.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/symmetry/symmetry_cmds.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/paint/paint_records.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "raster/surface.hpp"

namespace brevanto::brush_cmds {

namespace {

using brush::BrushSettings;
using paint::StrokePoint;
using paint::render::StrokeRenderer;

// The live commit the command may reuse: same command, document and revision, seed, points
// and settings.
bool reusable(const Session& s, const LiveCommit& c, std::string_view id, const json::Value& params,
              std::optional<std::uint64_t> seed, std::span<const StrokePoint> points) {
  if (c.command != id) return false;
  const DocState* st = s.active_state();
  // Any change of revision since the stroke began rules out reuse, because the commit's surface
  // replaces the whole plane and would overwrite newer pixels.
  if (st == nullptr || st->doc->id.value != c.doc_id || st->revision != c.revision) return false;
  // A command without a seed never matches, since an empty optional is unequal to any value.
  if (seed != c.seed) return false;
  // The form with both ends also compares the lengths, so a commit with more or fewer points is
  // refused.
  if (!std::equal(points.begin(), points.end(), c.points.begin(), c.points.end())) return false;
  return LiveCommit::settings(params) == LiveCommit::settings(c.params);
}

// The layer pixels' transparency lock (masks, channels and the Quick Mask have none).
bool transparency_locked(const Document& doc, const StrokeTarget& t, const channel_cmds::Target& plane) {
  return t.has_layer && plane.kind == channel_cmds::Target::Kind::Pixels && doc.effective_locks(t.layer).transparency;
}

}  // namespace

// Compares the points both lists have, so a difference in length alone does not count and empty
// input gives false. A gap of 0.0000005 is treated as equal, one of 0.00001 is not. The negated
// comparisons make a NaN coordinate count as different.
bool pass_differs(std::span<const StrokePoint> pass, std::span<const StrokePoint> points) {
  const std::size_t n = std::min(pass.size(), points.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!(std::abs(pass[i].x - points[i].x) <= 1e-6) || !(std::abs(pass[i].y - points[i].y) <= 1e-6)) return true;
  return false;
}

std::expected<json::Value, EngineError> paint_stroke(Session& s, const json::Value& params) {
  constexpr std::string_view kId = "paint.stroke";
  auto read = commands::read_params<StrokeParams>(params, kId);
  if (!read) return std::unexpected(std::move(read.error()));
  const StrokeParams& p = *read;
  auto points = read_points(given_value(p.keys.points), kId);
  if (!points) return std::unexpected(std::move(points.error()));
  auto brush = resolve_brush(s, p.keys, kId);
  if (!brush) return std::unexpected(std::move(brush.error()));
  BrushSettings b = with_blend_mode(std::move(*brush), p.mode.taken ? &p.mode.value : nullptr);
  // Chosen from the brush as resolved, so the edit is still called "Eraser" when a lock or a mask
  // later turns the erasing into painting.
  const std::string_view label = b.erase ? "Eraser" : "Brush Tool";
  return stroke_with(s, kId, params, p.keys, static_cast<float>(p.zoom), label, std::move(b), *points, false);
}

// Finds the plane and layer that the stroke goes to and adapts the brush to them. It takes the
// brush by value, so callers that need the original color must save it first.
std::expected<StrokeTarget, EngineError> stroke_target(Session& s, const StrokeKeys& keys, float zoom,
                                                       BrushSettings brush) {
  // A "target" that names no plane is refused, never read as the layer's pixels.
  if (auto refused = commands::plane_refusal(s, s.running_command(), keys.target))
    return std::unexpected(std::move(*refused));
  const channel_cmds::Target plane = channel_cmds::target_of(s, keys.target);
  StrokeTarget out;
  // Pixels and masks belong to a layer, so one must be found, by key or as the active one; other
  // planes leave the layer unset.
  if (plane.kind == channel_cmds::Target::Kind::Pixels || plane.kind == channel_cmds::Target::Kind::Mask) {
    auto layer = commands::layer_or_active(s, keys.layer);
    if (!layer) return std::unexpected(std::move(layer.error()));
    out.has_layer = true;
    out.layer = *layer;
  }
  // Erasing applies to layer pixels alone; on any other plane the eraser paints the background
  // color.
  if (plane.kind != channel_cmds::Target::Kind::Pixels && brush.erase) {
    brush.erase = false;
    brush.color = s.tool.background;
  }
  out.brush = std::move(brush);
  out.zoom = zoom;
  return out;
}

// Switches the brush to the background color when the stroke starts on a pixel that already has
// the foreground color. It must run before anything is painted, as it reads the target's current
// pixel.
void apply_auto_erase(BrushSettings& brush, const Surface& target, const std::optional<StrokePoint>& first,
                      const std::array<float, 4>& foreground, const std::array<float, 4>& background) {
  if (!first) return;
  // Rounded down rather than toward zero, so that -0.5 belongs to pixel -1 and not to pixel 0.
  const double fx = std::floor(first->x), fy = std::floor(first->y);
  // Keeps the casts below within the 32-bit range; NaN fails the comparison too and leaves the
  // brush as it is.
  if (!(std::abs(fx) <= 2147483647.0 && std::abs(fy) <= 2147483647.0)) return;
  const std::array<float, 4> px = target.rgba(static_cast<std::int32_t>(fx), static_cast<std::int32_t>(fy));
  if (!(px[3] > 0.0f)) return;
  constexpr float kNear = 0.005882353f;
  // All three color channels must be close: 0.500 against 0.505 passes, while 0.500 against 0.507
  // ends the test with the brush unchanged.
  for (std::size_t c = 0; c < 3; ++c)
    if (!(std::abs(px[c] - foreground[c]) < kNear)) return;
  brush.color = background;
}

std::shared_ptr<const CmykSpace> doc_cmyk_space(const Session& s) {
  const DocState* st = s.active_state();
  return CmykSpace::for_profile(st != nullptr ? st->doc->icc_profile : nullptr);
}

// Stores the rectangle on the active state and returns it as origin and size: {10, 20, 30, 50}
// becomes [10, 20, 20, 30].
json::Value damage_json(Session& s, const Rect& r) {
  if (DocState* st = s.active_state()) st->damage = Damage::area(r);
  return json::Object{{"damage", json::Array{json::Value(r.x0), json::Value(r.y0), json::Value(r.width()),
                                             json::Value(r.height())}}};
}

std::optional<LiveCommit> take_live_commit(Session& s, std::string_view id, const json::Value& params,
                                           std::optional<std::uint64_t> seed, std::span<const StrokePoint> points) {
  std::optional<LiveCommit> commit;
  if (s.live_commit) {
    // The commit is moved out before the slot is reset, and the reset happens on a mismatch too,
    // so a live commit gets a single chance to be used.
    if (reusable(s, *s.live_commit, id, params, seed, points)) commit = std::move(*s.live_commit);
    s.live_commit.reset();
  }
  return commit;
}

std::expected<json::Value, EngineError> stroke_with(Session& s, std::string_view id, const json::Value& params,
                                                    const StrokeKeys& keys, float zoom, std::string_view label,
                                                    BrushSettings brush, std::span<const StrokePoint> points,
                                                    bool auto_erase) {
  // Both colors are read before the brush is moved into stroke_target, which may replace its
  // color; the edit below needs the originals for auto erase and for locked erasing.
  const std::array<float, 4> background = s.tool.background;
  const std::array<float, 4> resolved_color = brush.color;
  const DocState* st = s.active_state();
  const PaintingSymmetry* symmetry = st != nullptr ? st->symmetry.get() : nullptr;
  const channel_cmds::Target plane = channel_cmds::target_of(s, keys.target);
  auto target = stroke_target(s, keys, zoom, std::move(brush));
  if (!target) return std::unexpected(std::move(target.error()));
  std::shared_ptr<const CmykSpace> cmyk = doc_cmyk_space(s);
  // The slot is emptied whatever happens from here on; a commit that does not match is
  // simply dropped.
  std::optional<LiveCommit> commit = take_live_commit(s, id, params, keys.seed, points);
  std::vector<std::vector<StrokePoint>> passes;
  // A reused surface already contains the mirror images, so passes are worked out only when
  // rendering. Those that coincide with the stroke are dropped, as they would add nothing to the
  // union.
  if (symmetry != nullptr && !commit)
    for (std::vector<StrokePoint>& pass : symmetry_cmds::passes(*symmetry, points))
      if (!pass.empty() && pass_differs(pass, points)) passes.push_back(std::move(pass));

  const Restore restore = install_cmyk_space(std::move(cmyk));
  auto changed = s.edit(label, [&](Document& doc, std::optional<LayerId>&) -> std::expected<Rect, EngineError> {
    const std::optional<LayerId> layer = target->has_layer ? std::optional<LayerId>(target->layer) : std::nullopt;
    auto surface = channel_cmds::target_surface(doc, layer, plane);
    if (!surface) return std::unexpected(std::move(surface.error()));
    // The match on document and revision is what allows the whole plane to be replaced. Moving the
    // surface out leaves the optional engaged, so the test for "fromLive" after the edit still
    // holds.
    if (commit) {
      **surface = std::move(commit->surface);
      return commit->damage;
    }
    const bool locked = transparency_locked(doc, *target, plane);
    BrushSettings b = target->brush;
    if (locked && b.erase) {
      b.erase = false;
      b.color = background;
    }
    if (auto_erase && !points.empty())
      apply_auto_erase(b, **surface, points.front(), resolved_color, background);
    const Surface* selection = doc.selection ? &*doc.selection : nullptr;
    // Only the canvas is painted: dabs off it cost nothing, and the answer still covers
    // every dab's rectangle.
    const Rect canvas = image_cmds::canvas_rect(doc.width, doc.height);
    if (passes.empty())
      return paint::render::render_stroke(**surface, b, points, selection, locked, target->zoom, canvas);
    const PixelFormat format = (*surface)->format;
    std::vector<StrokeRenderer> renderers;
    renderers.reserve(passes.size());
    for (const std::vector<StrokePoint>& pass : passes) {
      StrokeRenderer& r = renderers.emplace_back(b, format, target->zoom);
      r.clip = canvas;
      r.push(pass);
      r.finish();
    }
    StrokeRenderer main(b, format, target->zoom);
    main.clip = canvas;
    main.push(points);
    main.finish();
    // Copied before compositing, because the union reads untouched pixels while it writes to the
    // same plane.
    const Surface base = **surface;
    // The stroke and its passes are composited together in one go, so places where mirror images
    // overlap are not painted once per pass.
    return StrokeRenderer::composite_union_many(main, renderers, base, **surface, selection, locked);
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  json::Value out = damage_json(s, *changed);
  if (commit) out.if_object()->insert_or_assign("fromLive", true);
  return out;
}

}  // namespace brevanto::brush_cmds
