#include "doc/content/smart_object.hpp"

#include "color/blend_names.hpp"

namespace brevanto {

void SmartFilter::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "command", command);
  record::field(s, "params", params);
  record::field(s, "blend", blend);
  record::field(s, "opacity", opacity);
  record::field(s, "visible", visible);
  s.end_object();
}

record::Result<SmartFilter> SmartFilter::deserialize(const json::Value& v) {
  SmartFilter f;
  record::StructReader r(v, "SmartFilter", 5);
  r.req("command", f.command)
      .req("params", f.params)
      .req("blend", f.blend)
      .req("opacity", f.opacity)
      .req("visible", f.visible);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return f;
}

void write_smart_filters(Sink& s, const std::vector<SmartFilter>& filters) {
  record::write(s, filters);
}

record::Result<std::vector<SmartFilter>> read_smart_filters(const json::Value& v) {
  return record::read_value<std::vector<SmartFilter>>(v);
}

}  // namespace brevanto
