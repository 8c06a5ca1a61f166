#include "format/manifest/stored.hpp"

#include "base/fields.hpp"
#include "doc/model/document_fields.hpp"
#include "format/manifest/attachments.hpp"
#include "format/manifest/finite_read.hpp"

namespace brevanto::manifest {

template <class T>
void Stored<T>::serialize(Sink& s) const {
  record::write_fields(s, *this);
}

template <class T>
record::Result<Stored<T>> Stored<T>::deserialize(const json::Value& v,
                                                 const record::ReadOptions& o) {
  return read_finite_fields<Stored<T>>(v, StoredTraits<T>::name, o);
}

namespace {

template <class T>
T cleared(T r) {
  clear_mapped(r);
  return r;
}

}  // namespace

LayerMask StoredTraits<LayerMask>::defaults() { return cleared(LayerMask{}); }
FillCache StoredTraits<FillCache>::defaults() { return cleared(FillCache{}); }

template struct Stored<LayerMask>;
template struct Stored<FillCache>;

}  // namespace brevanto::manifest
