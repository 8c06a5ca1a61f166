#include "doc/model/channel.hpp"

#include "base/fields.hpp"

namespace brevanto {

template <class Self, class V>
void Guides::fields(Self& self, V& v) {
  v("horizontal", self.horizontal);
  v("vertical", self.vertical);
}

void Guides::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Guides> Guides::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Guides>(v, "Guides", o);
}

}  // namespace brevanto
