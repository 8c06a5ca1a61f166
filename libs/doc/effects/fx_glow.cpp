/*
 * Ties the glow record to its JSON and debug text by handing the record helpers one shared field
 * list.
 */
#include "doc/effects/fx_glow.hpp"

#include "base/fields.hpp"

namespace brevanto::effects {

// The strings are the stored keys, so renaming one changes the written form.
template <class Self, class V>
void Glow::fields(Self& self, V& v) {
  v("common", self.common);
  v("paint", self.paint);
  v("technique", self.technique);
  v("spread", self.spread);
  v("size", self.size);
  v("contour", self.contour);
  v("anti_alias", self.anti_alias);
  v("range", self.range);
  v("jitter", self.jitter);
  v("noise", self.noise);
  v("source", self.source);
}

void Glow::serialize(Sink& s) const { record::write_fields(s, *this); }

// InKeyOrder is requested here, whereas the readers of the nested contour and gradient leave the
// order at its default.
record::Result<Glow> Glow::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Glow>(v, "Glow", o, record::StructReader::Order::InKeyOrder);
}

void append_debug(std::string& out, const Glow& g) { record::append_debug_fields(out, "Glow", g); }

std::string to_string(const Glow& g) { return record::debug_text("Glow", g); }

}  // namespace brevanto::effects
