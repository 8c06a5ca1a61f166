/*
 * Gives each manifest record one list of its keys and members, which the record helpers take when
 * serialize writes it or deserialize reads it.
 */
#include "format/manifest/surface.hpp"

#include "base/fields.hpp"

namespace brevanto::manifest {

// Defined here, not in the header, so other source files have no body to instantiate.
template <class Self, class V>
void TileRef::fields(Self& self, V& v) {
  v("tx", self.tx);
  v("ty", self.ty);
  v("hash", self.hash);
}

void TileRef::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<TileRef> TileRef::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<TileRef>(v, "TileRef", o);
}

template <class Self, class V>
void SurfaceM::fields(Self& self, V& v) {
  v("format", self.format);
  // The member's underscore avoids the C++ keyword; the key goes without it.
  v("default", self.default_);
  v("tiles", self.tiles);
}

void SurfaceM::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<SurfaceM> SurfaceM::deserialize(const json::Value& v,
                                               const record::ReadOptions& o) {
  return record::read_fields<SurfaceM>(v, "SurfaceM", o);
}

}  // namespace brevanto::manifest
