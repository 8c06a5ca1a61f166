// For the .cpp files that define preference field lists: the stored forms of a section
// from its field list, the ordered-map field form, and the metadata visitor from which the
// path validation takes each field's range and choices.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fields.hpp"
#include "base/sink.hpp"

namespace brevanto::prefs {

// A field holding an ordered map: a JSON object, entries in key order. Reading takes every
// value as the map's value type; anything but an object is "invalid type: ..., expected a
// map". The map is replaced only when every entry reads.
struct PrefsMapForm {
  template <class Map>
  void write(Sink& s, const Map& m) const {
    s.begin_object();
    for (const auto& [k, v] : m) {
      s.key(k);
      record::write(s, v);
    }
    s.end_object();
  }
  template <class Map>
  record::Status read(const json::Value& v, Map& out, const record::ReadOptions& o) const {
    const json::Object* obj = v.if_object();
    if (!obj) return std::unexpected(record::invalid_type(v, "a map", o));
    Map r;
    for (const auto& [k, e] : *obj) {
      typename Map::mapped_type value{};
      if (auto st = record::read(e, value, o); !st) return st;
      r.emplace_hint(r.end(), k, std::move(value));
    }
    out = std::move(r);
    return {};
  }
};

// One preference field as the path validation sees it: its dotted path, the inclusive
// range of its Ranged key, and the ids of its enumeration (an optional enumeration
// included) in table order.
struct FieldMetaEntry {
  std::string path;
  std::optional<std::pair<double, double>> range;
  std::vector<std::string_view> choices;
};

// The field-list visitor that lists every field of a record, descending into section
// records, as FieldMetaEntry rows in declaration order.
class FieldMeta {
 public:
  FieldMeta(std::vector<FieldMetaEntry>& out, std::string prefix)
      : out_(out), prefix_(std::move(prefix)) {}

  template <class T>
  FieldMeta& operator()(std::string_view key, const T& v) {
    add(key, v, std::nullopt);
    return *this;
  }
  template <class T>
  FieldMeta& operator()(const record::Ranged& key, const T& v) {
    add(key.key, v, std::pair{key.min, key.max});
    return *this;
  }
  template <class K, class T>
  FieldMeta& opt(const K& key, const T& v) {
    return (*this)(key, v);
  }
  template <class T, class F>
  FieldMeta& with(std::string_view key, const T& v, const F&) {
    return (*this)(key, v);
  }
  template <class T, class F>
  FieldMeta& opt_with(std::string_view key, const T& v, const F&) {
    return (*this)(key, v);
  }
  template <class T>
  FieldMeta& omit_empty(std::string_view key, const T& v) {
    return (*this)(key, v);
  }
  template <class T, class P>
  FieldMeta& omit_if(std::string_view key, const T& v, const P&) {
    return (*this)(key, v);
  }

 private:
  template <class E>
  static std::vector<std::string_view> ids() {
    std::vector<std::string_view> r;
    for (const auto& e : record::EnumInfo<E>::entries) r.push_back(e.name);
    return r;
  }

  template <class T>
  void add(std::string_view key, const T& v, std::optional<std::pair<double, double>> range) {
    FieldMetaEntry e;
    e.path = prefix_.empty() ? std::string(key) : prefix_ + "." + std::string(key);
    e.range = range;
    if constexpr (record::Enumerated<T>) {
      e.choices = ids<T>();
    } else if constexpr (requires { typename T::value_type; requires record::Enumerated<typename T::value_type>; v.has_value(); }) {
      e.choices = ids<typename T::value_type>();
    }
    std::string path = e.path;
    out_.push_back(std::move(e));
    if constexpr (requires(FieldMeta& m) { T::fields(v, m); }) {
      FieldMeta inner(out_, std::move(path));
      T::fields(v, inner);
    }
  }

  std::vector<FieldMetaEntry>& out_;
  std::string prefix_;
};

}  // namespace brevanto::prefs

// The stored forms of a section from its field list, and the instance of the list that the
// metadata visitor uses. Messages name the section "struct T".
#define BREVANTO_PREFS_SECTION_FORMS(T)                                                   \
  void T::serialize(Sink& s) const { record::write_fields(s, *this); }                   \
  record::Result<T> T::deserialize(const json::Value& v, const record::ReadOptions& o) { \
    return record::read_fields<T>(v, #T, o);                                              \
  }                                                                                       \
  template void T::fields<const T, FieldMeta>(const T&, FieldMeta&);
