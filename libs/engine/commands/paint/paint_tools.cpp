/*
 * Implements the bucket fill and the gradient tool as commands, with the gradient stop helpers the
 * gradient is built from. Both commands read a typed record, settle which plane (layer pixels,
 * mask, Quick Mask or channel) they paint, check the memory the edit needs and only then open one
 * undoable edit. Inside the edit, a coverage row says how strongly each pixel is painted and a
 * paint row gives its colour, and the area compositor joins the two on the target surface. The
 * plain colour bucket instead hands region and painting together to one fill routine. Parameters,
 * pattern, merged image and stops are worked out before the edit, so a refusal there leaves the
 * document untouched.
 */
#include "engine/commands/paint/paint_tools.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "algo/paint/area_paint.hpp"
#include "algo/selection/wand.hpp"
#include "compose/content/gradient.hpp"
#include "compose/content/pattern_tiles.hpp"
#include "doc/model/document.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/commands/select/selection_cmds.hpp"
#include "engine/presets/preset_records.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/pixels/edit_room.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::paint_cmds {

namespace {

// Each id names the command's row in specs() and is also passed to the parameter errors, so the
// two cannot drift apart.
constexpr std::string_view kBucket = "paint.bucket";
constexpr std::string_view kGradient = "paint.gradient";

using commands::Given;
using commands::Param;

// The value of a Given field, none when its key was left out.
const json::Value* given(const Given<json::Value>& v) { return v.given ? &v.value : nullptr; }

// A coordinate (0 when it is no number) read as f32 and rounded down, kept within the
// 32-bit pixel plane.
std::int32_t pixel_coord(const json::Value& value) {
  // Floor, not truncation, picks the pixel: 10.7 gives 10 and -0.5 gives -1, so a click just left
  // of the canvas stays outside it. The clamp comes before the cast because converting a double
  // beyond the 32-bit range is undefined.
  const json::Number* n = value.if_number();
  const float f = n != nullptr ? static_cast<float>(n->as_f64()) : 0.0f;
  const double v = std::floor(static_cast<double>(f));
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// The plane the parameters target and its layer (for a layer's pixels or mask).
struct Plane {
  channel_cmds::Target target;
  // Set for Pixels and Mask only; code that reads it for a channel or the Quick Mask must expect
  // none.
  std::optional<LayerId> layer;
};

// Asks for a layer only when the target belongs to one, so painting a channel or the Quick Mask
// works without a usable layer. The layer given wins over the active one, and a failed lookup is
// passed on as the command's error.
std::expected<Plane, EngineError> plane_of(Session& s, const channel_cmds::TargetParam& target,
                                           std::optional<LayerId> layer_given) {
  Plane out{channel_cmds::target_of(s, target), std::nullopt};
  if (out.target.kind == channel_cmds::Target::Kind::Pixels || out.target.kind == channel_cmds::Target::Kind::Mask) {
    auto layer = commands::layer_or_active(s, layer_given);
    if (!layer) return std::unexpected(std::move(layer.error()));
    out.layer = *layer;
  }
  return out;
}

// Nothing when an edit of `area` of the plane, with `working` bytes a pixel of buffers
// besides, fits the memory limit: the tiles it rewrites stand beside those the undo
// history keeps. Else the refusal, before the edit starts.
std::expected<void, EngineError> fits_memory(Session& s, const Plane& plane, const Rect& area,
                                             std::uint64_t working, std::string_view label) {
  const DocState* st = s.active_state();
  // Without a document, an area or a readable surface there is nothing to measure, so the check
  // passes. The edit looks the surface up again and reports its own error.
  if (st == nullptr || area.is_empty()) return {};
  auto surface = channel_cmds::read_target_surface(*st->doc, plane.layer, plane.target);
  if (!surface || *surface == nullptr) return {};
  // Both sides are widened before multiplying: 50000 by 50000 is 2,500,000,000 pixels, more than a
  // 32-bit signed product can hold.
  const std::uint64_t pixels = std::uint64_t(area.width()) * std::uint64_t(area.height());
  // When edit_bytes has no answer the need becomes the largest 64-bit number, so an uncountable
  // size is weighed as the biggest request and not as a free one.
  const std::uint64_t need = allocation::edit_bytes(pixels, (*surface)->format.bytes_per_pixel(), working)
                                 .value_or(std::numeric_limits<std::uint64_t>::max());
  // The last argument pairs the surface with the bytes of it that lie under the area, counted in
  // the surface's own pixel format and without the working buffers.
  return allocation::room_for_edit(s, label, need, {*surface, pixels * (*surface)->format.bytes_per_pixel()});
}

// The transparency lock applies to a layer's pixels only.
bool alpha_locked(const Document& doc, const Plane& p) {
  // The layer is tested first, since the lock lookup dereferences it.
  return p.layer && p.target.kind == channel_cmds::Target::Kind::Pixels && doc.effective_locks(*p.layer).transparency;
}

// ---- The bucket -----------------------------------------------------------------------------

constexpr std::string_view kTargetShown = R"("pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target)";

// The bucket's parameter record. "contents" falls back on "source" when left out; the
// pattern keys ("pattern", "scale", "angle", "phase") are the pattern family's, which reads
// them from the parameters it is handed (pattern_cmds::resolve_param, placement).
struct BucketParams {
  // Kept as raw JSON and turned into pixels by pixel_coord, so a coordinate left out counts as 0.
  json::Value x, y;
  float tolerance = 32.0f;
  bool contiguous = true, anti_alias = true, sample_all = false;
  Given<std::string> contents{.value = "foreground"};
  Given<json::Value> color;
  json::Value pattern;
  double scale = 100;
  json::Value angle;
  // In percent; bucket() divides it by 100, so 40 becomes a coverage factor of 0.4.
  double opacity = 100;
  channel_cmds::TargetParam target;
  Given<std::string> source;
  json::Value phase;
  commands::LayerKey layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // One list serves both read_params and the schema built in specs(), so a key must be listed
    // here to reach its field and to be described to callers.
    v.opt(Param{.key = "x", .shown = "px", .takes = record::json_type::number}, self.x)
        .opt(Param{.key = "y", .shown = "px", .takes = record::json_type::number}, self.y);
    v.opt(Param{"tolerance", 0, 255}, self.tolerance);
    v.opt("contiguous", self.contiguous).opt("antiAlias", self.anti_alias);
    v.opt("sampleAllLayers", self.sample_all);
    v.opt(Param{.key = "contents", .words = "foreground|pattern"}, self.contents);
    v.opt(Param{.key = "color",
                .shown = R"("#rrggbb"=foreground)",
                .takes = record::json_type::string | record::json_type::sequence},
          self.color);
    v.opt(Param{.key = "pattern", .shown = "id|name", .note = "contents=pattern"}, self.pattern);
    v.opt(Param{.key = "scale", .shown = "%"}, self.scale);
    v.opt(Param{.key = "angle", .shown = "deg", .takes = record::json_type::number}, self.angle);
    v.opt(Param{"opacity", 1, 100}, self.opacity);
    v.opt(Param{.key = "target", .shown = kTargetShown}, self.target);
    // Hidden keys are read like the others but left out of the command's summary.
    v.hidden("source", self.source).hidden("phase", self.phase).hidden("layer", self.layer);
  }

  // The choice goes by whether "contents" was given, not by its value: "contents": "foreground"
  // with "source": "pattern" fills with colour. A value that was given but not taken as text does
  // not select the pattern either.
  bool fills_pattern() const {
    const Given<std::string>& c = contents.given ? contents : source;
    return c.taken && c.value == "pattern";
  }
};

// The pattern rendered over the whole canvas, one straight RGBA value per pixel.
struct PatternSource {
  // Holds the tile and how it is laid, not the rendered pixels; the rendering waits until the edit
  // has found a region to fill.
  pattern::PatternTile tile;
  pattern::Placement placement;
};

// Reads the pattern keys from the raw parameters, since their readers belong to the pattern
// family. An empty pattern is reported as a bad parameter, other tile errors as a failure of the
// command.
std::expected<PatternSource, EngineError> pattern_source(Session& s, const json::Value& params) {
  auto found = pattern_cmds::resolve_param(s, kBucket, params);
  if (!found) return std::unexpected(std::move(found.error()));
  auto tile = pattern::PatternTile::create(*found);
  if (!tile) {
    if (tile.error().kind == pattern::TileError::Kind::Empty)
      return std::unexpected(EngineError::invalid_params(kBucket, "the pattern is empty"));
    return std::unexpected(EngineError::failed(tile.error().message()));
  }
  const pattern_cmds::Placement at = pattern_cmds::placement(params);
  // Degrees become radians, and the placement carries the cosine and sine: 90 degrees gives about
  // (0, 1). The scale is handed over already inverted.
  const double a = static_cast<double>(at.angle) * 3.14159265358979323846 / 180.0;
  pattern::Placement placed{at.phase.first, at.phase.second, std::cos(a), std::sin(a),
                            pattern::inverse_scale(at.scale)};
  return PatternSource{std::move(*tile), placed};
}

}  // namespace

// The answer's "filled" tells whether a region was painted; a click that finds none is a normal
// answer with false, not an error. The merged image is sampled before the edit opens, so it shows
// the document as it was before this fill.
std::expected<json::Value, EngineError> bucket(Session& s, const json::Value& params) {
  auto read = commands::read_params<BucketParams>(params, kBucket);
  if (!read) return std::unexpected(std::move(read.error()));
  // Has to run before the record is used below, as it works on the record itself and can refuse
  // the command.
  if (auto refused = commands::resolve_targets(s, kBucket, *read)) return std::unexpected(std::move(*refused));
  const BucketParams& r = *read;
  const std::int32_t px = pixel_coord(r.x), py = pixel_coord(r.y);
  const float opacity = static_cast<float>(r.opacity / 100.0);
  const Rgba color = brush_cmds::color(given(r.color), s.tool.foreground);
  // The merged image is sampled only for a layer's pixels.
  std::optional<selection::Region> sampled;
  // Kept apart from the region because the wand may find none. Without this flag, an empty result
  // would look like "not sampling" and the edit would go on to search the target's own pixels.
  bool sampling = false;
  if (r.sample_all) {
    // For a mask, channel or Quick Mask "sampleAllLayers" has no effect: the flag stays false and
    // the region is found on the target plane itself.
    const channel_cmds::Target t = channel_cmds::target_of(s, r.target);
    if (t.kind == channel_cmds::Target::Kind::Pixels) {
      auto image = selection_cmds::sample_rgba8(s, true);
      if (!image) return std::unexpected(std::move(image.error()));
      sampling = true;
      sampled = selection::wand_region(image->pixels, image->rect, px, py, r.contiguous, r.anti_alias,
                                       r.tolerance);
    }
  }
  // Also serves as the switch between pattern and colour further down: from here on an empty
  // source means a colour fill.
  std::optional<PatternSource> source;
  if (r.fills_pattern()) {
    auto made = pattern_source(s, params);
    if (!made) return std::unexpected(std::move(made.error()));
    source = std::move(*made);
  }
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto plane = plane_of(s, r.target, r.layer);
  if (!plane) return std::unexpected(std::move(plane.error()));
  // An opacity of 0 or less paints no pixel: the answer says so, and no undo step is
  // recorded for a fill that changes nothing.
  if (!(opacity > 0.0f))
    return json::Value(json::Object{{"changed", json::Value(false)}, {"filled", json::Value(false)}});
  // A fill that would pass the memory limit is refused before it starts: the region is
  // found on an 8-bit copy of the whole canvas with a coverage byte a pixel (a pattern
  // rendered over the canvas besides).
  if (const DocState* st = s.active_state()) {
    const Rect canvas = image_cmds::canvas_rect(*st->doc);
    // Bytes per canvas pixel: one 8-bit RGBA value, one coverage byte and, for a pattern, one
    // rendered Px. The estimate takes the whole canvas because the region's size is not yet known.
    const std::uint64_t each = sizeof(selection::Rgba8) + 1 + (source ? sizeof(Px) : 0);
    if (auto fits = fits_memory(s, *plane, canvas, each, "Paint Bucket"); !fits) return std::unexpected(std::move(fits.error()));
  }

  // The callback moves the sampled region out in the pattern branch, so it is written to run once.
  // Its bool becomes the "filled" of the answer.
  auto filled = s.edit("Paint Bucket", [&](Document& doc, std::optional<LayerId>&) -> std::expected<bool, EngineError> {
    auto surface = channel_cmds::target_surface(doc, plane->layer, plane->target);
    if (!surface) return std::unexpected(std::move(surface.error()));
    Surface& target = **surface;
    const bool locked = alpha_locked(doc, *plane);
    // Points into the document being edited, so the selection must not be replaced while the
    // coverage built from it is in use.
    const Surface* sel = doc.selection ? &*doc.selection : nullptr;
    const Rect canvas = image_cmds::canvas_rect(doc);
    bool result = false;
    // The merged image was searched and gave no region, so nothing is painted; this case must come
    // before the branches that would search the target.
    if (sampling && !sampled) {
      result = false;
    } else if (source) {
      std::optional<selection::Region> region = std::move(sampled);
      // Reached with a region already in hand when sampling. Otherwise the wand runs on an 8-bit
      // copy of the target, and a click outside the canvas leaves the region empty, which ends in
      // false.
      if (!sampling && canvas.contains(px, py)) {
        const std::vector<selection::Rgba8> image = selection::rgba8_image(target, canvas);
        region = selection::wand_region(image, canvas, px, py, r.contiguous, r.anti_alias, r.tolerance);
      }
      if (region) {
        // Rendering covers the whole canvas, so it is done only once there is a region to paint.
        auto rendered = pattern::render(source->tile, source->placement, canvas);
        if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
        const PxVector& pixels = *rendered;
        const auto width = static_cast<std::size_t>(canvas.width());
        const area_paint::PaintRow paint = [&pixels, width](std::int32_t y, std::int32_t x0, std::int32_t x1,
                                                           Rgba* out) {
          // The row index uses canvas coordinates as they are: with a width of 100, y = 2 and x0 =
          // 5 start at element 205. This relies on the canvas beginning at (0, 0).
          const Px* row = pixels.data() + static_cast<std::size_t>(y) * width;
          std::copy(row + x0, row + x1, out);
        };
        // The clip to the canvas matters here because the paint row indexes the rendered pixels
        // without a bounds check. The selection and opacity are both folded into the coverage.
        area_paint::composite_area(target, Rect::intersect(region->bounds, canvas),
                                   area_paint::region_coverage(*region, opacity, sel), paint, BlendMode::Normal,
                                   locked);
        result = true;
      }
    } else if (sampled) {
      const Rgba c = color;
      // A flat colour needs no position, so unlike the pattern row it can serve any rectangle and
      // the region's bounds are passed unclipped.
      const area_paint::PaintRow paint = [c](std::int32_t, std::int32_t x0, std::int32_t x1, Rgba* out) {
        std::fill(out, out + (x1 - x0), c);
      };
      area_paint::composite_area(target, sampled->bounds, area_paint::region_coverage(*sampled, opacity, sel),
                                 paint, BlendMode::Normal, locked);
      result = true;
    } else {
      // The colour fill on the target's own pixels, the one branch where finding the region and
      // painting it are a single call, which also tells whether it filled.
      result = area_paint::bucket_fill(target, canvas, px, py, r.contiguous, r.anti_alias, color, sel,
                                       r.tolerance, opacity, locked);
    }
    target.prune();
    return result;
  });
  if (!filled) return std::unexpected(std::move(filled.error()));
  return json::Value(json::Object{{"filled", json::Value(*filled)}});
}

// ---- Gradient stops -------------------------------------------------------------------------

namespace {

// The record of a command's "transparency" alone.
struct TransparencyParams {
  // Given keeps a key left out apart from one that was given, which decides between no stops and a
  // list to check.
  Given<json::Value> transparency;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "transparency", .own_type_rule = true, .takes = record::json_type::sequence},
          self.transparency);
  }
};

}  // namespace

// For a command that holds only its raw parameters; the gradient tool, which has the value in its
// record, calls transparency_stops directly.
std::expected<std::optional<OpacityStops>, EngineError> transparency_param(const json::Value& params,
                                                                          std::string_view id) {
  auto read = commands::read_params<TransparencyParams>(params, id);
  if (!read) return std::unexpected(std::move(read.error()));
  return transparency_stops(given(read->transparency), id);
}

// Three results: none for a null pointer (the key was left out), a list that may be empty, or an
// error naming the command `id`. One bad entry refuses the whole list. The stops keep the order
// given; sorting is left to apply_opacity.
std::expected<std::optional<OpacityStops>, EngineError> transparency_stops(const json::Value* v, std::string_view id) {
  if (v == nullptr) return std::optional<OpacityStops>{};
  const json::Array* list = v->if_array();
  if (list == nullptr) return std::unexpected(EngineError::invalid_params(id, "`transparency` is [[location, opacity %], …]"));
  // Checked before the reserve, so an overlong list is refused without allocating for it.
  if (list->size() > 1024) return std::unexpected(EngineError::invalid_params(id, "too many opacity stops (max 1024)"));
  OpacityStops out;
  out.reserve(list->size());
  for (const json::Value& e : *list) {
    const json::Array* pair = e.if_array();
    if (pair == nullptr || pair->size() != 2)
      return std::unexpected(EngineError::invalid_params(id, "an opacity stop is [location 0..1, opacity 0..100]"));
    const json::Number* l = (*pair)[0].if_number();
    const json::Number* o = (*pair)[1].if_number();
    if (l == nullptr || o == nullptr) return std::unexpected(EngineError::invalid_params(id, "opacity stops are numbers"));
    // Out-of-range numbers are pulled in, not refused: [0.25, 40] becomes (0.25, 0.4) and [1.5,
    // 250] becomes (1, 1).
    out.emplace_back(std::clamp(static_cast<float>(l->as_f64()), 0.0f, 1.0f),
                     std::clamp(static_cast<float>(o->as_f64() / 100.0), 0.0f, 1.0f));
  }
  return std::optional<OpacityStops>(std::move(out));
}

// Multiplies the alpha of each colour stop by the opacity found at its location, so alpha already
// in a colour is kept as a factor. The number of stops and their locations stay the same.
Stops apply_opacity(Stops stops, const OpacityStops& opacity) {
  // True for an empty list as well, which is what makes the front() and back() calls below valid.
  if (std::all_of(opacity.begin(), opacity.end(), [](const auto& o) { return o.second == 1.0f; })) return stops;
  OpacityStops sorted = opacity;
  // Stable, so two stops at one location keep their given order and a hard step runs the way it
  // was written.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Opacity is held flat before the first stop and after the last, and runs linearly between
  // neighbours: with (0, 1) and (1, 0), t = 0.25 gives 0.75.
  auto at = [&sorted](float t) {
    if (t <= sorted.front().first) return sorted.front().second;
    for (std::size_t j = 1; j < sorted.size(); ++j)
      if (t <= sorted[j].first) {
        const auto [l0, o0] = sorted[j - 1];
        const auto [l1, o1] = sorted[j];
        const float f = l1 > l0 ? (t - l0) / (l1 - l0) : 0.0f;
        return o0 + (o1 - o0) * f;
      }
    return sorted.back().second;
  };
  for (auto& [location, c] : stops) c[3] *= at(location);
  return stops;
}

std::expected<Stops, EngineError> tool_stops(Session& s, const json::Value& gradient, const json::Value* stops,
                                             const json::Value* transparency) {
  // The preset library resolves the preset named, the stops given or the current gradient;
  // the stroke's own "colors" are painted by the caller.
  presets::ToolGradient p;
  // A field is filled only for a value that was given; one left unset tells the library to fall
  // back, in the end on the current gradient.
  if (!gradient.is_null()) p.gradient = gradient;
  if (stops != nullptr) p.stops = *stops;
  if (transparency != nullptr) p.transparency = *transparency;
  auto resolved = presets::gradients::tool_stops(s, p);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return std::move(resolved->value());
}

// ---- The gradient ---------------------------------------------------------------------------

namespace {

// A point [x, y] (further elements ignored), or none.
std::optional<FramePoint> point_of(const json::Value& value) {
  // Keeps fractions, unlike the bucket's coordinates. No point comes back for a short list or a
  // non-number in the first two places, which gradient_tool reports as missing.
  const json::Array* a = value.if_array();
  if (a == nullptr || a->size() < 2) return std::nullopt;
  const json::Number* x = (*a)[0].if_number();
  const json::Number* y = (*a)[1].if_number();
  if (x == nullptr || y == nullptr) return std::nullopt;
  return FramePoint{static_cast<float>(x->as_f64()), static_cast<float>(y->as_f64())};
}

effects::GradientStyle style_of(std::string_view t) {
  if (t == "radial") return effects::GradientStyle::Radial;
  if (t == "angle") return effects::GradientStyle::Angle;
  if (t == "reflected") return effects::GradientStyle::Reflected;
  if (t == "diamond") return effects::GradientStyle::Diamond;
  // Also the answer for any text not matched above, so a style added to the record's words needs
  // its own line here or it draws as linear.
  return effects::GradientStyle::Linear;
}

// The gradient tool's parameter record.
struct GradientParams {
  json::Value from, to;
  std::string style = "linear";
  // A non-empty list here takes precedence over "gradient" and "stops", which are then not looked
  // at.
  json::Value colors;
  commands::TargetValue<commands::TargetKind::Preset, json::Value> gradient;  // a gradient preset by name
  Given<json::Value> stops, transparency;
  bool reverse = false, dither = true;
  double opacity = 100;
  // A mode that was not taken as text, or whose name is unknown, leaves the blend at Normal
  // instead of failing.
  Given<std::string> mode{.value = "normal"};
  channel_cmds::TargetParam target;
  std::optional<LayerId> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "from",
                .shown = "[x,y]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.from)
        .opt(Param{.key = "to",
                   .shown = "[x,y]",
                   .own_type_rule = true,
                   .takes = record::json_type::sequence},
             self.to);
    v.opt(Param{.key = "style", .words = "linear|radial|angle|reflected|diamond"}, self.style);
    v.opt(Param{.key = "colors",
                .shown = R"(["#rrggbb",…]?)",
                .note = "evenly spaced",
                .takes = record::json_type::sequence},
          self.colors);
    v.opt(Param{.key = "gradient",
                .shown = "preset name?",
                .takes = record::json_type::string},
          self.gradient);
    v.opt(Param{.key = "stops",
                .shown = R"([[t,"#rrggbb"|"foreground"|"background"],…]?)",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.stops);
    v.opt(Param{.key = "transparency",
                .shown = "[[t,0..100],…]?",
                .note = "default: the current gradient, see gradient.presets.select",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.transparency);
    v.opt("reverse", self.reverse).opt("dither", self.dither);
    v.opt(Param{"opacity", 1, 100}, self.opacity);
    v.opt(Param{.key = "mode", .shown = R"("normal|multiply|…")"}, self.mode);
    v.opt(Param{.key = "target", .shown = kTargetShown}, self.target);
    v.hidden("layer", self.layer);
  }
};

// Builds the gradient from the parameters first and looks for a document afterwards, so a bad
// point or stop is reported even when nothing is open. It answers null on success.
std::expected<json::Value, EngineError> gradient_tool(Session& s, const GradientParams& params) {
  const std::optional<FramePoint> from = point_of(params.from);
  if (!from) return std::unexpected(EngineError::invalid_params(kGradient, "missing from"));
  const std::optional<FramePoint> to = point_of(params.to);
  if (!to) return std::unexpected(EngineError::invalid_params(kGradient, "missing to"));
  ToolGradient g;
  g.style = style_of(params.style);
  g.from = *from;
  g.to = *to;
  Stops stops;
  // An empty list counts as no colours and falls through to the preset path.
  if (const json::Array* list = params.colors.if_array(); list != nullptr && !list->empty()) {
    const std::size_t n = list->size();
    // Places the colours evenly from 0 to 1: three land at 0, 0.5 and 1. A single colour sits at
    // 0, and the test on n avoids dividing by zero.
    for (std::size_t i = 0; i < n; ++i)
      stops.emplace_back(n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f,
                         brush_cmds::color(&(*list)[i], s.tool.foreground));
    // With explicit colours only the "transparency" given is applied; the current gradient's
    // opacity stops are not consulted.
    auto opacity = transparency_stops(given(params.transparency), kGradient);
    if (!opacity) return std::unexpected(std::move(opacity.error()));
    if (*opacity) stops = apply_opacity(std::move(stops), **opacity);
  } else {
    auto made = tool_stops(s, params.gradient, given(params.stops), given(params.transparency));
    if (!made) return std::unexpected(std::move(made.error()));
    stops = std::move(*made);
  }
  g.ramp.stops = std::move(stops);
  g.reverse = params.reverse;
  const float opacity = static_cast<float>(params.opacity / 100.0);
  BlendMode mode = BlendMode::Normal;
  if (params.mode.taken)
    if (auto found = commands::blend_from_str(params.mode.value)) mode = *found;
  g.dither = params.dither;
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto plane = plane_of(s, params.target, params.layer);
  if (!plane) return std::unexpected(std::move(plane.error()));
  // The gradient is drawn over the selection's bounds, else the canvas: a run past the
  // memory limit is refused before it starts.
  if (const DocState* st = s.active_state()) {
    const Rect canvas = image_cmds::canvas_rect(*st->doc);
    const Rect bounds = st->doc->selection ? st->doc->selection->content_bounds() : Rect{};
    // Must follow the same rule as the area inside the edit, or the check would measure a
    // different rectangle from the one painted. An empty selection rectangle means the whole
    // canvas in both places.
    const Rect area = bounds.is_empty() ? canvas : Rect::intersect(bounds, canvas);
    // No working bytes are added, since the colours are produced row by row and not in a
    // canvas-sized buffer.
    if (auto fits = fits_memory(s, *plane, area, 0, "Gradient"); !fits) return std::unexpected(std::move(fits.error()));
  }

  auto done = s.edit("Gradient", [&](Document& doc, std::optional<LayerId>&) -> std::expected<bool, EngineError> {
    const Rect canvas = image_cmds::canvas_rect(doc);
    Rect area = canvas;
    const Surface* sel = doc.selection ? &*doc.selection : nullptr;
    if (sel != nullptr) {
      const Rect bounds = sel->content_bounds();
      if (!bounds.is_empty()) area = Rect::intersect(bounds, canvas);
    }
    // A selection wholly off the canvas leaves an empty intersection; it is replaced by one plain
    // empty rectangle before it reaches the compositor.
    if (area.is_empty()) area = Rect{0, 0, 0, 0};
    auto surface = channel_cmds::target_surface(doc, plane->layer, plane->target);
    if (!surface) return std::unexpected(std::move(surface.error()));
    // Coverage is the opacity times the selection: at 50 percent opacity, a pixel selected by half
    // gets 0.5 * 0.5 = 0.25. Without a selection the opacity alone stands.
    const area_paint::CoverageRow coverage = [opacity, sel](std::int32_t y, std::int32_t x0, std::int32_t x1,
                                                            float* out) {
      std::fill(out, out + (x1 - x0), opacity);
      if (sel == nullptr) return;
      // A scratch row kept between calls, so its memory is reused from row to row; being per
      // thread, it is not shared if rows are computed in parallel.
      thread_local std::vector<float> row;
      row.resize(static_cast<std::size_t>(x1 - x0));
      area_paint::selection_row(*sel, y, x0, x1, row.data());
      for (std::int32_t x = x0; x < x1; ++x) out[x - x0] *= row[static_cast<std::size_t>(x - x0)];
    };
    // Refers to the gradient by reference, which holds because the edit finishes before this
    // function returns.
    const area_paint::PaintRow paint = [&g](std::int32_t y, std::int32_t x0, std::int32_t x1, Rgba* out) {
      g.row(y, x0, x1, out);
    };
    area_paint::composite_area(**surface, area, coverage, paint, mode, alpha_locked(doc, *plane));
    return true;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(nullptr);
}

}  // namespace

// Entry point for callers with raw JSON parameters. The command row does not pass through here: it
// binds the record to gradient_tool directly.
std::expected<json::Value, EngineError> gradient(Session& s, const json::Value& params) {
  auto read = commands::read_params<GradientParams>(params, kGradient);
  if (!read) return std::unexpected(std::move(read.error()));
  return gradient_tool(s, *read);
}

// ---- The command rows -----------------------------------------------------------------------

std::vector<CommandSpec> specs() {
  using commands::with_schema;
  // Traits both tools share; each row then adds its own way of handling parameters, typed reading
  // for the bucket and refusal of unknown keys for the gradient.
  constexpr Traits kTraits = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget;
  return {
      // The bucket hands its parameters on to the pattern family's readers (see BucketParams).
      with_schema<BucketParams>(CommandSpec{kBucket, "Paint Bucket", {}, {}, commands::has_paintable, bucket,
                                            std::nullopt, true, nullptr, kTraits | kTypedParams}),
      // The Gradient tool names its preset "gradient": any key its record does not list is
      // refused rather than left to fall back on the current gradient.
      commands::command<GradientParams, gradient_tool>(kGradient, "Gradient", {}, commands::has_paintable,
                                                       std::nullopt, true, kTraits | kRefusesUnknownKeys),
  };
}

}  // namespace brevanto::paint_cmds
