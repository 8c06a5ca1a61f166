// Saving and loading the members of a document record that the manifest holds by name
// (manifest/stored.hpp): surfaces by surface_m and Loader::surface, byte blocks by the
// sink's and the fetch's blobs. Both walk the record's field list, so they visit the
// mapped members in list order; every other member is copied as it is.
//
// Saving cannot fail. A required byte block that is null is stored as an empty blob, never
// dereferenced. Loading stops at the first failure of a surface or a fetch and returns it
// unchanged; the partly loaded record is dropped.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "format/manifest/convert.hpp"
#include "format/manifest/stored.hpp"

namespace brevanto::convert {

namespace stored_detail {

using manifest::kMapped;
using manifest::StoredNames;

// Fills the names of the mapped members from a record, handing pixels and bytes to the
// sink.
struct Collect {
  Sink& sink;
  StoredNames& names;

  template <class K, class M>
  Collect& operator()(const K& k, const M& m) {
    if constexpr (kMapped<M>) put(k, m, false);
    return *this;
  }
  template <class K, class M>
  Collect& opt(const K& k, const M& m) {
    if constexpr (kMapped<M>) put(k, m, true);
    return *this;
  }
  template <class K, class M>
  Collect& omit_empty(const K& k, const M& m) {
    return opt(k, m);
  }
  template <class K, class M, class P>
  Collect& omit_if(const K&, const M&, const P&) {
    return *this;
  }
  template <class K, class M, class F>
  Collect& with(const K&, const M&, const F&) {
    return *this;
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
  manifest::StoredName form(const SharedBytes& bytes, bool optional) {
    if (optional) return bytes ? std::optional(sink.blob(bytes)) : std::nullopt;
    return sink.blob(bytes ? bytes : make_shared_bytes({}));
  }
  template <class K, class M>
  void put(const K& k, const M& m, bool optional) {
    names.insert_or_assign(std::string(manifest::stored_key(k)), form(m, optional));
  }
};

// Fills the mapped members of a record from their names; the first failure is kept and
// ends the filling.
struct Resolve {
  Loader& loader;
  const StoredNames& names;
  std::optional<FormatError> failed;

  template <class K, class M>
  Resolve& operator()(const K& k, M& m) {
    if constexpr (kMapped<M>) take(k, m);
    return *this;
  }
  template <class K, class M>
  Resolve& opt(const K& k, M& m) {
    return (*this)(k, m);
  }
  template <class K, class M>
  Resolve& omit_empty(const K& k, M& m) {
    return (*this)(k, m);
  }
  template <class K, class M, class P>
  Resolve& omit_if(const K&, M&, const P&) {
    return *this;
  }
  template <class K, class M, class F>
  Resolve& with(const K&, M&, const F&) {
    return *this;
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
  bool load(const std::optional<std::string>& n, SharedBytes& out) {
    if (!n) {
      out.reset();
      return true;
    }
    return load(*n, out);
  }
  template <class K, class M>
  void take(const K& k, M& m) {
    if (failed) return;
    const auto it = names.find(manifest::stored_key(k));
    if (it == names.end()) return;  // a record read without the member keeps it empty
    std::visit(
        [&](const auto& n) {
          if constexpr (requires { load(n, m); }) load(n, m);
        },
        it->second);
  }
};

}  // namespace stored_detail

// The manifest form of a document record: the record without its pixels and byte blocks,
// and their names.
template <class T>
manifest::Stored<T> stored_m(const T& r, Sink& sink) {
  manifest::Stored<T> m{r, {}};
  stored_detail::Collect collect{sink, m.names};
  T::fields(r, collect);
  manifest::clear_mapped(m.record);
  return m;
}

// The document record back, its pixels and byte blocks fetched by name.
template <class T>
std::expected<T, FormatError> Loader::stored(const manifest::Stored<T>& m) {
  T out = m.record;
  stored_detail::Resolve resolve{*this, m.names, std::nullopt};
  T::fields(out, resolve);
  if (resolve.failed) return std::unexpected(std::move(*resolve.failed));
  return out;
}

}  // namespace brevanto::convert
