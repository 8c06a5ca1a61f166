#include "doc/model/document_equal.hpp"

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/fields.hpp"
#include "doc/model/document.hpp"
#include "doc/model/document_fields.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/shared_bytes.hpp"

namespace brevanto {
namespace {

using LayerLists = std::vector<std::pair<const LayerList*, const LayerList*>>;

// The addresses of one record's fields, in field-list order.
struct FieldAddresses {
  std::vector<const void*> at;

  template <class K, class T>
  FieldAddresses& operator()(const K&, const T& v) {
    at.push_back(&v);
    return *this;
  }
  template <class K, class T>
  FieldAddresses& opt(const K& key, const T& v) {
    return (*this)(key, v);
  }
  template <class K, class T, class F>
  FieldAddresses& with(const K& key, const T& v, const F&) {
    return (*this)(key, v);
  }
  template <class K, class T, class F>
  FieldAddresses& opt_with(const K& key, const T& v, const F&) {
    return (*this)(key, v);
  }
  template <class K, class T>
  FieldAddresses& omit_empty(const K& key, const T& v) {
    return (*this)(key, v);
  }
  template <class K, class T, class P>
  FieldAddresses& omit_if(const K& key, const T& v, const P&) {
    return (*this)(key, v);
  }
};

// Compares the fields of one record with those of another whose addresses `other` holds
// (the same field list, so the same types in the same order). A list of layers and a
// group's children are not compared here but queued on `pending`.
struct FieldsEqual {
  const std::vector<const void*>& other;
  LayerLists& pending;
  std::size_t next = 0;
  bool equal = true;

  template <class K, class T>
  FieldsEqual& operator()(const K&, const T& v) {
    const T& w = *static_cast<const T*>(other[next++]);
    if (!equal) return *this;
    if constexpr (std::is_same_v<T, LayerList>) {
      if (v.size() != w.size()) equal = false;
      else pending.emplace_back(&v, &w);
    } else if constexpr (std::is_same_v<T, LayerContent>) {
      if (v.kind() != w.kind()) {
        equal = false;
      } else if (const auto* g = v.template get_if<LayerContent::Group>()) {
        const auto& h = w.template get<LayerContent::Group>();
        equal = g->expanded == h.expanded && g->artboard == h.artboard && g->children.size() == h.children.size();
        if (equal) pending.emplace_back(&g->children, &h.children);
      } else {
        equal = v == w;
      }
    } else if constexpr (std::is_same_v<T, SharedBytes>) {
      equal = shared_bytes_equal(v, w);  // the same block or equal bytes, as the records compare theirs
    } else {
      equal = v == w;
    }
    return *this;
  }
  template <class K, class T>
  FieldsEqual& opt(const K& key, const T& v) {
    return (*this)(key, v);
  }
  template <class K, class T, class F>
  FieldsEqual& with(const K& key, const T& v, const F&) {
    return (*this)(key, v);
  }
  template <class K, class T, class F>
  FieldsEqual& opt_with(const K& key, const T& v, const F&) {
    return (*this)(key, v);
  }
  template <class K, class T>
  FieldsEqual& omit_empty(const K& key, const T& v) {
    return (*this)(key, v);
  }
  template <class K, class T, class P>
  FieldsEqual& omit_if(const K& key, const T& v, const P&) {
    return (*this)(key, v);
  }
};

// The fields of two records of type T, queuing their layer lists.
template <class T>
bool fields_equal(const T& a, const T& b, FieldAddresses& scratch, LayerLists& pending) {
  scratch.at.clear();
  T::fields(b, scratch);
  FieldsEqual eq{scratch.at, pending};
  T::fields(a, eq);
  return eq.equal;
}

}  // namespace

bool documents_equal(const Document& a, const Document& b) {
  if (&a == &b) return true;
  LayerLists pending;
  FieldAddresses scratch;
  if (!fields_equal(a, b, scratch, pending)) return false;
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j)
      if (!fields_equal(*i, *j, scratch, pending)) return false;
  }
  return true;
}

}  // namespace brevanto
