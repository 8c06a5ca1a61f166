#include "doc/effects/fx_contour.hpp"

#include <utility>

#include "base/fields.hpp"
#include "doc/effects/fx_alternative.hpp"
#include "doc/adjust/adjust_curve_records.hpp"

namespace brevanto::effects {

template <class Self, class V>
void Contour::Custom::fields(Self& self, V& v) {
  v("name", self.name);
  v("points", self.points);
  // An empty corner list is left out by every writer, the finite check included.
  v.omit_empty("corners", self.corners);
}

record::Result<Contour::Custom> Contour::Custom::deserialize(const json::Value& v,
                                                             const record::ReadOptions& o) {
  if (auto st = fx::struct_variant_payload(v, o); !st)
    return std::unexpected(std::move(st.error()));
  return record::read_fields<Custom>(v, "variant Contour::Custom", o);
}

template <class V>
void Contour::alternatives(V& v) {
  // "Linear" stands alone; its one-key form takes null, or {} from buffered content.
  v.template unit<Linear>("Linear");
  v.template struct_<Custom>("Custom");
}

void Contour::serialize(Sink& s) const { record::write_alternative<Contour>(s, value); }

record::Result<Contour> Contour::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return fx::read_wrapped_alternative<Contour>(v, "Contour", o);
}

void append_debug(std::string& out, const Contour& c) {
  record::append_debug_alternative<Contour>(out, c.value);
}

std::string to_string(const Contour& c) {
  std::string out;
  append_debug(out, c);
  return out;
}

}  // namespace brevanto::effects
