#include "doc/model/annex.hpp"

#include "base/fields.hpp"
#include "color/color_records.hpp"
#include "geom/geom_records.hpp"

namespace brevanto::comps {

template <class V>
void ArtboardBackground::alternatives(V& v) {
  v.template unit<White>("white");
  v.template unit<Black>("black");
  v.template unit<Transparent>("transparent");
  v.template newtype<Color>("custom");
}

void ArtboardBackground::serialize(Sink& s) const {
  record::write_alternative<ArtboardBackground>(s, value);
}

record::Result<ArtboardBackground> ArtboardBackground::deserialize(const json::Value& v,
                                                                   const record::ReadOptions& o) {
  auto r = record::read_alternative<ArtboardBackground>(
      v, "ArtboardBackground", o, record::StructBodies::Objects, record::WrongShape::Enum);
  if (!r) return std::unexpected(std::move(r.error()));
  return ArtboardBackground{std::move(*r)};
}

template <class Self, class V>
void Artboard::fields(Self& self, V& v) {
  v("rect", self.rect);
  v("background", self.background);
  v.opt("preset", self.preset);  // missing: no preset
}

void Artboard::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Artboard> Artboard::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Artboard>(v, "Artboard", o, record::StructReader::Order::InKeyOrder);
}

}  // namespace brevanto::comps
