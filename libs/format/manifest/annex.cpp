/*
 * Turns two annex records into manifest JSON and back. A PSD resource travels as a bare array, so
 * position alone tells its elements apart, while metadata travels as an object whose keys come
 * from one shared field list. Reading yields a whole record or the first error met.
 */
#include "format/manifest/annex.hpp"

#include "base/fields.hpp"
#include "color/blend_names.hpp"
#include "doc/content/vector_records.hpp"
#include "format/manifest/finite_read.hpp"

namespace brevanto::manifest {

void PsdResourceM::serialize(Sink& s) const {
  s.begin_array();
  record::write(s, id);
  record::write(s, name);
  record::write(s, blob);
  s.end_array();
}

record::Result<PsdResourceM> PsdResourceM::deserialize(const json::Value& v,
                                                       const record::ReadOptions& o) {
  // A tuple of exactly three elements, read in order before a surplus is judged.
  constexpr std::string_view kTuple = "a tuple of size 3";
  const json::Array* a = v.if_array();
  if (!a) return std::unexpected(record::invalid_type(v, kTuple, o));
  PsdResourceM r;
  auto element = [&](std::size_t i, auto& out) -> record::Status {
    // The length is checked only when an element is due: for a two-element array, id and name are
    // read first, then index 2 fails reporting length 2, so a malformed id is reported ahead of
    // the missing blob.
    if (i >= a->size()) return std::unexpected(record::invalid_length(a->size(), kTuple));
    return record::read((*a)[i], out, o);
  };
  if (auto st = element(0, r.id); !st) return std::unexpected(std::move(st.error()));
  if (auto st = element(1, r.name); !st) return std::unexpected(std::move(st.error()));
  if (auto st = element(2, r.blob); !st) return std::unexpected(std::move(st.error()));
  if (a->size() > 3)
    return std::unexpected(record::invalid_length(a->size(), record::kFewerElements));
  return r;
}

// Writing and reading both go through this list, so a key changed here changes in both directions
// and manifests already saved under the old key no longer match.
template <class Self, class V>
void MetadataM::fields(Self& self, V& v) {
  v.opt("xmp", self.xmp);
  v.opt("exif", self.exif);
  v.omit_empty("text", self.text);
  v("psd_resources", self.psd_resources);
  v("psd_global_blocks", self.psd_global_blocks);
}

void MetadataM::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<MetadataM> MetadataM::deserialize(const json::Value& v,
                                                 const record::ReadOptions& o) {
  return record::read_fields<MetadataM>(v, "MetadataM", o);
}

}  // namespace brevanto::manifest
