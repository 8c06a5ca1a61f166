/*
 * Gives the shadow record its JSON and debug forms from one field list, so that writing, reading
 * and printing share the same keys.
 */
#include "doc/effects/fx_shadow.hpp"

#include "base/fields.hpp"
#include "color/color_records.hpp"

namespace brevanto::effects {

template <class Self, class V>
void Shadow::fields(Self& self, V& v) {
  v("common", self.common);
  // The colour names its own reader, fx::read_value_color, while the other fields leave that
  // choice to the visitor.
  v.with("color", self.color, fx::read_value_color);
  v("angle", self.angle);
  v("use_global_light", self.use_global_light);
  v("distance", self.distance);
  v("spread", self.spread);
  v("size", self.size);
  v("contour", self.contour);
  v("anti_alias", self.anti_alias);
  v("noise", self.noise);
  v("knocks_out", self.knocks_out);
}

void Shadow::serialize(Sink& s) const { record::write_fields(s, *this); }

// The order is passed explicitly because read_fields is also called without one, as for Gradient.
record::Result<Shadow> Shadow::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Shadow>(v, "Shadow", o, record::StructReader::Order::InKeyOrder);
}

void append_debug(std::string& out, const Shadow& s) {
  record::append_debug_fields(out, "Shadow", s);
}

std::string to_string(const Shadow& s) { return record::debug_text("Shadow", s); }

}  // namespace brevanto::effects
