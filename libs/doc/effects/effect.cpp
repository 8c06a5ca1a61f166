/*
 * Stores, reads, prints and recolours a layer effect whose kind is held in a std::variant.
 * Recolouring visits the variant, picks the convert overload for the held settings and works down
 * through wrapper, record, paint and gradient until the visitor gets a single Color. Storing and
 * reading go through the alternatives list, which pairs each kind with its name; an overlay then
 * uses its own field list. A failed read is passed up as the error of the result.
 */
#include "doc/effects/effect.hpp"

#include <ostream>

#include "base/fields.hpp"
#include "doc/effects/fx_alternative.hpp"
#include "color/color_records.hpp"

namespace brevanto::effects {

namespace {

// ---- Colour-mode conversion ----------------------------------------------------------------

void convert(Color& c, ColorVisit target) { target(c); }

// Only the second member of each stop is visited, in list order; the first stays as it is, and an
// empty list makes no call.
void convert(Gradient& g, ColorVisit target) {
  for (auto& stop : g.stops) convert(stop.second, target);
}

void convert(FxPaint& p, ColorVisit target) {
  // get_if gives null unless the paint holds that type, so at most one branch runs.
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
// The empty body has to exist: std::visit in for_each_color needs an overload for each
// alternative, or the call does not compile.
void convert(PatternOverlay&, ColorVisit) {}
// The texture is a pattern: only the two colours change.
void convert(Bevel& b, ColorVisit target) {
  convert(b.highlight_color, target);
  convert(b.shadow_color, target);
}

// For a DropShadow this template is an exact match and beats the derived-to-base conversion to the
// Shadow overload. settings() then yields a plain Shadow&, which selects that overload instead of
// coming back here.
template <class Record, std::size_t Tag>
void convert(Wrapping<Record, Tag>& w, ColorVisit target) {
  convert(w.settings(), target);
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
  // Checked before the fields, so that a payload such as a number is refused as not being a struct
  // variant; an array passes only when o.buffered is set.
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

// The order of these calls is also the order of the array form, so the optional fields must stay
// last: with five values the fifth is the angle, while link and phase keep true and (0, 0).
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

// The wrapping kinds and the satin are stored as their settings record; the overlays as
// their own fields, read by their own readers.
template <class V>
void Effect::alternatives(V& v) {
  // The rows must keep the order of Effect::Kind and kEffectNames, because name() looks up by
  // value.index(): a Satin has index 8 and is stored under kEffectNames[8].
  v.template newtype<DropShadow>(kEffectNames[0]);
  v.template newtype<InnerShadow>(kEffectNames[1]);
  v.template newtype<OuterGlow>(kEffectNames[2]);
  v.template newtype<InnerGlow>(kEffectNames[3]);
  v.template newtype<Stroke>(kEffectNames[4]);
  v.template struct_<ColorOverlay>(kEffectNames[5]);
  v.template struct_<GradientOverlay>(kEffectNames[6]);
  v.template struct_<PatternOverlay>(kEffectNames[7]);
  v.template newtype<Satin>(kEffectNames[8]);
  v.template newtype<BevelEmboss>(kEffectNames[9]);
}

void Effect::serialize(Sink& s) const { record::write_alternative<Effect>(s, value); }

// The helper refuses null first, then reads the alternative and moves it into a default-made
// Effect.
record::Result<Effect> Effect::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return fx::read_wrapped_alternative<Effect>(v, "Effect", o);
}

record::Result<std::vector<Effect>> read_effect_list(const json::Value& v,
                                                     const record::ReadOptions& o) {
  std::vector<Effect> out;
  // Entries read before a failure are dropped with the local list; the caller gets only the error.
  if (auto st = record::read(v, out, o); !st) return std::unexpected(std::move(st.error()));
  return out;
}

std::string to_string(const Effect& e) {
  std::string out;
  record::append_debug_alternative<Effect>(out, e.value);
  return out;
}

std::ostream& operator<<(std::ostream& o, const Effect& e) { return o << to_string(e); }

}  // namespace brevanto::effects
