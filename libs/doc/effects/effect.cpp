#include "doc/effects/effect.hpp"

#include <ostream>

#include "base/fields.hpp"
#include "color/color_records.hpp"

namespace brevanto::effects {

namespace {

// Reads the settings of kind I and wraps them into an effect.
template <std::size_t I>
record::Result<Effect> read_effect_kind(const json::Value& v, const record::ReadOptions& o) {
  using Settings = std::variant_alternative_t<I, Effect::Kind>;
  auto s = Settings::deserialize(v, o);
  if (!s) return std::unexpected(std::move(s.error()));
  return Effect(std::move(*s));
}

using KindReader = record::Result<Effect> (*)(const json::Value&, const record::ReadOptions&);

template <std::size_t... I>
constexpr std::array<KindReader, sizeof...(I)> make_kind_readers(std::index_sequence<I...>) {
  return {&read_effect_kind<I>...};
}

constexpr auto kKindReaders = make_kind_readers(std::make_index_sequence<kEffectNames.size()>{});

// The overlays carry named fields; the other kinds wrap one record.
constexpr bool is_overlay(std::size_t kind) { return kind >= 5 && kind <= 7; }

// ---- Colour-mode conversion ----------------------------------------------------------------

void convert(Color& c, ColorVisit target) { target(c); }

void convert(Gradient& g, ColorVisit target) {
  for (auto& stop : g.stops) convert(stop.second, target);
}

void convert(FxPaint& p, ColorVisit target) {
  if (Color* c = std::get_if<Color>(&p.value))
    convert(*c, target);
  else if (Gradient* g = std::get_if<Gradient>(&p.value))
    convert(*g, target);
  // A pattern holds no colour.
}

void convert(Shadow& s, ColorVisit target) { convert(s.color, target); }
void convert(Glow& g, ColorVisit target) { convert(g.paint, target); }
void convert(StrokeFx& s, ColorVisit target) { convert(s.paint, target); }
void convert(Satin& s, ColorVisit target) { convert(s.color, target); }
void convert(ColorOverlay& o, ColorVisit target) { convert(o.color, target); }
void convert(GradientOverlay& o, ColorVisit target) { convert(o.gradient, target); }
void convert(PatternOverlay&, ColorVisit) {}
// The texture is a pattern: only the two colours change.
void convert(Bevel& b, ColorVisit target) {
  convert(b.highlight_color, target);
  convert(b.shadow_color, target);
}

template <class Record, std::size_t Tag>
void convert(Wrapping<Record, Tag>& w, ColorVisit target) {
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
  record::append_debug_fields(out, "ColorOverlay", o);
}

void append_kind_debug(std::string& out, const GradientOverlay& o) {
  record::append_debug_fields(out, "GradientOverlay", o);
}

void append_kind_debug(std::string& out, const PatternOverlay& o) {
  record::append_debug_fields(out, "PatternOverlay", o);
}

}  // namespace

// ---- Overlays --------------------------------------------------------------------------------

template <class Self, class V>
void ColorOverlay::fields(Self& self, V& v) {
  v("common", self.common);
  v.with("color", self.color, fx::read_value_color);
}

void ColorOverlay::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<ColorOverlay> ColorOverlay::deserialize(const json::Value& v,
                                                       const record::ReadOptions& o) {
  if (auto st = fx::struct_variant_payload(v, o); !st)
    return std::unexpected(std::move(st.error()));
  return record::read_fields<ColorOverlay>(v, "variant Effect::ColorOverlay", o,
                                           record::StructReader::Order::InKeyOrder);
}

template <class Self, class V>
void GradientOverlay::fields(Self& self, V& v) {
  v("common", self.common);
  v("gradient", self.gradient);
  v("dither", self.dither);
}

void GradientOverlay::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<GradientOverlay> GradientOverlay::deserialize(const json::Value& v,
                                                             const record::ReadOptions& o) {
  if (auto st = fx::struct_variant_payload(v, o); !st)
    return std::unexpected(std::move(st.error()));
  return record::read_fields<GradientOverlay>(v, "variant Effect::GradientOverlay", o,
                                              record::StructReader::Order::InKeyOrder);
}

template <class Self, class V>
void PatternOverlay::fields(Self& self, V& v) {
  v("common", self.common);
  v("name", self.name);
  v("id", self.id);
  v("scale", self.scale);
  // Left out: 0, true and (0, 0).
  v.opt("angle", self.angle);
  v.opt("link", self.link);
  v.opt_with("phase", self.phase, fx::read_xy);
}

void PatternOverlay::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<PatternOverlay> PatternOverlay::deserialize(const json::Value& v,
                                                           const record::ReadOptions& o) {
  if (auto st = fx::struct_variant_payload(v, o); !st)
    return std::unexpected(std::move(st.error()));
  return record::read_fields<PatternOverlay>(v, "variant Effect::PatternOverlay", o,
                                             record::StructReader::Order::InKeyOrder);
}

// ---- Effect ----------------------------------------------------------------------------------

Effect Effect::in_mode(ColorMode target) const {
  Effect out = *this;
  out.for_each_color([target](Color& c) { c = c.in_mode(target); });
  return out;
}

void Effect::for_each_color(ColorVisit f) {
  std::visit([f](auto& settings) { convert(settings, f); }, value);
}

void Effect::serialize(Sink& s) const {
  std::visit([&](const auto& settings) { record::variant(s, name(), settings); }, value);
}

record::Result<Effect> Effect::deserialize(const json::Value& v, const record::ReadOptions& o) {
  auto var = record::open_variant(v, "Effect");
  if (!var) return std::unexpected(std::move(var.error()));
  std::size_t index = 0;
  while (index < kEffectNames.size() && kEffectNames[index] != var->name) ++index;
  if (index == kEffectNames.size())
    return std::unexpected(record::unknown_variant(var->name, kEffectNames));
  if (!var->value)
    return std::unexpected(is_overlay(index) ? fx::bare_struct_variant()
                                             : fx::bare_newtype_variant());
  return kKindReaders[index](*var->value, o);
}

record::Result<std::vector<Effect>> read_effect_list(const json::Value& v,
                                                     const record::ReadOptions& o) {
  std::vector<Effect> out;
  if (auto st = record::read(v, out, o); !st) return std::unexpected(std::move(st.error()));
  return out;
}

std::string to_string(const Effect& e) {
  std::string out;
  std::visit([&](const auto& settings) { append_kind_debug(out, settings); }, e.value);
  return out;
}

std::ostream& operator<<(std::ostream& o, const Effect& e) { return o << to_string(e); }

}  // namespace brevanto::effects
