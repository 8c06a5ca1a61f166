#include "doc/effects/effect.hpp"

#include <ostream>

#include "doc/effects/fx_fields.hpp"

namespace brevanto::effects {

namespace {

// Reads the settings of kind I and wraps them into an effect.
template <std::size_t I>
record::Result<Effect> read_effect_kind(const json::Value& v, ReadFrom from) {
  using Settings = std::variant_alternative_t<I, Effect::Kind>;
  auto s = Settings::deserialize(v, from);
  if (!s) return std::unexpected(std::move(s.error()));
  return Effect(std::move(*s));
}

using KindReader = record::Result<Effect> (*)(const json::Value&, ReadFrom);

template <std::size_t... I>
constexpr std::array<KindReader, sizeof...(I)> make_kind_readers(std::index_sequence<I...>) {
  return {&read_effect_kind<I>...};
}

constexpr auto kKindReaders = make_kind_readers(std::make_index_sequence<kEffectNames.size()>{});

// The overlays carry named fields; the other kinds wrap one record.
constexpr bool is_overlay(std::size_t kind) { return kind >= 5 && kind <= 7; }

// ---- Colour-mode conversion ----------------------------------------------------------------

void convert(Color& c, ColorMode target) { c = c.in_mode(target); }

void convert(Gradient& g, ColorMode target) {
  for (auto& stop : g.stops) convert(stop.second, target);
}

void convert(FxPaint& p, ColorMode target) {
  if (Color* c = std::get_if<Color>(&p.value))
    convert(*c, target);
  else if (Gradient* g = std::get_if<Gradient>(&p.value))
    convert(*g, target);
  // A pattern holds no colour.
}

void convert(Shadow& s, ColorMode target) { convert(s.color, target); }
void convert(Glow& g, ColorMode target) { convert(g.paint, target); }
void convert(StrokeFx& s, ColorMode target) { convert(s.paint, target); }
void convert(Satin& s, ColorMode target) { convert(s.color, target); }
void convert(ColorOverlay& o, ColorMode target) { convert(o.color, target); }
void convert(GradientOverlay& o, ColorMode target) { convert(o.gradient, target); }
void convert(PatternOverlay&, ColorMode) {}
// The texture is a pattern: only the two colours change.
void convert(Bevel& b, ColorMode target) {
  convert(b.highlight_color, target);
  convert(b.shadow_color, target);
}

template <class Record, std::size_t Tag>
void convert(Wrapping<Record, Tag>& w, ColorMode target) {
  convert(w.settings(), target);
}

// ---- Debug text ------------------------------------------------------------------------------

template <class Record, std::size_t Tag>
void append_kind_debug(std::string& out, const Wrapping<Record, Tag>& w) {
  out += kEffectNames[Tag];
  out += "(";
  append_debug(out, w.settings());
  out += ")";
}

void append_kind_debug(std::string& out, const Satin& s) {
  out += "Satin(";
  append_debug(out, s);
  out += ")";
}

void append_kind_debug(std::string& out, const ColorOverlay& o) {
  out += "ColorOverlay { common: ";
  append_debug(out, o.common);
  out += ", color: ";
  out += to_string(o.color);
  out += " }";
}

void append_kind_debug(std::string& out, const GradientOverlay& o) {
  out += "GradientOverlay { common: ";
  append_debug(out, o.common);
  out += ", gradient: ";
  append_debug(out, o.gradient);
  out += ", dither: ";
  fx::append_debug_bool(out, o.dither);
  out += " }";
}

void append_kind_debug(std::string& out, const PatternOverlay& o) {
  out += "PatternOverlay { common: ";
  append_debug(out, o.common);
  out += ", name: ";
  fx::append_debug_text(out, o.name);
  out += ", id: ";
  fx::append_debug_text(out, o.id);
  out += ", scale: ";
  fx::append_debug_f32(out, o.scale);
  out += ", angle: ";
  fx::append_debug_f32(out, o.angle);
  out += ", link: ";
  fx::append_debug_bool(out, o.link);
  out += ", phase: (";
  fx::append_debug_f32(out, o.phase.first);
  out += ", ";
  fx::append_debug_f32(out, o.phase.second);
  out += ") }";
}

}  // namespace

// ---- Overlays --------------------------------------------------------------------------------

void ColorOverlay::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "common", common);
  record::field(s, "color", color);
  s.end_object();
}

record::Result<ColorOverlay> ColorOverlay::deserialize(const json::Value& v, ReadFrom from) {
  if (auto st = fx::struct_variant_payload(v, from); !st)
    return std::unexpected(std::move(st.error()));
  ColorOverlay x;
  fx::Fields f("variant Effect::ColorOverlay", from);
  f.req("common", x.common).req("color", x.color);
  if (auto st = f.read(v); !st) return std::unexpected(std::move(st.error()));
  return x;
}

void GradientOverlay::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "common", common);
  record::field(s, "gradient", gradient);
  record::field(s, "dither", dither);
  s.end_object();
}

record::Result<GradientOverlay> GradientOverlay::deserialize(const json::Value& v,
                                                             ReadFrom from) {
  if (auto st = fx::struct_variant_payload(v, from); !st)
    return std::unexpected(std::move(st.error()));
  GradientOverlay x;
  fx::Fields f("variant Effect::GradientOverlay", from);
  f.req("common", x.common).req("gradient", x.gradient).req("dither", x.dither);
  if (auto st = f.read(v); !st) return std::unexpected(std::move(st.error()));
  return x;
}

void PatternOverlay::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "common", common);
  record::field(s, "name", name);
  record::field(s, "id", id);
  record::field(s, "scale", scale);
  record::field(s, "angle", angle);
  record::field(s, "link", link);
  record::field(s, "phase", phase);
  s.end_object();
}

record::Result<PatternOverlay> PatternOverlay::deserialize(const json::Value& v, ReadFrom from) {
  if (auto st = fx::struct_variant_payload(v, from); !st)
    return std::unexpected(std::move(st.error()));
  PatternOverlay x;
  fx::Fields f("variant Effect::PatternOverlay", from);
  f.req("common", x.common)
      .req("name", x.name)
      .req("id", x.id)
      .req("scale", x.scale)
      .opt("angle", x.angle)
      .opt("link", x.link)
      .opt_with("phase", [&x, from](const json::Value& p) { return fx::read_xy(p, x.phase, from); });
  if (auto st = f.read(v); !st) return std::unexpected(std::move(st.error()));
  return x;
}

// ---- Effect ----------------------------------------------------------------------------------

Effect Effect::in_mode(ColorMode target) const {
  Effect out = *this;
  std::visit([target](auto& settings) { convert(settings, target); }, out.value);
  return out;
}

void Effect::serialize(Sink& s) const {
  std::visit([&](const auto& settings) { record::variant(s, name(), settings); }, value);
}

record::Result<Effect> Effect::deserialize(const json::Value& v, ReadFrom from) {
  auto var = record::open_variant(v, "Effect");
  if (!var) return std::unexpected(std::move(var.error()));
  std::size_t index = 0;
  while (index < kEffectNames.size() && kEffectNames[index] != var->name) ++index;
  if (index == kEffectNames.size())
    return std::unexpected(record::unknown_variant(var->name, kEffectNames));
  if (!var->value)
    return std::unexpected(is_overlay(index) ? fx::bare_struct_variant()
                                             : fx::bare_newtype_variant());
  return kKindReaders[index](*var->value, from);
}

record::Result<std::vector<Effect>> read_effect_list(const json::Value& v, ReadFrom from) {
  std::vector<Effect> out;
  auto st = fx::read_list(v, out, [from](const json::Value& e, Effect& item) {
    return fx::read_field(e, item, from);
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

std::string to_string(const Effect& e) {
  std::string out;
  std::visit([&](const auto& settings) { append_kind_debug(out, settings); }, e.value);
  return out;
}

std::ostream& operator<<(std::ostream& o, const Effect& e) { return o << to_string(e); }

}  // namespace brevanto::effects
