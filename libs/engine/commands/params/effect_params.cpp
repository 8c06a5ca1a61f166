/*
 * Translates between JSON effect parameters and the typed layer effects. A new effect starts from
 * fixed base values for its kind, and the given keys are then laid over it; the same overlay can
 * be applied to an existing effect, where a key that is missing or unusable generally leaves its
 * field alone. Percentages in the JSON become fractions in the model. A kind's position in the
 * name table, its place in the effect variant and the case numbers of both switches are one and
 * the same index, so they must change together.
 */
#include "engine/commands/params/effect_params.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "engine/commands/params/params.hpp"
#include "engine/commands/params/gradient_style_text.hpp"
#include "engine/commands/params/layer_style_contours.hpp"

namespace brevanto::layer_style {

namespace {

using namespace effects;

// An opaque RGB colour from components in 0..1. The fourth slot is not an RGB component and stays
// 0.
Color rgb(float r, float g, float b) { return Color{ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f}; }

// The keys of one effect's parameters, read by the vocabulary's rules.
struct Keys {
  // A reference, so the JSON object must outlive this reader. It is built only after the value is
  // known to be an object.
  const json::Value& fx;
  const json::Value* at(std::string_view key) const { return fx.find(key); }
  // A number narrowed to single precision; nothing for another type or a value whose
  // narrowing is not finite (an unusable value, like a wrong type).
  std::optional<float> num(std::string_view key) const {
    const json::Value* v = at(key);
    const json::Number* n = v != nullptr ? v->if_number() : nullptr;
    if (n == nullptr) return std::nullopt;
    const float f = static_cast<float>(n->as_f64());
    return std::isfinite(f) ? std::optional<float>(f) : std::nullopt;
  }
  const std::string* text(std::string_view key) const {
    const json::Value* v = at(key);
    return v != nullptr ? v->if_string() : nullptr;
  }
  // Only a real JSON boolean counts: 1 or the string "true" leaves the field as it was.
  void flag(std::string_view key, bool& out) const {
    const json::Value* v = at(key);
    if (const bool* b = v != nullptr ? v->if_bool() : nullptr) out = *b;
  }
  void plain(std::string_view key, float& out) const {
    if (auto n = num(key)) out = *n;
  }
  // Percent to fraction, clamped to lo..hi.
  void percent(std::string_view key, float& out, float lo = 0.0f, float hi = 1.0f) const {
    // With the default bounds 75 gives 0.75 and 250 gives 1.0. Scales pass 0.01 and 10, so 0
    // becomes 0.01 there and never reaches a division as zero.
    if (auto n = num(key)) out = std::clamp(*n / 100.0f, lo, hi);
  }
  // An unreadable colour keeps the current one instead of turning black.
  void color(std::string_view key, Color& out) const {
    if (auto c = color_of(fx, key)) out = *c;
  }
  void contour(std::string_view key, Contour& out) const {
    if (const json::Value* v = at(key))
      if (auto c = contour_from_param(*v)) out = std::move(*c);
  }
  // An unknown blend name is ignored and the current mode stays.
  void common(FxCommon& c) const {
    flag("enabled", c.enabled);
    if (const std::string* b = text("blend"))
      if (auto mode = commands::blend_from_str(*b)) c.blend = *mode;
    percent("opacity", c.opacity);
  }
};

// Serves both shadows. The same field is fed by "spread" for a drop shadow and by "choke" for an
// inner one, and the other kind's key is ignored.
void shadow(const Keys& k, Shadow& s, bool drop) {
  k.color("color", s.color);
  k.plain("angle", s.angle);
  k.flag("useGlobalLight", s.use_global_light);
  k.plain("distance", s.distance);
  k.percent(drop ? "spread" : "choke", s.spread);
  k.plain("size", s.size);
  k.contour("contour", s.contour);
  k.flag("antiAlias", s.anti_alias);
  k.percent("noise", s.noise);
  if (drop) k.flag("knocksOut", s.knocks_out);
}

void glow(const Keys& k, Glow& g, bool outer) {
  // A readable colour replaces the whole paint, so a gradient glow becomes a flat one. Without one
  // the paint stays, whatever it is.
  if (auto c = color_of(k.fx, "color")) g.paint = FxPaint(*c);
  // Text other than "precise" selects Softer; only a missing or non-text value keeps the current
  // technique.
  if (const std::string* t = k.text("technique")) g.technique = *t == "precise" ? GlowTechnique::Precise : GlowTechnique::Softer;
  k.percent(outer ? "spread" : "choke", g.spread);
  k.plain("size", g.size);
  k.contour("contour", g.contour);
  k.flag("antiAlias", g.anti_alias);
  // Held to at least 0.01, so a range of 0 is stored as one percent.
  k.percent("range", g.range, 0.01f);
  k.percent("noise", g.noise);
  if (!outer)
    if (const std::string* t = k.text("source")) g.source = *t == "center" ? GlowSource::Center : GlowSource::Edge;
}

// A gradient of just the two end colours at 90 degrees, used as the starting point for strokes and
// gradient overlays.
Gradient two_stops(const Color& from, const Color& to) {
  Gradient g;
  g.stops = {{0.0f, from}, {1.0f, to}};
  g.angle = 90.0f;
  return g;
}

void stroke(const Keys& k, StrokeFx& s) {
  k.plain("size", s.size);
  if (const std::string* t = k.text("position"))
    s.position = *t == "inside" ? StrokePosition::Inside : *t == "center" ? StrokePosition::Center : StrokePosition::Outside;
  // The mere presence of "from" chooses a gradient and wins over "color". The gradient is built
  // anew, so stops and style of an earlier paint are dropped. An unreadable "from" counts as black
  // and a missing "to" as white: {"from": "#ff0000"} alone runs from red to white at 90 degrees.
  if (k.at("from") != nullptr) {
    Gradient g = two_stops(color_of(k.fx, "from").value_or(rgb(0, 0, 0)), color_of(k.fx, "to").value_or(rgb(1, 1, 1)));
    if (const std::string* t = k.text("style")) g.style = gradient_style(*t);
    k.plain("angle", g.angle);
    if (auto n = k.num("scale")) g.scale = *n / 100.0f;
    k.flag("reverse", g.reverse);
    s.paint = FxPaint(std::move(g));
  } else if (auto c = color_of(k.fx, "color")) {
    s.paint = FxPaint(*c);
  }
}

void gradient_overlay(const Keys& k, GradientOverlay& o) {
  Gradient& g = o.gradient;
  // Only the end stops are recoloured, so stops between them and all locations survive. The check
  // is needed because front() and back() are undefined on an empty list.
  if (!g.stops.empty()) {
    k.color("from", g.stops.front().second);
    k.color("to", g.stops.back().second);
  }
  if (const std::string* t = k.text("style")) g.style = gradient_style(*t);
  k.plain("angle", g.angle);
  k.percent("scale", g.scale, 0.01f, 10.0f);
  k.flag("reverse", g.reverse);
  k.flag("dither", o.dither);
}

void pattern_overlay(const Keys& k, PatternOverlay& o) {
  if (const std::string* t = k.text("pattern")) {
    // The id is cleared with the new name, so the id of the pattern set before cannot stay paired
    // with it.
    o.name = *t;
    o.id.clear();
  }
  k.percent("scale", o.scale, 0.01f, 10.0f);
  k.plain("angle", o.angle);
  k.flag("link", o.link);
  k.plain("phaseX", o.phase.first);
  k.plain("phaseY", o.phase.second);
}

void satin(const Keys& k, Satin& s) {
  k.color("color", s.color);
  k.plain("angle", s.angle);
  k.plain("distance", s.distance);
  k.plain("size", s.size);
  k.contour("contour", s.contour);
  k.flag("antiAlias", s.anti_alias);
  k.flag("invert", s.invert);
}

// Unlike the other effects, this one has its own enabled flag and keeps separate common settings
// for highlight and shadow, so it reads "enabled" itself.
void bevel(const Keys& k, Bevel& b) {
  k.flag("enabled", b.enabled);
  // Given text that matches no style falls to the inner bevel; the technique below falls to Smooth
  // in the same way.
  if (const std::string* t = k.text("style"))
    b.style = *t == "outer"    ? BevelStyle::OuterBevel
              : *t == "emboss" ? BevelStyle::Emboss
              : *t == "pillow" ? BevelStyle::PillowEmboss
              : *t == "stroke" ? BevelStyle::StrokeEmboss
                               : BevelStyle::InnerBevel;
  if (const std::string* t = k.text("technique"))
    b.technique = *t == "chiselHard" ? BevelTechnique::ChiselHard
                  : *t == "chiselSoft" ? BevelTechnique::ChiselSoft
                                       : BevelTechnique::Smooth;
  // No clamp here: a depth of 250 becomes 2.5.
  if (auto n = k.num("depth")) b.depth = *n / 100.0f;
  // Any text but "down" means up.
  if (const std::string* t = k.text("direction")) b.up = *t != "down";
  k.plain("size", b.size);
  k.plain("soften", b.soften);
  k.plain("angle", b.angle);
  k.plain("altitude", b.altitude);
  k.flag("useGlobalLight", b.use_global_light);
  k.contour("glossContour", b.gloss_contour);
  // For a bevel "contour" is a switch, not the name of a curve as in the other effects. False
  // removes the contour; true adds a default one only where none exists, so an existing one keeps
  // its settings.
  if (const json::Value* v = k.at("contour"); v != nullptr && v->if_bool() != nullptr) {
    if (!*v->if_bool()) b.contour.reset();
    else if (!b.contour) b.contour = BevelContour{};
  }
  // Must follow the switch, so that a contour turned on by these parameters also takes their name
  // and range. While there is no contour these keys have no effect.
  if (b.contour) {
    k.contour("contourName", b.contour->contour);
    k.percent("contourRange", b.contour->range, 0.01f);
    k.flag("contourAntiAlias", b.contour->anti_alias);
  }
  // A named texture is always built whole: its missing keys take defaults and not the values of
  // the texture it replaces. With no name given the present texture stays, and the other texture
  // keys are not read.
  if (const std::string* t = k.text("texture"); t != nullptr && !t->empty()) {
    BevelTexture tex;
    tex.name = tex.id = *t;
    tex.scale = std::clamp(k.num("textureScale").value_or(100.0f) / 100.0f, 0.01f, 10.0f);
    // Depth may be negative, down to -10: -50 gives -0.5.
    tex.depth = std::clamp(k.num("textureDepth").value_or(100.0f) / 100.0f, -10.0f, 10.0f);
    const json::Value* inv = k.at("textureInvert");
    const json::Value* link = k.at("textureLink");
    // The two flags default opposite ways: invert needs an explicit true, link is on unless it is
    // explicitly false.
    tex.invert = inv != nullptr && inv->if_bool() != nullptr && *inv->if_bool();
    tex.link = link == nullptr || link->if_bool() == nullptr || *link->if_bool();
    b.texture = std::move(tex);
  }
}

FxCommon common_of(float opacity, BlendMode blend) { return FxCommon{true, blend, opacity}; }

// The base for both shadows, differing only in knocks_out, which is set for the drop shadow alone.
Shadow base_shadow(bool drop) {
  Shadow s;
  s.common = common_of(0.75f, BlendMode::Multiply);
  s.color = rgb(0, 0, 0);
  s.angle = 120.0f;
  s.use_global_light = true;
  s.distance = 5.0f;
  s.size = 5.0f;
  s.knocks_out = drop;
  return s;
}

Glow base_glow() {
  Glow g;
  g.common = common_of(0.75f, BlendMode::Screen);
  // 190 is hex be, so this is the "#ffffbe" that effect_defaults lists for a glow.
  g.paint = FxPaint(rgb(1.0f, 1.0f, 190.0f / 255.0f));
  g.size = 5.0f;
  g.range = 0.5f;
  return g;
}

}  // namespace

// Accepts hex text or an array of at least three components, and gives nothing for a missing key,
// another type or a value that is not an object, so callers can keep their own colour.
std::optional<Color> color_of(const json::Value& fx, std::string_view key) {
  const json::Value* v = fx.is_object() ? fx.find(key) : nullptr;
  if (v == nullptr) return std::nullopt;
  if (const std::string* t = v->if_string()) {
    std::string_view hex = *t;
    while (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
    // All leading # signs are dropped first. Six characters are required and further ones are
    // ignored, so "#ff8000cc" reads as "ff8000".
    if (hex.size() < 6) return std::nullopt;
    // Reads two hex digits as 0..1. One bad digit makes that component 0 without refusing the
    // colour: "zz80ff" gives 0, 128/255 and 1.
    auto pair = [&](std::size_t at) {
      unsigned value = 0;
      for (std::size_t i = at; i < at + 2; ++i) {
        const char c = hex[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return 0.0f;
        value = value * 16 + static_cast<unsigned>(d);
      }
      return static_cast<float>(value) / 255.0f;
    };
    return rgb(pair(0), pair(2), pair(4));
  }
  if (const json::Array* a = v->if_array(); a != nullptr && a->size() >= 3) {
    // Components are taken as fractions without clamping, and an element that is not a number
    // counts as 0. Elements past the third are not read.
    auto part = [&](std::size_t i) {
      const json::Number* n = (*a)[i].if_number();
      return n != nullptr ? static_cast<float>(n->as_f64()) : 0.0f;
    };
    const Color c = rgb(part(0), part(1), part(2));
    // A component beyond the single-precision range makes the colour unusable.
    for (int i = 0; i < 3; ++i)
      if (!std::isfinite(c.c[static_cast<std::size_t>(i)])) return std::nullopt;
    return c;
  }
  return std::nullopt;
}

// Changes the effect in place. Parameters that are not an object leave it untouched.
void overlay_effect(Effect& effect, const json::Value& params) {
  if (!params.is_object()) return;
  const Keys k{params};
  std::visit(
      [&](auto& fx) {
        using T = std::decay_t<decltype(fx)>;
        // Decided at compile time for each effect type: those with common settings get them read
        // here, and a bevel, which has none under that name, skips this.
        if constexpr (requires { fx.common; }) k.common(fx.common);
        if constexpr (std::is_same_v<T, DropShadow> || std::is_same_v<T, InnerShadow>)
          shadow(k, fx, std::is_same_v<T, DropShadow>);
        else if constexpr (std::is_same_v<T, OuterGlow> || std::is_same_v<T, InnerGlow>)
          glow(k, fx, std::is_same_v<T, OuterGlow>);
        else if constexpr (std::is_same_v<T, Stroke>)
          stroke(k, fx);
        else if constexpr (std::is_same_v<T, ColorOverlay>)
          k.color("color", fx.color);
        else if constexpr (std::is_same_v<T, GradientOverlay>)
          gradient_overlay(k, fx);
        else if constexpr (std::is_same_v<T, PatternOverlay>)
          pattern_overlay(k, fx);
        else if constexpr (std::is_same_v<T, Satin>)
          satin(k, fx);
        else
          bevel(k, fx);
      },
      effect.value);
}

// The index found here drives both switches below, so reordering the names would silently build
// another kind of effect.
std::optional<std::size_t> kind_index(std::string_view kind) {
  const auto at = std::ranges::find(kKindNames, kind);
  if (at == kKindNames.end()) return std::nullopt;
  return static_cast<std::size_t>(at - kKindNames.begin());
}

// Relies on the name table following the order of the variant's alternatives.
std::string_view kind_of(const Effect& effect) { return kKindNames[effect.value.index()]; }

// Writes the float in its shortest exact form and reads that back as a double, so 0.1f appears as
// 0.1 and not 0.10000000149011612. Infinity and NaN, which JSON numbers cannot hold, become null.
json::Value short_(float x) {
  if (!std::isfinite(x)) return json::Value(nullptr);
  char buf[32];
  const auto written = std::to_chars(buf, buf + sizeof buf, x);
  double d = 0.0;
  std::from_chars(buf, written.ptr, d);
  return json::Value(d);
}

// The values are in the parameters' own units: percentages, hex colours and words. An unknown kind
// gives an empty object.
json::Value effect_defaults(std::string_view kind) {
  const std::optional<std::size_t> index = kind_index(kind);
  if (!index) return json::Value(json::Object{});
  using V = json::Value;
  auto shadow = [](bool drop) {
    json::Object o{{"angle", V(120)},   {"antiAlias", V(false)},  {"blend", V("Multiply")}, {"color", V("#000000")},
                   {"contour", V("Linear")}, {"distance", V(5)}, {"noise", V(0)},          {"opacity", V(75)},
                   {"size", V(5)},       {"useGlobalLight", V(true)}};
    // Uses the same key choice as the reader, so each kind lists only the name that is read for
    // it.
    o.emplace(drop ? "spread" : "choke", V(0));
    if (drop) o.emplace("knocksOut", V(true));
    return o;
  };
  auto glow = [](bool outer) {
    json::Object o{{"antiAlias", V(false)}, {"blend", V("Screen")}, {"color", V("#ffffbe")}, {"contour", V("Linear")},
                   {"noise", V(0)},         {"opacity", V(75)},     {"size", V(5)}};
    o.emplace(outer ? "spread" : "choke", V(0));
    // The outer glow lists its range and the inner one its source, the latter being read for inner
    // glows only.
    if (outer) o.emplace("range", V(50));
    else o.emplace("source", V("edge"));
    return o;
  };
  json::Object o;
  switch (*index) {
    case 0: o = shadow(true); break;
    case 1: o = shadow(false); break;
    case 2: o = glow(true); break;
    case 3: o = glow(false); break;
    case 4:
      o = {{"blend", V("Normal")}, {"color", V("#000000")}, {"opacity", V(100)}, {"position", V("outside")}, {"size", V(3)}};
      break;
    case 5: o = {{"blend", V("Normal")}, {"color", V("#ff0000")}, {"opacity", V(100)}}; break;
    case 6:
      o = {{"angle", V(90)},      {"blend", V("Normal")}, {"from", V("#000000")}, {"opacity", V(100)},
           {"reverse", V(false)}, {"scale", V(100)},      {"style", V("linear")}, {"to", V("#ffffff")}};
      break;
    case 7:
      o = {{"angle", V(0)}, {"blend", V("Normal")}, {"link", V(true)}, {"opacity", V(100)}, {"pattern", V("")},
           {"scale", V(100)}};
      break;
    case 8:
      o = {{"angle", V(19)},       {"antiAlias", V(true)}, {"blend", V("Multiply")}, {"color", V("#000000")},
           {"contour", V("Linear")}, {"distance", V(11)},  {"invert", V(true)},      {"opacity", V(50)},
           {"size", V(14)}};
      break;
    default:
      o = {{"altitude", V(30)},          {"angle", V(120)},        {"contour", V(false)},
           {"contourAntiAlias", V(false)}, {"contourName", V("Linear")}, {"contourRange", V(50)},
           {"depth", V(100)},            {"direction", V("up")},   {"glossContour", V("Linear")},
           {"size", V(5)},               {"soften", V(0)},         {"style", V("inner")},
           {"useGlobalLight", V(true)}};
  }
  return V(std::move(o));
}

// Builds the kind's base effect and then overlays the parameters, so an effect made from an empty
// object is enabled and complete. Only an unknown kind gives nothing; unusable values do not make
// it fail.
std::optional<Effect> effect_from_params(std::string_view kind, const json::Value& params) {
  const std::optional<std::size_t> index = kind_index(kind);
  if (!index) return std::nullopt;
  Effect e;
  switch (*index) {
    case 0: e = DropShadow(base_shadow(true)); break;
    case 1: e = InnerShadow(base_shadow(false)); break;
    case 2: e = OuterGlow(base_glow()); break;
    case 3: e = InnerGlow(base_glow()); break;
    case 4: {
      StrokeFx s;
      s.common = common_of(1.0f, BlendMode::Normal);
      s.size = 3.0f;
      s.paint = FxPaint(rgb(1, 0, 0));
      e = Stroke(std::move(s));
      break;
    }
    case 5: e = ColorOverlay{common_of(1.0f, BlendMode::Normal), rgb(1, 0, 0)}; break;
    case 6: e = GradientOverlay{common_of(1.0f, BlendMode::Normal), two_stops(rgb(0, 0, 0), rgb(1, 1, 1)), false}; break;
    case 7: {
      PatternOverlay o;
      o.common = common_of(1.0f, BlendMode::Normal);
      e = std::move(o);
      break;
    }
    case 8: {
      Satin s;
      s.common = common_of(0.5f, BlendMode::Multiply);
      s.color = rgb(0, 0, 0);
      s.angle = 19.0f;
      s.distance = 11.0f;
      s.size = 14.0f;
      s.anti_alias = s.invert = true;
      e = std::move(s);
      break;
    }
    default: {
      Bevel b;
      b.enabled = true;
      b.size = 5.0f;
      b.angle = 120.0f;
      b.altitude = 30.0f;
      b.use_global_light = true;
      // Highlight and shadow each have their own blend, opacity and colour. The overlay reads no
      // keys for them, so a new bevel keeps these values.
      b.highlight = common_of(0.75f, BlendMode::Screen);
      b.highlight_color = rgb(1, 1, 1);
      b.shadow = common_of(0.75f, BlendMode::Multiply);
      b.shadow_color = rgb(0, 0, 0);
      e = BevelEmboss(std::move(b));
    }
  }
  // Has to come after the switch, since each case assigns the effect whole and would wipe out keys
  // applied earlier.
  overlay_effect(e, params);
  return e;
}

}  // namespace brevanto::layer_style
