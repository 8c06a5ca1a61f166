/*
 * Registers and runs three stroke commands that share one way of reading points and brush but
 * differ in how they paint. Each handler reads its parameters into a record, checks the points,
 * resolves the brush and then paints: the Pencil through the common stroke path, the other two
 * inside one session edit on the document that edit hands them. The Mixer Brush also carries its
 * paint reservoir from stroke to stroke in the session's brush state. Color Replacement can
 * instead adopt a stroke already painted live. The shared area limit is applied before those two
 * paint a stroke themselves, and a refusal returns before anything is stored.
 */
#include "engine/commands/paint/special_cmds.hpp"
#include "engine/commands/params/targets.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/record.hpp"
#include "color/convert.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/paint/paint_cmds.hpp"
#include "engine/commands/paint/paint_records.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "paint/brush/brush_records.hpp"
#include "paint/dabs/generator.hpp"
#include "paint/mixer/mixer.hpp"
#include "paint/render/rasterizer.hpp"
#include "paint/retouch/retouch.hpp"
#include "raster/surface.hpp"

namespace brevanto::brush_cmds {

namespace {

using brush::BrushSettings;
using commands::Given;
using commands::Param;

// One spelling of each id serves the registry row, the refusals and the match against a live
// stroke, so these must stay the same everywhere.
constexpr std::string_view kPencil = "paint.pencil";
constexpr std::string_view kMixer = "paint.mixerBrush";
constexpr std::string_view kReplace = "paint.colorReplacement";

// The most pixels a mixer or colour replacement stroke reads at once: the union of its dab
// rectangles is held twice as float samples, so a stroke across a huge area is refused
// instead of exhausting memory.
constexpr std::int64_t kMaxStrokePixels = std::int64_t{1} << 26;

// A percentage value as 0..1, else (no number) the brush's own value.
float percent_or(const json::Value& value, float fallback) {
  // A key left out is a null value, so it has no number and the brush's own fraction is turned
  // into a percentage to share the clamp below.
  const json::Number* n = value.if_number();
  const double p = n != nullptr ? n->as_f64() : static_cast<double>(fallback) * 100.0;
  // NaN is made 0 first because std::clamp would let it through. 250 ends as 1.0, -5 as 0.0, and a
  // brush value of 0.5 goes to 50 and back to 0.5.
  return static_cast<float>(std::clamp(std::isnan(p) ? 0.0 : p, 0.0, 100.0) / 100.0);
}

// The union of the special passes' dab rectangles.
Rect dab_union(const paint::Stroke& stroke, const std::vector<paint::Dab>& dabs) {
  // The dab rectangle depends on whether the brush paints with a sampled tip, which only a built
  // context tells, so one is created here just to ask for its mips.
  const bool sampled = paint::render::BrushContext::create(stroke.brush).tip_mips != nullptr;
  // Starts as an empty rectangle, which is also the result for a stroke without dabs.
  Rect all{};
  for (const paint::Dab& d : dabs) all = paint::retouch::grow(all, paint::retouch::dab_rect(d, sampled));
  return all;
}

// The limit itself still passes: 8192 by 8192 is exactly 2^26 pixels and fits, while one more
// column is refused.
std::optional<EngineError> too_large(const Rect& r) {
  if (r.width() * r.height() <= kMaxStrokePixels) return std::nullopt;
  return EngineError::failed("the stroke covers too large an area");
}

// A stored word of the key's value (none: the key left out), refused with the enumeration
// reader's message.
template <class E>
std::expected<E, EngineError> read_word(const Given<json::Value>& value, std::string_view key, E fallback) {
  // Null here means the key was left out, which gives the fallback. A value that is given but
  // unreadable is an error and never falls back.
  const json::Value* v = brush_cmds::given_value(value);
  if (v == nullptr) return fallback;
  E out{};
  if (auto ok = record::read(*v, out); !ok)
    return std::unexpected(bad(kReplace, "`" + std::string(key) + "`: " + ok.error().msg));
  return out;
}

// The Mixer Brush's record: the stroke's keys and the mixer's. "flow" is read twice, as the
// brush's flow override (0..1) and as the mixer's flow (a percentage).
struct MixerParams {
  StrokeKeys keys;
  // Kept as raw JSON so that a key left out stays null and can fall back on the resolved brush's
  // mixer values, which are not known yet when the record is read.
  json::Value wet, load, mix, flow, sample_all_layers;
  // These two have fixed defaults and take nothing from the brush.
  bool clean_after_stroke = true, load_after_stroke = true;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    auto& k = self.keys;
    v.opt(Param{.key = "points",
                .shown = "[…]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          k.points);
    v.opt(Param{.key = "brush", .shown = "{…}?", .takes = record::json_type::map}, k.brush);
    v.opt(Param{.key = "preset", .shown = "name?", .takes = record::json_type::string}, k.preset);
    v.opt(Param{.key = "size", .min = 0.5, .max = 5000, .shown = "0.5..5000 px"}, k.size);
    v.opt(
        Param{.key = "wet", .shown = "0..100=brush.mixer.wet", .takes = record::json_type::number},
        self.wet);
    v.opt(
        Param{
            .key = "load", .shown = "0..100=brush.mixer.load", .takes = record::json_type::number},
        self.load);
    v.opt(
        Param{.key = "mix", .shown = "0..100=brush.mixer.mix", .takes = record::json_type::number},
        self.mix);
    v.opt(
        Param{
            .key = "flow", .shown = "0..100=brush.mixer.flow", .takes = record::json_type::number},
        self.flow);
    v.opt(Param{.key = "color",
                .shown = R"("#rrggbb"?=foreground)",
                .takes = record::json_type::string | record::json_type::sequence},
          k.color);
    v.opt(Param{.key = "sampleAllLayers",
                .shown = "bool=brush.mixer.sampleAllLayers",
                .takes = record::json_type::boolean},
          self.sample_all_layers);
    v.opt("cleanAfterStroke", self.clean_after_stroke).opt("loadAfterStroke", self.load_after_stroke);
    v.opt("seed", k.seed);
    // Brush overrides that are accepted without being listed in the summary. The "flow" here fills
    // the stroke's keys, beside the mixer's own "flow" above.
    v.hidden("hardness", k.hardness).hidden("opacity", k.opacity).hidden("flow", k.flow);
    v.hidden("spacing", k.spacing).hidden("smoothing", k.smoothing).hidden("erase", k.erase);
    v.hidden("target", k.target).hidden("layer", k.layer);
  }
};

// Color Replacement's record: the stroke's keys and the replacement's. The summary shows
// the words of "mode", "sampling", "limits" and "target"; the handler takes their values as
// given (the hidden *_value fields), which the stored enumerations' reader checks with its
// own messages, and refuses any "target" but "pixels" quoting it (of any type: its rule is
// its own).
struct ReplaceParams {
  StrokeKeys keys;
  std::string mode = "color", sampling = "continuous", limits = "contiguous";
  double tolerance = 30;
  bool anti_alias = true;
  std::string target = "pixels";
  // replacement_setup works from these and not from the strings above, so a new word or default
  // has to be changed in both places. With a key left out, read_word falls back on Color,
  // Continuous or Contiguous, matching the strings' defaults.
  Given<json::Value> mode_value, sampling_value, limits_value, target_value;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    auto& k = self.keys;
    v.opt(Param{.key = "points",
                .shown = "[…]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          k.points);
    v.opt(Param{.key = "brush", .shown = "{…}?", .takes = record::json_type::map}, k.brush);
    v.opt(Param{.key = "size", .shown = "px"}, k.size);
    v.opt(Param{.key = "mode", .words = "hue|saturation|color|luminosity"}, self.mode);
    v.opt(Param{.key = "sampling", .words = "continuous|once|backgroundSwatch"}, self.sampling);
    v.opt(Param{.key = "limits", .words = "contiguous|discontiguous|findEdges"}, self.limits);
    v.opt(Param{"tolerance", 0, 100}, self.tolerance);
    v.opt("antiAlias", self.anti_alias);
    v.opt(Param{.key = "color",
                .shown = R"("#rrggbb"?=foreground)",
                .takes = record::json_type::string | record::json_type::sequence},
          k.color);
    v.opt(Param{.key = "target", .words = "pixels", .own_type_rule = true}, self.target);
    v.opt("seed", k.seed);
    v.hidden("mode", self.mode_value).hidden("sampling", self.sampling_value).hidden("limits", self.limits_value);
    v.hidden("target", self.target_value);
    v.hidden("preset", k.preset).hidden("hardness", k.hardness).hidden("opacity", k.opacity);
    v.hidden("flow", k.flow).hidden("spacing", k.spacing).hidden("smoothing", k.smoothing);
    v.hidden("erase", k.erase).hidden("layer", k.layer);
  }
};

// The Block brush: a hard square of 16 screen pixels at the view zoom.
BrushSettings block_brush(const BrushSettings& resolved, double zoom) {
  // Begins from fresh settings instead of the resolved brush, so a tip, texture or dynamics of the
  // current brush cannot leak in. Only colours, seed, smoothing and erase are carried over at the
  // end.
  BrushSettings b;
  // Document pixels that cover 16 screen pixels: zoom 2 gives 8, zoom 0.5 gives 32. At zoom 64 the
  // quotient 0.25 rounds to 0 and is raised to 1, and at zoom 0.001 the 16000 is cut to 5000.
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
  // The block paints in Normal mode even when the command names another blend mode, since that one
  // was applied to the resolved brush only.
  b.mode = BlendMode::Normal;
  b.color = resolved.color;
  b.background = resolved.background;
  b.seed = resolved.seed;
  b.smoothing = resolved.smoothing;
  b.erase = resolved.erase;
  return b;
}

}  // namespace

// Resolves the brush from the shared stroke keys, applies the blend mode, then takes one of two
// ways: the Block brush built from scratch, or the resolved brush with its edge hardened.
std::expected<BrushSettings, EngineError> pencil_brush(Session& s, const PencilParams& params) {
  auto resolved = resolve_brush(s, params.keys, kPencil);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // The mode is handed on only when the record took it. Otherwise null is passed in its place.
  BrushSettings b = with_blend_mode(std::move(*resolved), params.mode.taken ? &params.mode.value : nullptr);
  if (params.block) {
    double zoom = 1.0;
    // The zoom is looked at only for the Block brush, and 1.0 stands for one left out. A value
    // that was given but not taken is refused along with zero, negative and non-finite ones,
    // because the zoom becomes a divisor.
    if (params.zoom.given) {
      const double z = params.zoom.value;
      if (!params.zoom.taken || !std::isfinite(z) || !(z > 0.0))
        return std::unexpected(bad(kPencil, "`zoom` must be a positive number"));
      zoom = z;
    }
    return block_brush(b, zoom);
  }
  b.aliased = true;
  // Hardness and flow go to full unless the command itself gives them. The brush's own values are
  // overridden on purpose of the tool, so a soft brush with hardness 0.2 draws at 1.0, yet an
  // explicit "hardness" still counts. Size and opacity stay as resolved.
  if (!params.keys.hardness) b.hardness = 1.0f;
  if (!params.keys.flow) b.flow = 1.0f;
  return b;
}

std::expected<BrushSettings, EngineError> pencil_brush(Session& s, const json::Value& params) {
  auto read = commands::read_params<PencilParams>(params, kPencil);
  if (!read) return std::unexpected(std::move(read.error()));
  return pencil_brush(s, *read);
}

namespace {

// Checks the points before the brush, so a command with both wrong reports the points. The raw
// parameters travel on to stroke_with beside the record, because a live stroke is matched against
// them as given.
std::expected<json::Value, EngineError> pencil(Session& s, const json::Value& params) {
  auto read = commands::read_params<PencilParams>(params, kPencil);
  if (!read) return std::unexpected(std::move(read.error()));
  const PencilParams& p = *read;
  auto points = read_points(given_value(p.keys.points), kPencil);
  if (!points) return std::unexpected(std::move(points.error()));
  auto brush = pencil_brush(s, p);
  if (!brush) return std::unexpected(std::move(brush.error()));
  // Read before the call below moves the brush away. The eraser setting changes the label passed
  // on, while the command id stays the Pencil's.
  const std::string_view label = brush->erase ? "Eraser" : "Pencil";
  return stroke_with(s, kPencil, params, p.keys, static_cast<float>(p.zoom.value), label, std::move(*brush), *points,
                     p.auto_erase);
}

// Settles settings, reservoir and target before the edit opens, paints inside it, and writes the
// reservoir back to the session last.
std::expected<json::Value, EngineError> mixer_brush(Session& s, const MixerParams& params) {
  // A given "sampleAllLayers" of another JSON type is refused, never read as the brush's own.
  if (auto why = commands::type_refusal(commands::ParamField::Kind::Bool, "sampleAllLayers", params.sample_all_layers))
    return std::unexpected(EngineError::invalid_params(kMixer, *why));
  // Nor is a given percentage of another type: a number outside 0..100 is still clamped.
  for (const auto& [key, given] : {std::pair<std::string_view, const json::Value*>{"wet", &params.wet},
                                   {"load", &params.load},
                                   {"mix", &params.mix},
                                   {"flow", &params.flow}})
    if (auto why = commands::type_refusal(commands::ParamField::Kind::Number, key, *given))
      return std::unexpected(EngineError::invalid_params(kMixer, *why));
  auto points = read_points(given_value(params.keys.points), kMixer);
  if (!points) return std::unexpected(std::move(points.error()));
  auto resolved = resolve_brush(s, params.keys, kMixer);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const BrushSettings& b = *resolved;
  mixer::MixerSettings settings;
  // Each setting is the command's percentage if given, else the brush's stored fraction.
  // percent_or needs no type check of its own because other types were refused above.
  settings.wet = percent_or(params.wet, b.mixer.wet);
  settings.load = percent_or(params.load, b.mixer.load);
  settings.mix = percent_or(params.mix, b.mixer.mix);
  settings.flow = percent_or(params.flow, b.mixer.flow);
  const bool* sample_all = params.sample_all_layers.if_bool();
  settings.sample_all_layers = sample_all != nullptr ? *sample_all : b.mixer.sample_all_layers;
  const bool clean_after = params.clean_after_stroke;
  const bool load_after = params.load_after_stroke;

  // Works on a copy. The session's reservoir is replaced only after the edit succeeds, so a
  // refused or failed stroke leaves the paint of the previous one as it was.
  mixer::MixerReservoir reservoir = brush_state(s).mixer_reservoir;
  // Loading happens at the start of a stroke: with "loadAfterStroke" true the reservoir is filled
  // each time. With it false, only a reservoir that was never loaded is filled, and later strokes
  // go on with the colour and amount left in it.
  if (load_after || !reservoir.loaded) {
    reservoir.load_color = color(given_value(params.keys.color), s.tool.foreground);
    reservoir.loaded = true;
    reservoir.amount = 1.0f;
  }

  if (auto refused = commands::plane_refusal(s, s.running_command(), params.keys.target))
    return std::unexpected(std::move(*refused));
  const channel_cmds::Target plane = channel_cmds::target_of(s, params.keys.target);
  // Only layer pixels and a layer mask belong to a layer. For the other planes this stays empty,
  // and no layer has to be active.
  std::optional<LayerId> layer;
  if (plane.kind == channel_cmds::Target::Kind::Pixels || plane.kind == channel_cmds::Target::Kind::Mask) {
    auto id = commands::layer_or_active(s, params.keys.layer);
    if (!id) return std::unexpected(std::move(id.error()));
    layer = *id;
  }
  paint::Stroke stroke{*points, b};
  const DocState* st = s.active_state();
  // Holds the document as it was before the edit. Sampling all layers renders from this one, so
  // the stroke's own paint is not part of the merged image it picks up from.
  std::shared_ptr<const Document> before = st != nullptr ? st->doc : nullptr;

  // Has to stay a named local: it must live until the edit below is done, so that rendering and
  // painting run with the document's CMYK space installed.
  const Restore restore = install_cmyk_space(doc_cmyk_space(s));
  auto changed = s.edit("Mixer Brush", [&](Document& doc, std::optional<LayerId>&) -> std::expected<Rect, EngineError> {
    const std::vector<paint::Dab> dabs = paint::dabs(stroke);
    // The area is measured and refused before the merged image is rendered or the float buffer is
    // allocated, which are the costs the limit is there to bound.
    const Rect area = dab_union(stroke, dabs);
    if (auto refusal = too_large(area)) return std::unexpected(std::move(*refusal));
    std::optional<Surface> sample;
    if (settings.sample_all_layers) {
      // The surface exists even when the area is empty or there is no earlier document; it then
      // just holds no written pixels. A null sample, by contrast, tells the mixer that all-layer
      // sampling is off.
      sample.emplace(PixelFormat{ColorMode::Rgb, SampleType::F32, true});
      if (!area.is_empty() && before) {
        auto composite = render_tiled(before, area, 256);
        if (!composite) return std::unexpected(EngineError::failed(composite.error().message()));
        // Flattens the rendered pixels to one run of floats, four to a pixel: pixel 3 lands at
        // indices 12 to 15.
        std::vector<float> samples(composite->pixels.size() * 4);
        for (std::size_t i = 0; i < composite->pixels.size(); ++i)
          std::copy_n(composite->pixels[i].begin(), 4, samples.begin() + static_cast<std::ptrdiff_t>(i * 4));
        // Written at the rectangle the renderer reports, which keeps the samples in document
        // coordinates.
        sample->write_region(composite->rect, samples);
      }
    }
    auto surface = channel_cmds::target_surface(doc, layer, plane);
    if (!surface) return std::unexpected(std::move(surface.error()));
    // The transparency lock concerns layer pixels only, so a mask or channel is painted as
    // unlocked even if the layer is locked.
    const bool locked = layer && plane.kind == channel_cmds::Target::Kind::Pixels &&
                        doc.effective_locks(*layer).transparency;
    const Surface* selection = doc.selection ? &*doc.selection : nullptr;
    return mixer::apply_mixer_stroke(**surface, sample ? &*sample : nullptr, stroke, settings, reservoir, selection,
                                     locked);
  });
  // Returning here skips the store below, which is what keeps the session's reservoir unchanged on
  // failure.
  if (!changed) return std::unexpected(std::move(changed.error()));
  // Cleaning clears only the picked-up state. The loaded colour and amount remain for the next
  // stroke, subject to the load rule above.
  if (clean_after) reservoir.picked = false;
  brush_state(s).mixer_reservoir = reservoir;
  return damage_json(s, *changed);
}

// Turns the record into everything the stroke needs, touching no pixels, so that the command and
// live painting agree on the same checks and values.
std::expected<ColorReplacementSetup, EngineError> replacement_setup(Session& s, const ReplaceParams& params) {
  // Anything but the string "pixels" is refused and quoted, including numbers and null-like values
  // that count as given. A key left out passes.
  if (const json::Value* t = given_value(params.target_value); t != nullptr && !(t->is_string() && *t->if_string() == "pixels"))
    return std::unexpected(bad(kReplace, "Color Replacement paints layer pixels only (`target` " +
                                             json::write_compact(*t) + " is not \"pixels\")"));
  ColorReplacementSetup out;
  auto points = read_points(given_value(params.keys.points), kReplace);
  if (!points) return std::unexpected(std::move(points.error()));
  auto brush = resolve_brush(s, params.keys, kReplace);
  if (!brush) return std::unexpected(std::move(brush.error()));
  auto mode = read_word(params.mode_value, "mode", replace::ReplaceMode::Color);
  if (!mode) return std::unexpected(std::move(mode.error()));
  auto sampling = read_word(params.sampling_value, "sampling", replace::Sampling::Continuous);
  if (!sampling) return std::unexpected(std::move(sampling.error()));
  auto limits = read_word(params.limits_value, "limits", replace::Limits::Contiguous);
  if (!limits) return std::unexpected(std::move(limits.error()));
  // The default of 30 becomes 0.3. The clamp keeps the result within 0..1.
  out.options.tolerance = static_cast<float>(std::clamp(params.tolerance, 0.0, 100.0) / 100.0);
  out.options.anti_alias = params.anti_alias;
  out.options.mode = *mode;
  out.options.sampling = *sampling;
  out.options.limits = *limits;
  // Must be copied before the brush is moved into the result further down.
  out.options.color = brush->color;
  // The background comes from the session's tool, whereas the replacing colour comes from the
  // resolved brush, where a "color" of the command has its say.
  out.options.background = s.tool.background;
  auto layer = commands::layer_or_active(s, params.keys.layer);
  if (!layer) return std::unexpected(std::move(layer.error()));
  out.points = std::move(*points);
  out.brush = std::move(*brush);
  out.layer = *layer;
  return out;
}

}  // namespace

std::expected<ColorReplacementSetup, EngineError> color_replacement_setup(Session& s, const json::Value& params) {
  auto read = commands::read_params<ReplaceParams>(params, kReplace);
  if (!read) return std::unexpected(std::move(read.error()));
  return replacement_setup(s, *read);
}

namespace {

// Runs the full setup even if a live stroke will stand in, so bad parameters are refused either
// way and the points are there to match against. The result then comes from the live surface or
// from painting the stroke here.
std::expected<json::Value, EngineError> color_replacement(Session& s, const json::Value& params) {
  auto read = commands::read_params<ReplaceParams>(params, kReplace);
  if (!read) return std::unexpected(std::move(read.error()));
  auto setup = replacement_setup(s, *read);
  if (!setup) return std::unexpected(std::move(setup.error()));
  const paint::Stroke stroke{setup->points, setup->brush};
  // The stroke painted live on the canvas stands for this one when nothing changed since.
  std::optional<LiveCommit> commit = take_live_commit(s, kReplace, params, read->keys.seed, setup->points);
  const Restore restore = install_cmyk_space(doc_cmyk_space(s));
  auto changed =
      s.edit("Color Replacement", [&](Document& doc, std::optional<LayerId>&) -> std::expected<Rect, EngineError> {
        // Passes an empty parameter object, so no target key reaches this lookup; the setup has
        // already held the command to layer pixels.
        auto surface = commands::paint_surface(doc, setup->layer, json::Value(json::Object{}));
        if (!surface) return std::unexpected(std::move(surface.error()));
        // The finished live surface replaces the layer's pixels whole and its damage is the
        // answer. The area check and the painting below are skipped because the work is already
        // done.
        if (commit) {
          **surface = std::move(commit->surface);
          return commit->damage;
        }
        // Measured only on this path, before the replacement reads the area into memory.
        if (auto refusal = too_large(dab_union(stroke, paint::dabs(stroke)))) return std::unexpected(std::move(*refusal));
        const bool locked = doc.effective_locks(setup->layer).transparency;
        const Surface* selection = doc.selection ? &*doc.selection : nullptr;
        return replace::apply_color_replacement(**surface, stroke, setup->options, selection, locked);
      });
  if (!changed) return std::unexpected(std::move(changed.error()));
  json::Value out = damage_json(s, *changed);
  // Moving the surface out does not empty the optional, so this still tells whether a live stroke
  // was used. The key is left out, not set to false, for a stroke painted here.
  if (commit) out.if_object()->insert_or_assign("fromLive", true);
  return out;
}

}  // namespace

// Lets a caller outside this unit apply the same limit to a stroke. It generates the dabs anew on
// each call, so the cost grows with the stroke's length.
std::optional<EngineError> stroke_area_refusal(const paint::Stroke& stroke) {
  return too_large(dab_union(stroke, paint::dabs(stroke)));
}

std::vector<CommandSpec> special_specs() {
  // Shared by the Pencil and the Mixer Brush. Color Replacement lists its flags separately without
  // kFollowsChannelTarget, since it paints layer pixels whatever plane is targeted.
  constexpr Traits kFlags = kFadeable | kFollowsChannelTarget | kRefusesHiddenTarget;
  // The Pencil and Color Replacement read their records themselves: a stroke painted live
  // is taken for theirs when the parameters as given match its own. Dispatch refuses a
  // member of another type first, as the Mixer Brush's typed reading does.
  return {
      commands::with_schema<PencilParams>(
          CommandSpec{kPencil, "Pencil", {}, {}, commands::has_paintable, pencil, std::nullopt, true, nullptr,
                      kFlags | kTypedParams}),
      commands::command<MixerParams, mixer_brush>(kMixer, "Mixer Brush", {}, commands::has_paintable, std::nullopt,
                                                  true, kFlags),
      commands::with_schema<ReplaceParams>(CommandSpec{kReplace, "Color Replacement", {}, {}, commands::has_paintable,
                                                     color_replacement, std::nullopt, true, nullptr,
                                                     kFadeable | kRefusesHiddenTarget | kTypedParams}),
  };
}

}  // namespace brevanto::brush_cmds
