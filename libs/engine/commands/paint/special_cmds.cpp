#include "engine/commands/paint/special_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/record.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/channel/channel_planes.hpp"
#include "engine/commands/channel/channel_target.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/layer/targets.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/paint/paint_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "paint/brush/brush_records.hpp"
#include "paint/mixer/mixer.hpp"
#include "paint/render/rasterizer.hpp"
#include "paint/retouch/retouch.hpp"
#include "raster/surface.hpp"

namespace brevanto::brush_cmds {

namespace {

using brush::BrushSettings;
using commands::Param;
using commands::Setting;
using commands::SettingKey;

constexpr std::string_view kPencil = "paint.pencil";
constexpr std::string_view kMixer = "paint.mixerBrush";
constexpr std::string_view kReplace = "paint.colorReplacement";

// The most pixels a mixer or colour replacement stroke reads at once: the union of its dab
// rectangles is held twice as float samples, so a stroke across a huge area is refused
// instead of exhausting memory.
constexpr std::int64_t kMaxStrokePixels = std::int64_t{1} << 26;

const json::Value* find(const json::Value& params, std::string_view key) {
  return params.is_object() ? params.find(key) : nullptr;
}
std::optional<double> number(const json::Value& params, std::string_view key) {
  const json::Value* v = find(params, key);
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr) return std::nullopt;
  return n->as_f64();
}
std::optional<bool> boolean(const json::Value& params, std::string_view key) {
  const json::Value* v = find(params, key);
  if (v == nullptr || !v->is_bool()) return std::nullopt;
  return *v->if_bool();
}

// A percentage parameter as 0..1, else the brush's own value.
float percent_or(const json::Value& params, std::string_view key, float fallback) {
  const std::optional<double> v = number(params, key);
  const double p = v ? *v : static_cast<double>(fallback) * 100.0;
  return static_cast<float>(std::clamp(std::isnan(p) ? 0.0 : p, 0.0, 100.0) / 100.0);
}

// The union of the special passes' dab rectangles.
Rect dab_union(const paint::Stroke& stroke, const std::vector<paint::Dab>& dabs) {
  const bool sampled = paint::render::BrushContext::create(stroke.brush).tip_mips != nullptr;
  Rect all{};
  for (const paint::Dab& d : dabs) all = paint::retouch::grow(all, paint::retouch::dab_rect(d, sampled));
  return all;
}

std::optional<EngineError> too_large(const Rect& r) {
  if (r.width() * r.height() <= kMaxStrokePixels) return std::nullopt;
  return EngineError::failed("the stroke covers too large an area");
}

template <class E>
std::expected<E, EngineError> read_word(const json::Value& params, std::string_view key, E fallback) {
  const json::Value* v = find(params, key);
  if (v == nullptr) return fallback;
  E out{};
  if (auto ok = record::read(*v, out); !ok)
    return std::unexpected(bad(kReplace, "`" + std::string(key) + "`: " + ok.error().msg));
  return out;
}

// The parameter keys of the three commands, for their summaries and forms; the handlers
// read the JSON by their own rules.
struct PencilKeys {
  SettingKey points, brush, preset;
  Setting<std::optional<double>> size, opacity;
  SettingKey color;
  Setting<std::string> mode{"normal"};
  Setting<std::optional<bool>> erase;
  Setting<bool> block{false};
  Setting<double> zoom{1};
  Setting<bool> auto_erase{false};
  Setting<std::optional<std::uint64_t>> seed;
  SettingKey target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "points", .shown = "[[x,y,pressure?,tiltX?,tiltY?,rotation?,timeMs?,wheel?],…]"}, self.points);
    v.opt(Param{.key = "brush", .shown = "{…}?"}, self.brush);
    v.opt(Param{.key = "preset", .shown = "name?"}, self.preset);
    v.opt(Param{.key = "size", .min = 0.5, .max = 5000, .shown = "0.5..5000 px"}, self.size);
    v.opt(Param{"opacity", 0, 1}, self.opacity);
    v.opt(Param{.key = "color", .shown = R"("#rrggbb"?=foreground)"}, self.color);
    v.opt(Param{.key = "mode", .shown = R"("normal|multiply|screen|…")"}, self.mode);
    v.opt("erase", self.erase);
    v.opt(Param{.key = "block",
                .note = "a hard 16×16 screen-px square, 16/zoom doc px; size, opacity, flow, hardness and dynamics "
                        "ignored: the Eraser's Block mode"},
          self.block);
    v.opt(Param{.key = "zoom", .shown = "view zoom"}, self.zoom);
    v.opt("autoErase", self.auto_erase).opt("seed", self.seed);
    v.opt(Param{.key = "target", .shown = R"("pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target)"},
          self.target);
  }
};

struct MixerKeys {
  SettingKey points, brush, preset;
  Setting<std::optional<double>> size;
  SettingKey wet, load, mix, flow, color, sample_all_layers;
  Setting<bool> clean_after_stroke{true}, load_after_stroke{true};
  Setting<std::optional<std::uint64_t>> seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "points", .shown = "[…]"}, self.points);
    v.opt(Param{.key = "brush", .shown = "{…}?"}, self.brush);
    v.opt(Param{.key = "preset", .shown = "name?"}, self.preset);
    v.opt(Param{.key = "size", .min = 0.5, .max = 5000, .shown = "0.5..5000 px"}, self.size);
    v.opt(Param{.key = "wet", .shown = "0..100=brush.mixer.wet"}, self.wet);
    v.opt(Param{.key = "load", .shown = "0..100=brush.mixer.load"}, self.load);
    v.opt(Param{.key = "mix", .shown = "0..100=brush.mixer.mix"}, self.mix);
    v.opt(Param{.key = "flow", .shown = "0..100=brush.mixer.flow"}, self.flow);
    v.opt(Param{.key = "color", .shown = R"("#rrggbb"?=foreground)"}, self.color);
    v.opt(Param{.key = "sampleAllLayers", .shown = "bool=brush.mixer.sampleAllLayers"}, self.sample_all_layers);
    v.opt("cleanAfterStroke", self.clean_after_stroke).opt("loadAfterStroke", self.load_after_stroke);
    v.opt("seed", self.seed);
  }
};

struct ReplaceKeys {
  SettingKey points, brush;
  Setting<std::optional<double>> size;
  Setting<std::string> mode{"color"}, sampling{"continuous"}, limits{"contiguous"};
  Setting<double> tolerance{30};
  Setting<bool> anti_alias{true};
  SettingKey color;
  Setting<std::string> target{"pixels"};
  Setting<std::optional<std::uint64_t>> seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "points", .shown = "[…]"}, self.points);
    v.opt(Param{.key = "brush", .shown = "{…}?"}, self.brush);
    v.opt(Param{.key = "size", .shown = "px"}, self.size);
    v.opt(Param{.key = "mode", .words = "hue|saturation|color|luminosity"}, self.mode);
    v.opt(Param{.key = "sampling", .words = "continuous|once|backgroundSwatch"}, self.sampling);
    v.opt(Param{.key = "limits", .words = "contiguous|discontiguous|findEdges"}, self.limits);
    v.opt(Param{"tolerance", 0, 100}, self.tolerance);
    v.opt("antiAlias", self.anti_alias);
    v.opt(Param{.key = "color", .shown = R"("#rrggbb"?=foreground)"}, self.color);
    v.opt(Param{.key = "target", .words = "pixels"}, self.target);
    v.opt("seed", self.seed);
  }
};

// The Block brush: a hard square of 16 screen pixels at the view zoom.
BrushSettings block_brush(const BrushSettings& resolved, double zoom) {
  BrushSettings b;
  b.size = static_cast<float>(std::clamp(std::round(16.0 / zoom), 1.0, 5000.0));
  b.hardness = b.opacity = b.flow = 1.0f;
  b.spacing = 0.25f;
  b.spacing_enabled = true;
  b.angle = 0.0f;
  b.roundness = 1.0f;
  b.square = b.aliased = true;
  b.flip_x = b.flip_y = b.noise = b.wet_edges = b.build_up = b.protect_texture = false;
  b.pressure_size = b.pressure_opacity = false;
  b.build_up_rate = 20.0f;
  b.mode = BlendMode::Normal;
  b.color = resolved.color;
  b.background = resolved.background;
  b.seed = resolved.seed;
  b.smoothing = resolved.smoothing;
  b.erase = resolved.erase;
  return b;
}

}  // namespace

std::expected<BrushSettings, EngineError> pencil_brush(Session& s, const json::Value& params) {
  auto resolved = resolve_brush(s, params, kPencil);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  BrushSettings b = with_blend_mode(std::move(*resolved), params);
  if (boolean(params, "block") == true) {
    double zoom = 1.0;
    if (const json::Value* z = find(params, "zoom")) {
      const json::Number* n = z->if_number();
      if (n == nullptr || !std::isfinite(n->as_f64()) || !(n->as_f64() > 0.0))
        return std::unexpected(bad(kPencil, "`zoom` must be a positive number"));
      zoom = n->as_f64();
    }
    return block_brush(b, zoom);
  }
  b.aliased = true;
  if (!number(params, "hardness")) b.hardness = 1.0f;
  if (!number(params, "flow")) b.flow = 1.0f;
  return b;
}

std::expected<json::Value, EngineError> pencil(Session& s, const json::Value& params) {
  auto points = parse_points(params, kPencil);
  if (!points) return std::unexpected(std::move(points.error()));
  auto brush = pencil_brush(s, params);
  if (!brush) return std::unexpected(std::move(brush.error()));
  const std::string_view label = brush->erase ? "Eraser" : "Pencil";
  const bool auto_erase = boolean(params, "autoErase") == true;
  return stroke_with(s, kPencil, params, label, std::move(*brush), *points, auto_erase);
}

std::expected<json::Value, EngineError> mixer_brush(Session& s, const json::Value& params) {
  auto points = parse_points(params, kMixer);
  if (!points) return std::unexpected(std::move(points.error()));
  auto resolved = resolve_brush(s, params, kMixer);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const BrushSettings& b = *resolved;
  mixer::MixerSettings settings;
  settings.wet = percent_or(params, "wet", b.mixer.wet);
  settings.load = percent_or(params, "load", b.mixer.load);
  settings.mix = percent_or(params, "mix", b.mixer.mix);
  settings.flow = percent_or(params, "flow", b.mixer.flow);
  settings.sample_all_layers = boolean(params, "sampleAllLayers").value_or(b.mixer.sample_all_layers);
  const bool clean_after = boolean(params, "cleanAfterStroke").value_or(true);
  const bool load_after = boolean(params, "loadAfterStroke").value_or(true);

  mixer::MixerReservoir reservoir = brush_state(s).mixer_reservoir;
  if (load_after || !reservoir.loaded) {
    reservoir.load_color = color(find(params, "color"), s.tool.foreground);
    reservoir.loaded = true;
    reservoir.amount = 1.0f;
  }

  const channel_cmds::Target plane = channel_cmds::target_of(s, channel_cmds::target_param(params));
  std::optional<LayerId> layer;
  if (plane.kind == channel_cmds::Target::Kind::Pixels || plane.kind == channel_cmds::Target::Kind::Mask) {
    auto id = layer_id(s, params);
    if (!id) return std::unexpected(std::move(id.error()));
    layer = *id;
  }
  paint::Stroke stroke{*points, b};
  const DocState* st = s.active_state();
  std::shared_ptr<const Document> before = st != nullptr ? st->doc : nullptr;

  const Restore restore = install_cmyk_space(doc_cmyk_space(s));
  auto changed = s.edit("Mixer Brush", [&](Document& doc, std::optional<LayerId>&) -> std::expected<Rect, EngineError> {
    const std::vector<paint::Dab> dabs = paint::dabs(stroke);
    const Rect area = dab_union(stroke, dabs);
    if (auto refusal = too_large(area)) return std::unexpected(std::move(*refusal));
    std::optional<Surface> sample;
    if (settings.sample_all_layers) {
      sample.emplace(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
      if (!area.is_empty() && before) {
        auto composite = render_tiled(before, area, 256);
        if (!composite) return std::unexpected(EngineError::failed(composite.error().message()));
        std::vector<float> samples(composite->pixels.size() * 4);
        for (std::size_t i = 0; i < composite->pixels.size(); ++i)
          std::copy_n(composite->pixels[i].begin(), 4, samples.begin() + static_cast<std::ptrdiff_t>(i * 4));
        sample->write_region(composite->rect, samples);
      }
    }
    auto surface = channel_cmds::target_surface(doc, layer, plane);
    if (!surface) return std::unexpected(std::move(surface.error()));
    const bool locked = layer && plane.kind == channel_cmds::Target::Kind::Pixels &&
                        doc.effective_locks(*layer).transparency;
    const Surface* selection = doc.selection ? &*doc.selection : nullptr;
    return mixer::apply_mixer_stroke(**surface, sample ? &*sample : nullptr, stroke, settings, reservoir, selection,
                                     locked);
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (clean_after) reservoir.picked = false;
  brush_state(s).mixer_reservoir = reservoir;
  return damage_json(s, *changed);
}

std::expected<ColorReplacementSetup, EngineError> color_replacement_setup(Session& s, const json::Value& params) {
  if (const json::Value* t = find(params, "target"); t != nullptr && !(t->is_string() && *t->if_string() == "pixels"))
    return std::unexpected(bad(kReplace, "Color Replacement paints layer pixels only (`target` " +
                                             json::write_compact(*t) + " is not \"pixels\")"));
  ColorReplacementSetup out;
  auto points = parse_points(params, kReplace);
  if (!points) return std::unexpected(std::move(points.error()));
  auto brush = resolve_brush(s, params, kReplace);
  if (!brush) return std::unexpected(std::move(brush.error()));
  auto mode = read_word(params, "mode", replace::ReplaceMode::Color);
  if (!mode) return std::unexpected(std::move(mode.error()));
  auto sampling = read_word(params, "sampling", replace::Sampling::Continuous);
  if (!sampling) return std::unexpected(std::move(sampling.error()));
  auto limits = read_word(params, "limits", replace::Limits::Contiguous);
  if (!limits) return std::unexpected(std::move(limits.error()));
  const std::optional<double> tol = number(params, "tolerance");
  out.options.tolerance = tol ? static_cast<float>(std::clamp(*tol, 0.0, 100.0) / 100.0) : 0.3f;
  out.options.anti_alias = boolean(params, "antiAlias").value_or(true);
  out.options.mode = *mode;
  out.options.sampling = *sampling;
  out.options.limits = *limits;
  out.options.color = brush->color;
  out.options.background = s.tool.background;
  auto layer = layer_id(s, params);
  if (!layer) return std::unexpected(std::move(layer.error()));
  out.points = std::move(*points);
  out.brush = std::move(*brush);
  out.layer = *layer;
  return out;
}

std::expected<json::Value, EngineError> color_replacement(Session& s, const json::Value& params) {
  auto setup = color_replacement_setup(s, params);
  if (!setup) return std::unexpected(std::move(setup.error()));
  const paint::Stroke stroke{setup->points, setup->brush};
  const Restore restore = install_cmyk_space(doc_cmyk_space(s));
  auto changed =
      s.edit("Color Replacement", [&](Document& doc, std::optional<LayerId>&) -> std::expected<Rect, EngineError> {
        auto surface = commands::paint_surface(doc, setup->layer, json::Value(json::Object{}));
        if (!surface) return std::unexpected(std::move(surface.error()));
        if (auto refusal = too_large(dab_union(stroke, paint::dabs(stroke)))) return std::unexpected(std::move(*refusal));
        const bool locked = doc.effective_locks(setup->layer).transparency;
        const Surface* selection = doc.selection ? &*doc.selection : nullptr;
        return replace::apply_color_replacement(**surface, stroke, setup->options, selection, locked);
      });
  if (!changed) return std::unexpected(std::move(changed.error()));
  return damage_json(s, *changed);
}

std::vector<CommandSpec> special_specs() {
  constexpr Traits kFlags = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget;
  return {
      commands::with_schema<PencilKeys>(
          CommandSpec{kPencil, "Pencil", {}, {}, commands::has_paintable, pencil, std::nullopt, true, nullptr, kFlags}),
      commands::with_schema<MixerKeys>(CommandSpec{kMixer, "Mixer Brush", {}, {}, commands::has_paintable, mixer_brush,
                                                   std::nullopt, true, nullptr, kFlags}),
      commands::with_schema<ReplaceKeys>(CommandSpec{kReplace, "Color Replacement", {}, {}, commands::has_paintable,
                                                     color_replacement, std::nullopt, true, nullptr,
                                                     kFadeable | kRefusesHiddenTarget}),
  };
}

}  // namespace brevanto::brush_cmds
