/*
 * Gives the stroke and satin records their JSON and debug forms. The two halves are built alike
 * but share no state: each record has its own field list, which the record helpers use for
 * writing, reading and printing.
 */
#include "doc/effects/fx_stroke.hpp"

#include "base/fields.hpp"
#include "color/color_records.hpp"

namespace brevanto::effects {

// ---- Stroke ----------------------------------------------------------------------------------

template <class Self, class V>
void StrokeFx::fields(Self& self, V& v) {
  v("common", self.common);
  v("size", self.size);
  v("position", self.position);
  // The paint brings its own reader, which picks the alternative, so this list stays the same
  // whichever kind of paint is stored.
  v("paint", self.paint);
}

void StrokeFx::serialize(Sink& s) const { record::write_fields(s, *this); }

// The name passed here is the type's name, StrokeFx, and the debug text uses the same one.
record::Result<StrokeFx> StrokeFx::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<StrokeFx>(v, "StrokeFx", o, record::StructReader::Order::InKeyOrder);
}

void append_debug(std::string& out, const StrokeFx& s) {
  record::append_debug_fields(out, "StrokeFx", s);
}

std::string to_string(const StrokeFx& s) { return record::debug_text("StrokeFx", s); }

// ---- Satin -----------------------------------------------------------------------------------

template <class Self, class V>
void Satin::fields(Self& self, V& v) {
  v("common", self.common);
  // As with a shadow, the colour goes through fx::read_value_color instead of the visitor's
  // default reading.
  v.with("color", self.color, fx::read_value_color);
  v("angle", self.angle);
  v("distance", self.distance);
  v("size", self.size);
  v("contour", self.contour);
  v("anti_alias", self.anti_alias);
  v("invert", self.invert);
}

void Satin::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Satin> Satin::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Satin>(v, "Satin", o, record::StructReader::Order::InKeyOrder);
}

void append_debug(std::string& out, const Satin& s) {
  record::append_debug_fields(out, "Satin", s);
}

std::string to_string(const Satin& s) { return record::debug_text("Satin", s); }

}  // namespace brevanto::effects
