/*
 * Keeps the layer style dialog's state as plain JSON fields and turns it into engine commands.
 * initial_fields reads a layer into entries that pair readable parameters with the effect's stored
 * form; the editing functions change those entries in place by id, and style_commands turns the
 * result into commands. The global light ties entries together: set_param copies a new angle to
 * the entries that follow it and notes it under "pendingGlobalLight", which add_instance and
 * style_commands read later. Pointers from entry and entry_mut point into the fields, so they must
 * not be kept across a call that adds or removes entries.
 */
#include "interface/dialogs/layer_style/layer_style_model.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/record.hpp"
#include "base/utf8.hpp"
#include "color/blend.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/effect_params.hpp"
#include "engine/commands/params/layer_style_contours.hpp"
#include "format/finite.hpp"

namespace brevanto::interface::layer_style {

namespace {

namespace engine_style = ::brevanto::layer_style;
using V = json::Value;

// ---- The tables ---------------------------------------------------------------------------

constexpr ParamOption kBevelStyles[] = {
    {"inner", "Inner Bevel"}, {"outer", "Outer Bevel"}, {"emboss", "Emboss"}, {"pillow", "Pillow Emboss"}};
constexpr ParamOption kDirections[] = {{"up", "Up"}, {"down", "Down"}};
constexpr ParamOption kPositions[] = {{"outside", "Outside"}, {"inside", "Inside"}, {"center", "Center"}};
constexpr ParamOption kSources[] = {{"edge", "Edge"}, {"center", "Center"}};
constexpr ParamOption kGradientStyles[] = {
    {"linear", "Linear"}, {"radial", "Radial"}, {"angle", "Angle"}, {"reflected", "Reflected"}, {"diamond", "Diamond"}};

constexpr EffectParamSpec slider(std::string_view key, std::string_view label, float lo, float hi,
                                 std::string_view unit) {
  return {key, label, ParamKind::Slider, lo, hi, unit, {}, {}};
}
constexpr EffectParamSpec of(std::string_view key, std::string_view label, ParamKind kind) {
  return {key, label, kind, 0, 0, {}, {}, {}};
}
constexpr EffectParamSpec choice(std::string_view key, std::string_view label, std::span<const ParamOption> o) {
  return {key, label, ParamKind::Choice, 0, 0, {}, o, {}};
}
constexpr EffectParamSpec contour(std::string_view key, std::string_view label, std::string_view anti_alias) {
  return {key, label, ParamKind::Contour, 0, 0, {}, {}, anti_alias};
}

constexpr auto B = ParamKind::BlendMode;
constexpr auto C = ParamKind::Colour;
constexpr auto K = ParamKind::Checkbox;
constexpr auto A = ParamKind::Angle;

// On this page "contour" is a checkbox and the curve itself is under "contourName"; the other
// pages with a contour keep the curve under "contour". The keys must match those values_of writes.
const EffectParamSpec kBevel[] = {
    choice("style", "Style", kBevelStyles),  slider("depth", "Depth", 1, 1000, "%"),
    choice("direction", "Direction", kDirections), slider("size", "Size", 0, 250, "px"),
    slider("soften", "Soften", 0, 16, "px"), of("angle", "Angle", A),
    of("useGlobalLight", "Use Global Light", K), slider("altitude", "Altitude", 0, 90, "°"),
    contour("glossContour", "Gloss Contour", ""), of("contour", "Contour", K),
    contour("contourName", "", "contourAntiAlias"), slider("contourRange", "Range", 1, 100, "%")};
const EffectParamSpec kStroke[] = {slider("size", "Size", 1, 250, "px"), choice("position", "Position", kPositions),
                                   of("blend", "Blend Mode", B), slider("opacity", "Opacity", 0, 100, "%"),
                                   of("color", "Color", C)};
const EffectParamSpec kInnerShadow[] = {
    of("blend", "Blend Mode", B),           of("color", "Color", C),
    slider("opacity", "Opacity", 0, 100, "%"), of("angle", "Angle", A),
    of("useGlobalLight", "Use Global Light", K), slider("distance", "Distance", 0, 300, "px"),
    slider("choke", "Choke", 0, 100, "%"),  slider("size", "Size", 0, 250, "px"),
    contour("contour", "Contour", "antiAlias"), slider("noise", "Noise", 0, 100, "%")};
const EffectParamSpec kInnerGlow[] = {
    of("blend", "Blend Mode", B),        slider("opacity", "Opacity", 0, 100, "%"), of("color", "Color", C),
    choice("source", "Source", kSources), slider("choke", "Choke", 0, 100, "%"),   slider("size", "Size", 0, 250, "px"),
    contour("contour", "Contour", "antiAlias"), slider("noise", "Noise", 0, 100, "%")};
const EffectParamSpec kSatin[] = {of("blend", "Blend Mode", B),           of("color", "Color", C),
                                  slider("opacity", "Opacity", 0, 100, "%"), of("angle", "Angle", A),
                                  slider("distance", "Distance", 0, 250, "px"), slider("size", "Size", 0, 250, "px"),
                                  contour("contour", "Contour", "antiAlias"), of("invert", "Invert", K)};
const EffectParamSpec kColorOverlay[] = {of("blend", "Blend Mode", B), of("color", "Color", C),
                                         slider("opacity", "Opacity", 0, 100, "%")};
const EffectParamSpec kGradientOverlay[] = {
    of("blend", "Blend Mode", B), slider("opacity", "Opacity", 0, 100, "%"), of("from", "From", C),
    of("to", "To", C),            of("reverse", "Reverse", K),               choice("style", "Style", kGradientStyles),
    of("angle", "Angle", A),      slider("scale", "Scale", 10, 150, "%")};
const EffectParamSpec kPatternOverlay[] = {of("blend", "Blend Mode", B), slider("opacity", "Opacity", 0, 100, "%"),
                                           of("pattern", "Pattern", ParamKind::Pattern), of("angle", "Angle", A),
                                           slider("scale", "Scale", 1, 1000, "%"), of("link", "Link with Layer", K)};
const EffectParamSpec kOuterGlow[] = {
    of("blend", "Blend Mode", B),         slider("opacity", "Opacity", 0, 100, "%"), of("color", "Color", C),
    slider("spread", "Spread", 0, 100, "%"), slider("size", "Size", 0, 250, "px"),  slider("range", "Range", 1, 100, "%"),
    contour("contour", "Contour", "antiAlias"), slider("noise", "Noise", 0, 100, "%")};
const EffectParamSpec kDropShadow[] = {
    of("blend", "Blend Mode", B),           of("color", "Color", C),
    slider("opacity", "Opacity", 0, 100, "%"), of("angle", "Angle", A),
    of("useGlobalLight", "Use Global Light", K), slider("distance", "Distance", 0, 300, "px"),
    slider("spread", "Spread", 0, 100, "%"), slider("size", "Size", 0, 250, "px"),
    contour("contour", "Contour", "antiAlias"), slider("noise", "Noise", 0, 100, "%"),
    of("knocksOut", "Layer Knocks Out Drop Shadow", K)};
const EffectParamSpec kBlending[] = {of("blend", "Blend Mode", B), slider("opacity", "Opacity", 0, 100, "%"),
                                     slider("fillOpacity", "Fill Opacity", 0, 100, "%")};

// ---- Values -------------------------------------------------------------------------------

V num(double d) { return std::isfinite(d) ? V(d) : V(); }
V num(float f) { return num(static_cast<double>(f)); }
// A fraction as a percentage: × 100 in single precision, halves away from zero.
V percent(float f) { return num(static_cast<double>(std::round(f * 100.0f))); }

const json::Array* effects_of(const json::Object& fields) {
  const auto it = fields.find("effects");
  return it != fields.end() ? it->second.if_array() : nullptr;
}
json::Array* effects_mut(json::Object& fields) {
  const auto it = fields.find("effects");
  return it != fields.end() ? it->second.if_array() : nullptr;
}
const std::string* text_at(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it != o.end() ? it->second.if_string() : nullptr;
}
const json::Object* object_at(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it != o.end() ? it->second.if_object() : nullptr;
}
// A missing key or a value that is not a boolean reads as false. The effect list in style_commands
// takes a missing "on" as true and so does not use this.
bool is_true(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it != o.end() && it->second.if_bool() != nullptr && *it->second.if_bool();
}

void common(json::Object& p, const effects::FxCommon& c) {
  p["blend"] = V(label(c.blend));
  p["opacity"] = percent(c.opacity);
}

void shadow(json::Object& p, const effects::Shadow& s, float global, bool drop) {
  common(p, s.common);
  p["color"] = V(hex(s.color));
  // An effect that follows the global light shows that light's angle, not its own: with 120 for
  // the document and 30 in the effect, the field holds 120.
  p["angle"] = num(s.use_global_light ? global : s.angle);
  p["useGlobalLight"] = V(s.use_global_light);
  p["distance"] = num(s.distance);
  p[drop ? "spread" : "choke"] = percent(s.spread);
  p["size"] = num(s.size);
  p["contour"] = engine_style::contour_param(s.contour);
  p["antiAlias"] = V(s.anti_alias);
  p["noise"] = percent(s.noise);
  if (drop) p["knocksOut"] = V(s.knocks_out);
}

// `p` may come in holding a default colour, so a paint that is not a plain colour has to remove
// the key; left in place, the default would look like the effect's own colour.
void paint_color(json::Object& p, const effects::FxPaint& paint) {
  if (const Color* c = std::get_if<Color>(&paint.value))
    p["color"] = V(hex(*c));
  else
    p.erase("color");
}

void glow(json::Object& p, const effects::Glow& g, bool outer) {
  common(p, g.common);
  paint_color(p, g.paint);
  p[outer ? "spread" : "choke"] = percent(g.spread);
  p["size"] = num(g.size);
  if (outer) p["range"] = percent(g.range);
  p["contour"] = engine_style::contour_param(g.contour);
  p["antiAlias"] = V(g.anti_alias);
  p["noise"] = percent(g.noise);
  if (!outer) p["source"] = V(g.source == effects::GlowSource::Center ? "center" : "edge");
}

// The enumerator's number picks the name, so the array must follow the order in which the
// enumerators are declared; a sixth one would read past the end.
std::string_view style_name(effects::GradientStyle s) {
  constexpr std::array<std::string_view, 5> names{"linear", "radial", "angle", "reflected", "diamond"};
  return names[static_cast<std::size_t>(s)];
}

// One run of 64-bit FNV-1a that starts from `h`, so calls can be chained over several strings. The
// loop variable is unsigned because a signed char holding a byte of 0x80 or above would be
// sign-extended and change the upper bits too.
std::uint64_t fnv(std::uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// The number after "fx" of an id, when it is one that fits in 64 bits.
std::optional<std::uint64_t> fx_number(std::string_view id) {
  if (!id.starts_with("fx") || id.size() == 2) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(id.data() + 2, id.data() + id.size(), n);
  // from_chars stops at the first character that is not a digit, so the end has to be checked as
  // well: "fx3a" would otherwise count as 3. A number too large for 64 bits sets `ec`.
  if (ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return n;
}

std::optional<double> number_at(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  const json::Number* n = it != o.end() ? it->second.if_number() : nullptr;
  return n != nullptr ? std::optional<double>(n->as_f64()) : std::nullopt;
}

}  // namespace

// A page without a table, such as "styles", gets an empty span. The others refer to the constant
// tables above and stay valid for the whole run.
std::span<const EffectParamSpec> spec(std::string_view page) {
  if (page == "bevelEmboss") return kBevel;
  if (page == "stroke") return kStroke;
  if (page == "innerShadow") return kInnerShadow;
  if (page == "innerGlow") return kInnerGlow;
  if (page == "satin") return kSatin;
  if (page == "colorOverlay") return kColorOverlay;
  if (page == "gradientOverlay") return kGradientOverlay;
  if (page == "patternOverlay") return kPatternOverlay;
  if (page == "outerGlow") return kOuterGlow;
  if (page == "dropShadow") return kDropShadow;
  if (page == "blendingOptions") return kBlending;
  return {};
}

const json::Object* entry(const json::Object& fields, std::string_view id) {
  if (const json::Array* list = effects_of(fields))
    for (const json::Value& v : *list)
      if (const json::Object* o = v.if_object())
        if (const std::string* own = text_at(*o, "id"); own != nullptr && *own == id) return o;
  return nullptr;
}

json::Object* entry_mut(json::Object& fields, std::string_view id) {
  if (json::Array* list = effects_mut(fields))
    for (json::Value& v : *list)
      if (json::Object* o = v.if_object())
        if (const std::string* own = text_at(*o, "id"); own != nullptr && *own == id) return o;
  return nullptr;
}

// For an effect, `page` is the instance's id, not its kind. A change that touches the global light
// takes three steps: the angle to share is picked, the value itself is written, then the angle
// goes to the effects that follow the light. With a pending light of 90, turning on
// "useGlobalLight" for an effect at 30 moves that effect to 90. No entry is added for an unknown
// id.
void set_param(json::Object& fields, std::string_view page, std::string_view key, json::Value value) {
  if (page == "styles" || page == "blendingOptions") {
    const auto it = fields.find(kBlendingKey);
    if (it != fields.end())
      if (json::Object* o = it->second.if_object()) o->insert_or_assign(std::string(key), std::move(value));
    return;
  }
  std::optional<json::Value> spread;
  // Turning the light on takes the pending angle before the opening one. Turning it off shares
  // nothing, and the effect keeps the number it showed.
  if (key == "useGlobalLight" && value.if_bool() != nullptr && *value.if_bool()) {
    if (const auto p = fields.find("pendingGlobalLight"); p != fields.end())
      spread = p->second;
    else if (const auto g = fields.find("globalLight"); g != fields.end())
      spread = g->second;
  } else if (key == "angle") {
    // An angle is shared when the effect being edited follows the light; on another effect it
    // stays local. `spread` takes its copy here because `value` is moved away just below.
    if (const json::Object* inst = entry(fields, page))
      if (const json::Object* params = object_at(*inst, "params"); params != nullptr && is_true(*params, "useGlobalLight"))
        spread = value;
  }
  // This write must come before the sharing loop: when "useGlobalLight" has just been turned on,
  // the loop finds this effect by the flag written here.
  if (json::Object* inst = entry_mut(fields, page)) {
    const auto p = inst->find("params");
    if (p != inst->end())
      if (json::Object* params = p->second.if_object()) params->insert_or_assign(std::string(key), std::move(value));
  }
  if (!spread) return;
  fields.insert_or_assign("pendingGlobalLight", *spread);
  if (json::Array* list = effects_mut(fields))
    for (json::Value& v : *list)
      if (json::Object* o = v.if_object()) {
        const auto p = o->find("params");
        json::Object* params = p != o->end() ? p->second.if_object() : nullptr;
        if (params != nullptr && is_true(*params, "useGlobalLight")) params->insert_or_assign("angle", *spread);
      }
}

// Checks shapes, not values, and reports the first misfit. Missing parts pass: without "effects"
// there is no complaint, and style_commands then sends an empty list.
std::optional<std::string> validate_params(const json::Object& fields) {
  const std::string head = "invalid layer style parameters: ";
  if (const auto b = fields.find(kBlendingKey); b != fields.end() && !b->second.is_object())
    return head + "`" + std::string(kBlendingKey) + "` must be an object";
  const auto e = fields.find("effects");
  if (e == fields.end()) return std::nullopt;
  const json::Array* list = e->second.if_array();
  if (list == nullptr) return head + "`effects` must be an array";
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json::Object* o = (*list)[i].if_object();
    if (o == nullptr) return head + "`effects[" + std::to_string(i) + "]` must be an object";
    if (const auto p = o->find("params"); p != o->end() && !p->second.is_object())
      return head + "`effects[" + std::to_string(i) + "].params` must be an object";
  }
  return std::nullopt;
}

// Rounds each channel to the nearest of 256 levels: 0.5 gives 127.5 + 0.5 = 128, written "80".
// Values outside 0..1 are clamped, so the text cannot bring them back.
std::string hex(const Color& c) {
  const std::array<float, 3> rgb = c.to_rgb();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (float ch : rgb) {
    // NaN is tested first because std::clamp would pass it through, and converting a NaN to an
    // unsigned number is undefined.
    const float clamped = std::isnan(ch) ? 0.0f : std::clamp(ch, 0.0f, 1.0f);
    const unsigned b = std::min(255u, static_cast<unsigned>(clamped * 255.0f + 0.5f));
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

json::Value stored_form(const effects::Effect& effect) {
  // A stored form holding a NaN or an infinity would come back with nulls the engine
  // cannot read; without it the effect is rebuilt from its parameters.
  return finite::check(effect) ? record::to_value(effect) : V();
}

// Starts from the kind's defaults and overwrites what the effect can express, so a key that no
// branch sets keeps its default. The kind must be one that effect_defaults answers with an object,
// since the result is dereferenced at once.
json::Object values_of(const effects::Effect& effect, float global) {
  const std::string_view kind = engine_style::kind_of(effect);
  json::Object p = *engine_style::effect_defaults(kind).if_object();
  std::visit(
      [&](const auto& fx) {
        using T = std::decay_t<decltype(fx)>;
        if constexpr (std::is_same_v<T, effects::DropShadow> || std::is_same_v<T, effects::InnerShadow>) {
          shadow(p, fx, global, std::is_same_v<T, effects::DropShadow>);
        } else if constexpr (std::is_same_v<T, effects::OuterGlow> || std::is_same_v<T, effects::InnerGlow>) {
          glow(p, fx, std::is_same_v<T, effects::OuterGlow>);
        } else if constexpr (std::is_same_v<T, effects::Stroke>) {
          common(p, fx.common);
          p["size"] = num(fx.size);
          p["position"] = V(fx.position == effects::StrokePosition::Inside   ? "inside"
                            : fx.position == effects::StrokePosition::Center ? "center"
                                                                             : "outside");
          paint_color(p, fx.paint);
        } else if constexpr (std::is_same_v<T, effects::ColorOverlay>) {
          common(p, fx.common);
          p["color"] = V(hex(fx.color));
        } else if constexpr (std::is_same_v<T, effects::GradientOverlay>) {
          common(p, fx.common);
          const effects::Gradient& g = fx.gradient;
          // The page has two colours, "from" and "to", so a gradient fits it when it has two
          // colour stops and no opacity stops. One with three stops loses all six keys; left in,
          // the defaults would be sent as if they were the gradient's own values.
          if (g.stops.size() == 2 && g.opacity_stops.empty()) {
            p["from"] = V(hex(g.stops[0].second));
            p["to"] = V(hex(g.stops[1].second));
            p["reverse"] = V(g.reverse);
            p["style"] = V(style_name(g.style));
            p["angle"] = num(g.angle);
            p["scale"] = percent(g.scale);
          } else {
            for (const char* key : {"from", "to", "reverse", "style", "angle", "scale"}) p.erase(key);
          }
        } else if constexpr (std::is_same_v<T, effects::PatternOverlay>) {
          common(p, fx.common);
          p["pattern"] = V(!fx.id.empty() ? fx.id : fx.name);
          p["scale"] = percent(fx.scale);
          p["angle"] = num(fx.angle);
          p["link"] = V(fx.link);
          p["phaseX"] = num(fx.phase.first);
          p["phaseY"] = num(fx.phase.second);
        } else if constexpr (std::is_same_v<T, effects::Satin>) {
          common(p, fx.common);
          p["color"] = V(hex(fx.color));
          p["angle"] = num(fx.angle);
          p["distance"] = num(fx.distance);
          p["size"] = num(fx.size);
          p["invert"] = V(fx.invert);
          p["contour"] = engine_style::contour_param(fx.contour);
          p["antiAlias"] = V(fx.anti_alias);
        } else {
          // The last branch takes whatever type is left, which is the bevel; a new effect type
          // needs a branch of its own above. Both arrays are indexed by the enumerator's number
          // and must keep the order of the declarations.
          constexpr std::array<std::string_view, 5> styles{"outer", "inner", "emboss", "pillow", "stroke"};
          constexpr std::array<std::string_view, 3> techniques{"smooth", "chiselHard", "chiselSoft"};
          p["style"] = V(styles[static_cast<std::size_t>(fx.style)]);
          p["technique"] = V(techniques[static_cast<std::size_t>(fx.technique)]);
          p["depth"] = percent(fx.depth);
          p["size"] = num(fx.size);
          p["soften"] = num(fx.soften);
          p["angle"] = num(fx.use_global_light ? global : fx.angle);
          p["useGlobalLight"] = V(fx.use_global_light);
          p["altitude"] = num(fx.altitude);
          p["direction"] = V(fx.up ? "up" : "down");
          p["glossContour"] = engine_style::contour_param(fx.gloss_contour);
          // Here the flag tells whether the bevel has a contour at all. Without one, the three
          // keys below keep what the defaults gave them.
          p["contour"] = V(fx.contour.has_value());
          if (fx.contour) {
            p["contourName"] = engine_style::contour_param(fx.contour->contour);
            p["contourRange"] = percent(fx.contour->range);
            p["contourAntiAlias"] = V(fx.contour->anti_alias);
          }
        }
      },
      effect.value);
  return p;
}

// Does not ask allows_several, so the caller decides whether a second effect of the kind is
// wanted.
void add_instance(json::Object& fields, std::string_view kind) {
  json::Array* list = effects_mut(fields);
  if (list == nullptr) return;
  float angle = 120.0f;
  // The newest light wins: a pending angle, else the opening one, else 120. A pending value that
  // is not a number gives 120 and does not fall back to "globalLight".
  if (const auto p = fields.find("pendingGlobalLight"); p != fields.end()) {
    const json::Number* n = p->second.if_number();
    angle = n != nullptr ? static_cast<float>(n->as_f64()) : 120.0f;
  } else if (const auto g = fields.find("globalLight"); g != fields.end()) {
    if (const json::Number* n = g->second.if_number()) angle = static_cast<float>(n->as_f64());
  }
  // The new id is one above the largest in use, so gaps are not filled: with fx1 and fx4 present
  // the next is fx5, and with none it is fx1. Ids of another form are ignored.
  std::optional<std::uint64_t> largest;
  for (const json::Value& v : *list)
    if (const json::Object* o = v.if_object())
      if (const std::string* id = text_at(*o, "id"))
        if (auto n = fx_number(*id)) largest = std::max(largest.value_or(0), *n);
  const std::string id = "fx" + std::to_string(largest ? *largest + 1 : 1);
  json::Value params = engine_style::effect_defaults(kind);
  if (json::Object* o = params.if_object(); o != nullptr && is_true(*o, "useGlobalLight"))
    (*o)["angle"] = num(angle);
  json::Object inst{{"id", V(id)}, {"kind", V(kind)}, {"on", V(true)}, {"params", std::move(params)}};
  // The effect goes after the last one of its kind, or at the end when there is none: adding a
  // stroke to drop shadow, stroke, satin puts it at index 2.
  std::size_t at = list->size();
  for (std::size_t i = 0; i < list->size(); ++i)
    if (const json::Object* o = (*list)[i].if_object())
      if (const std::string* k = text_at(*o, "kind"); k != nullptr && *k == kind) at = i + 1;
  list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), V(std::move(inst)));
  fields.insert_or_assign("selected", V(id));
}

bool allows_several(std::string_view kind) {
  return kind == "stroke" || kind == "innerShadow" || kind == "colorOverlay" || kind == "gradientOverlay" ||
         kind == "dropShadow";
}

// Rows follow kListKinds, not the order of the effects; within one kind they keep the list's
// order. A kind without effects still gets one row, with nothing but its kind set.
std::vector<ListRow> list_rows(const json::Object& fields) {
  const std::string* selected = text_at(fields, "selected");
  const json::Array* list = nullptr;
  if (const auto e = fields.find("effects"); e != fields.end()) list = e->second.if_array();
  std::vector<ListRow> rows;
  for (const auto& [kind, label] : kListKinds) {
    std::vector<std::string> ids;
    if (list != nullptr)
      for (const json::Value& v : *list)
        if (const json::Object* o = v.if_object())
          if (const std::string* k = text_at(*o, "kind"); k != nullptr && *k == kind)
            if (const std::string* id = text_at(*o, "id")) ids.push_back(*id);
    if (ids.empty()) {
      ListRow absent;
      absent.kind = std::string(kind);
      rows.push_back(std::move(absent));
      continue;
    }
    const bool several = allows_several(kind);
    for (const std::string& id : ids) {
      const json::Object* o = entry(fields, id);
      if (o == nullptr) continue;
      ListRow row;
      row.kind = std::string(kind);
      row.id = id;
      row.on = is_true(*o, "on");
      row.selected = selected != nullptr && *selected == id;
      row.plus = several;
      row.minus = several && ids.size() >= 2;
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

// `id` must not view the text of an entry in the list, because it is read again after the erase.
// The kind is looked up before the erase, while the entry that tells it still exists.
void remove_instance(json::Object& fields, std::string_view id) {
  json::Array* list = effects_mut(fields);
  if (list == nullptr) return;
  std::optional<std::string> kind;
  if (const json::Object* o = entry(fields, id))
    if (const std::string* k = text_at(*o, "kind")) kind = *k;
  std::erase_if(*list, [&](const json::Value& v) {
    const json::Object* o = v.if_object();
    const std::string* own = o != nullptr ? text_at(*o, "id") : nullptr;
    return own != nullptr && *own == id;
  });
  // Removing an effect that was not selected leaves the selection alone. Otherwise it moves to the
  // first remaining effect of the same kind, or to the "styles" page when there is none.
  const std::string* selected = text_at(fields, "selected");
  if (selected == nullptr || *selected != id) return;
  std::string next = "styles";
  if (kind)
    for (const json::Value& v : *list)
      if (const json::Object* o = v.if_object())
        if (const std::string* k = text_at(*o, "kind"); k != nullptr && *k == *kind)
          if (const std::string* other = text_at(*o, "id")) {
            next = *other;
            break;
          }
  fields.insert_or_assign("selected", V(next));
}

void toggle_instance(json::Object& fields, std::string_view id) {
  json::Object* o = entry_mut(fields, id);
  if (o == nullptr) return;
  const bool on = is_true(*o, "on");
  o->insert_or_assign("on", V(!on));
  fields.insert_or_assign("selected", V(std::string(id)));
}

// The position in the list matters: set_blending_fields ties name i to bit i of excluded_channels.
// Modes without a case of their own get the RGB names.
std::vector<std::string> channel_names(ColorMode mode) {
  switch (mode) {
    case ColorMode::Cmyk: return {"C", "M", "Y", "K"};
    case ColorMode::Lab: return {"L", "a", "b"};
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return {"Gray"};
    default: return {"R", "G", "B"};
  }
}

// Replaces the whole blending object, so edits made there are lost; it belongs to the opening of
// the dialog, before the user changes anything.
void set_blending_fields(json::Object& fields, const Layer& layer, ColorMode mode) {
  const std::vector<std::string> names = channel_names(mode);
  const std::size_t n = names.size();
  json::Array blend_if;
  // Entry 0 comes before the named channels, except with a single channel, where the list starts
  // at 1. RGB thus gives entries 0 to 3, CMYK 0 to 4 and grayscale just 1.
  for (std::size_t ch = n == 1 ? 1 : 0; ch <= n; ++ch) {
    auto range = [](const blend_if::BlendRange& r) {
      return V(json::Array{V(unsigned{r.black[0]}), V(unsigned{r.black[1]}), V(unsigned{r.white[0]}), V(unsigned{r.white[1]})});
    };
    const blend_if::RangePair pair = ch < layer.blend_if.ranges.size() ? layer.blend_if.ranges[ch] : blend_if::RangePair{};
    blend_if.push_back(V(json::Object{{"channel", V(ch)}, {"thisLayer", range(pair[0])}, {"underlying", range(pair[1])}}));
  }
  json::Array channels;
  // The layer stores excluded channels as bits, while the fields hold the opposite, true for a
  // channel that takes part: with bit 1 set in RGB the list is true, false, true.
  for (std::size_t i = 0; i < n; ++i) channels.push_back(V(((layer.excluded_channels >> i) & 1u) == 0));
  const advanced::AdvancedBlending& a = layer.advanced;
  fields.insert_or_assign(
      std::string(kBlendingKey),
      V(json::Object{{"blend", V(label(layer.blend))},
                     {"opacity", percent(layer.opacity)},
                     {"fillOpacity", percent(layer.fill_opacity)},
                     {"channels", V(std::move(channels))},
                     {"knockout", V(record::name_of(a.knockout))},
                     {"blendInteriorEffectsAsGroup", V(a.blendInterior)},
                     {"blendClippedLayersAsGroup", V(a.blendClipped)},
                     {"transparencyShapesLayer", V(a.transparencyShapes)},
                     {"layerMaskHidesEffects", V(a.layerMaskHidesEffects)},
                     {"vectorMaskHidesEffects", V(a.vectorMaskHidesEffects)},
                     {"blendIfChannel", V(0)},
                     {"blendIf", V(std::move(blend_if))}}));
  json::Array shown;
  for (const std::string& s : names) shown.push_back(V(s));
  fields.insert_or_assign("channelNames", V(std::move(shown)));
}

// The page settles the selection: none picks the first effect, the two fixed pages are taken by
// name, and a kind picks its first effect or adds one.
json::Object initial_fields(const Layer& layer, std::optional<std::string_view> page, float global_angle) {
  json::Object f;
  f["layer"] = V(layer.id.value);
  f["globalLight"] = num(global_angle);
  f["preview"] = V(true);
  set_blending_fields(f, layer, ColorMode::Rgb);
  json::Array list;
  std::size_t n = 1;
  for (const effects::Effect& e : layer.effects->items) {
    json::Value fx = stored_form(e);
    list.push_back(V(json::Object{{"id", V("fx" + std::to_string(n++))},
                                  {"kind", V(engine_style::kind_of(e))},
                                  {"on", V(e.enabled())},
                                  {"params", V(values_of(e, global_angle))},
                                  {"fx", std::move(fx)}}));
  }
  f["effects"] = V(std::move(list));
  if (!page) {
    const json::Array& items = *f["effects"].if_array();
    const json::Object* first = items.empty() ? nullptr : items[0].if_object();
    const std::string* id = first != nullptr ? text_at(*first, "id") : nullptr;
    f["selected"] = V(id != nullptr ? *id : std::string("dropShadow"));
  } else if (*page == "styles" || *page == "blendingOptions") {
    f["selected"] = V(*page);
  } else {
    json::Array& items = *f["effects"].if_array();
    bool found = false;
    for (json::Value& v : items)
      if (json::Object* o = v.if_object())
        if (const std::string* k = text_at(*o, "kind"); k != nullptr && *k == *page) {
          // Opening the dialog on a kind switches its first effect on, even if the layer had it
          // off. The id can be read unchecked, as the loop above gave one to each entry.
          f["selected"] = V(*text_at(*o, "id"));
          (*o)["on"] = V(true);
          found = true;
          break;
        }
    if (!found) {
      add_instance(f, *page);
      if (!f["selected"].is_string()) f["selected"] = V("");
    }
  }
  return f;
}

// Turns a JSON value into four ascending levels. Missing or non-numeric items keep the defaults 0,
// 0, 255, 255, and each level is raised to at least the one before it: [200, 50, 100] becomes 200,
// 200, 200, 255.
std::array<int, 4> blend_if_values(const json::Value& v) {
  std::array<int, 4> out{0, 0, 255, 255};
  if (const json::Array* a = v.if_array())
    for (std::size_t i = 0; i < 4 && i < a->size(); ++i)
      if (const json::Number* n = (*a)[i].if_number()) {
        const double d = n->as_f64();
        out[i] = std::isnan(d) ? out[i] : static_cast<int>(std::round(std::clamp(d, 0.0, 255.0)));
      }
  out[1] = std::max(out[0], out[1]);
  out[2] = std::max(out[1], out[2]);
  out[3] = std::max(out[2], out[3]);
  return out;
}

std::size_t blend_if_grab(const std::array<int, 4>& v, double at) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < 4; ++i)
    if (std::fabs(at - v[i]) < std::fabs(at - v[best])) best = i;
  const std::size_t low = best < 2 ? 0 : 2;
  // When the two handles of a pair lie on each other, distance cannot tell them apart, so the side
  // of the press decides: at 0, 0, 255, 255 a press at 10 takes handle 1 and one at 240 takes
  // handle 2. Either can thus be pulled away from its twin.
  if (v[low] == v[low + 1]) best = at > v[low] ? low + 1 : low;
  return best;
}

// `k` must be below 4 and `v` ascending. The handle moves alone or with its pair, then pushes
// those it passed. From 0, 50, 100, 200, moving handle 1 with its pair to 150 adds 100 to both,
// giving 100 and 150, and lifts handle 2: 100, 150, 150, 200.
std::array<int, 4> blend_if_drag(std::array<int, 4> v, std::size_t k, int t, bool alone) {
  t = std::clamp(t, 0, 255);
  if (alone) {
    v[k] = t;
  } else {
    const int d = t - v[k];
    const std::size_t low = k < 2 ? 0 : 2;
    // Each handle is clamped for itself, so the gap can shrink at the ends: 10 and 30, with handle
    // 1 pulled to 5, become 0 and 5.
    v[low] = std::clamp(v[low] + d, 0, 255);
    v[low + 1] = std::clamp(v[low + 1] + d, 0, 255);
  }
  for (std::size_t i = 0; i < k; ++i) v[i] = std::min(v[i], v[k]);
  for (std::size_t i = k + 1; i < 4; ++i) v[i] = std::max(v[i], v[k]);
  // The loops compare with handle `k` alone, which can leave its partner out of order. From 0,
  // 150, 200, 250 with handle 3 and its pair moved to 100, the pair is 50 and 100 while handle 1
  // drops to 100, above handle 2; this pass ends with 0, 100, 100, 100.
  v[1] = std::max(v[0], v[1]);
  v[2] = std::max(v[1], v[2]);
  v[3] = std::max(v[2], v[3]);
  return v;
}

// Gathers the effects that are switched on as [kind, parameters], with the kind's defaults under
// the entry's own values. From the blending options it takes the blend mode and fill opacity
// alone, and a missing value goes in as null.
json::Value new_style_params(const json::Object& fields) {
  json::Array pairs;
  if (const json::Array* list = effects_of(fields))
    for (const json::Value& v : *list) {
      const json::Object* o = v.if_object();
      const std::string* kind = o != nullptr ? text_at(*o, "kind") : nullptr;
      if (kind == nullptr || !is_true(*o, "on")) continue;
      json::Value params = engine_style::effect_defaults(*kind);
      if (const json::Object* own = object_at(*o, "params"))
        for (const auto& [k, val] : *own) params.if_object()->insert_or_assign(k, val);
      pairs.push_back(V(json::Array{V(*kind), std::move(params)}));
    }
  const json::Object* blending = object_at(fields, kBlendingKey);
  auto from_blending = [&](std::string_view key) {
    const json::Value* v = nullptr;
    if (blending != nullptr)
      if (const auto it = blending->find(key); it != blending->end()) v = &it->second;
    return v != nullptr ? *v : V();
  };
  const auto layer = fields.find("layer");
  return V(json::Object{{"layer", layer != fields.end() ? layer->second : V()},
                        {"effects", V(std::move(pairs))},
                        {"blend", from_blending("blend")},
                        {"fillOpacity", from_blending("fillOpacity")}});
}

// Gives the commands in a fixed order: blending options when present, the effect list, then the
// global light. The list is sent even when empty, since that is how removed effects leave the
// layer.
std::expected<std::vector<StyleCommand>, std::string> style_commands(const json::Object& fields) {
  if (auto bad = validate_params(fields)) return std::unexpected(std::move(*bad));
  std::vector<StyleCommand> out;
  const auto layer_it = fields.find("layer");
  const V layer = layer_it != fields.end() ? layer_it->second : V();
  const std::optional<double> opening = number_at(fields, "globalLight");
  if (const json::Object* blending = object_at(fields, kBlendingKey)) {
    json::Object p = *blending;
    p.erase("blendIfChannel");
    p["layer"] = layer;
    out.push_back({"layer.layerStyle.blendingOptions", V(std::move(p))});
  }
  json::Array items;
  const json::Array* list = effects_of(fields);
  if (list != nullptr)
    for (const json::Value& v : *list) {
      const json::Object* o = v.if_object();
      if (o == nullptr || text_at(*o, "kind") == nullptr || text_at(*o, "id") == nullptr) continue;
      const std::string& kind = *text_at(*o, "kind");
      const auto on_it = o->find("on");
      const bool on = on_it == o->end() || on_it->second.if_bool() == nullptr || *on_it->second.if_bool();
      json::Object params = object_at(*o, "params") != nullptr ? *object_at(*o, "params") : json::Object{};
      params["enabled"] = V(on);
      // With a stored form, the parameters go beside it as they are, so what they cannot express
      // still reaches the engine. Without one, the defaults fill the keys the entry lacks.
      if (const json::Object* fx = object_at(*o, "fx")) {
        items.push_back(V(json::Object{{"kind", V(kind)}, {"fx", V(*fx)}, {"params", V(std::move(params))}}));
      } else {
        json::Value full = engine_style::effect_defaults(kind);
        json::Object& merged = *full.if_object();
        for (auto& [k, val] : params) merged.insert_or_assign(k, std::move(val));
        items.push_back(V(json::Object{{"kind", V(kind)}, {"params", std::move(full)}}));
      }
    }
  out.push_back({"layer.layerStyle.replace", V(json::Object{{"layer", layer}, {"effects", V(std::move(items))}})});
  bool changed = false;
  V angle;
  if (list != nullptr)
    for (const json::Value& v : *list) {
      const json::Object* o = v.if_object();
      if (o == nullptr || !is_true(*o, "on")) continue;
      const json::Object* params = object_at(*o, "params");
      if (params == nullptr || !is_true(*params, "useGlobalLight")) continue;
      const std::optional<double> a = number_at(*params, "angle");
      // The exact comparison works because initial_fields puts the same angle into "globalLight"
      // and into the effects that follow it. If several differ, the last in the list wins: opened
      // at 120, effects at 120 and 90 give 90.
      if (a && (!opening || *a != *opening)) {
        changed = true;
        angle = params->at("angle");
      }
    }
  // A pending angle overrides what the loop found, which also covers a light whose effects have
  // since been switched off or removed.
  if (number_at(fields, "pendingGlobalLight")) {
    changed = true;
    angle = fields.at("pendingGlobalLight");
  }
  // A JSON number is always finite: the angle goes as it is.
  if (changed) out.push_back({"layer.layerStyle.globalLight", V(json::Object{{"angle", std::move(angle)}})});
  return out;
}

// Picks out the fields that shape the result, so changing the selection or opening a picker leaves
// the hash, and with it the built preview, as it is.
std::uint64_t preview_hash(const json::Object& fields) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const auto& [key, value] : fields)
    if (key == "effects" || key == "layer" || key == kBlendingKey || key == "pendingGlobalLight") {
      h = fnv(h, key);
      h = fnv(h, json::write_compact(value));
    }
  return h;
}

std::string proposed_shc_name(std::string_view name) {
  std::string clean;
  // Whole characters only: an ill-formed byte becomes U+FFFD, so the text stays UTF-8.
  const std::string text = utf8::decode_lossy(name);
  for (std::size_t i = 0; i < text.size();) {
    auto [cp, len] = utf8::code_point_at(text, i);
    i += len;
    // A slash would turn the name into a path, so it becomes an underscore, as control characters
    // do: "a/b" gives "a_b.shc".
    if (cp == U'/' || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) cp = U'_';
    std::string one;
    utf8::append(one, cp);
    // With the 4 bytes of ".shc", 251 keeps the result within 255 bytes. The test is made for
    // whole characters, so none is cut in half: of 126 two-byte characters 125 fit, and the name
    // ends up at 254 bytes.
    if (clean.size() + one.size() > 251) break;
    clean += one;
  }
  if (clean.empty() || clean == "." || clean == "..") clean = "Custom";
  return clean + ".shc";
}

}  // namespace brevanto::interface::layer_style
