// Saving and loading the members of a document record that the manifest holds by name
// (manifest/stored.hpp): surfaces by surface_m and Loader::surface, byte blocks by the
// sink's and the fetch's blobs. Both walk the record's field list, so they visit the
// mapped members in list order; every other member is copied as it is.
//
// Saving cannot fail. A required byte block that is null is stored as an empty blob, never
// dereferenced. Loading stops at the first failure of a surface or a fetch and returns it
// unchanged; the partly loaded record is dropped.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/assert.hpp"
#include "doc/model/document_fields.hpp"
#include "format/manifest/convert.hpp"
#include "format/manifest/layer.hpp"
#include "format/manifest/layer_convert.hpp"
#include "format/manifest/stored.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto::convert {

// `given`: names made beforehand (a layer's content, a group's children), kept as they are.
template <class T>
manifest::Stored<T> stored_m(const T& r, Sink& sink, manifest::StoredNames given = {});

// The load rules: a record that holds identifiers has its rule applied once the rest of it
// is loaded, deciding for each whether the stored value is kept, mapped or made fresh, and
// the few repairs of a load are made there too.
//   a comp's layer state    the identifier its layer received in this load, or a reserved
//                           one that names no layer (unmatched_layer_id; annex_convert.cpp)
//   a smart object          its contents identifier (layer_convert.hpp); a perspective
//                           with a non-finite value and a warp whose mesh is not a valid
//                           Bezier mesh are dropped (layer_convert.cpp)
void load_ids(Loader& loader, comps::CompLayerState& state);
void load_ids(Loader& loader, SmartObject& smart);

namespace stored_detail {

using manifest::StoredNames;

// Fills the names of the mapped members from a record, handing pixels and bytes to the
// sink; a name already there was made beforehand and is kept. A layer's content (and so a
// group's children) is always made beforehand, by the layer conversion, which guards the
// group depth on the way down.
struct Collect : manifest::MappedFields<Collect> {
  Sink& sink;
  StoredNames& names;

  Collect(Sink& sink, StoredNames& names) : sink(sink), names(names) {}

  template <class M>
  void mapped(std::string_view key, const M& m, bool has_default) {
    if (names.contains(key)) return;
    if constexpr (requires { form(m, has_default); })
      names.emplace(std::string(key), form(m, has_default));
    else
      BREVANTO_ASSERT(false, "a layer's content is stored by the layer conversion");
  }

 private:
  std::vector<manifest::SurfaceM> surfaces(const std::vector<Surface>& list) {
    std::vector<manifest::SurfaceM> out;
    out.reserve(list.size());
    for (const Surface& s : list) out.push_back(surface_m(s, sink));
    return out;
  }
  manifest::StoredName form(const Surface& s, bool) { return surface_m(s, sink); }
  manifest::StoredName form(const std::optional<Surface>& s, bool) {
    return s ? std::optional(surface_m(*s, sink)) : std::nullopt;
  }
  manifest::StoredName form(const std::vector<Surface>& list, bool) { return surfaces(list); }
  manifest::StoredName form(const std::optional<std::vector<Surface>>& list, bool) {
    return list ? std::optional(surfaces(*list)) : std::nullopt;
  }
  manifest::StoredName form(const std::array<std::uint8_t, 4>& key, bool) { return hex(key); }
  manifest::StoredName form(const SharedBytes& bytes, bool optional) {
    if (optional) return bytes ? std::optional(sink.blob(bytes)) : std::nullopt;
    return sink.blob(bytes ? bytes : make_shared_bytes({}));
  }
  template <class R>
    requires manifest::kNestedRecord<R>
  manifest::StoredName form(const R& r, bool) {
    return manifest::NestedName(stored_m(r, sink));
  }
  template <class R>
    requires manifest::kNestedRecord<R>
  manifest::StoredName form(const SharedOrDefault<R>& r, bool) {
    return manifest::NestedName(stored_m(*r, sink));
  }
  template <class R>
    requires manifest::kNestedRecord<R>
  manifest::StoredName form(const Shared<R>& r, bool) {
    return manifest::NestedName(r ? std::optional(stored_m(*r, sink)) : std::nullopt);
  }
  template <class R>
    requires manifest::kNestedRecord<R>
  manifest::StoredName form(const std::optional<R>& r, bool) {
    return manifest::NestedName(r ? std::optional(stored_m(*r, sink)) : std::nullopt);
  }
  template <class W>
  manifest::StoredName form(const W& w, bool)
    requires std::is_same_v<manifest::StoredForm<W, false>, manifest::StoredAlternatives<W>>
  {
    manifest::StoredAlternatives<W> out;
    std::visit([&](const auto& alt) { out.value = stored_m(alt, sink); }, w.value);
    return manifest::NestedName(std::move(out));
  }
  // The document's top-level layers, each with its subtree (a group's children are named
  // beforehand by the layer conversion, which guards their depth).
  manifest::StoredName form(const LayerList& list, bool) {
    std::vector<manifest::LayerM> out;
    out.reserve(list.size());
    for (const Layer& l : list) out.push_back(layer_m(l, sink));
    return manifest::NestedName(std::move(out));
  }
  template <class R>
    requires(manifest::kNestedRecord<R> && !std::is_same_v<R, Layer>)
  manifest::StoredName form(const std::vector<R>& list, bool) {
    std::vector<manifest::Stored<R>> out;
    out.reserve(list.size());
    for (const R& r : list) out.push_back(stored_m(r, sink));
    return manifest::NestedName(std::move(out));
  }
};

// Fills the mapped members of a record from their names; the first failure is kept and
// ends the filling. Given `keys`, only the members of those keys are filled (`listed`), or
// only the others.
struct Resolve : manifest::MappedFields<Resolve> {
  Loader& loader;
  const StoredNames& names;
  std::span<const std::string_view> keys;
  bool listed = false;
  std::optional<FormatError> failed;

  Resolve(Loader& loader, const StoredNames& names) : loader(loader), names(names) {}
  Resolve(Loader& loader, const StoredNames& names, std::span<const std::string_view> keys,
          bool listed)
      : loader(loader), names(names), keys(keys), listed(listed) {}

  template <class M>
  void mapped(std::string_view key, M& m, bool) {
    if (failed) return;
    if (!keys.empty() && (std::find(keys.begin(), keys.end(), key) != keys.end()) != listed)
      return;
    const auto it = names.find(key);
    if (it == names.end()) return;  // a record read without the member keeps it empty
    std::visit(
        [&](const auto& n) {
          if constexpr (requires { load(n, m); }) load(n, m);
        },
        it->second);
  }

 private:
  template <class T>
  bool set(std::expected<T, FormatError> r, T& out) {
    if (!r) {
      failed = std::move(r.error());
      return false;
    }
    out = std::move(*r);
    return true;
  }
  bool load(const manifest::SurfaceM& n, Surface& out) { return set(loader.surface(n), out); }
  bool load(const std::optional<manifest::SurfaceM>& n, std::optional<Surface>& out) {
    return set(loader.opt_surface(n), out);
  }
  bool load(const std::vector<manifest::SurfaceM>& n, std::vector<Surface>& out) {
    out.clear();
    out.reserve(n.size());
    for (const manifest::SurfaceM& s : n)
      if (!load(s, out.emplace_back())) return false;
    return true;
  }
  bool load(const std::optional<std::vector<manifest::SurfaceM>>& n,
            std::optional<std::vector<Surface>>& out) {
    if (!n) {
      out.reset();
      return true;
    }
    return load(*n, out.emplace());
  }
  bool load(const std::string& n, SharedBytes& out) { return set(loader.fetch().blob(n), out); }
  bool load(const std::string& n, std::array<std::uint8_t, 4>& out) { return set(key4(n), out); }
  bool load(const std::optional<std::string>& n, SharedBytes& out) {
    if (!n) {
      out.reset();
      return true;
    }
    return load(*n, out);
  }
  template <class M>
    requires manifest::kNested<M>
  bool load(const manifest::NestedName& n, M& out) {
    const auto* form = n.template find<manifest::StoredForm<M, false>>();
    if (form == nullptr) {
      out = M();  // a record read without the member keeps it empty
      return true;
    }
    return nested(*form, out);
  }

  template <class R>
  bool nested(const manifest::Stored<R>& n, R& out) {
    return set(loader.stored(n), out);
  }
  // A group's child, one level below the layer being loaded.
  bool nested(const manifest::LayerM& n, Layer& out) {
    return set(loader.layer(n, loader.group_depth() + 1), out);
  }
  bool nested(const manifest::ContentM& n, LayerContent& out) {
    return set(loader.content(n), out);
  }
  bool nested(const manifest::Stored<video::VideoData>& n, video::VideoData& out) {
    return set(loader.video(n), out);
  }
  // No block stands for the default value.
  template <class R>
  bool nested(const manifest::Stored<R>& n, SharedOrDefault<R>& out) {
    auto r = loader.stored(n);
    if (!r) {
      failed = std::move(r.error());
      return false;
    }
    if (*r == R{})
      out.reset();
    else
      out = std::move(*r);
    return true;
  }
  template <class W>
  bool nested(const manifest::StoredAlternatives<W>& n, W& out) {
    return std::visit(
        [&](const auto& alt) {
          auto r = loader.stored(alt);
          if (!r) {
            failed = std::move(r.error());
            return false;
          }
          out.value = std::move(*r);
          return true;
        },
        n.value);
  }
  template <class R>
  bool nested(const std::optional<manifest::Stored<R>>& n, std::optional<R>& out) {
    if (!n) {
      out.reset();
      return true;
    }
    return nested(*n, out.emplace());
  }
  template <class R>
  bool nested(const std::optional<manifest::Stored<R>>& n, Shared<R>& out) {
    if (!n) {
      out.reset();
      return true;
    }
    R r = R();
    if (!nested(*n, r)) return false;
    out = std::move(r);
    return true;
  }
  bool nested(const std::vector<manifest::Stored<Layer>>& n, LayerList& out) {
    out.clear();
    for (const manifest::Stored<Layer>& r : n) {
      Layer l;
      if (!nested(r, l)) return false;
      out.push_back(std::move(l));
    }
    return true;
  }
  template <class R>
  bool nested(const std::vector<manifest::Stored<R>>& n, std::vector<R>& out) {
    out.clear();
    out.reserve(n.size());
    for (const manifest::Stored<R>& r : n)
      if (!nested(r, out.emplace_back())) return false;
    return true;
  }
};

// A copy of a record's members that are stored as they are, the mapped ones left empty: a
// layer's subtree or a record's pixels are not copied only to be dropped.
template <class D>
struct UnmappedFields {
  template <class K, class M>
  D& operator()(const K&, M& m) {
    return each(m);
  }
  template <class K, class M>
  D& opt(const K&, M& m) {
    return each(m);
  }
  template <class K, class M>
  D& omit_empty(const K&, M& m) {
    return each(m);
  }
  template <class K, class M, class P>
  D& omit_if(const K&, M& m, const P&) {
    return each(m);
  }
  template <class K, class M, class F>
  D& with(const K&, M& m, const F&) {
    return each(m);
  }
  template <class K, class M, class F>
  D& opt_with(const K&, M& m, const F&) {
    return each(m);
  }

 private:
  template <class M>
  D& each(M& m) {
    D& d = static_cast<D&>(*this);
    if constexpr (!manifest::kMapped<std::remove_const_t<M>>) d.unmapped(m);
    return d;
  }
};

struct UnmappedFrom : UnmappedFields<UnmappedFrom> {
  std::vector<const void*> members;
  template <class M>
  void unmapped(const M& m) {
    members.push_back(&m);
  }
};

struct UnmappedTo : UnmappedFields<UnmappedTo> {
  const std::vector<const void*>& members;
  std::size_t next = 0;
  explicit UnmappedTo(const std::vector<const void*>& members) : members(members) {}
  template <class M>
  void unmapped(M& m) {
    m = *static_cast<const M*>(members[next++]);
  }
};

template <class T>
T unmapped_copy(const T& r) {
  UnmappedFrom from;
  T::fields(r, from);
  T out = T();
  manifest::clear_mapped(out);
  UnmappedTo to(from.members);
  T::fields(out, to);
  return out;
}

}  // namespace stored_detail

// The manifest form of a document record: the record without its pixels and byte blocks,
// and their names.
template <class T>
manifest::Stored<T> stored_m(const T& r, Sink& sink, manifest::StoredNames given) {
  manifest::Stored<T> m{stored_detail::unmapped_copy(r), std::move(given)};
  stored_detail::Collect collect(sink, m.names);
  T::fields(r, collect);
  return m;
}

// The document record back, its pixels and byte blocks fetched by name.
template <class T>
std::expected<T, FormatError> Loader::stored(const manifest::Stored<T>& m) {
  T out = m.record;
  stored_detail::Resolve resolve(*this, m.names);
  T::fields(out, resolve);
  if (resolve.failed) return std::unexpected(std::move(*resolve.failed));
  if constexpr (requires { load_ids(*this, out); }) load_ids(*this, out);
  return out;
}

}  // namespace brevanto::convert
