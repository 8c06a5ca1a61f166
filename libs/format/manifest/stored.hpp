// A document record as the native manifest holds it: the record itself, written and read
// by its own field list (doc/model/document_fields.hpp), with the stored names of its
// pixels and byte blocks in their place. Only those members differ on disk:
//     Surface                       a SurfaceM (format, default pixel, tile references)
//     std::optional<Surface>        a SurfaceM, or null when absent
//     std::vector<Surface>          an array of SurfaceM
//     std::optional<vector<...>>    the same, or absent
//     SharedBytes                   a blob name; a field with a default (`opt`) stores null
//                                   for no bytes, a required one always names a blob
//     a nested record R             Stored<R>: R through its own list, mapped alike (R is
//                                   one of kNestedRecord below; also R behind a
//                                   SharedOrDefault, a Shared<R> or std::optional<R> (null
//                                   when absent) and std::vector<R>)
//     SmartSource                   StoredAlternatives<SmartSource>: tagged by "kind", each
//                                   alternative a Stored<A>
//     LayerContent                  a ContentM: tagged by "kind" (manifest/layer.hpp)
//     std::array<std::uint8_t, 4>   a four-byte key (a PSD signature or block key) as eight
//                                   lower-case hex digits; either case is read, and
//                                   another text fails the load ("bad 4-byte key `…`")
// A record whose traits name a `positional` form (record::Positional) is stored as the
// array of its field values instead of an object (base/fields.hpp).
// Every other field is stored in its type's own form, under its key, with the options of
// the list. So the manifest spells no field of a document record again, and a field added
// to a record's list is stored from then on.
//
// The record's members that the names stand for are left empty in `record`; the save
// conversion fills `names` from the document record and the load conversion fills the
// members back from `names` (manifest/stored_convert.hpp). Reading refuses a 32-bit float
// beyond the float range, naming the field (manifest/finite_read.hpp); a read failure of
// the record is named after the record's manifest type, as in "expected struct MaskM".
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/record_fwd.hpp"
#include "doc/model/layer_list.hpp"
#include "doc/model/shared_bytes.hpp"
#include "format/manifest/surface.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto {
struct AlphaChannel;
struct Effects;
struct FillCache;
struct Metadata;
struct NamedPath;
struct Layer;
struct LayerContent;
struct LayerMask;
struct SmartSource;
struct PsdBlock;
struct PsdGlobalBlock;
struct PsdResource;
template <class T>
class Shared;
template <class T>
class SharedOrDefault;
namespace comps {
struct CompAppearance;
struct CompLayerState;
struct LayerComp;
}  // namespace comps
namespace pattern {
struct Pattern;
}  // namespace pattern
namespace video {
struct VideoData;
}  // namespace video
}  // namespace brevanto

namespace brevanto::manifest {

template <class T>
struct Stored;
struct ContentM;

// The records stored inside another stored record by their own field list, because they
// hold pixels, byte blocks or identifiers below them.
template <class R>
inline constexpr bool kNestedRecord = false;
template <>
inline constexpr bool kNestedRecord<Effects> = true;
template <>
inline constexpr bool kNestedRecord<comps::CompAppearance> = true;
template <>
inline constexpr bool kNestedRecord<comps::CompLayerState> = true;
template <>
inline constexpr bool kNestedRecord<LayerMask> = true;
template <>
inline constexpr bool kNestedRecord<PsdResource> = true;
template <>
inline constexpr bool kNestedRecord<PsdGlobalBlock> = true;
template <>
inline constexpr bool kNestedRecord<Layer> = true;
template <>
inline constexpr bool kNestedRecord<PsdBlock> = true;
template <>
inline constexpr bool kNestedRecord<FillCache> = true;
template <>
inline constexpr bool kNestedRecord<video::VideoData> = true;
template <>
inline constexpr bool kNestedRecord<AlphaChannel> = true;
template <>
inline constexpr bool kNestedRecord<Metadata> = true;
template <>
inline constexpr bool kNestedRecord<NamedPath> = true;
template <>
inline constexpr bool kNestedRecord<pattern::Pattern> = true;
template <>
inline constexpr bool kNestedRecord<comps::LayerComp> = true;

// A record that wraps a variant of records (a smart object's source), stored as one object
// tagged by "kind" with the alternative's fields beside the tag, each alternative Stored<A>
// by its own field list. W lists its alternatives (W::alternatives) as struct_ entries.
template <class W>
struct StoredAlternatives {
  template <class Var>
  struct Of;
  template <class... A>
  struct Of<std::variant<A...>> {
    using type = std::variant<Stored<A>...>;
  };
  using Variant = typename Of<decltype(W::value)>::type;

  Variant value;

  bool operator==(const StoredAlternatives&) const = default;

  template <class V>
  struct Each {
    V& v;
    template <class A, class K>
    void struct_(const K& name) {
      v.template struct_<Stored<A>>(name);
    }
  };

  // W's alternatives, each by its stored record.
  template <class V>
  static void alternatives(V& v) {
    Each<V> each{v};
    W::alternatives(each);
  }

  void serialize(Sink& s) const;
  static record::Result<StoredAlternatives> deserialize(const json::Value& v,
                                                        const record::ReadOptions& o = {});
};

// What stands for a nested record, or an optional or a list of them: one of
// Stored<R>, std::optional<Stored<R>> or std::vector<Stored<R>>, held by value and compared
// by value. An empty holder equals a holder of an empty form. The form's copy, comparison
// and destruction are reached through a table of plain functions, one per form (no
// virtual functions: clang leaves the members of a class template's vtable undefined
// in some of this library's objects).
class NestedName {
 public:
  NestedName() = default;
  template <class S>
  explicit NestedName(S form) : p_(new S(std::move(form))), ops_(&kOps<S>) {}
  NestedName(const NestedName& o) : p_(o.p_ ? o.ops_->clone(o.p_) : nullptr), ops_(o.ops_) {}
  NestedName(NestedName&& o) noexcept
      : p_(std::exchange(o.p_, nullptr)), ops_(std::exchange(o.ops_, nullptr)) {}
  NestedName& operator=(const NestedName& o) {
    if (this != &o) *this = NestedName(o);
    return *this;
  }
  NestedName& operator=(NestedName&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
      ops_ = std::exchange(o.ops_, nullptr);
    }
    return *this;
  }
  ~NestedName() { reset(); }

  // The form held; an empty one is made first when none (or another form) is held.
  template <class S>
  S& get() {
    if (p_ && ops_ == &kOps<S>) return *static_cast<S*>(p_);
    S* made = new S{};
    reset();
    p_ = made;
    ops_ = &kOps<S>;
    return *made;
  }
  // The form held, or nullptr when none (or another form) is held.
  template <class S>
  const S* find() const {
    return p_ && ops_ == &kOps<S> ? static_cast<const S*>(p_) : nullptr;
  }

  friend bool operator==(const NestedName& a, const NestedName& b) {
    if (!a.p_ || !b.p_) return (!a.p_ || a.ops_->empty(a.p_)) && (!b.p_ || b.ops_->empty(b.p_));
    if (a.ops_ == b.ops_) return a.ops_->equal(a.p_, b.p_);
    return a.ops_->empty(a.p_) && b.ops_->empty(b.p_);
  }

 private:
  struct Ops {
    void* (*clone)(const void*);
    bool (*equal)(const void*, const void*);
    bool (*empty)(const void*);
    void (*destroy)(void*);
  };
  template <class S>
  static void* clone_of(const void* p) {
    return new S(*static_cast<const S*>(p));
  }
  template <class S>
  static bool equal_of(const void* a, const void* b) {
    return *static_cast<const S*>(a) == *static_cast<const S*>(b);
  }
  template <class S>
  static bool empty_of(const void* p) {
    return *static_cast<const S*>(p) == S{};
  }
  template <class S>
  static void destroy_of(void* p) {
    delete static_cast<S*>(p);
  }
  // One table per form; its address tells the forms apart.
  template <class S>
  static constexpr Ops kOps{&clone_of<S>, &equal_of<S>, &empty_of<S>, &destroy_of<S>};

  void reset() noexcept {
    if (p_) ops_->destroy(p_);
    p_ = nullptr;
    ops_ = nullptr;
  }

  void* p_ = nullptr;
  const Ops* ops_ = nullptr;
};

// What stands for one mapped member, by the member's key.
using StoredName = std::variant<SurfaceM, std::optional<SurfaceM>, std::vector<SurfaceM>,
                                std::optional<std::vector<SurfaceM>>, std::string,
                                std::optional<std::string>, NestedName>;

// The names of a record's mapped members by key, in the order they were made. A record
// holds a handful (a layer six at most), so a flat list searched in order is cheaper to
// build, search and drop than a tree of nodes; records are made and read by the thousand.
// Adding a name may move the others (a reference to a name is kept only until the next
// one is added).
class StoredNames {
 public:
  using value_type = std::pair<std::string, StoredName>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  StoredNames() = default;
  // A repeated key keeps its first name.
  StoredNames(std::initializer_list<value_type> entries) {
    for (const value_type& e : entries) emplace(e.first, e.second);
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  iterator find(std::string_view key) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const value_type& e) { return e.first == key; });
  }
  const_iterator find(std::string_view key) const {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const value_type& e) { return e.first == key; });
  }
  bool contains(std::string_view key) const { return find(key) != end(); }

  // Adds `name` under `key` unless the key has one; the entry of the key, and whether it
  // was added.
  template <class N>
  std::pair<iterator, bool> emplace(std::string_view key, N&& name) {
    if (const auto it = find(key); it != end()) return {it, false};
    entries_.emplace_back(std::string(key), StoredName(std::forward<N>(name)));
    return {std::prev(entries_.end()), true};
  }
  // The name of `key`, an empty surface name made first when the key has none.
  StoredName& operator[](std::string_view key) { return emplace(key, StoredName()).first->second; }

 private:
  std::vector<value_type> entries_;
};

namespace stored_detail {

template <class M, bool Optional>
struct FormOf {
  using type = void;  // stored as it is
};
template <bool Optional>
struct FormOf<Surface, Optional> {
  using type = SurfaceM;
};
template <bool Optional>
struct FormOf<std::optional<Surface>, Optional> {
  using type = std::optional<SurfaceM>;
};
template <bool Optional>
struct FormOf<std::vector<Surface>, Optional> {
  using type = std::vector<SurfaceM>;
};
template <bool Optional>
struct FormOf<std::optional<std::vector<Surface>>, Optional> {
  using type = std::optional<std::vector<SurfaceM>>;
};
template <>
struct FormOf<SharedBytes, false> {
  using type = std::string;
};
template <>
struct FormOf<SharedBytes, true> {
  using type = std::optional<std::string>;
};
template <bool Optional>
struct FormOf<std::array<std::uint8_t, 4>, Optional> {
  using type = std::string;
};
template <bool Optional>
struct FormOf<SmartSource, Optional> {
  using type = StoredAlternatives<SmartSource>;
};
template <bool Optional>
struct FormOf<LayerContent, Optional> {
  using type = ContentM;
};
template <class R, bool Optional>
  requires kNestedRecord<R>
struct FormOf<R, Optional> {
  using type = Stored<R>;
};
template <class R, bool Optional>
  requires kNestedRecord<R>
struct FormOf<SharedOrDefault<R>, Optional> {
  using type = Stored<R>;
};
template <class R, bool Optional>
  requires kNestedRecord<R>
struct FormOf<Shared<R>, Optional> {
  using type = std::optional<Stored<R>>;
};
template <class R, bool Optional>
  requires kNestedRecord<R>
struct FormOf<std::optional<R>, Optional> {
  using type = std::optional<Stored<R>>;
};
template <class R, bool Optional>
  requires kNestedRecord<R>
struct FormOf<std::vector<R>, Optional> {
  using type = std::vector<Stored<R>>;
};
// A layer list stores as a vector of layers does.
template <bool Optional>
struct FormOf<LayerList, Optional> {
  using type = std::vector<Stored<Layer>>;
};

}  // namespace stored_detail

// The stored form of a member of type M (`Optional`: the field has a default), or void
// for a member stored as it is.
template <class M, bool Optional>
using StoredForm = typename stored_detail::FormOf<std::remove_cvref_t<M>, Optional>::type;
template <class M>
inline constexpr bool kMapped = !std::is_void_v<StoredForm<M, false>>;
// Whether a stored form is held in the StoredName itself (else in a NestedName).
template <class S>
inline constexpr bool kPlainName =
    std::is_same_v<S, SurfaceM> || std::is_same_v<S, std::optional<SurfaceM>> ||
    std::is_same_v<S, std::vector<SurfaceM>> ||
    std::is_same_v<S, std::optional<std::vector<SurfaceM>>> || std::is_same_v<S, std::string> ||
    std::is_same_v<S, std::optional<std::string>>;
// Whether a member of type M is a nested record (or an optional or list of them).
template <class M>
inline constexpr bool kNested = kMapped<M> && !kPlainName<StoredForm<M, false>>;

inline std::string_view stored_key(std::string_view k) { return k; }
inline std::string_view stored_key(const record::Renamed& k) { return k.stored; }

// The stored form S held for `key`: a name list read or built without the key gives an
// empty form (the const one), or has one made for it (the other).
template <class S>
const S& stored_name(const StoredNames& names, std::string_view key) {
  static const S none{};
  const auto it = names.find(key);
  if (it == names.end()) return none;
  if constexpr (kPlainName<S>) {
    return std::get<S>(it->second);
  } else {
    const S* form = std::get<NestedName>(it->second).template find<S>();
    return form ? *form : none;
  }
}
template <class S>
S& stored_name(StoredNames& names, std::string_view key) {
  auto it = names.find(key);
  if constexpr (kPlainName<S>) {
    if (it == names.end()) it = names.emplace(std::string(key), S{}).first;
    return std::get<S>(it->second);
  } else {
    if (it == names.end()) it = names.emplace(std::string(key), NestedName()).first;
    return std::get<NestedName>(it->second).template get<S>();
  }
}

// Two adjacent members of a record stored together under one key, as a Size: the document's
// width and height as "size" {"width", "height"}. A record's traits name it as `pair`.
struct StoredPair {
  std::string_view first;   // the key of the width in the record's list
  std::string_view second;  // the key of the height, next in the list
  std::string_view stored;  // the key of the stored Size
};

// A field-list visitor that hands every field to `v` unchanged, except the mapped ones,
// for which it hands over their stored names in `names` (looked up when `Names` is const,
// made when it is not).
template <class V, class Names>
class StoreFields {
 public:
  StoreFields(V& v, Names& names, const StoredPair* pair = nullptr)
      : v_(v), names_(names), pair_(pair) {}

  template <class K, class M>
  StoreFields& operator()(const K& k, M& m) {
    if constexpr (std::is_same_v<std::remove_const_t<M>, std::uint32_t>) {
      if (pair_ && stored_key(k) == pair_->first) {
        first_ = &m;
        return *this;
      }
      if (pair_ && stored_key(k) == pair_->second) {
        // Read in place: the reader fills the Size before it returns.
        Size both{*first_, m};
        v_(pair_->stored, both);
        if constexpr (!std::is_const_v<M>) {
          *const_cast<std::uint32_t*>(first_) = both.width;
          m = both.height;
        }
        return *this;
      }
    }
    if constexpr (kMapped<M>)
      v_(k, slot<StoredForm<M, false>>(k));
    else
      v_(k, m);
    return *this;
  }
  template <class K, class M>
  StoreFields& opt(const K& k, M& m) {
    if constexpr (kMapped<M>)
      v_.opt(k, slot<StoredForm<M, true>>(k));
    else
      v_.opt(k, m);
    return *this;
  }
  template <class K, class M>
  StoreFields& omit_empty(const K& k, M& m) {
    if constexpr (kMapped<M>)
      v_.omit_empty(k, slot<StoredForm<M, true>>(k));
    else
      v_.omit_empty(k, m);
    return *this;
  }
  template <class K, class M, class P>
  StoreFields& omit_if(const K& k, M& m, const P& left_out) {
    static_assert(!kMapped<M>, "a mapped member is left out by omit_empty");
    v_.omit_if(k, m, left_out);
    return *this;
  }
  template <class K, class M, class F>
  StoreFields& with(const K& k, M& m, const F& fn) {
    static_assert(!kMapped<M>, "a mapped member has no reader of its own");
    v_.with(k, m, fn);
    return *this;
  }
  template <class K, class M, class F>
  StoreFields& opt_with(const K& k, M& m, const F& fn) {
    static_assert(!kMapped<M>, "a mapped member has no reader of its own");
    v_.opt_with(k, m, fn);
    return *this;
  }

 private:
  template <class S, class K>
  auto& slot(const K& k) {
    return stored_name<S>(names_, stored_key(k));
  }

  V& v_;
  Names& names_;
  const StoredPair* pair_;
  const std::uint32_t* first_ = nullptr;
};

// A field-list visitor that sees only the mapped members: D::mapped(key, member, has
// default) for each of them, whatever the field's option; every other field is passed by.
template <class D>
struct MappedFields {
  template <class K, class M>
  D& operator()(const K& k, M& m) {
    return each(k, m, false);
  }
  template <class K, class M>
  D& opt(const K& k, M& m) {
    return each(k, m, true);
  }
  template <class K, class M>
  D& omit_empty(const K& k, M& m) {
    return each(k, m, true);
  }
  template <class K, class M, class P>
  D& omit_if(const K&, M&, const P&) {
    return static_cast<D&>(*this);
  }
  template <class K, class M, class F>
  D& with(const K&, M&, const F&) {
    return static_cast<D&>(*this);
  }
  template <class K, class M, class F>
  D& opt_with(const K&, M&, const F&) {
    return static_cast<D&>(*this);
  }

 private:
  template <class K, class M>
  D& each(const K& k, M& m, bool has_default) {
    D& d = static_cast<D&>(*this);
    if constexpr (kMapped<M>) d.mapped(stored_key(k), m, has_default);
    return d;
  }
};

namespace stored_detail {

// Empties the mapped members of a record.
struct Clear : MappedFields<Clear> {
  template <class M>
  void mapped(std::string_view, M& m, bool) {
    m = M();
  }
};

}  // namespace stored_detail

// Empties the members of `r` that a stored record keeps by name, so that a record saved
// and one read hold the same value there.
template <class T>
void clear_mapped(T& r) {
  stored_detail::Clear clear;
  T::fields(r, clear);
}

// Equal name lists, a missing entry standing for an empty one.
bool same_names(const StoredNames& a, const StoredNames& b);

// The name a stored record's read failures give its type ("MaskM"); whether its reading
// refuses 32-bit floats beyond the float range by the finite check (finite_read); and the
// record that a read starts from: the record's defaults (or the manifest's, where they
// differ for a missing key) with its mapped members empty (stored.cpp).
template <class T>
struct StoredTraits;

namespace stored_detail {

// Compares the members of a record with those of another, in list order, for a record
// without an equality of its own (the document).
struct SameMembers {
  const std::vector<const void*>& other;
  std::size_t next = 0;
  bool same = true;
  template <class K, class M>
  SameMembers& operator()(const K&, const M& m) {
    if (same) same = m == *static_cast<const M*>(other[next]);
    ++next;
    return *this;
  }
  template <class K, class M>
  SameMembers& opt(const K& k, const M& m) { return (*this)(k, m); }
  template <class K, class M>
  SameMembers& omit_empty(const K& k, const M& m) { return (*this)(k, m); }
  template <class K, class M, class P>
  SameMembers& omit_if(const K& k, const M& m, const P&) { return (*this)(k, m); }
  template <class K, class M, class F>
  SameMembers& with(const K& k, const M& m, const F&) { return (*this)(k, m); }
  template <class K, class M, class F>
  SameMembers& opt_with(const K& k, const M& m, const F&) { return (*this)(k, m); }
};

struct MemberAddresses {
  std::vector<const void*> out;
  template <class K, class M>
  MemberAddresses& operator()(const K&, const M& m) {
    out.push_back(&m);
    return *this;
  }
  template <class K, class M>
  MemberAddresses& opt(const K& k, const M& m) { return (*this)(k, m); }
  template <class K, class M>
  MemberAddresses& omit_empty(const K& k, const M& m) { return (*this)(k, m); }
  template <class K, class M, class P>
  MemberAddresses& omit_if(const K& k, const M& m, const P&) { return (*this)(k, m); }
  template <class K, class M, class F>
  MemberAddresses& with(const K& k, const M& m, const F&) { return (*this)(k, m); }
  template <class K, class M, class F>
  MemberAddresses& opt_with(const K& k, const M& m, const F&) { return (*this)(k, m); }
};

template <class T>
bool same_record(const T& a, const T& b) {
  if constexpr (requires { a == b; }) {
    return a == b;
  } else {
    MemberAddresses of_b;
    T::fields(b, of_b);
    SameMembers same{of_b.out};
    T::fields(a, same);
    return same.same;
  }
}

}  // namespace stored_detail

template <class T>
struct Stored {
  T record = StoredTraits<T>::defaults();
  StoredNames names;

  // The records, then the names; a name that one side lacks counts as empty (no surface,
  // no blob), as a read of a record without the key gives it.
  friend bool operator==(const Stored& a, const Stored& b) {
    return stored_detail::same_record(a.record, b.record) && same_names(a.names, b.names);
  }

  void serialize(Sink& s) const;
  static record::Result<Stored> deserialize(const json::Value& v,
                                            const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    const StoredPair* pair = nullptr;
    if constexpr (requires { StoredTraits<T>::pair; }) pair = &StoredTraits<T>::pair;
    StoreFields<V, std::remove_reference_t<decltype((self.names))>> f(v, self.names, pair);
    T::fields(self.record, f);
  }
};

}  // namespace brevanto::manifest
