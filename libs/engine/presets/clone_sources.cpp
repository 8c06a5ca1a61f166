/*
 * Works out where a clone stroke reads its pixels and draws them at the destination. resolve
 * combines the stroke's parameters with the active slot into a Mapping, whose matrix comes from
 * matrix(). source_rect then tells which source area a destination rectangle needs, and resample
 * interpolates the pixels of such an area through the same Mapping. resolve does not change the
 * slot itself: it returns the anchor to remember, and storing it is left to the caller.
 */
#include "engine/presets/clone_sources.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/presets/clone_sources_records.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/presets/preset_state.hpp"

namespace brevanto::presets::clone_source {

namespace {

json::Value point(const std::optional<Point>& p) {
  if (!p) return json::Value();
  return json::Value(json::Array{json::Value((*p)[0]), json::Value((*p)[1])});
}

// An array whose first two elements are numbers.
std::optional<Point> point_in(const std::optional<json::Value>& v) {
  const json::Array* a = v ? v->if_array() : nullptr;
  if (a == nullptr || a->size() < 2 || !(*a)[0].is_number() || !(*a)[1].is_number()) return std::nullopt;
  return Point{(*a)[0].if_number()->as_f64(), (*a)[1].if_number()->as_f64()};
}

double number_or(const json::Value* v, double fallback) {
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  return n != nullptr ? n->as_f64() : fallback;
}

}  // namespace

json::Value CloneSource::to_json(std::size_t index) const {
  std::optional<Point> offset;
  // Needs both points, otherwise the offset is written as null. Source (100, 50) with anchor (30,
  // 70) gives (70, -20).
  if (source && anchor) offset = Point{(*source)[0] - (*anchor)[0], (*source)[1] - (*anchor)[1]};
  return json::Value(json::Object{{"anchor", point(anchor)},
                                  {"flipH", json::Value(flip_h)},
                                  {"flipV", json::Value(flip_v)},
                                  {"height", json::Value(height)},
                                  {"index", json::Value(static_cast<std::uint64_t>(index))},
                                  {"layer", layer ? json::Value(layer->value) : json::Value()},
                                  {"offset", point(offset)},
                                  {"rotation", json::Value(rotation)},
                                  {"source", point(source)},
                                  {"width", json::Value(width)}});
}

json::Value CloneOverlay::to_json() const {
  return json::Value(json::Object{{"auto_hide", json::Value(auto_hide)},
                                  {"blend", json::Value(blend)},
                                  {"clipped", json::Value(clipped)},
                                  {"invert", json::Value(invert)},
                                  {"opacity", json::Value(static_cast<double>(opacity))},
                                  {"show", json::Value(show)}});
}

// Builds the inverse of the visible transform, because it maps destination offsets back to source
// offsets. At width 200 the first row is {0.5, 0}, so 10 destination pixels cover 5 source pixels
// and the image looks twice as wide. At 100 percent and 90 degrees, offset (10, 0) reads from (0,
// 10).
std::array<double, 4> matrix(double width, double height, double rotation, bool flip_h, bool flip_v) {
  // The lower bound keeps the divisions below away from zero. The flips are applied afterwards, as
  // a negative factor would be raised to 0.001 and lose its sign.
  double sx = std::max(width / 100.0, 0.001), sy = std::max(height / 100.0, 0.001);
  if (flip_h) sx = -sx;
  if (flip_v) sy = -sy;
  const double t = rotation * std::numbers::pi / 180.0;
  return {std::cos(t) / sx, -std::sin(t) / sx, std::sin(t) / sy, std::cos(t) / sy};
}

Rect Mapping::source_rect(const Rect& dst) const {
  double lo_x = std::numeric_limits<double>::infinity(), lo_y = lo_x, hi_x = -lo_x, hi_y = -lo_x;
  // The mapping is affine, so the extremes of the mapped rectangle lie at its corners and four
  // points are enough, whatever the rotation.
  for (const double dx : {double(dst.x0), double(dst.x1)})
    for (const double dy : {double(dst.y0), double(dst.y1)}) {
      const double ox = dx - anchor[0], oy = dy - anchor[1];
      const double sx = source[0] + m[0] * ox + m[1] * oy, sy = source[1] + m[2] * ox + m[3] * oy;
      lo_x = std::min(lo_x, sx);
      hi_x = std::max(hi_x, sx);
      lo_y = std::min(lo_y, sy);
      hi_y = std::max(hi_y, sy);
    }
  // Converting a NaN or an out-of-range double to an integer is undefined, so values are clamped
  // to the 32-bit range before the cast and NaN becomes 0.
  auto sat = [](double v) {
    if (std::isnan(v)) return std::int32_t{0};
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  };
  return Rect{sat(std::floor(lo_x - 2)), sat(std::floor(lo_y - 2)), sat(std::ceil(hi_x + 2)), sat(std::ceil(hi_y + 2))};
}

std::expected<std::size_t, EngineError> index(std::size_t active, const std::optional<json::Value>& value,
                                              std::string_view id) {
  // A missing value and an explicit JSON null both mean the active slot.
  if (!value || value->is_null()) return active;
  // A slot named by anything but a non-negative integer names no slot: refused rather
  // than read as the active one.
  const json::Number* n = value->if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt)
    return std::unexpected(EngineError::invalid_params(
        id, "index " + json::write_compact(*value) + " out of range (0.." + std::to_string(kSlots) + ")"));
  const std::uint64_t i = *n->as_u64();
  // The upper end in the message is exclusive: 4 is the last valid slot and 5 is refused.
  if (i >= kSlots)
    return std::unexpected(EngineError::invalid_params(
        id, "index " + std::to_string(i) + " out of range (0.." + std::to_string(kSlots) + ")"));
  return static_cast<std::size_t>(i);
}

std::expected<std::pair<Mapping, std::optional<Point>>, EngineError> resolve(Session& s, const json::Value& params,
                                                                            std::string_view id, double x, double y) {
  auto read = commands::read_params<StrokeSourceParams>(params, id);
  if (!read) return std::unexpected(std::move(read.error()));
  const StrokeSourceParams& p = *read;
  const PresetState& st = state_of(s);
  // Aligned unless the parameter is the boolean false; a missing value or one of another type
  // counts as aligned.
  const bool aligned = !(p.aligned && p.aligned->if_bool() != nullptr && !*p.aligned->if_bool());
  const CloneSource& slot = st.clone_sources[std::min(st.active_clone_source, kSlots - 1)];
  Mapping out;
  // One transform parameter is enough to set the slot's whole transform aside. If the slot is at
  // 200 percent and the stroke passes just flipH, the stroke runs at 100 percent without rotation.
  if (p.scale || p.rotation || p.flip_h || p.flip_v) {
    const json::Array* scale = p.scale ? p.scale->if_array() : nullptr;
    // Scale parts default one by one: [50] means 50 percent wide and 100 percent high.
    auto part = [&](std::size_t i) { return scale != nullptr && scale->size() > i ? number_or(&(*scale)[i], 100.0) : 100.0; };
    auto flag = [](const std::optional<json::Value>& v) { return v && v->if_bool() != nullptr && *v->if_bool(); };
    out.m = matrix(part(0), part(1), p.rotation ? number_or(&*p.rotation, 0.0) : 0.0, flag(p.flip_h), flag(p.flip_v));
  } else {
    out.m = matrix(slot.width, slot.height, slot.rotation, slot.flip_h, slot.flip_v);
  }
  const Point first{x, y};
  const Point anchor = point_in(p.anchor).value_or(first);
  std::optional<Point> remember;
  // The order is the precedence: offset, then source, then the slot. The first two pair with the
  // given anchor, or with the stroke's first point, and leave remember empty, so explicit
  // parameters do not disturb the slot's pairing.
  if (auto offset = point_in(p.offset)) {
    out.anchor = anchor;
    out.source = {anchor[0] + (*offset)[0], anchor[1] + (*offset)[1]};
  } else if (auto source = point_in(p.source)) {
    out.anchor = anchor;
    out.source = *source;
  } else if (slot.source) {
    out.source = *slot.source;
    // An aligned stroke keeps the slot's earlier pairing. With source (100, 100) and an
    // untransformed slot, a first stroke at (10, 10) sets that anchor, and a later one starting at
    // (50, 10) reads from (140, 100). An unaligned stroke starts at (100, 100) again.
    out.anchor = aligned && slot.anchor ? *slot.anchor : first;
    if (aligned) remember = out.anchor;
  } else {
    return std::unexpected(
        EngineError::invalid_params(id, "missing `source` ([x,y]) or `offset` ([dx,dy]); or set one with cloneSource.set"));
  }
  return std::pair{out, remember};
}

// src must hold width × height × channels floats for src_rect, since fetch checks positions
// against the rectangle and not against the span.
std::vector<float> resample(std::span<const float> src, const Rect& src_rect, std::size_t channels, const Rect& dst,
                            const Mapping& mapping, bool premultiplied, std::size_t alpha) {
  const auto w = static_cast<std::size_t>(dst.width()), h = static_cast<std::size_t>(dst.height());
  const auto sw = src_rect.width(), sh = src_rect.height();
  std::vector<float> out(w * h * channels, 0.0f);
  // The four neighbours' buffers are allocated once here and refilled for each pixel.
  std::array<std::vector<float>, 4> nb;
  for (auto& n : nb) n.assign(channels, 0.0f);
  const bool pm = premultiplied && alpha < channels;
  auto fetch = [&](std::int64_t i, std::int64_t j, std::vector<float>& px) {
    const std::int64_t lx = i - src_rect.x0, ly = j - src_rect.y0;
    if (lx < 0 || ly < 0 || lx >= sw || ly >= sh) {
      std::ranges::fill(px, 0.0f);
      return;
    }
    const float* p = &src[(static_cast<std::size_t>(ly) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(lx)) * channels];
    std::copy(p, p + channels, px.begin());
    // Weighting happens before interpolation, so the colour of a transparent neighbour does not
    // bleed in. The alpha channel itself stays unweighted.
    if (pm)
      for (std::size_t c = 0; c < channels; ++c)
        if (c != alpha) px[c] *= p[alpha];
  };
  const auto& m = mapping.m;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // Positions are taken at pixel centres, and the 0.5 is removed again after mapping to get
      // back to sample indices. With the identity matrix and whole-pixel points, fx and fy are
      // then 0 and pixels are copied exactly.
      const double dx = dst.x0 + static_cast<double>(x) + 0.5 - mapping.anchor[0];
      const double dy = dst.y0 + static_cast<double>(y) + 0.5 - mapping.anchor[1];
      const double sx = mapping.source[0] + m[0] * dx + m[1] * dy - 0.5;
      const double sy = mapping.source[1] + m[2] * dx + m[3] * dy - 0.5;
      if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
      const double fi = std::floor(sx), fj = std::floor(sy);
      // Stays well below the 64-bit limit of about 9.2e18, so the casts, the + 1 for neighbours
      // and the subtraction in fetch cannot overflow. Skipped pixels keep their initial 0.
      if (std::abs(fi) > 4e18 || std::abs(fj) > 4e18) continue;
      const auto i = static_cast<std::int64_t>(fi), j = static_cast<std::int64_t>(fj);
      const auto fx = static_cast<float>(sx - fi), fy = static_cast<float>(sy - fj);
      fetch(i, j, nb[0]);
      fetch(i + 1, j, nb[1]);
      fetch(i, j + 1, nb[2]);
      fetch(i + 1, j + 1, nb[3]);
      float* o = &out[(y * w + x) * channels];
      for (std::size_t c = 0; c < channels; ++c) {
        const float top = nb[0][c] + (nb[1][c] - nb[0][c]) * fx;
        const float bottom = nb[2][c] + (nb[3][c] - nb[2][c]) * fx;
        o[c] = top + (bottom - top) * fy;
      }
      // Divides the weight out again. Halfway between colour 0.8 at alpha 1 and colour 0.2 at
      // alpha 0, the weighted colour is 0.4 and alpha 0.5, which gives back 0.8. Where alpha is
      // almost 0 the colour becomes 0, as the quotient would be meaningless.
      if (pm) {
        const float a = o[alpha];
        for (std::size_t c = 0; c < channels; ++c)
          if (c != alpha) o[c] = a > 1e-6f ? o[c] / a : 0.0f;
      }
    }
  return out;
}

}  // namespace brevanto::presets::clone_source
