/*
 * Turns smart filters into their stored form and back. One field list serves a filter's writing
 * and its reading, and the list functions hand the whole vector to the record layer, which deals
 * with the elements.
 */
#include "doc/content/smart_object.hpp"

#include "base/fields.hpp"
#include "color/blend_names.hpp"

namespace brevanto {

template <class Self, class V>
void SmartFilter::fields(Self& self, V& v) {
  v("command", self.command);
  v("params", self.params);
  v("blend", self.blend);
  v("opacity", self.opacity);
  v("visible", self.visible);
}

void SmartFilter::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<SmartFilter> SmartFilter::deserialize(const json::Value& v,
                                                     const record::ReadOptions& o) {
  return record::read_fields<SmartFilter>(v, "SmartFilter", o);
}

void write_smart_filters(Sink& s, const std::vector<SmartFilter>& filters) {
  record::write(s, filters);
}

// Takes no read options, so the caller cannot pass its own on to the filters.
record::Result<std::vector<SmartFilter>> read_smart_filters(const json::Value& v) {
  return record::read_value<std::vector<SmartFilter>>(v);
}

}  // namespace brevanto
