/*
 * Paints a stroke with pixels taken from elsewhere in the document, and renders the same sampling
 * as a small preview. A mapping ties a source point to an anchor point through a 2x2 matrix; the
 * sampling step uses it to fetch source pixels for a destination rectangle, by plain shift or by
 * resampling. The stroke path parses and resolves everything first, then samples and blends inside
 * one commit. The preview path bounds its numbers and sizes first, then shares that sampling step
 * and converts the result to RGBA.
 */
#include "engine/commands/retouch/clone_stamp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/numeric.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/retouch/retouch_handlers.hpp"
#include "engine/commands/retouch/retouch_records.hpp"
#include "engine/commands/retouch/stroke_commit.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::retouch_cmds {

namespace {

namespace cs = presets::clone_source;

constexpr std::string_view kClone = "paint.cloneStamp";

// Rounds halves away from zero (2.5 gives 3, -2.5 gives -3). NaN becomes 0, and the clamp comes
// before the cast because converting an out-of-range double to an integer is undefined behaviour.
std::int32_t round_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  return static_cast<std::int32_t>(std::clamp(r, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                              static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// A NaN entry fails these comparisons, so such a matrix counts as not identity.
bool is_identity(const std::array<double, 4>& m) {
  return std::abs(m[0] - 1.0) < 1e-12 && std::abs(m[1]) < 1e-12 && std::abs(m[2]) < 1e-12 &&
         std::abs(m[3] - 1.0) < 1e-12;
}

// The source pixels over `r`: the target itself, or the composite in its format.
std::expected<paint::retouch::Region, EngineError> read_source(const Document& doc, std::optional<LayerId> layer,
                                                               const Surface& target, SampleLayer choice,
                                                               const Rect& r) {
  if (choice == SampleLayer::Current) return paint::retouch::Region::read(target, r);
  return composite_region(doc, layer, choice, r, target.format);
}

// JSON has no NaN or infinity, so a non-finite coordinate becomes a default-constructed value
// instead of a number.
json::Value coordinate(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

}  // namespace

// The whole-pixel shift from destination to source: anchor [10, 10] with source [110.4, 35] gives
// [100, 25]. The matrix plays no part in it.
std::array<std::int32_t, 2> rounded_offset(const cs::Mapping& mapping) {
  return {round_i32(mapping.source[0] - mapping.anchor[0]), round_i32(mapping.source[1] - mapping.anchor[1])};
}

std::expected<paint::retouch::Region, EngineError> clone_sample(const Document& doc, std::optional<LayerId> layer,
                                                                const Surface& target, SampleLayer choice,
                                                                const Rect& dst, const cs::Mapping& mapping,
                                                                std::string_view id) {
  // Without scaling or rotation the pixels are copied at a whole-pixel shift, so no resampling can
  // soften them; a fractional offset is rounded away.
  if (is_identity(mapping.m)) {
    const auto [dx, dy] = rounded_offset(mapping);
    // The sums are made in 64 bits, since adding two 32-bit coordinates could overflow before the
    // clamp.
    const Rect src{clamp_i32(std::int64_t{dst.x0} + dx), clamp_i32(std::int64_t{dst.y0} + dy),
                   clamp_i32(std::int64_t{dst.x1} + dx), clamp_i32(std::int64_t{dst.y1} + dy)};
    // Clamping one edge but not the other narrows the window: x from 0 to 100 shifted by
    // 2147483600 would keep a width of only 47. A changed size therefore means the range was left.
    if (src.width() != dst.width() || src.height() != dst.height())
      return std::unexpected(bad(id, "source offset [" + std::to_string(dx) + ", " + std::to_string(dy) +
                                         "] is too far: the sample window leaves the coordinate range"));
    auto region = read_source(doc, layer, target, choice, src);
    if (!region) return region;
    // The pixels stay as read; only their rectangle is moved back onto the destination, so that
    // they line up with the stroke's coverage.
    region->rect = dst;
    return region;
  }
  // A matrix can make the source area far larger than the destination, so its size is checked
  // before any pixels are read.
  const Rect src = mapping.source_rect(dst);
  if (auto refusal = refuse_huge(src, id)) return std::unexpected(std::move(*refusal));
  auto region = read_source(doc, layer, target, choice, src);
  if (!region) return region;
  paint::retouch::Region out;
  out.channels = target.channels();
  out.rect = dst;
  // The channel count of the colour mode serves as the index of alpha, which follows the colour
  // channels.
  const std::size_t alpha = channels(target.format.mode);
  out.data = cs::resample(region->data, region->rect.is_empty() ? src : region->rect, out.channels, dst, mapping,
                          target.format.alpha, alpha);
  return out;
}

// For an unaligned stroke, "nextSource" is the source as given, or else the first point plus the
// offset: [10, 10] with offset [100, 25] gives [110, 35]. For an aligned one it stays a default
// value.
json::Value clone_result(const Rect& damage, std::int32_t dx, std::int32_t dy, bool aligned,
                         const json::Value& source, const paint::StrokePoint& first) {
  json::Value next;
  if (!aligned) {
    const json::Array* given = source.if_array();
    if (given != nullptr && given->size() >= 2 && (*given)[0].if_number() != nullptr &&
        (*given)[1].if_number() != nullptr)
      next = json::Array{(*given)[0], (*given)[1]};
    else
      next = json::Array{coordinate(first.x + dx), coordinate(first.y + dy)};
  }
  return json::Object{{"aligned", aligned},
                      {"damage", damage_json(damage)},
                      {"nextSource", std::move(next)},
                      {"offset", json::Array{json::Value(dx), json::Value(dy)}}};
}

std::expected<json::Value, EngineError> clone_stamp(Session& s, const json::Value& params) {
  auto p = read_record<CloneRecord>(params, kClone);
  if (!p) return std::unexpected(std::move(p.error()));
  auto req = parse_brush(s, *p, kClone);
  if (!req) return std::unexpected(std::move(req.error()));
  auto choice = sample_layer_of(p->sample_layer, kClone);
  if (!choice) return std::unexpected(std::move(choice.error()));
  auto mode = blend_of(p->mode, kClone);
  if (!mode) return std::unexpected(std::move(mode.error()));
  const bool aligned = bool_or(p->aligned, true);
  // Calling front() on an empty list is undefined, so this relies on parse_brush succeeding only
  // with at least one point.
  const paint::StrokePoint first = req->stroke.points.front();
  auto resolved = cs::resolve(s, params.is_object() ? params : json::Value(json::Object{}), kClone, first.x, first.y);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const cs::Mapping mapping = resolved->first;
  // An aligned stroke from the stored source pairs it with its first point: later aligned
  // strokes keep the same offset.
  if (resolved->second) {
    PresetState& ps = presets::state_of(s);
    // The slot index is capped at the last slot, so a larger stored index cannot write past the
    // array.
    ps.clone_sources[std::min(ps.active_clone_source, cs::kSlots - 1)].anchor = *resolved->second;
  }
  auto damage = commit_stroke(s, "Clone Stamp", [&](Document& doc, const Document& before) -> std::expected<Rect, EngineError> {
    auto surface = channel_cmds::target_surface(doc, req->layer, req->plane);
    if (!surface) return std::unexpected(std::move(surface.error()));
    auto cov = clipped_coverage(req->stroke, doc, kClone);
    if (!cov) return std::unexpected(std::move(cov.error()));
    // A stroke that covers nothing ends here with empty damage, before any source is sampled.
    if (cov->rect.is_empty()) return Rect{};
    // The source for the whole stroke is gathered before apply_coverage writes, and composites
    // come from the document as it was before the edit, so the stroke does not pick up its own
    // paint.
    auto source = clone_sample(before, req->layer, **surface, *choice, cov->rect, mapping, kClone);
    if (!source) return std::unexpected(std::move(source.error()));
    return paint::retouch::apply_coverage(**surface, cov->rect, cov->coverage, doc.selection ? &*doc.selection : nullptr,
                                          transparency_locked(doc, *req), *source, *mode, req->stroke.brush.opacity);
  });
  if (!damage) return std::unexpected(std::move(damage.error()));
  const auto [dx, dy] = rounded_offset(mapping);
  return clone_result(*damage, dx, dy, aligned, p->source, first);
}

std::expected<ClonePreview, EngineError> clone_preview(Session& s, const Rect& dst, const cs::Mapping& mapping,
                                                       std::string_view sample_layer) {
  constexpr std::string_view kId = "clone.preview";
  // Also limits the magnitude to below one million, which keeps later conversions to 32-bit
  // coordinates in range.
  const auto finite = [](double v) { return std::isfinite(v) && std::abs(v) < 1000000.0; };
  const double eight[] = {mapping.m[0],      mapping.m[1],      mapping.m[2],      mapping.m[3],
                          mapping.source[0], mapping.source[1], mapping.anchor[0], mapping.anchor[1]};
  if (!std::ranges::all_of(eight, finite)) return std::unexpected(bad(kId, "invalid preview mapping"));
  const auto in_budget = [](std::int32_t v) { return v >= -999999 && v <= 999999; };
  bool corners_ok = in_budget(dst.x0) && in_budget(dst.y0) && in_budget(dst.x1) && in_budget(dst.y1);
  for (const double cx : {double(dst.x0), double(dst.x1)})
    for (const double cy : {double(dst.y0), double(dst.y1)}) {
      // The mapping is affine, so the extremes of the mapped rectangle lie at its corners and
      // checking four points bounds it all. With anchor [0, 0], source [100, 50] and matrix [2, 0,
      // 0, 2], corner (10, 10) maps to (120, 70).
      const double dx = cx - mapping.anchor[0], dy = cy - mapping.anchor[1];
      corners_ok = corners_ok && finite(mapping.source[0] + mapping.m[0] * dx + mapping.m[1] * dy) &&
                   finite(mapping.source[1] + mapping.m[2] * dx + mapping.m[3] * dy);
    }
  if (!corners_ok) return std::unexpected(bad(kId, "preview coordinates exceed their budget"));
  const Rect src = mapping.source_rect(dst);
  // Both sides are limited: a 1024-pixel destination at a matrix scale of 2 needs about 2048
  // source pixels across and is refused.
  if (dst.is_empty() || dst.width() > 1024 || dst.height() > 1024 || src.is_empty() || src.width() > 1024 ||
      src.height() > 1024)
    return std::unexpected(bad(kId, "preview region exceeds its budget"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (!st->active_layer) return std::unexpected(bad(kId, "no active layer"));
  const Layer* layer = st->doc->layer(*st->active_layer);
  const Surface* surface = layer != nullptr ? layer->surface() : nullptr;
  if (surface == nullptr) return std::unexpected(bad(kId, "no pixel surface"));
  auto choice = sample_layer_of(json::Value(std::string(sample_layer)), kId);
  if (!choice) return std::unexpected(std::move(choice.error()));
  auto region = clone_sample(*st->doc, *st->active_layer, *surface, *choice, dst, mapping, kId);
  if (!region) return std::unexpected(std::move(region.error()));
  ClonePreview out;
  out.rect = dst;
  const std::size_t C = region->channels;
  // Leaves the pixel list empty and avoids dividing by zero below.
  if (C == 0) return out;
  const std::size_t n = region->data.size() / C;
  out.pixels.reserve(n);
  // Channels are interleaved, so pixel i starts at i * C.
  for (std::size_t i = 0; i < n; ++i)
    out.pixels.push_back(to_rgba(surface->format, std::span<const float>(region->data.data() + i * C, C)));
  return out;
}

}  // namespace brevanto::retouch_cmds
