/*
 * Stores, reads back and prints layer effects as one-key JSON objects, with the effect's kind as
 * the key and its settings as the payload. Writing visits the variant and lets the held record
 * write itself under its kind's name. Reading goes the other way: the name is searched in
 * kEffectNames, and its position picks the reader from a table built at compile time. Both
 * directions rely on the names and the variant's alternatives standing in the same order.
 */
#include "doc/effect.hpp"

#include <ostream>

namespace brevanto::effects {

namespace {

// A settings record without fields: written as {}, read from {} or [] (unknown keys
// skipped, as for every record).
void write_no_settings(Sink& s) {
  s.begin_object();
  s.end_object();
}

// The default record is returned only after finish() succeeds, so a payload the reader rejects
// ends as an error and never as default settings.
template <class Settings>
record::Result<Settings> read_no_settings(const json::Value& v, std::string_view name) {
  record::StructReader r(v, name, 0);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return Settings{};
}

// Reads the settings of kind I and wraps them into an effect.
template <std::size_t I>
record::Result<Effect> read_kind(const json::Value& v) {
  using Settings = std::variant_alternative_t<I, Effect::Kind>;
  auto s = Settings::deserialize(v);
  if (!s) return std::unexpected(std::move(s.error()));
  // The ten settings types are distinct, so the record's type alone selects the variant
  // alternative, which is again number I.
  return Effect(std::move(*s));
}

using KindReader = record::Result<Effect> (*)(const json::Value&);

template <std::size_t... I>
constexpr std::array<KindReader, sizeof...(I)> make_kind_readers(std::index_sequence<I...>) {
  return {&read_kind<I>...};
}

// Entry i reads alternative i of Effect::Kind. The static_assert in the header compares only the
// counts, so a name moved without its type would still compile and read one kind as another.
constexpr auto kKindReaders = make_kind_readers(std::make_index_sequence<kEffectNames.size()>{});

}  // namespace

// ---- Settings records -------------------------------------------------------------------

void DropShadow::serialize(Sink& s) const { write_no_settings(s); }
// When a record gains a field, its three members must stop using the empty forms together: the
// shared writer would drop the value and the shared reader would return the default.
record::Result<DropShadow> DropShadow::deserialize(const json::Value& v) {
  return read_no_settings<DropShadow>(v, "DropShadow");
}
void DropShadow::append_debug(std::string&) const {}

void InnerShadow::serialize(Sink& s) const { write_no_settings(s); }
record::Result<InnerShadow> InnerShadow::deserialize(const json::Value& v) {
  return read_no_settings<InnerShadow>(v, "InnerShadow");
}
void InnerShadow::append_debug(std::string&) const {}

void OuterGlow::serialize(Sink& s) const { write_no_settings(s); }
record::Result<OuterGlow> OuterGlow::deserialize(const json::Value& v) {
  return read_no_settings<OuterGlow>(v, "OuterGlow");
}
void OuterGlow::append_debug(std::string&) const {}

void InnerGlow::serialize(Sink& s) const { write_no_settings(s); }
record::Result<InnerGlow> InnerGlow::deserialize(const json::Value& v) {
  return read_no_settings<InnerGlow>(v, "InnerGlow");
}
void InnerGlow::append_debug(std::string&) const {}

void Stroke::serialize(Sink& s) const { write_no_settings(s); }
record::Result<Stroke> Stroke::deserialize(const json::Value& v) {
  return read_no_settings<Stroke>(v, "Stroke");
}
void Stroke::append_debug(std::string&) const {}

void ColorOverlay::serialize(Sink& s) const { write_no_settings(s); }
record::Result<ColorOverlay> ColorOverlay::deserialize(const json::Value& v) {
  return read_no_settings<ColorOverlay>(v, "ColorOverlay");
}
void ColorOverlay::append_debug(std::string&) const {}

void GradientOverlay::serialize(Sink& s) const { write_no_settings(s); }
record::Result<GradientOverlay> GradientOverlay::deserialize(const json::Value& v) {
  return read_no_settings<GradientOverlay>(v, "GradientOverlay");
}
void GradientOverlay::append_debug(std::string&) const {}

void PatternOverlay::serialize(Sink& s) const { write_no_settings(s); }
record::Result<PatternOverlay> PatternOverlay::deserialize(const json::Value& v) {
  return read_no_settings<PatternOverlay>(v, "PatternOverlay");
}
void PatternOverlay::append_debug(std::string&) const {}

void Satin::serialize(Sink& s) const { write_no_settings(s); }
record::Result<Satin> Satin::deserialize(const json::Value& v) {
  return read_no_settings<Satin>(v, "Satin");
}
void Satin::append_debug(std::string&) const {}

void BevelEmboss::serialize(Sink& s) const { write_no_settings(s); }
record::Result<BevelEmboss> BevelEmboss::deserialize(const json::Value& v) {
  return read_no_settings<BevelEmboss>(v, "BevelEmboss");
}
void BevelEmboss::append_debug(std::string&) const {}

// ---- Effect -------------------------------------------------------------------------------

void Effect::serialize(Sink& s) const {
  std::visit([&](const auto& settings) { record::variant(s, name(), settings); }, value);
}

record::Result<Effect> Effect::deserialize(const json::Value& v) {
  auto var = record::open_variant(v, "Effect");
  if (!var) return std::unexpected(std::move(var.error()));
  // For {"Stroke": {}} the search stops at index 4, and entry 4 of the table calls
  // Stroke::deserialize on the {}.
  std::size_t index = 0;
  while (index < kEffectNames.size() && kEffectNames[index] != var->name) ++index;
  if (index == kEffectNames.size())
    return std::unexpected(record::unknown_variant(var->name, kEffectNames));
  // A bare "Satin" has a known name but no payload. It must be refused here because the call below
  // dereferences the payload. An unknown bare name has already failed above with the list of
  // names.
  if (!var->value)
    return std::unexpected(
        record::custom("invalid type: unit variant, expected newtype variant"));
  return kKindReaders[index](*var->value);
}

std::string to_string(const Effect& e) {
  std::string out(e.name());
  // The kind's name is already in the string, so each record must append to it and not overwrite
  // it.
  std::visit([&](const auto& settings) { settings.append_debug(out); }, e.value);
  return out;
}

std::ostream& operator<<(std::ostream& o, const Effect& e) { return o << to_string(e); }

}  // namespace brevanto::effects
