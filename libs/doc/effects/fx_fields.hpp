// Field readers for the effect records that hand the input's source down to every field,
// and the record reader that reports the first problem in the input's key order.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/record.hpp"
#include "doc/effects/fx_common.hpp"

namespace brevanto::effects::fx {

template <class T>
concept ReadsFromSource = requires(const json::Value& v, ReadFrom from) {
  { T::deserialize(v, from) } -> std::same_as<record::Result<T>>;
};

// Reads one field from `from`: an enumeration without data by read_enum, a record whose
// reader takes the source with that source, anything else by the generic reader.
template <class T>
record::Status read_field(const json::Value& v, T& out, ReadFrom from) {
  if constexpr (record::Enumerated<T>) {
    return read_enum(v, out, from);
  } else if constexpr (ReadsFromSource<T>) {
    auto r = T::deserialize(v, from);
    if (!r) return std::unexpected(std::move(r.error()));
    out = std::move(*r);
    return {};
  } else {
    return record::read(v, out);
  }
}

// A pair of two numbers (x, y): an array of exactly two. From buffered content a longer
// array is read through its first two elements and then refused with "invalid length N,
// expected 2 elements in sequence"; from a value tree with "fewer elements in array".
record::Status read_xy(const json::Value& v, std::pair<float, float>& out, ReadFrom from);

// Reads a record from its object or array form.
//
//   Fields f("Shadow", from);
//   f.req("common", x.common).req("angle", x.angle) ... ;
//   if (auto st = f.read(v); !st) return std::unexpected(st.error());
//
// Fields are named in declaration order. Object form: the members are visited in the
// input's key order (a value tree holds them sorted), unknown keys skipped, and the first
// member that fails to read is reported; only then is the first required field that is
// missing, in declaration order, reported ("missing field `x`"). Array form: the values
// in declaration order; too few for the required fields is "invalid length N, expected
// struct {name} with M elements" (M all fields), too many is "fewer elements in array"
// from a value tree and "M elements in sequence" from buffered content. Any other JSON
// type is "invalid type: ..., expected struct {name}".
class Fields {
 public:
  Fields(std::string_view name, ReadFrom from) : name_(name), from_(from) {}

  // A required field, read by read_field.
  template <class T>
  Fields& req(std::string_view key, T& out) {
    return add(key, true, [&out, from = from_](const json::Value& v) {
      return read_field(v, out, from);
    });
  }
  // A field that keeps the value it has when missing.
  template <class T>
  Fields& opt(std::string_view key, T& out) {
    return add(key, false, [&out, from = from_](const json::Value& v) {
      return read_field(v, out, from);
    });
  }
  // A field read by `fn(const json::Value&) -> record::Status`.
  Fields& req_with(std::string_view key, std::function<record::Status(const json::Value&)> fn) {
    return add(key, true, std::move(fn));
  }
  Fields& opt_with(std::string_view key, std::function<record::Status(const json::Value&)> fn) {
    return add(key, false, std::move(fn));
  }

  record::Status read(const json::Value& v) const;

 private:
  struct Spec {
    std::string_view key;
    bool required;
    std::function<record::Status(const json::Value&)> read;
  };
  Fields& add(std::string_view key, bool required,
              std::function<record::Status(const json::Value&)> fn) {
    specs_.push_back(Spec{key, required, std::move(fn)});
    return *this;
  }

  std::string_view name_;
  ReadFrom from_;
  std::vector<Spec> specs_;
};

}  // namespace brevanto::effects::fx
