#include "engine/commands/paint/paint_tools.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "algo/paint/area_paint.hpp"
#include "algo/selection/wand.hpp"
#include "compose/content/gradient.hpp"
#include "compose/content/pattern_tiles.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/channel/channel_planes.hpp"
#include "engine/commands/channel/channel_target.hpp"
#include "engine/commands/image/image_canvas.hpp"
#include "engine/commands/layer/targets.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/setting_keys.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/presets/preset_cmds.hpp"
#include "engine/commands/select/selection_cmds.hpp"
#include "engine/presets/preset_records.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::paint_cmds {

namespace {

constexpr std::string_view kBucket = "paint.bucket";
constexpr std::string_view kGradient = "paint.gradient";

using commands::Param;
using commands::Setting;
using commands::SettingKey;

const json::Value* member(const json::Value& params, std::string_view key) {
  return params.is_object() ? params.find(key) : nullptr;
}

template <class T>
T number_or(const json::Value& params, std::string_view key, T fallback) {
  const json::Value* v = member(params, key);
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  return n != nullptr ? static_cast<T>(n->as_f64()) : fallback;
}

bool bool_or(const json::Value& params, std::string_view key, bool fallback) {
  const json::Value* v = member(params, key);
  const bool* b = v != nullptr ? v->if_bool() : nullptr;
  return b != nullptr ? *b : fallback;
}

// A coordinate read as f32 and rounded down, kept within the 32-bit pixel plane.
std::int32_t pixel_coord(const json::Value& params, std::string_view key) {
  const double v = std::floor(static_cast<double>(number_or<float>(params, key, 0.0f)));
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// The plane the parameters target and its layer (for a layer's pixels or mask).
struct Plane {
  channel_cmds::Target target;
  std::optional<LayerId> layer;
};

std::expected<Plane, EngineError> plane_of(Session& s, const json::Value& params) {
  Plane out{channel_cmds::target_of(s, channel_cmds::target_param(params)), std::nullopt};
  if (out.target.kind == channel_cmds::Target::Kind::Pixels || out.target.kind == channel_cmds::Target::Kind::Mask) {
    auto layer = brush_cmds::layer_id(s, params);
    if (!layer) return std::unexpected(std::move(layer.error()));
    out.layer = *layer;
  }
  return out;
}

// The transparency lock applies to a layer's pixels only.
bool alpha_locked(const Document& doc, const Plane& p) {
  return p.layer && p.target.kind == channel_cmds::Target::Kind::Pixels && doc.effective_locks(*p.layer).transparency;
}

Rect canvas_of(const Document& doc) { return image_cmds::canvas_rect(doc.width, doc.height); }

// ---- The bucket -----------------------------------------------------------------------------

struct BucketParams {
  std::int32_t x = 0, y = 0;
  float tolerance = 32.0f;
  bool contiguous = true, anti_alias = true, sample_all = false;
  float opacity = 1.0f;
  Rgba color{};
  bool pattern = false;
};

BucketParams read_bucket(const Session& s, const json::Value& params) {
  BucketParams p;
  p.x = pixel_coord(params, "x");
  p.y = pixel_coord(params, "y");
  p.tolerance = number_or<float>(params, "tolerance", 32.0f);
  p.contiguous = bool_or(params, "contiguous", true);
  p.anti_alias = bool_or(params, "antiAlias", true);
  p.opacity = static_cast<float>(number_or<double>(params, "opacity", 100.0) / 100.0);
  p.sample_all = bool_or(params, "sampleAllLayers", false);
  p.color = brush_cmds::color(member(params, "color"), s.tool.foreground);
  const json::Value* contents = member(params, "contents");
  if (contents == nullptr) contents = member(params, "source");
  const std::string* text = contents != nullptr ? contents->if_string() : nullptr;
  p.pattern = text != nullptr && *text == "pattern";
  return p;
}

// The pattern rendered over the whole canvas, one straight RGBA value per pixel.
struct PatternSource {
  pattern::PatternTile tile;
  pattern::Placement placement;
};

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
  const double a = static_cast<double>(at.angle) * 3.14159265358979323846 / 180.0;
  pattern::Placement placed{at.phase.first, at.phase.second, std::cos(a), std::sin(a),
                            pattern::inverse_scale(at.scale)};
  return PatternSource{std::move(*tile), placed};
}

}  // namespace

std::expected<json::Value, EngineError> bucket(Session& s, const json::Value& params) {
  const BucketParams p = read_bucket(s, params);
  // The merged image is sampled only for a layer's pixels.
  std::optional<selection::Region> sampled;
  bool sampling = false;
  if (p.sample_all) {
    const channel_cmds::Target t = channel_cmds::target_of(s, channel_cmds::target_param(params));
    if (t.kind == channel_cmds::Target::Kind::Pixels) {
      auto image = selection_cmds::sample_rgba8(s, true);
      if (!image) return std::unexpected(std::move(image.error()));
      sampling = true;
      sampled = selection::wand_region(image->pixels, image->rect, p.x, p.y, p.contiguous, p.anti_alias,
                                       p.tolerance);
    }
  }
  std::optional<PatternSource> source;
  if (p.pattern) {
    auto made = pattern_source(s, params);
    if (!made) return std::unexpected(std::move(made.error()));
    source = std::move(*made);
  }
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto plane = plane_of(s, params);
  if (!plane) return std::unexpected(std::move(plane.error()));

  auto filled = s.edit("Paint Bucket", [&](Document& doc, std::optional<LayerId>&) -> std::expected<bool, EngineError> {
    auto surface = channel_cmds::target_surface(doc, plane->layer, plane->target);
    if (!surface) return std::unexpected(std::move(surface.error()));
    Surface& target = **surface;
    const bool locked = alpha_locked(doc, *plane);
    const Surface* sel = doc.selection ? &*doc.selection : nullptr;
    const Rect canvas = canvas_of(doc);
    bool result = false;
    if (sampling && !sampled) {
      result = false;
    } else if (source) {
      std::optional<selection::Region> region = std::move(sampled);
      if (!sampling && canvas.contains(p.x, p.y)) {
        const std::vector<selection::Rgba8> image = selection::rgba8_image(target, canvas);
        region = selection::wand_region(image, canvas, p.x, p.y, p.contiguous, p.anti_alias, p.tolerance);
      }
      if (region) {
        auto rendered = pattern::render(source->tile, source->placement, canvas);
        if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
        const PxVector& px = *rendered;
        const auto width = static_cast<std::size_t>(canvas.width());
        const area_paint::PaintRow paint = [&px, width](std::int32_t y, std::int32_t x0, std::int32_t x1,
                                                       Rgba* out) {
          const Px* row = px.data() + static_cast<std::size_t>(y) * width;
          std::copy(row + x0, row + x1, out);
        };
        area_paint::composite_area(target, Rect::intersect(region->bounds, canvas),
                                   area_paint::region_coverage(*region, p.opacity, sel), paint, BlendMode::Normal,
                                   locked);
        result = true;
      }
    } else if (sampled) {
      const Rgba c = p.color;
      const area_paint::PaintRow paint = [c](std::int32_t, std::int32_t x0, std::int32_t x1, Rgba* out) {
        std::fill(out, out + (x1 - x0), c);
      };
      area_paint::composite_area(target, sampled->bounds, area_paint::region_coverage(*sampled, p.opacity, sel),
                                 paint, BlendMode::Normal, locked);
      result = true;
    } else {
      result = area_paint::bucket_fill(target, canvas, p.x, p.y, p.contiguous, p.anti_alias, p.color, sel,
                                       p.tolerance, p.opacity, locked);
    }
    target.prune();
    return result;
  });
  if (!filled) return std::unexpected(std::move(filled.error()));
  return json::Value(json::Object{{"filled", json::Value(*filled)}});
}

// ---- Gradient stops -------------------------------------------------------------------------

std::expected<std::optional<OpacityStops>, EngineError> transparency_param(const json::Value& params,
                                                                          std::string_view id) {
  const json::Value* v = member(params, "transparency");
  if (v == nullptr) return std::optional<OpacityStops>{};
  const json::Array* list = v->if_array();
  if (list == nullptr) return std::unexpected(EngineError::invalid_params(id, "`transparency` is [[location, opacity %], …]"));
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
    out.emplace_back(std::clamp(static_cast<float>(l->as_f64()), 0.0f, 1.0f),
                     std::clamp(static_cast<float>(o->as_f64() / 100.0), 0.0f, 1.0f));
  }
  return std::optional<OpacityStops>(std::move(out));
}

Stops apply_opacity(Stops stops, const OpacityStops& opacity) {
  if (std::all_of(opacity.begin(), opacity.end(), [](const auto& o) { return o.second == 1.0f; })) return stops;
  OpacityStops sorted = opacity;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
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

std::expected<Stops, EngineError> tool_stops(Session& s, const json::Value& params) {
  // The preset library resolves the preset named, the stops given or the current gradient;
  // the stroke's own "colors" are painted by the caller.
  auto p = commands::read_params<presets::ToolGradient>(params, kGradient);
  if (!p) return std::unexpected(std::move(p.error()));
  p->colors.reset();
  auto stops = presets::gradients::tool_stops(s, *p);
  if (!stops) return std::unexpected(std::move(stops.error()));
  return std::move(stops->value());
}

// ---- The gradient ---------------------------------------------------------------------------

namespace {

std::optional<FramePoint> point_param(const json::Value& params, std::string_view key) {
  const json::Value* v = member(params, key);
  const json::Array* a = v != nullptr ? v->if_array() : nullptr;
  if (a == nullptr || a->size() < 2) return std::nullopt;
  const json::Number* x = (*a)[0].if_number();
  const json::Number* y = (*a)[1].if_number();
  if (x == nullptr || y == nullptr) return std::nullopt;
  return FramePoint{static_cast<float>(x->as_f64()), static_cast<float>(y->as_f64())};
}

effects::GradientStyle style_param(const json::Value& params) {
  const json::Value* v = member(params, "style");
  const std::string* t = v != nullptr ? v->if_string() : nullptr;
  if (t == nullptr) return effects::GradientStyle::Linear;
  if (*t == "radial") return effects::GradientStyle::Radial;
  if (*t == "angle") return effects::GradientStyle::Angle;
  if (*t == "reflected") return effects::GradientStyle::Reflected;
  if (*t == "diamond") return effects::GradientStyle::Diamond;
  return effects::GradientStyle::Linear;
}

}  // namespace

std::expected<json::Value, EngineError> gradient(Session& s, const json::Value& params) {
  const std::optional<FramePoint> from = point_param(params, "from");
  if (!from) return std::unexpected(EngineError::invalid_params(kGradient, "missing from"));
  const std::optional<FramePoint> to = point_param(params, "to");
  if (!to) return std::unexpected(EngineError::invalid_params(kGradient, "missing to"));
  ToolGradient g;
  g.style = style_param(params);
  g.from = *from;
  g.to = *to;
  Stops stops;
  const json::Value* colors = member(params, "colors");
  if (const json::Array* list = colors != nullptr ? colors->if_array() : nullptr; list != nullptr && !list->empty()) {
    const std::size_t n = list->size();
    for (std::size_t i = 0; i < n; ++i)
      stops.emplace_back(n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f,
                         brush_cmds::color(&(*list)[i], s.tool.foreground));
    auto opacity = transparency_param(params, kGradient);
    if (!opacity) return std::unexpected(std::move(opacity.error()));
    if (*opacity) stops = apply_opacity(std::move(stops), **opacity);
  } else {
    auto made = tool_stops(s, params);
    if (!made) return std::unexpected(std::move(made.error()));
    stops = std::move(*made);
  }
  g.ramp.stops = std::move(stops);
  g.reverse = bool_or(params, "reverse", false);
  const float opacity = static_cast<float>(number_or<double>(params, "opacity", 100.0) / 100.0);
  BlendMode mode = BlendMode::Normal;
  if (const json::Value* m = member(params, "mode"))
    if (const std::string* name = m->if_string())
      if (auto found = commands::blend_from_str(*name)) mode = *found;
  g.dither = bool_or(params, "dither", true);
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto plane = plane_of(s, params);
  if (!plane) return std::unexpected(std::move(plane.error()));

  auto done = s.edit("Gradient", [&](Document& doc, std::optional<LayerId>&) -> std::expected<bool, EngineError> {
    const Rect canvas = canvas_of(doc);
    Rect area = canvas;
    const Surface* sel = doc.selection ? &*doc.selection : nullptr;
    if (sel != nullptr) {
      const Rect bounds = sel->content_bounds();
      if (!bounds.is_empty()) area = Rect::intersect(bounds, canvas);
    }
    if (area.is_empty()) area = Rect{0, 0, 0, 0};
    auto surface = channel_cmds::target_surface(doc, plane->layer, plane->target);
    if (!surface) return std::unexpected(std::move(surface.error()));
    const area_paint::CoverageRow coverage = [opacity, sel](std::int32_t y, std::int32_t x0, std::int32_t x1,
                                                            float* out) {
      std::fill(out, out + (x1 - x0), opacity);
      if (sel == nullptr) return;
      thread_local std::vector<float> row;
      row.resize(static_cast<std::size_t>(x1 - x0));
      area_paint::selection_row(*sel, y, x0, x1, row.data());
      for (std::int32_t x = x0; x < x1; ++x) out[x - x0] *= row[static_cast<std::size_t>(x - x0)];
    };
    const area_paint::PaintRow paint = [&g](std::int32_t y, std::int32_t x0, std::int32_t x1, Rgba* out) {
      g.row(y, x0, x1, out);
    };
    area_paint::composite_area(**surface, area, coverage, paint, mode, alpha_locked(doc, *plane));
    return true;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(nullptr);
}

// ---- The command rows -----------------------------------------------------------------------

namespace {

constexpr std::string_view kTargetShown = R"("pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target)";

struct BucketKeys {
  SettingKey x, y;
  Setting<double> tolerance{32};
  Setting<bool> contiguous{true}, anti_alias{true}, sample_all{false};
  Setting<std::string> contents{"foreground"};
  SettingKey color, pattern;
  Setting<double> scale{100};
  SettingKey angle;
  Setting<double> opacity{100};
  SettingKey target, source, phase;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "x", .shown = "px"}, self.x).opt(Param{.key = "y", .shown = "px"}, self.y);
    v.opt(Param{"tolerance", 0, 255}, self.tolerance);
    v.opt("contiguous", self.contiguous).opt("antiAlias", self.anti_alias);
    v.opt("sampleAllLayers", self.sample_all);
    v.opt(Param{.key = "contents", .words = "foreground|pattern"}, self.contents);
    v.opt(Param{.key = "color", .shown = R"("#rrggbb"=foreground)"}, self.color);
    v.opt(Param{.key = "pattern", .shown = "id|name", .note = "contents=pattern"}, self.pattern);
    v.opt(Param{.key = "scale", .shown = "%"}, self.scale);
    v.opt(Param{.key = "angle", .shown = "deg"}, self.angle);
    v.opt(Param{"opacity", 1, 100}, self.opacity);
    v.opt(Param{.key = "target", .shown = kTargetShown}, self.target);
    v.hidden("source", self.source).hidden("phase", self.phase);
  }
};

struct GradientKeys {
  SettingKey from, to;
  Setting<std::string> style{"linear"};
  SettingKey colors, gradient, stops, transparency;
  Setting<bool> reverse{false}, dither{true};
  Setting<double> opacity{100};
  Setting<std::string> mode{"normal"};
  SettingKey target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "from", .shown = "[x,y]"}, self.from).opt(Param{.key = "to", .shown = "[x,y]"}, self.to);
    v.opt(Param{.key = "style", .words = "linear|radial|angle|reflected|diamond"}, self.style);
    v.opt(Param{.key = "colors", .shown = R"(["#rrggbb",…]?)", .note = "evenly spaced"}, self.colors);
    v.opt(Param{.key = "gradient", .shown = "preset name?"}, self.gradient);
    v.opt(Param{.key = "stops", .shown = R"([[t,"#rrggbb"|"foreground"|"background"],…]?)"}, self.stops);
    v.opt(Param{.key = "transparency", .shown = "[[t,0..100],…]?",
                .note = "default: the current gradient, see gradient.presets.select"},
          self.transparency);
    v.opt("reverse", self.reverse).opt("dither", self.dither);
    v.opt(Param{"opacity", 1, 100}, self.opacity);
    v.opt(Param{.key = "mode", .shown = R"("normal|multiply|…")"}, self.mode);
    v.opt(Param{.key = "target", .shown = kTargetShown}, self.target);
  }
};

}  // namespace

std::vector<CommandSpec> specs() {
  using commands::with_schema;
  constexpr Traits kTraits = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget;
  return {
      with_schema<BucketKeys>(CommandSpec{kBucket, "Paint Bucket", {}, {}, commands::has_paintable, bucket,
                                          std::nullopt, true, nullptr, kTraits}),
      with_schema<GradientKeys>(CommandSpec{kGradient, "Gradient", {}, {}, commands::has_paintable, gradient,
                                            std::nullopt, true, nullptr, kTraits}),
  };
}

}  // namespace brevanto::paint_cmds
