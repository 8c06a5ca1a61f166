/*
 * Creates, edits and describes gradient fill layers. A gradient is stored as angle, scale and
 * offset relative to a frame rectangle, while callers may also place it by two handle points on
 * the canvas; handles and from_handles convert between the two forms. The handlers read parameters
 * into a record, compute a new layer or fill without changing the session, and only then write the
 * result in an edit. Editing the settings and editing a single stop both end in store, which
 * answers with the gradient as read back from the session. Colour stops are kept in order of
 * location, with each midpoint belonging to the segment that starts at its stop.
 */
#include "engine/commands/paint/gradient_fill_cmds.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "compose/content/fill_content.hpp"
#include "compose/content/gradient.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/paint/paint_tools.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/presets/preset_records.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::gradient_fill_cmds {

namespace {

constexpr std::string_view kCreate = "gradient.fill.create";
constexpr std::string_view kSet = "gradient.fill.set";
constexpr std::string_view kStop = "gradient.fill.stop";
constexpr std::string_view kGet = "gradient.fill.get";

// The refusal texts write this limit and the next one out by hand, so a change of either number
// needs its messages changed too.
constexpr float kMaxCoord = 10000000.0f;
constexpr std::size_t kMaxStops = 1024;

using effects::GradientStyle;

EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

using Value = std::optional<json::Value>;

// A parameter as given, null included; nothing when left out.
const json::Value* given(const Value& v) { return v ? &*v : nullptr; }

// The 32-bit value of a number value when it is finite as a 32-bit float.
std::optional<float> finite_f32(const json::Value* v) {
  // The test for finiteness comes after the narrowing: 1e39 is finite as a double but beyond the
  // 32-bit range, so it yields nothing. A null pointer yields nothing as well, which lets callers
  // pass on a missing key.
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr) return std::nullopt;
  const auto f = static_cast<float>(n->as_f64());
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

// A value that is not a boolean yields nothing here, so creating a layer falls back to its
// default, whereas set_fill tests the type itself and refuses.
std::optional<bool> bool_of(const Value& v) {
  const bool* b = v ? v->if_bool() : nullptr;
  return b != nullptr ? std::optional<bool>(*b) : std::nullopt;
}

// Out-of-range components are clamped, not refused. The fourth channel stays 0 because an RGB
// colour uses three.
Color rgb(float r, float g, float b, float a) {
  return Color{ColorMode::Rgb, {std::clamp(r, 0.0f, 1.0f), std::clamp(g, 0.0f, 1.0f), std::clamp(b, 0.0f, 1.0f), 0.0f},
               std::clamp(a, 0.0f, 1.0f)};
}

// Ascending by location in the IEEE total order, ties in list order.
template <class T, class Key>
void sort_by_location(std::vector<T>& list, Key key) {
  // Read as integers, negative floats sort backwards, so their lower 31 bits are flipped. -0.0 has
  // the bits 0x80000000, which become -1 and sort just below +0.0 at 0. Even a NaN gets a fixed
  // place, which keeps the comparison consistent as std::stable_sort requires.
  auto ordered = [](float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    return bits < 0 ? bits ^ 0x7fffffff : bits;
  };
  std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return ordered(key(a)) < ordered(key(b)); });
}

// These words are both written in descriptions and matched by style_param, so a changed word
// changes what callers may send.
const char* style_name(GradientStyle s) {
  switch (s) {
    case GradientStyle::Linear: return "linear";
    case GradientStyle::Radial: return "radial";
    case GradientStyle::Angle: return "angle";
    case GradientStyle::Reflected: return "reflected";
    case GradientStyle::Diamond: return "diamond";
  }
  // Reached only by a value that is none of the enumerators. With no default case above, a
  // compiler can warn when a new style is added without a name.
  return "linear";
}

// JSON has no infinity or NaN, so such a value is written as null.
json::Value f64(float v) { return std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value(); }

json::Value pair_value(float a, float b) { return json::Value(json::Array{f64(a), f64(b)}); }

// Brings an angle into the range above -180 up to and including 180. 270 becomes -90; -180 is
// first raised by 360 to 180 and stays there, so the two spellings of a half turn are stored
// alike.
float normalise_angle(float a) {
  float r = std::fmod(a, 360.0f);
  if (r < 0.0f) r += 360.0f;
  if (r > 180.0f) r -= 360.0f;
  return r;
}

}  // namespace

// ---- Parameter records ----------------------------------------------------------------------

// Each key holds its value as given: the handlers read them with their own rules and
// messages, and the rows keep the summary texts written out below.
using commands::Param;

// There is no key for a layer, because the new one goes above the active layer. A named gradient
// takes precedence over "stops" in how "transparency" is applied; see preset_stops.
struct CreateParams {
  Value from, to, style;
  commands::TargetValue<commands::TargetKind::Preset, Value> gradient;  // a gradient preset by name
  Value stops, transparency, reverse, dither, opacity, mode;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "from", .own_type_rule = true, .takes = record::json_type::sequence},
          self.from)
        .opt(Param{.key = "to", .own_type_rule = true, .takes = record::json_type::sequence},
             self.to)
        .opt(Param{.key = "style", .own_type_rule = true, .takes = record::json_type::string},
             self.style)
        .opt(Param{.key = "gradient", .takes = record::json_type::string}, self.gradient);
    v.opt(Param{.key = "stops", .own_type_rule = true, .takes = record::json_type::sequence},
          self.stops)
        .opt(
            Param{
                .key = "transparency", .own_type_rule = true, .takes = record::json_type::sequence},
            self.transparency)
        .opt(Param{.key = "reverse", .takes = record::json_type::boolean}, self.reverse);
    v.opt(Param{.key = "dither", .takes = record::json_type::boolean}, self.dither)
        .opt(Param{.key = "opacity", .takes = record::json_type::number}, self.opacity)
        .opt(Param{.key = "mode", .takes = record::json_type::string}, self.mode);
  }
};

// Only the keys given change the gradient. It can be placed by angle, scale and offset or by the
// two handles; when both kinds are given, the settings are applied first and the handles then work
// on their result.
struct SetParams {
  std::optional<LayerId> layer;
  Value from, to, style, angle, scale, offset, reverse, dither, align, stops, transparency, midpoints;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer)
        .opt(Param{.key = "from", .own_type_rule = true, .takes = record::json_type::sequence},
             self.from)
        .opt(Param{.key = "to", .own_type_rule = true, .takes = record::json_type::sequence},
             self.to)
        .opt(Param{.key = "style", .own_type_rule = true, .takes = record::json_type::string},
             self.style);
    v.opt(Param{.key = "angle", .own_type_rule = true, .takes = record::json_type::number},
          self.angle)
        .opt(Param{.key = "scale", .own_type_rule = true, .takes = record::json_type::number},
             self.scale)
        .opt(Param{.key = "offset", .own_type_rule = true, .takes = record::json_type::sequence},
             self.offset)
        .opt(Param{.key = "reverse", .own_type_rule = true, .takes = record::json_type::boolean},
             self.reverse);
    v.opt(Param{.key = "dither", .own_type_rule = true, .takes = record::json_type::boolean},
          self.dither)
        .opt(Param{.key = "align", .own_type_rule = true, .takes = record::json_type::boolean},
             self.align)
        .opt(Param{.key = "stops", .own_type_rule = true, .takes = record::json_type::sequence},
             self.stops);
    v.opt(Param{.key = "transparency", .own_type_rule = true, .takes = record::json_type::sequence},
          self.transparency)
        .opt(Param{.key = "midpoints", .own_type_rule = true, .takes = record::json_type::sequence},
             self.midpoints);
  }
};

// "index" and "location" change meaning with the action. For a midpoint they are a segment's
// number and a place within that segment; otherwise they are a stop's number in order of location
// and a place along the whole gradient.
struct StopParams {
  std::optional<LayerId> layer;
  Value action, kind, index, location, color, opacity;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer)
        .opt(Param{.key = "action", .own_type_rule = true, .takes = record::json_type::string},
             self.action)
        .opt(Param{.key = "kind", .takes = record::json_type::string}, self.kind)
        .opt(Param{.key = "index", .own_type_rule = true, .takes = record::json_type::number},
             self.index);
    v.opt(Param{.key = "location", .own_type_rule = true, .takes = record::json_type::number},
          self.location)
        .opt(Param{.key = "color",
                   .own_type_rule = true,
                   .takes = record::json_type::string | record::json_type::sequence},
             self.color)
        .opt(Param{.key = "opacity", .takes = record::json_type::number}, self.opacity);
  }
};

// ---- Readers --------------------------------------------------------------------------------

std::expected<std::optional<std::pair<float, float>>, EngineError> point(std::string_view id,
                                                                         const std::optional<json::Value>& value,
                                                                         std::string_view key) {
  // Separates three outcomes: no value when the key is left out, a pair, or a refusal. An explicit
  // null is not an array and so is refused here, whereas style_param takes null as left out.
  const json::Value* v = given(value);
  if (v == nullptr) return std::nullopt;
  const json::Array* a = v->if_array();
  if (a == nullptr || a->size() != 2) return std::unexpected(bad(id, "`" + std::string(key) + "` is [x, y]"));
  const std::optional<float> x = finite_f32(&(*a)[0]);
  const std::optional<float> y = finite_f32(&(*a)[1]);
  // The limit itself is allowed, in both directions.
  if (!x || !y || std::fabs(*x) > kMaxCoord || std::fabs(*y) > kMaxCoord)
    return std::unexpected(bad(id, "`" + std::string(key) + "` needs finite coordinates within ±10000000"));
  return std::optional<std::pair<float, float>>(std::pair{*x, *y});
}

// A missing key, a null, a value of another type and an overflowing number all look alike to the
// caller, which must supply its own default or refusal.
std::optional<float> num(const std::optional<json::Value>& value) { return finite_f32(given(value)); }

// Matches without regard to the case of ASCII letters, so "Radial" finds "radial". The refusal
// quotes the text in lower case, not as the caller spelled it.
std::expected<std::optional<GradientStyle>, EngineError> style_param(std::string_view id,
                                                                      const std::optional<json::Value>& value) {
  const json::Value* v = given(value);
  if (v == nullptr || v->is_null()) return std::nullopt;
  const std::string* t = v->if_string();
  if (t == nullptr) return std::unexpected(bad(id, "`style` is a string"));
  std::string lower = *t;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (GradientStyle s : {GradientStyle::Linear, GradientStyle::Radial, GradientStyle::Angle, GradientStyle::Reflected,
                          GradientStyle::Diamond})
    if (lower == style_name(s)) return std::optional<GradientStyle>(s);
  return std::unexpected(bad(id, "unknown style `" + lower + "` (linear|radial|angle|reflected|diamond)"));
}

std::optional<Color> parse_color(const json::Value& value, const Rgba& foreground, const Rgba& background) {
  if (const json::Array* a = value.if_array()) {
    if (a->size() != 3 && a->size() != 4) return std::nullopt;
    // Alpha starts at 1 so that three components mean an opaque colour. Components count from 0 to
    // 1 and are clamped by rgb: [1.2, 0.5, 0] gives 1, 0.5, 0 with alpha 1.
    std::array<float, 4> c{0.0f, 0.0f, 0.0f, 1.0f};
    for (std::size_t i = 0; i < a->size(); ++i) {
      const std::optional<float> f = finite_f32(&(*a)[i]);
      if (!f) return std::nullopt;
      c[i] = *f;
    }
    return rgb(c[0], c[1], c[2], c[3]);
  }
  const std::string* text = value.if_string();
  if (text == nullptr) return std::nullopt;
  // Both words are matched exactly, capitals included. They are resolved to the tool colour of the
  // moment, its alpha too, so a stop stored this way does not follow later changes of the tool
  // colour.
  if (*text == "foreground") return rgb(foreground[0], foreground[1], foreground[2], foreground[3]);
  if (*text == "background") return rgb(background[0], background[1], background[2], background[3]);
  // parse_hex takes "#rrggbb" or "#rrggbbaa" after any number of leading '#'.
  const std::optional<Rgba> hex = commands::parse_hex(*text);
  if (!hex) return std::nullopt;
  return rgb((*hex)[0], (*hex)[1], (*hex)[2], (*hex)[3]);
}

std::string color_text(const Color& c) {
  const std::array<float, 3> v = c.to_rgb();
  // Rounds a component to a byte: 0.5 gives 127.5, which rounds to 128 and prints as "80". A NaN
  // is treated as 0 before the clamp, because converting one to an integer is undefined.
  auto byte = [](float f) {
    const float x = std::clamp(std::isnan(f) ? 0.0f : f, 0.0f, 1.0f) * 255.0f;
    return std::min(static_cast<unsigned>(std::round(x)), 255u);
  };
  constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  auto put = [&](unsigned b) {
    out += kHex[b >> 4];
    out += kHex[b & 15u];
  };
  put(byte(v[0]));
  put(byte(v[1]));
  put(byte(v[2]));
  // An opaque colour is written with six digits and others get two more for alpha, so
  // half-transparent red is "#ff000080". The negated test also sends a NaN alpha this way, which
  // then prints as "00".
  if (!(c.alpha >= 1.0f)) put(byte(std::max(c.alpha, 0.0f)));
  return out;
}

// ---- Describing -----------------------------------------------------------------------------

json::Value describe_fill(const Fill& fill, const Rect& frame) {
  // A fill of another kind gives a null value; describe depends on this and adds the layer's id
  // only when it gets an object.
  const auto* g = std::get_if<Fill::Gradient>(&fill.value);
  if (g == nullptr) return json::Value();
  // The end points are not stored but derived from the settings and the frame, so the same
  // gradient reports other points when its frame differs.
  const auto [from, to] = handles(g->style, frame, g->angle, g->scale, g->offset.first, g->offset.second);
  json::Array stops, transparency, midpoints;
  for (const auto& [t, c] : g->stops) stops.push_back(json::Value(json::Array{f64(t), json::Value(color_text(c))}));
  // Opacities are stored as fractions and shown as percentages, 0.25 as 25, while locations remain
  // 0 to 1. Scale and offset below are turned into percentages in the same way, and set_fill
  // divides by 100 again.
  for (const auto& [t, o] : g->opacity_stops) transparency.push_back(pair_value(t, o * 100.0f));
  for (float m : g->midpoints) midpoints.push_back(f64(m));
  json::Object out;
  out.emplace("style", json::Value(style_name(g->style)));
  out.emplace("angle", f64(g->angle));
  out.emplace("scale", f64(g->scale * 100.0f));
  out.emplace("offset", pair_value(g->offset.first * 100.0f, g->offset.second * 100.0f));
  out.emplace("reverse", json::Value(g->reverse));
  out.emplace("dither", json::Value(g->dither));
  out.emplace("align", json::Value(g->align));
  out.emplace("from", pair_value(from.x, from.y));
  out.emplace("to", pair_value(to.x, to.y));
  out.emplace("stops", json::Value(std::move(stops)));
  out.emplace("transparency", json::Value(std::move(transparency)));
  out.emplace("midpoints", json::Value(std::move(midpoints)));
  return json::Value(std::move(out));
}

// Returns a copy of the fill with the frame it is measured against. Because it is a copy, the
// command handlers can still compare with it after computing the new fill. The id only decides
// which command the refusal names.
std::expected<std::pair<Fill, Rect>, EngineError> gradient_of(const Session& s, LayerId layer, std::string_view id) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& d = *st->doc;
  const Layer* l = d.layer(layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  const Fill* fill = l->content.get_if<Fill>();
  if (fill == nullptr || !std::holds_alternative<Fill::Gradient>(fill->value))
    return std::unexpected(bad(id, "layer \"" + l->name + "\" is not a gradient fill layer"));
  return std::pair{*fill, fill_frame(*l, image_cmds::canvas_rect(d))};
}

namespace {

std::expected<json::Value, EngineError> describe(const Session& s, LayerId layer) {
  // The layer is looked up afresh, so after an edit the answer shows what was stored, including
  // any change made by the conversion to the document's colour mode.
  auto found = gradient_of(s, layer, kGet);
  if (!found) return std::unexpected(std::move(found.error()));
  json::Value out = describe_fill(found->first, found->second);
  if (json::Object* o = out.if_object()) o->emplace("layer", json::Value(layer.value));
  return out;
}

}  // namespace

// The one place where an edited gradient is written to a layer. The lock test and the colour
// conversion come before the edit; the edit itself only swaps the content.
std::expected<void, EngineError> replace_fill(Session& s, LayerId layer, const Fill& fill) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto ok = commands::check_pixels_unlocked(*st->doc, layer); !ok) return std::unexpected(std::move(ok.error()));
  // New stops from parse_color are RGB whatever the document is, so the fill is converted to the
  // document's mode before it is stored.
  const Fill stored = fill.in_mode(st->doc->mode);
  auto r = s.edit("Edit Gradient Fill", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    // The layer is looked up again in the edit's own document, because the state read above is
    // constant and is not the one being changed.
    Layer* l = d.layer_mut(layer);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
    l->content = LayerContent(stored);
    // The edit has no result to hand back; the number is a placeholder, and only success or
    // failure is looked at.
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

// No text means the command is enabled. A refusal from active_layer_of is passed on in its own
// words, and the kind of fill is tested only once there is an active layer.
std::optional<std::string> has_gradient_fill(const Session& s) {
  auto active = active_layer_of(s);
  if (!active) return std::string(active.error());
  const Fill* fill = (*active)->content.get_if<Fill>();
  if (fill == nullptr || !std::holds_alternative<Fill::Gradient>(fill->value))
    return std::string("the active layer is not a gradient fill layer");
  return std::nullopt;
}

// ---- Creating -------------------------------------------------------------------------------

namespace {

// The colour and opacity stops of the gradient "gradient.fill.create" starts from: the
// preset "gradient" names, the "stops" given or the current gradient, with "transparency".
std::expected<std::pair<ColorStops, std::vector<std::pair<float, float>>>, EngineError> preset_stops(
    const Session& s, const CreateParams& p) {
  namespace grad = presets::gradients;
  // The three keys are handed over together, since any one of them may decide the starting
  // gradient; with neither a name nor stops it is the current one.
  presets::GradientSource source;
  source.preset = p.gradient;
  source.stops = p.stops;
  source.transparency = p.transparency;
  auto preset = grad::preset_param(s, source, kCreate);
  // A preset built from "stops" has its transparency already.
  const bool from_stops = !presets::opt_str(p.gradient) && p.stops;
  // When both a name and "stops" are given, the name counts and the transparency is still laid
  // over that preset. If the preset could not be found, this step is skipped and the first error
  // is the one returned.
  if (preset && !from_stops) preset = grad::with_transparency(std::move(*preset), p.transparency, kCreate);
  if (!preset) return std::unexpected(std::move(preset.error()));
  // Stops that refer to the foreground or background are resolved here, so the new layer holds
  // fixed colours.
  return preset->fill_stops(grad::foreground_of(s), grad::background_of(s));
}

}  // namespace

namespace {

// Builds the complete layer without inserting it, so that the command and new_layer share the same
// rules. Both handles are required, unlike in set_fill, because there is no earlier gradient to
// take a missing one from.
std::expected<Layer, EngineError> layer_from(const Session& s, const Document& document, const CreateParams& p) {
  auto from = point(kCreate, p.from, "from");
  if (!from) return std::unexpected(std::move(from.error()));
  if (!*from) return std::unexpected(bad(kCreate, "missing `from` [x, y]"));
  auto to = point(kCreate, p.to, "to");
  if (!to) return std::unexpected(std::move(to.error()));
  if (!*to) return std::unexpected(bad(kCreate, "missing `to` [x, y]"));
  auto style = style_param(kCreate, p.style);
  if (!style) return std::unexpected(std::move(style.error()));
  auto preset = preset_stops(s, p);
  if (!preset) return std::unexpected(std::move(preset.error()));
  const bool reverse = bool_of(p.reverse).value_or(false);
  const bool dither = bool_of(p.dither).value_or(true);
  // A percentage of 150 is cut to 100 and a missing one counts as 100; the division by 100 happens
  // when the value is put on the layer.
  const float opacity = std::clamp(num(p.opacity).value_or(100.0f), 0.0f, 100.0f);
  BlendMode blend = BlendMode::Normal;
  // A missing mode, a value that is not a string and an empty string all mean Normal; only a word
  // that names no blend mode is refused.
  if (const json::Value* m = given(p.mode); m != nullptr && m->if_string() != nullptr && !m->if_string()->empty()) {
    const std::optional<BlendMode> found = commands::blend_from_str(*m->if_string());
    if (!found) return std::unexpected(bad(kCreate, "unknown blend mode `" + *m->if_string() + "`"));
    blend = *found;
  }
  // This has to precede the geometry, which is measured against the canvas rectangle.
  if (document.width < 1 || document.height < 1) return std::unexpected(bad(kCreate, "the document is empty"));
  Fill::Gradient g;
  g.style = style->value_or(GradientStyle::Linear);
  // A new layer has no earlier angle, so 0 is passed where set_fill passes the stored one.
  const GradientGeometry geo = from_handles(g.style, FramePoint{(*from)->first, (*from)->second},
                                            FramePoint{(*to)->first, (*to)->second}, image_cmds::canvas_rect(document), 0.0f);
  g.stops = std::move(preset->first);
  g.opacity_stops = std::move(preset->second);
  // An empty list stands for a midpoint of 0.5 in each segment, which is how stop_fill reads
  // missing entries.
  g.midpoints.clear();
  g.offset = {geo.offset_x, geo.offset_y};
  g.angle = geo.angle;
  // Scale is held between 10% and 150%. Handles that ask for 2.0 are stored as 1.5, so the points
  // described later can differ from the ones given.
  g.scale = std::clamp(geo.scale, 0.1f, 1.5f);
  g.reverse = reverse;
  g.dither = dither;
  // The handles were measured against the whole canvas above, so alignment starts switched off to
  // match that frame.
  g.align = false;
  Layer layer = Layer::create(document.next_layer_name("Gradient Fill"), LayerContent(Fill(std::move(g)).in_mode(document.mode)));
  layer.opacity = opacity / 100.0f;
  layer.blend = blend;
  // When selection_mask yields nothing, the layer is left without a mask from here.
  if (auto m = commands::selection_mask(document)) layer.mask = std::move(*m);
  return layer;
}

}  // namespace

// The entry for callers that hold the parameters as JSON and insert the layer themselves; nothing
// in the session changes.
std::expected<Layer, EngineError> new_layer(const Session& s, const Document& document, const json::Value& params) {
  auto p = commands::read_params<CreateParams>(params, kCreate);
  if (!p) return std::unexpected(std::move(p.error()));
  return layer_from(s, document, *p);
}

namespace {

std::expected<json::Value, EngineError> create(Session& s, const CreateParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // The layer is finished before the edit opens, so a bad parameter is reported without an edit.
  auto made = layer_from(s, *st->doc, p);
  if (!made) return std::unexpected(std::move(made.error()));
  auto r = s.edit("New Gradient Fill Layer",
                  [&](Document& d, std::optional<LayerId>& active) -> std::expected<LayerId, EngineError> {
                    // The old active layer is read as the insertion point before the assignment
                    // makes the new layer active. The layer is moved out of `made`, so this body
                    // can run only once.
                    active = d.insert_above(active, std::move(*made));
                    return *active;
                  });
  if (!r) return std::unexpected(std::move(r.error()));
  json::Object out;
  out.emplace("layer", json::Value(r->value));
  return json::Value(std::move(out));
}

std::expected<json::Value, EngineError> get(Session& s, const commands::LayerParams& p) {
  auto layer = commands::layer_or_active(s, p.layer);
  if (!layer) return std::unexpected(std::move(layer.error()));
  return describe(s, *layer);
}

}  // namespace

// ---- Settings -------------------------------------------------------------------------------

Rect frame_with_align(const Layer& layer, const Fill& fill, const Rect& canvas) {
  // The frame is worked out from a layer's content, so the candidate fill is put into a copy of
  // the layer. That lets set_fill learn the frame an alignment change would give before anything
  // is stored.
  Layer copy = layer;
  copy.content = LayerContent(fill);
  return fill_frame(copy, canvas);
}

namespace {

// Works on a copy of the gradient, so a refusal halfway leaves nothing changed. The order matters:
// the old handles are noted, then alignment and the plain settings applied, then style and
// handles, then stops, and midpoints last.
std::expected<Fill, EngineError> set_fill(const Layer& layer, const Fill& fill, const Rect& canvas, const SetParams& p,
                                          const Rgba& foreground, const Rgba& background) {
  const auto* stored = std::get_if<Fill::Gradient>(&fill.value);
  if (stored == nullptr) return std::unexpected(bad(kSet, "not a gradient fill"));
  Fill::Gradient g = *stored;
  const Rect frame0 = frame_with_align(layer, fill, canvas);
  // The end points before any change, in the old frame. They are used further down only when the
  // style changes on its own.
  const auto [from0, to0] = handles(g.style, frame0, g.angle, g.scale, g.offset.first, g.offset.second);

  // Alignment goes first because it can change the frame against which the handles are measured
  // below.
  if (const json::Value* v = given(p.align)) {
    if (v->if_bool() == nullptr) return std::unexpected(bad(kSet, "`align` is a boolean"));
    g.align = *v->if_bool();
  }
  auto style = style_param(kSet, p.style);
  if (!style) return std::unexpected(std::move(style.error()));
  if (const json::Value* v = given(p.angle)) {
    const std::optional<float> a = finite_f32(v);
    if (!a) return std::unexpected(bad(kSet, "`angle` is a number (degrees)"));
    // The stored angle may differ in form from the one given: 270 is kept as -90.
    g.angle = normalise_angle(*a);
  }
  if (const json::Value* v = given(p.scale)) {
    const std::optional<float> sc = finite_f32(v);
    // Zero and negative scales are refused, but small or large positive ones are clamped: 5 is
    // stored as 0.1 and 400 as 1.5.
    if (!sc || !(*sc > 0.0f)) return std::unexpected(bad(kSet, "`scale` is a positive percentage"));
    g.scale = std::clamp(*sc / 100.0f, 0.1f, 1.5f);
  }
  if (const json::Value* v = given(p.offset)) {
    const json::Array* a = v->if_array();
    if (a == nullptr || a->size() != 2) return std::unexpected(bad(kSet, "`offset` is [x%, y%]"));
    const std::optional<float> x = finite_f32(&(*a)[0]);
    const std::optional<float> y = finite_f32(&(*a)[1]);
    if (!x || !y || std::fabs(*x) > 100000.0f || std::fabs(*y) > 100000.0f)
      return std::unexpected(bad(kSet, "`offset` needs finite percentages"));
    // Offsets are stored as fractions of the frame's width and height, so 25 percent becomes 0.25.
    g.offset = {*x / 100.0f, *y / 100.0f};
  }
  if (const json::Value* v = given(p.reverse)) {
    if (v->if_bool() == nullptr) return std::unexpected(bad(kSet, "`reverse` is a boolean"));
    g.reverse = *v->if_bool();
  }
  if (const json::Value* v = given(p.dither)) {
    if (v->if_bool() == nullptr) return std::unexpected(bad(kSet, "`dither` is a boolean"));
    g.dither = *v->if_bool();
  }
  auto from = point(kSet, p.from, "from");
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = point(kSet, p.to, "to");
  if (!to) return std::unexpected(std::move(to.error()));
  const bool explicit_values = p.angle || p.scale || p.offset;
  // Measured again because alignment may have changed since the first frame was taken.
  const Rect frame1 = frame_with_align(layer, Fill(g), canvas);

  // The new style was parsed earlier but has not been put into the gradient yet, so this still
  // reads the stored one.
  const GradientStyle old_style = g.style;
  const GradientStyle S = style->value_or(g.style);
  g.style = S;
  std::optional<std::pair<FramePoint, FramePoint>> recompute;
  std::pair<FramePoint, FramePoint> before;
  if (*from || *to) {
    // These points already reflect the new style and any angle, scale or offset given in the same
    // call. A handle that was not given is filled in from them.
    before = handles(S, frame1, g.angle, g.scale, g.offset.first, g.offset.second);
    auto pts = before;
    if (*from) pts.first = FramePoint{(*from)->first, (*from)->second};
    if (*to) pts.second = FramePoint{(*to)->first, (*to)->second};
    recompute = pts;
  } else if (*style && S != old_style && !explicit_values) {
    // A change of style alone keeps the two end points where they were on the canvas and derives
    // new settings from them. If angle, scale or offset came along, those values stand and the end
    // points follow instead.
    recompute = std::pair{from0, to0};
  }
  if (recompute) {
    const GradientGeometry geo = from_handles(S, recompute->first, recompute->second, frame1, g.angle);
    g.angle = geo.angle;
    // When this clamp bites, the gradient no longer reaches both points, which the next step
    // corrects if only one handle was given.
    g.scale = std::clamp(geo.scale, 0.1f, 1.5f);
    g.offset = {geo.offset_x, geo.offset_y};
    // With both handles given there is none to hold still, and without a clamp the other one has
    // not moved, so the correction runs only when exactly one was given and the scale was cut.
    if (static_cast<bool>(*from) != static_cast<bool>(*to) && g.scale != geo.scale) {
      // The handle that was not given stays where it was; the offset moves instead.
      const auto [f2, t2] = handles(S, frame1, g.angle, g.scale, g.offset.first, g.offset.second);
      // P is where the other handle stood and Q where the clamped scale has put it. With P.x at
      // 20, Q.x at 50 and a frame 200 wide, the offset changes by -30 / 200 = -0.15, which brings
      // the handle back to 20.
      const FramePoint P = *from ? before.second : before.first;
      const FramePoint Q = *from ? t2 : f2;
      // At least 1, so that an empty frame cannot cause a division by zero.
      const auto w = static_cast<float>(std::max<std::int64_t>(frame1.width(), 1));
      const auto h = static_cast<float>(std::max<std::int64_t>(frame1.height(), 1));
      g.offset.first += (P.x - Q.x) / w;
      g.offset.second += (P.y - Q.y) / h;
    }
  }

  if (const json::Value* v = given(p.stops)) {
    const json::Array* a = v->if_array();
    if (a == nullptr) return std::unexpected(bad(kSet, "`stops` is [[location, colour], …]"));
    if (a->empty()) return std::unexpected(bad(kSet, "a gradient needs at least 2 colour stops"));
    ColorStops stops;
    for (const json::Value& e : *a) {
      const json::Array* pair = e.if_array();
      if (pair == nullptr || pair->size() != 2) return std::unexpected(bad(kSet, "a stop is [location 0..1, colour]"));
      const std::optional<float> t = finite_f32(&(*pair)[0]);
      if (!t) return std::unexpected(bad(kSet, "stop location is a number"));
      const std::optional<Color> c = parse_color((*pair)[1], foreground, background);
      if (!c)
        return std::unexpected(
            bad(kSet, "stop colour is \"#rrggbb\", [r,g,b,a], \"foreground\" or \"background\""));
      // Locations outside the range are moved to the nearer end rather than refused, so 1.2
      // becomes 1.
      stops.emplace_back(std::clamp(*t, 0.0f, 1.0f), *c);
    }
    // A single stop is refused only after its entry has been read, so a malformed one gets the
    // message about its own form first.
    if (stops.size() == 1) return std::unexpected(bad(kSet, "a gradient needs at least 2 colour stops"));
    if (stops.size() > kMaxStops) return std::unexpected(bad(kSet, "too many colour stops (max 1024)"));
    sort_by_location(stops, [](const auto& e) { return e.first; });
    // Midpoints are matched to segments by position. An equal number of stops keeps them; a
    // different number, say four stops in place of three, leaves two midpoints for three segments,
    // so they are reset.
    if (stops.size() != g.stops.size()) g.midpoints.clear();
    g.stops = std::move(stops);
  }
  auto transparency = presets::gradients::transparency_param(p.transparency, kSet);
  if (!transparency) return std::unexpected(std::move(transparency.error()));
  // The outer value tells whether the list was acceptable, the inner one whether there was a list
  // at all; without one the opacity stops stay as they are.
  if (*transparency) g.opacity_stops = std::move(**transparency);
  // Read after the stops, because the count is checked against the stops this same call may have
  // replaced.
  if (const json::Value* v = given(p.midpoints)) {
    const json::Array* a = v->if_array();
    if (a == nullptr) return std::unexpected(bad(kSet, "`midpoints` is [0..1, …] (one per segment)"));
    std::vector<float> mids;
    for (const json::Value& e : *a) {
      const std::optional<float> m = finite_f32(&e);
      if (!m) return std::unexpected(bad(kSet, "midpoints are numbers"));
      // A midpoint is kept off the ends of its segment: 0 becomes 0.05 and 1 becomes 0.95.
      mids.push_back(std::clamp(*m, 0.05f, 0.95f));
    }
    const std::size_t segments = g.stops.empty() ? 0 : g.stops.size() - 1;
    // Three stops allow two midpoints. Fewer are accepted, the remaining segments counting as 0.5
    // in stop_fill, and an empty list resets them all.
    if (mids.size() > segments)
      return std::unexpected(bad(kSet, std::to_string(mids.size()) + " midpoints for " + std::to_string(segments) + " segments"));
    g.midpoints = std::move(mids);
  }
  return Fill(std::move(g));
}

}  // namespace

// Gives the result of a settings change from JSON without a session, so the caller decides whether
// to store it.
std::expected<Fill, EngineError> apply_set(const Layer& layer, const Fill& fill, const Rect& canvas,
                                           const json::Value& params, const Rgba& foreground,
                                           const Rgba& background) {
  auto p = commands::read_params<SetParams>(params, kSet);
  if (!p) return std::unexpected(std::move(p.error()));
  return set_fill(layer, fill, canvas, *p, foreground, background);
}

namespace {

// Stores the new fill unless it equals the old one, then describes the layer.
std::expected<json::Value, EngineError> store(Session& s, LayerId layer, const Fill& old_fill, const Fill& new_fill) {
  // An unchanged fill opens no edit. The lock test sits in replace_fill, so a call that changes
  // nothing also succeeds on a locked layer.
  if (!(new_fill == old_fill)) {
    if (auto ok = replace_fill(s, layer, new_fill); !ok) return std::unexpected(std::move(ok.error()));
  }
  return describe(s, layer);
}

std::expected<json::Value, EngineError> set(Session& s, const SetParams& p) {
  auto layer = commands::layer_or_active(s, p.layer);
  if (!layer) return std::unexpected(std::move(layer.error()));
  auto found = gradient_of(s, *layer, kSet);
  if (!found) return std::unexpected(std::move(found.error()));
  // The document and the layer can be dereferenced untested because gradient_of has just found
  // both. The reference serves only to compute the new fill; store is given copies.
  const Document& d = *s.active_state()->doc;
  auto next = set_fill(*d.layer(*layer), found->first, image_cmds::canvas_rect(d), p, s.tool.foreground, s.tool.background);
  if (!next) return std::unexpected(std::move(next.error()));
  return store(s, *layer, found->first, *next);
}

}  // namespace

// ---- Stop editing ---------------------------------------------------------------------------

float ramp_color_alpha(const Fill& fill, float location) {
  // The alpha the colour stops alone have at a location, found by sampling a ramp built without
  // the opacity stops. The result serves as a divisor in stop_fill, hence the floor of 1e-6; with
  // no gradient or no ramp it is 1.
  const auto* g = std::get_if<Fill::Gradient>(&fill.value);
  if (g == nullptr) return 1.0f;
  Fill::Gradient colours = *g;
  colours.opacity_stops.clear();
  const std::optional<Ramp> ramp = Ramp::create(Fill(std::move(colours)));
  if (!ramp) return 1.0f;
  return std::max(ramp->sample(location)[3], 1e-6f);
}

// Splits the paired form back into the two stored lists, sorting first so that a moved stop takes
// its midpoint with it to its new place.
std::pair<ColorStops, std::vector<float>> unpair(std::vector<Paired> paired) {
  if (paired.size() > 1) sort_by_location(paired, [](const Paired& p) { return p.location; });
  std::vector<float> mids;
  // The loop stops one short of the end: the last stop starts no segment, so its midpoint is
  // dropped. Three stops give two midpoints.
  for (std::size_t i = 0; i + 1 < paired.size(); ++i) mids.push_back(paired[i].midpoint);
  // Midpoints that are all 0.5 are stored as an empty list, so a gradient without adjusted
  // midpoints has one form and compares equal in store.
  if (std::all_of(mids.begin(), mids.end(), [](float m) { return std::fabs(m - 0.5f) <= 1e-6f; })) mids.clear();
  ColorStops stops;
  for (const Paired& p : paired) stops.emplace_back(p.location, p.color);
  return {std::move(stops), std::move(mids)};
}

namespace {

// "index" below `count`, read as a JSON integer of 0 or more.
std::expected<std::size_t, EngineError> index_param(const StopParams& params, std::size_t count,
                                                    std::string_view noun) {
  const json::Value* v = given(params.index);
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  // Only a non-negative integer passes, so -1 gets the same refusal as a missing index.
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt)
    return std::unexpected(bad(kStop, "missing `index` (a stop number from 0)"));
  const std::uint64_t i = n->as_u64().value_or(0);
  // With three entries the valid numbers are 0 to 2; a count of 0 refuses every number.
  if (i >= count) return std::unexpected(bad(kStop, "no " + std::string(noun) + " " + std::to_string(i) + " (there are " + std::to_string(count) + ")"));
  return static_cast<std::size_t>(i);
}

std::expected<float, EngineError> location_param(const StopParams& params) {
  const std::optional<float> t = num(params.location);
  if (!t) return std::unexpected(bad(kStop, "missing `location` (0..1)"));
  // A missing or unreadable location is refused, but one out of range is clamped, 1.4 becoming 1.
  return std::clamp(*t, 0.0f, 1.0f);
}

// Turns a percentage into a fraction, 150 being cut to 1. Nothing is returned for a missing value,
// since "add" then works one out while "opacity" refuses.
std::optional<float> opacity_value(const StopParams& params) {
  const std::optional<float> o = num(params.opacity);
  if (!o) return std::nullopt;
  return std::clamp(*o / 100.0f, 0.0f, 1.0f);
}

// Computes the fill after one stop action, on a copy, so a refusal changes nothing. Stops are
// sorted before the index is applied, so a stop's number is its place by location, and after a
// move the same stop may have another number.
std::expected<Fill, EngineError> stop_fill(const Fill& fill, const StopParams& params, const Rgba& foreground,
                                           const Rgba& background) {
  const auto* stored = std::get_if<Fill::Gradient>(&fill.value);
  if (stored == nullptr) return std::unexpected(bad(kStop, "not a gradient fill"));
  Fill::Gradient g = *stored;
  // The stop number is judged whatever the action: a value of another type is refused,
  // never read as left out.
  if (const json::Value* i = given(params.index))
    if (auto why = commands::type_refusal(commands::ParamField::Kind::U64, "index", *i))
      return std::unexpected(bad(kStop, *why));
  const json::Value* av = given(params.action);
  const std::string* action = av != nullptr ? av->if_string() : nullptr;
  if (action == nullptr) return std::unexpected(bad(kStop, "missing `action` (add|move|delete|color|opacity|midpoint)"));
  // A colour stop is meant unless "kind" says "opacity".
  bool opacity_kind = false;
  if (const json::Value* k = given(params.kind))
    if (auto why = commands::type_refusal(commands::ParamField::Kind::Words, "kind", *k))
      return std::unexpected(bad(kStop, *why));
  if (const json::Value* k = given(params.kind); k != nullptr && k->if_string() != nullptr) {
    const std::string& kind = *k->if_string();
    if (kind == "opacity") opacity_kind = true;
    else if (kind != "color") return std::unexpected(bad(kStop, "unknown kind `" + kind + "` (color|opacity)"));
  }
  // Built from the fill before the change, so that a stop added without a value can take the look
  // the gradient has at that place.
  const std::optional<Ramp> ramp = Ramp::create(fill);

  if (opacity_kind) {
    std::vector<std::pair<float, float>> list = g.opacity_stops;
    // No opacity stops means fully opaque. Two opaque stops at the ends say the same and give
    // every action, such as moving stop 1, something to work on.
    if (list.empty()) list = {{0.0f, 1.0f}, {1.0f, 1.0f}};
    sort_by_location(list, [](const auto& e) { return e.first; });
    if (*action == "add") {
      auto t = location_param(params);
      if (!t) return std::unexpected(std::move(t.error()));
      float o = 1.0f;
      // This variable hides the function `given` throughout both branches of the statement.
      if (const std::optional<float> given = opacity_value(params)) {
        o = *given;
      } else {
        const float alpha = ramp ? ramp->sample(*t)[3] : 1.0f;
        // The ramp's alpha combines colour alpha and opacity, so the colour's part is divided out.
        // With a colour alpha of 0.5 and a ramp alpha of 0.2 the new stop gets 0.4, and the
        // gradient looks the same there as before.
        o = std::clamp(alpha / ramp_color_alpha(fill, *t), 0.0f, 1.0f);
      }
      list.emplace_back(*t, o);
    } else if (*action == "move") {
      auto i = index_param(params, list.size(), "opacity stop");
      if (!i) return std::unexpected(std::move(i.error()));
      auto t = location_param(params);
      if (!t) return std::unexpected(std::move(t.error()));
      // The list may be out of order after this; the sort that follows the actions restores it.
      list[*i].first = *t;
    } else if (*action == "delete") {
      auto i = index_param(params, list.size(), "opacity stop");
      if (!i) return std::unexpected(std::move(i.error()));
      // Two stops must remain, so the smallest list that allows a deletion has three.
      if (list.size() < 3) return std::unexpected(bad(kStop, "a gradient keeps at least 2 opacity stops"));
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
    } else if (*action == "opacity") {
      auto i = index_param(params, list.size(), "opacity stop");
      if (!i) return std::unexpected(std::move(i.error()));
      const std::optional<float> o = opacity_value(params);
      if (!o) return std::unexpected(bad(kStop, "missing `opacity` (0..100)"));
      list[*i].second = *o;
    } else {
      return std::unexpected(
          bad(kStop, "unknown action `" + *action + "` for opacity stops (add|move|delete|opacity)"));
    }
    // Adding appends at the end and moving changes a location in place, so the order is restored
    // here for all actions together.
    sort_by_location(list, [](const auto& e) { return e.first; });
    if (list.size() > kMaxStops) return std::unexpected(bad(kStop, "too many opacity stops (max 1024)"));
    g.opacity_stops = std::move(list);
    return Fill(std::move(g));
  }

  // Each colour stop is joined with the midpoint of the segment to its right, so that sorting,
  // moving and deleting cannot shift midpoints onto other segments. Missing midpoints are filled
  // in as 0.5.
  std::vector<Paired> paired;
  for (std::size_t i = 0; i < g.stops.size(); ++i)
    paired.push_back(Paired{g.stops[i].first, g.stops[i].second, i < g.midpoints.size() ? g.midpoints[i] : 0.5f});
  sort_by_location(paired, [](const Paired& p) { return p.location; });
  if (*action == "add") {
    auto t = location_param(params);
    if (!t) return std::unexpected(std::move(t.error()));
    Color c;
    if (const json::Value* cv = given(params.color)) {
      const std::optional<Color> parsed = parse_color(*cv, foreground, background);
      if (!parsed) return std::unexpected(bad(kStop, "bad `color`"));
      c = *parsed;
    } else {
      // Without a usable ramp the new stop defaults to opaque black.
      const std::array<float, 4> at = ramp ? ramp->sample(*t) : std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f};
      // The alpha comes from the colour stops alone. The sampled alpha also includes the opacity
      // stops, which would then count twice.
      c = rgb(at[0], at[1], at[2], ramp_color_alpha(fill, *t));
    }
    // The new stop splits a segment, so the old midpoint no longer fits and the stop on its left
    // goes back to 0.5. With stops at 0, 0.6 and 1, adding 0.3 resets the one at 0 only. If the
    // new stop lies before all others, no midpoint changes.
    for (std::size_t i = paired.size(); i-- > 0;)
      if (paired[i].location <= *t) {
        paired[i].midpoint = 0.5f;
        break;
      }
    // Tested before the stop is appended, so this allows 1024 stops, the same number as the later
    // test in the opacity branch.
    if (paired.size() >= kMaxStops) return std::unexpected(bad(kStop, "too many colour stops (max 1024)"));
    paired.push_back(Paired{*t, c, 0.5f});
  } else if (*action == "move") {
    auto i = index_param(params, paired.size(), "colour stop");
    if (!i) return std::unexpected(std::move(i.error()));
    auto t = location_param(params);
    if (!t) return std::unexpected(std::move(t.error()));
    // The stop keeps its midpoint, which from now on applies to whichever segment starts at its
    // new place; unpair does the sorting.
    paired[*i].location = *t;
  } else if (*action == "color") {
    auto i = index_param(params, paired.size(), "colour stop");
    if (!i) return std::unexpected(std::move(i.error()));
    const json::Value* cv = given(params.color);
    const std::optional<Color> parsed = cv != nullptr ? parse_color(*cv, foreground, background) : std::nullopt;
    if (!parsed) return std::unexpected(bad(kStop, "missing or bad `color`"));
    paired[*i].color = *parsed;
  } else if (*action == "delete") {
    auto i = index_param(params, paired.size(), "colour stop");
    if (!i) return std::unexpected(std::move(i.error()));
    if (paired.size() < 3) return std::unexpected(bad(kStop, "a gradient keeps at least 2 colour stops"));
    // The removed stop's midpoint goes with it, and the stop before it keeps its own for the
    // joined segment. With midpoints 0.3 and 0.7, deleting the middle of three stops leaves 0.3.
    paired.erase(paired.begin() + static_cast<std::ptrdiff_t>(*i));
  } else if (*action == "midpoint") {
    // Here the index counts segments, one fewer than the stops: three stops have segments 0 and 1.
    // The empty case is tested first because 0 - 1 would wrap round to a huge count.
    auto i = index_param(params, paired.empty() ? 0 : paired.size() - 1, "segment");
    if (!i) return std::unexpected(std::move(i.error()));
    // Read directly rather than through location_param, because this is a place within the segment
    // and has the narrower range of 0.05 to 0.95.
    const std::optional<float> m = num(params.location);
    if (!m) return std::unexpected(bad(kStop, "missing `location` (0..1 of the segment)"));
    paired[*i].midpoint = std::clamp(*m, 0.05f, 0.95f);
  } else {
    return std::unexpected(bad(kStop, "unknown action `" + *action + "` (add|move|delete|color|midpoint)"));
  }
  auto [stops, mids] = unpair(std::move(paired));
  g.stops = std::move(stops);
  g.midpoints = std::move(mids);
  return Fill(std::move(g));
}

}  // namespace

// Gives the result of a stop action from JSON without a session, under the same rules as the
// command.
std::expected<Fill, EngineError> apply_stop(const Fill& fill, const json::Value& params, const Rgba& foreground,
                                            const Rgba& background) {
  auto p = commands::read_params<StopParams>(params, kStop);
  if (!p) return std::unexpected(std::move(p.error()));
  return stop_fill(fill, *p, foreground, background);
}

namespace {

// Follows the same path as `set`, but needs no canvas or frame, because only the stops, opacity
// stops and midpoints change.
std::expected<json::Value, EngineError> stop(Session& s, const StopParams& p) {
  auto layer = commands::layer_or_active(s, p.layer);
  if (!layer) return std::unexpected(std::move(layer.error()));
  auto found = gradient_of(s, *layer, kStop);
  if (!found) return std::unexpected(std::move(found.error()));
  auto next = stop_fill(found->first, p, s.tool.foreground, s.tool.background);
  if (!next) return std::unexpected(std::move(next.error()));
  return store(s, *layer, found->first, *next);
}

// ---- The command table ----------------------------------------------------------------------

constexpr std::string_view kCreateSummary =
    R"({"from":[x,y],"to":[x,y],"style":"linear|radial|angle|reflected|diamond"="linear","gradient":preset name?,"stops":[[t,"#rrggbb"|"foreground"|"background"],…]?,"transparency":[[t,0..100],…]? (default: the current gradient),"reverse":bool=false,"dither":bool=true,"opacity":0..100=100,"mode":"normal|multiply|…"="normal"} → {"layer":id}; a Gradient Fill layer above the active layer, masked by the selection)";
// The ranges in these texts are written by hand and have to follow the readers; 0.05..0.95, for
// example, is the midpoint clamp in set_fill.
constexpr std::string_view kSetSummary =
    R"({"layer":id?,"from":[x,y]?,"to":[x,y]?,"style":"linear|radial|angle|reflected|diamond"?,"angle":deg?,"scale":%?,"offset":[x%,y%]?,"reverse":bool?,"dither":bool?,"align":bool?,"stops":[[t,"#rrggbb"|"#rrggbbaa"|[r,g,b,a]|"foreground"|"background"],…]?,"transparency":[[t,0..100],…]?,"midpoints":[0.05..0.95 per segment]?} → the gradient (see gradient.fill.get))";
constexpr std::string_view kStopSummary =
    R"({"layer":id?,"action":"add|move|delete|color|opacity|midpoint","kind":"color|opacity"="color","index":stop (midpoint: segment) number,"location":0..1 (midpoint: of the segment),"color":"#rrggbb"|[r,g,b,a]|"foreground"|"background" (add: default the colour there),"opacity":0..100} → the gradient)";
constexpr std::string_view kGetSummary =
    R"({"layer":id?} → {"style","angle","scale":%,"offset":[%,%],"reverse","dither","align","from":[x,y],"to":[x,y],"stops":[[t,"#hex"]],"transparency":[[t,%]],"midpoints":[…]})";

}  // namespace

// Creating needs only a document, while the other three rows are enabled when the active layer is
// a gradient fill.
std::vector<CommandSpec> specs() {
  using commands::command;
  using commands::with_summary;
  return {
      with_summary(command<CreateParams, create>(kCreate, "Gradient (Live)", {}, color_cmds::has_doc), kCreateSummary),
      with_summary(command<SetParams, set>(kSet, "Edit Gradient Fill", {}, has_gradient_fill), kSetSummary),
      with_summary(command<StopParams, stop>(kStop, "Edit Gradient Stop", {}, has_gradient_fill), kStopSummary),
      with_summary(command<commands::LayerParams, get>(kGet, "Gradient Fill Settings", {}, has_gradient_fill,
                                                       std::nullopt, false),
                   kGetSummary),
  };
}

}  // namespace brevanto::gradient_fill_cmds
