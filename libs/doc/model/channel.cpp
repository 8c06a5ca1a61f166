#include "doc/model/channel.hpp"

namespace brevanto {

void Guides::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "horizontal", horizontal);
  record::field(s, "vertical", vertical);
  s.end_object();
}

record::Result<Guides> Guides::deserialize(const json::Value& v) {
  Guides g;
  record::StructReader r(v, "Guides", 2);
  r.req("horizontal", g.horizontal).req("vertical", g.vertical);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return g;
}

}  // namespace brevanto
