/*
 * Writes and reads the manifest's stored records, and decides when two records' names count as
 * equal. Serialization is written once as templates: the traits of each record type choose between
 * a positional array and keyed fields, and whether floats are range-checked on reading. Types with
 * alternatives go through a tagged form instead. A record type's defaults are a fresh value passed
 * through clear_mapped, so they hold what clear_mapped leaves. The templates are defined here
 * rather than in a header, so the list at the end must instantiate each type other sources use.
 */
#include "format/manifest/stored.hpp"

#include "base/fields.hpp"
#include "color/blend_names.hpp"
#include "color/color_records.hpp"
#include "doc/adjust/adjustment_records.hpp"
#include "doc/content/vector_records.hpp"
#include "doc/model/document_fields.hpp"
#include "doc/model/fill_records.hpp"
#include "doc/model/ids_records.hpp"
#include "doc/model/mask_records.hpp"
#include "doc/model/shared_records.hpp"
#include "format/manifest/annex.hpp"
#include "format/manifest/attachments.hpp"
#include "format/manifest/channel.hpp"
#include "format/manifest/document.hpp"
#include "format/manifest/finite_read.hpp"
#include "format/manifest/kind_tagged.hpp"
#include "format/manifest/layer.hpp"
#include "geom/geom_records.hpp"
#include "geom/warp_records.hpp"

namespace brevanto::manifest {

template <class T>
void Stored<T>::serialize(Sink& s) const {
  // The mere presence of a positional member in the traits selects the array form, so PsdBlock is
  // written as [key, blob] while a type without that member gets an object with keys. Reading
  // tests the same condition, which keeps the two directions in step.
  if constexpr (requires { StoredTraits<T>::positional; })
    record::write_positional(s, *this);
  else
    record::write_fields(s, *this);
}

template <class T>
record::Result<Stored<T>> Stored<T>::deserialize(const json::Value& v,
                                                 const record::ReadOptions& o) {
  if constexpr (requires { StoredTraits<T>::positional; }) {
    // Only read_finite_fields refuses floats out of range, such as 1e39, and the positional path
    // never reaches it. A type that declares both therefore fails to compile instead of losing the
    // check.
    static_assert(!StoredTraits<T>::finite_read, "a positional record holds no 32-bit float");
    Stored<T> out;
    if (auto st = record::read_positional(v, out, StoredTraits<T>::positional, o); !st)
      return std::unexpected(std::move(st.error()));
    return out;
  } else if constexpr (StoredTraits<T>::finite_read)
    return read_finite_fields<Stored<T>>(v, StoredTraits<T>::name, o);
  else
    return record::read_fields<Stored<T>>(v, StoredTraits<T>::name, o);
}

template <class W>
void StoredAlternatives<W>::serialize(Sink& s) const {
  // The tag key and kKindTagged must be the same here and in deserialize, or written records would
  // not read back.
  record::write_tagged<StoredAlternatives>(s, "kind", value, kKindTagged);
}

template <class W>
record::Result<StoredAlternatives<W>> StoredAlternatives<W>::deserialize(
    const json::Value& v, const record::ReadOptions& o) {
  auto r = record::read_tagged<StoredAlternatives, Variant>(v, StoredTraits<W>::name, "kind", o,
                                                            kKindTagged);
  if (!r) return std::unexpected(std::move(r.error()));
  return StoredAlternatives{std::move(*r)};
}

namespace {

bool is_empty(const StoredName& n) {
  // Empty means equal to a value-initialized object of the alternative held. For an optional list
  // that is nullopt, so a present list with no entries is not empty.
  return std::visit([](const auto& v) { return v == std::remove_cvref_t<decltype(v)>{}; }, n);
}

// Each name is compared once (names nest as deep as the layer tree, so comparing from both
// sides would double the work at every level).
bool covered(const StoredNames& a, const StoredNames& b, bool compare) {
  for (const auto& [key, name] : a) {
    const auto it = b.find(key);
    if (it == b.end()) {
      // A key missing on the other side is tolerated only for an empty name: {} matches
      // {"children": empty list}, but not a list with one child.
      if (!is_empty(name)) return false;
    } else if (compare && !(it->second == name)) {
      return false;
    }
  }
  return true;
}

template <class T>
T cleared(T r) {
  clear_mapped(r);
  return r;
}

}  // namespace

bool same_names(const StoredNames& a, const StoredNames& b) {
  // The second pass looks only for non-empty names that a lacks, since shared keys were already
  // compared. Comparing them again would cost up to 2^d comparisons at depth d.
  return covered(a, b, true) && covered(b, a, false);
}

LayerMask StoredTraits<LayerMask>::defaults() { return cleared(LayerMask{}); }
FillCache StoredTraits<FillCache>::defaults() { return cleared(FillCache()); }
comps::CompAppearance StoredTraits<comps::CompAppearance>::defaults() {
  return cleared(comps::CompAppearance{});
}
comps::CompLayerState StoredTraits<comps::CompLayerState>::defaults() {
  return cleared(comps::CompLayerState{});
}
comps::LayerComp StoredTraits<comps::LayerComp>::defaults() { return cleared(comps::LayerComp{}); }
PsdResource StoredTraits<PsdResource>::defaults() { return cleared(PsdResource{}); }
PsdGlobalBlock StoredTraits<PsdGlobalBlock>::defaults() { return cleared(PsdGlobalBlock{}); }
Metadata StoredTraits<Metadata>::defaults() { return cleared(Metadata{}); }
SmartEmbedded StoredTraits<SmartEmbedded>::defaults() { return cleared(SmartEmbedded{}); }
SmartLinked StoredTraits<SmartLinked>::defaults() { return cleared(SmartLinked{}); }
SmartObject StoredTraits<SmartObject>::defaults() { return cleared(SmartObject{}); }
video::VideoData StoredTraits<video::VideoData>::defaults() { return cleared(video::VideoData{}); }
Effects StoredTraits<Effects>::defaults() { return cleared(Effects{}); }
pattern::Pattern StoredTraits<pattern::Pattern>::defaults() { return cleared(pattern::Pattern()); }
NamedPath StoredTraits<NamedPath>::defaults() { return cleared(NamedPath{}); }
Layer StoredTraits<Layer>::defaults() { return cleared(Layer{}); }
LayerContent::Group StoredTraits<LayerContent::Group>::defaults() {
  return cleared(LayerContent::Group{});
}
PsdBlock StoredTraits<PsdBlock>::defaults() { return cleared(PsdBlock{}); }
Document StoredTraits<Document>::defaults() { return cleared(Document()); }

TextLayer StoredTraits<TextLayer>::defaults() { return cleared(TextLayer{}); }
vector::ShapeLayer StoredTraits<vector::ShapeLayer>::defaults() {
  return cleared(vector::ShapeLayer{});
}
// A channel record without "color" stands for opaque red.
AlphaChannel StoredTraits<AlphaChannel>::defaults() {
  // Clearing comes first, so it cannot undo the colour set next.
  AlphaChannel a = cleared(AlphaChannel{});
  a.color = Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  return a;
}

template struct Stored<LayerMask>;
template struct Stored<FillCache>;
template struct Stored<video::VideoData>;
template struct Stored<comps::CompAppearance>;
template struct Stored<comps::CompLayerState>;
template struct Stored<comps::LayerComp>;
template struct Stored<PsdResource>;
template struct Stored<PsdGlobalBlock>;
template struct Stored<Metadata>;
template struct Stored<SmartEmbedded>;
template struct Stored<SmartLinked>;
template struct Stored<SmartObject>;
template struct StoredAlternatives<SmartSource>;
template struct Stored<Effects>;
template struct Stored<AlphaChannel>;
template struct Stored<pattern::Pattern>;
template struct Stored<NamedPath>;
// Layer's deserialize is explicitly specialized in layer.hpp, so this line instantiates its other
// members but not the generic reader above. That declaration must stay visible before this point.
template struct Stored<Layer>;
template struct Stored<LayerContent::Group>;
template struct Stored<PsdBlock>;
template struct Stored<Document>;
template struct Stored<TextLayer>;
template struct Stored<vector::ShapeLayer>;

}  // namespace brevanto::manifest
