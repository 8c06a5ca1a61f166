/*
 * Turns the loosely typed JSON of a retouch command into a checked stroke and does the pixel work
 * around it. A request goes through parse_brush, which reads the record, collects the points, lays
 * the given numbers over the session's current brush, validates the result and settles which plane
 * and layer are edited. clipped_coverage then rasterises that stroke inside the box from
 * stroke_area, with refuse_huge standing before the coverage buffer. composite_region and dilate
 * work apart from this path, on a document or a mask handed to them. Nothing is kept between
 * calls: the session is the source of the brush, the active document and the targeted plane.
 */
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/commands/params/targets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "compose/core/renderer.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/retouch/retouch_records.hpp"
#include "engine/commands/retouch/stroke_commit.hpp"
#include "engine/editing/targets.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/session/session.hpp"
#include "paint/render/rasterizer.hpp"
#include "paint/render/stroke_renderer.hpp"

namespace brevanto::retouch_cmds {

namespace {

// Inclusive bound on the size of either coordinate. The refusal text in parse_points spells the
// same number out, so the two have to change together.
constexpr double kMaxCoordinate = 1000000.0;

// The number a value holds, or nothing for another type.
std::optional<double> number(const json::Value& v) {
  const json::Number* n = v.if_number();
  if (n == nullptr) return std::nullopt;
  return n->as_f64();
}

// Reads one key on its own, for sample_layers. A caller that already holds the value goes straight
// to sample_layer_of.
struct SampleLayerRecord {
  json::Value sample_layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("sampleLayer", self.sample_layer);
  }
};

struct ModeRecord {
  json::Value mode;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("mode", self.mode);
  }
};

// Clamps while still in double, so a huge value is cut to the bound before it is narrowed to
// float. A NaN compares false with both bounds and comes out as NaN.
float held(double v, double lo, double hi) { return static_cast<float>(std::clamp(v, lo, hi)); }

}  // namespace

EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

// The corner is signed because a box may start left of or above the canvas. A box from (-5, 3) to
// (15, 13) gives [-5, 3, 20, 10].
json::Value damage_json(const Rect& r) {
  return json::Value(json::Array{json::Value(static_cast<std::int64_t>(r.x0)), json::Value(static_cast<std::int64_t>(r.y0)),
                                 json::Value(static_cast<std::uint64_t>(r.width())),
                                 json::Value(static_cast<std::uint64_t>(r.height()))});
}

bool bool_or(const json::Value& value, bool fallback) {
  const bool* b = value.if_bool();
  return b != nullptr ? *b : fallback;
}

std::optional<double> number_or_none(const json::Value& value) { return number(value); }

// The returned text is the reason the command is disabled; no value means it is enabled.
std::optional<std::string> has_pixel_layer(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  // Has to come before the layer tests, since painting on a targeted plane needs no active layer.
  if (channel_cmds::targeted_plane(s)) return std::nullopt;
  if (!st->active_layer) return std::string("no active layer");
  const Layer* layer = st->doc->layer(*st->active_layer);
  if (layer == nullptr) return std::string("no active layer");
  // A layer of another kind still passes when it has a mask, because a stroke may edit the mask
  // instead of the pixels.
  if (layer->content.kind() == LayerContent::Kind::Raster || layer->mask) return std::nullopt;
  return "active layer is " + commands::kind_with_article(*layer) + " layer, not a pixel layer";
}

// Works in two stages: elements of the wrong shape are dropped one by one, then a single
// coordinate out of range refuses the whole list. [[1,2],"x",[3]] therefore gives one point, while
// [[1,2],[2000000,0]] is an error.
std::expected<std::vector<paint::StrokePoint>, EngineError> parse_points(const json::Value& points,
                                                                         std::string_view id) {
  const json::Array* list = points.if_array();
  if (list == nullptr) return std::unexpected(bad(id, "missing `points`"));
  std::vector<paint::StrokePoint> out;
  for (const json::Value& e : *list) {
    const json::Array* p = e.if_array();
    if (p == nullptr || p->size() < 2) continue;
    const json::Number* x = (*p)[0].if_number();
    const json::Number* y = (*p)[1].if_number();
    if (x == nullptr || y == nullptr) continue;
    paint::StrokePoint sp;
    sp.x = x->as_f64();
    sp.y = y->as_f64();
    // The JSON carries no time, tilt, rotation or wheel, so these get fixed values that are the
    // same for each point.
    sp.time = 0.0;
    // The third element is optional. When it is missing or not a number the point gets full
    // pressure, 1.0; a given number is not clamped here.
    const json::Number* pr = p->size() > 2 ? (*p)[2].if_number() : nullptr;
    sp.pressure = pr != nullptr ? static_cast<float>(pr->as_f64()) : 1.0f;
    sp.tilt_x = 0.0f;
    sp.tilt_y = 0.0f;
    sp.rotation = 0.0f;
    sp.wheel = 1.0f;
    out.push_back(sp);
  }
  // Also reached by a list that had elements, none of which was a usable point.
  if (out.empty()) return std::unexpected(bad(id, "`points` is empty"));
  // The tests are written as a negated <= so that NaN, which fails each comparison, is refused
  // along with values that are too large.
  for (const paint::StrokePoint& p : out)
    if (!(std::abs(p.x) <= kMaxCoordinate) || !(std::abs(p.y) <= kMaxCoordinate))
      return std::unexpected(bad(id, "point coordinates must be finite and within ±1000000"));
  return out;
}

// Hardness, spacing, opacity and flow arrive as percentages and are stored as fractions: hardness
// 250 is held to 100 and becomes 1.0, spacing 25 becomes 0.25. A field without a number keeps the
// value of the base brush. Size stays in its own unit and gets only a lower bound of 1 here.
brush::BrushSettings stroke_brush(const brush::BrushSettings& base, const StrokeFields& p) {
  brush::BrushSettings b = base;
  // A size that is not a number (NaN) stays as it is for validate_brush to refuse.
  if (auto v = number(p.size)) b.size = std::isnan(*v) ? static_cast<float>(*v) : static_cast<float>(std::max(*v, 1.0));
  if (auto v = number(p.hardness)) b.hardness = held(*v, 0.0, 100.0) / 100.0f;
  if (auto v = number(p.spacing)) b.spacing = held(*v, 1.0, 1000.0) / 100.0f;
  if (auto v = number(p.opacity)) b.opacity = held(*v, 1.0, 100.0) / 100.0f;
  if (auto v = number(p.flow)) b.flow = held(*v, 1.0, 100.0) / 100.0f;
  // The base may be a brush set to erase, and a retouch stroke must not inherit that.
  b.erase = false;
  return b;
}

// There is no error to return, so when the record can't be read the base comes back exactly as it
// was given.
brush::BrushSettings stroke_brush(const brush::BrushSettings& base, const json::Value& params) {
  auto p = read_record<StrokeRecord>(params, "paint.stroke");
  return p ? stroke_brush(base, *p) : base;
}

std::expected<StrokeRequest, EngineError> parse_brush(Session& s, const json::Value& params, std::string_view id) {
  auto p = read_record<StrokeRecord>(params, id);
  if (!p) return std::unexpected(std::move(p.error()));
  return parse_brush(s, *p, id);
}

// The order of the checks decides which error is reported when several apply: points, types of the
// brush numbers, brush validation, plane, then layer.
std::expected<StrokeRequest, EngineError> parse_brush(Session& s, const StrokeFields& p, std::string_view id) {
  auto points = parse_points(p.points, id);
  if (!points) return std::unexpected(std::move(points.error()));
  // The brush numbers are numbers: a given value of another type is refused with the record
  // reader's message, never read as the brush's own value (null reads as left out).
  for (const auto& [key, value] : {std::pair<std::string_view, const json::Value*>{"size", &p.size},
                                   {"hardness", &p.hardness},
                                   {"opacity", &p.opacity},
                                   {"flow", &p.flow},
                                   {"spacing", &p.spacing}})
    if (auto why = commands::type_refusal(commands::ParamField::Kind::Number, key, *value))
      return std::unexpected(bad(id, *why));
  StrokeRequest out;
  out.stroke.points = std::move(*points);
  out.stroke.brush = stroke_brush(brush_state(s).brush, p);
  if (auto ok = brush_cmds::validate_brush(out.stroke.brush, id); !ok) return std::unexpected(std::move(ok.error()));
  // Asked before target_of, so that a target is resolved only once it has passed the refusal test.
  if (auto refused = commands::plane_refusal(s, id, p.target)) return std::unexpected(std::move(*refused));
  out.plane = channel_cmds::target_of(s, p.target);
  using Kind = channel_cmds::Target::Kind;
  // These planes belong to no layer. Returning here leaves the layer empty and skips the active
  // layer test below.
  if (out.plane.kind == Kind::Alpha || out.plane.kind == Kind::QuickMask) return out;
  // An explicit id wins over the active layer and is not looked up in the document here, so the
  // caller has to deal with one that names no layer. A value that yields no unsigned integer falls
  // through to the active layer.
  if (const json::Number* l = p.layer.if_number())
    if (auto v = l->as_u64()) {
      LayerId layer;
      layer.value = *v;
      out.layer = layer;
      return out;
    }
  const DocState* st = s.active_state();
  if (st == nullptr || !st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
  out.layer = *st->active_layer;
  return out;
}

std::expected<SampleLayer, EngineError> sample_layers(const json::Value& params, std::string_view id) {
  auto p = read_record<SampleLayerRecord>(params, id);
  if (!p) return std::unexpected(std::move(p.error()));
  return sample_layer_of(p->sample_layer, id);
}

// The words are matched exactly, including case, and the error text repeats the accepted list; a
// new choice needs both.
std::expected<SampleLayer, EngineError> sample_layer_of(const json::Value& value, std::string_view id) {
  const std::string* word = value.if_string();
  if (word == nullptr || *word == "current") return SampleLayer::Current;
  if (*word == "currentAndBelow") return SampleLayer::CurrentAndBelow;
  if (*word == "all") return SampleLayer::All;
  return std::unexpected(bad(id, "unknown sampleLayer `" + *word + "` (current|currentAndBelow|all)"));
}

std::expected<BlendMode, EngineError> blend_param(const json::Value& params, std::string_view id) {
  auto p = read_record<ModeRecord>(params, id);
  if (!p) return std::unexpected(std::move(p.error()));
  return blend_of(p->mode, id);
}

std::expected<BlendMode, EngineError> blend_of(const json::Value& value, std::string_view id) {
  const std::string* word = value.if_string();
  if (word == nullptr) return BlendMode::Normal;
  if (auto mode = commands::blend_from_str(*word)) return *mode;
  return std::unexpected(bad(id, "unknown blend mode `" + *word + "`"));
}

std::expected<paint::retouch::Region, EngineError> composite_region(const Document& doc, std::optional<LayerId> layer,
                                                                    SampleLayer choice, const Rect& r,
                                                                    PixelFormat format) {
  paint::retouch::Region out;
  out.channels = format.channels();
  // An empty box is no error: the region has its channel count but no samples, and nothing is
  // copied or rendered.
  if (r.is_empty()) return out;
  // Layers may be hidden below, so the work is done on a copy and the caller's document keeps its
  // visibility flags.
  auto copy = std::make_shared<Document>(doc);
  if (choice == SampleLayer::CurrentAndBelow && layer) {
    // Everything after the target in walk order lies above it; its enclosing groups come
    // before it and stay visible.
    const std::vector<Document::WalkEntry> walk = copy->walk();
    // Tested before it is set in the loop, so the target itself stays visible. For a walk of G, A,
    // B, C with A as the target, B and C are hidden and G and A stay. If the id isn't found,
    // nothing is hidden.
    bool after = false;
    for (const Document::WalkEntry& e : walk) {
      if (after)
        if (Layer* l = copy->layer_at_mut(e.path)) l->visible = false;
      if (e.layer->id == *layer) after = true;
    }
  }
  auto rendered = render_tiled(copy, r, 256);
  if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
  out.rect = r;
  // Samples are interleaved, C floats a pixel: with three channels, pixel 2 fills indices 6 to 8.
  const std::size_t C = out.channels;
  out.data.assign(rendered->pixels.size() * C, 0.0f);
  for (std::size_t i = 0; i < rendered->pixels.size(); ++i)
    from_rgba_into(format, rendered->pixels[i], std::span<float>(out.data.data() + i * C, C));
  return out;
}

// Splits the square into a pass along rows and a pass along columns. With radius 1, a single set
// pixel at (2, 2) first marks x 1 to 3 in row 2, then each of those spreads to y 1 to 3, giving a
// 3 by 3 block.
std::vector<std::uint8_t> dilate(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                                 std::size_t radius) {
  const std::size_t n = width * height;
  std::vector<std::uint8_t> rows(n, 0), out(n, 0);
  // A mask shorter than the stated size gives an all-clear result instead of being read past its
  // end.
  if (n == 0 || mask.size() < n) return out;
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      if ((mask[y * width + x] & 1u) == 0) continue;
      // The sizes are unsigned: the comparison stops x - radius from wrapping below zero, and
      // limiting the radius to the width stops x + radius from overflowing.
      const std::size_t a = x > radius ? x - radius : 0, b = std::min(width - 1, x + std::min(radius, width));
      std::fill(rows.begin() + static_cast<std::ptrdiff_t>(y * width + a),
                rows.begin() + static_cast<std::ptrdiff_t>(y * width + b + 1), std::uint8_t{1});
    }
  // Reads the finished row pass and writes to a separate buffer; in place, pixels just set would
  // spread again.
  for (std::size_t x = 0; x < width; ++x)
    for (std::size_t y = 0; y < height; ++y) {
      if (rows[y * width + x] == 0) continue;
      const std::size_t a = y > radius ? y - radius : 0, b = std::min(height - 1, y + std::min(radius, height));
      for (std::size_t t = a; t <= b; ++t) out[t * width + x] = 1;
    }
  return out;
}

// A 21 pixel brush without a sampled tip reaches ceil(10.5) + 2 = 13, so a 100 by 50 canvas gives
// (-13, -13) to (113, 63). A sampled tip is scaled by the square root of 2, the half diagonal of a
// square, and reaches ceil(14.85) + 2 = 17.
Rect stroke_area(const Document& doc, const brush::BrushSettings& brush) {
  const bool sampled = paint::render::BrushContext::create(brush).tip_mips != nullptr;
  const double reach = std::ceil(static_cast<double>(std::max(brush.size, 1.0f)) * 0.5 * (sampled ? 1.4142135 : 1.0)) + 2.0;
  // Converting a NaN or infinity to an integer is undefined, so a reach that isn't finite becomes
  // the cap of 1000000 directly.
  const std::int64_t e = std::isfinite(reach) ? static_cast<std::int64_t>(std::min(reach, 1.0e6)) : 1000000;
  const std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  // The sums are formed in 64 bits and saturated, so a very large canvas can't wrap the 32-bit
  // edges.
  const auto sat = [&](std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, lo, hi)); };
  return {sat(-e), sat(-e), sat(std::int64_t{doc.width} + e), sat(std::int64_t{doc.height} + e)};
}

// The limit is inclusive: 8192 by 8192 passes, 8193 by 8192 is refused. The message has the limit
// written out, so it must follow kMaxStrokePixels.
std::optional<EngineError> refuse_huge(const Rect& r, std::string_view id) {
  if (r.width() * r.height() <= kMaxStrokePixels) return std::nullopt;
  return bad(id, "stroke too large (" + std::to_string(r.width()) + "×" + std::to_string(r.height()) +
                     " px, at most 67108864)");
}

std::expected<StrokeCoverage, EngineError> clipped_coverage(const paint::Stroke& stroke, const Document& doc,
                                                            std::string_view id) {
  const Rect area = stroke_area(doc, stroke.brush);
  paint::render::StrokeRenderer renderer(stroke.brush, std::nullopt, 1.0f);
  // Set before any points are pushed, so that the clip is in force while the stroke is rendered.
  renderer.clip = area;
  renderer.push(stroke.points);
  renderer.finish();
  StrokeCoverage out;
  out.rect = Rect::intersect(renderer.coverage.bounds, area);
  // A stroke that misses the area succeeds with a zeroed rect and no coverage, so callers have to
  // test for an empty rect.
  if (out.rect.is_empty()) {
    out.rect = {};
    return out;
  }
  // Must stay ahead of coverage_in, which builds the buffer for the whole rect.
  if (auto refusal = refuse_huge(out.rect, id)) return std::unexpected(std::move(*refusal));
  out.coverage = renderer.coverage_in(out.rect);
  return out;
}


}  // namespace brevanto::retouch_cmds
