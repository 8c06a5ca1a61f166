#include "format/manifest/stored.hpp"

#include "base/fields.hpp"
#include "doc/model/document_fields.hpp"
#include "format/manifest/annex.hpp"
#include "format/manifest/attachments.hpp"
#include "format/manifest/channel.hpp"
#include "format/manifest/finite_read.hpp"

namespace brevanto::manifest {

template <class T>
void Stored<T>::serialize(Sink& s) const {
  record::write_fields(s, *this);
}

template <class T>
record::Result<Stored<T>> Stored<T>::deserialize(const json::Value& v,
                                                 const record::ReadOptions& o) {
  if constexpr (StoredTraits<T>::finite_read)
    return read_finite_fields<Stored<T>>(v, StoredTraits<T>::name, o);
  else
    return record::read_fields<Stored<T>>(v, StoredTraits<T>::name, o);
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
pattern::Pattern StoredTraits<pattern::Pattern>::defaults() { return cleared(pattern::Pattern{}); }
NamedPath StoredTraits<NamedPath>::defaults() { return cleared(NamedPath{}); }
// A channel record without "color" stands for opaque red.
AlphaChannel StoredTraits<AlphaChannel>::defaults() {
  AlphaChannel a = cleared(AlphaChannel{});
  a.color = Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  return a;
}

template struct Stored<LayerMask>;
template struct Stored<FillCache>;
template struct Stored<AlphaChannel>;
template struct Stored<pattern::Pattern>;
template struct Stored<NamedPath>;

}  // namespace brevanto::manifest
