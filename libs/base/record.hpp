// Stored forms of records: writing through a Sink and reading from a parsed json::Value.
//
// A record type T provides
//     void serialize(Sink& s) const;                            // fields in declaration order
//     static record::Result<T> deserialize(const json::Value& v);
// and an enumeration without data specialises record::EnumInfo (base/enum_table.hpp). The
// generic record::write / record::read overloads then handle fields of any of these types,
// of the numeric and string types, and of optionals, vectors, fixed arrays and pairs of them.
//
// A type's own header declares the two members with base/record_fwd.hpp only, so that using
// the type does not pull in the JSON module; its EnumInfo tables and any readers of its own
// live in a `*_records.hpp` header beside it, which the files that write or read it include.
//
// Reading follows one set of rules everywhere: a record is read from an object (keys in
// any order, unknown keys skipped) or from an array of its field values in field order;
// a missing required field is an error, a field with a default keeps it. Repeated keys are
// refused by the parser (read_text parses with DuplicateKeys::Refuse). Messages:
//     missing field `x0`
//     duplicate field `x0`                                   (from the parser)
//     invalid type: floating point `1.5`, expected i32
//     invalid value: integer `-1`, expected u32
//     invalid length 3, expected struct Rect with 4 elements  (array form too short)
//     invalid length 5, expected fewer elements in array     (any array too long)
//     unknown variant `RGB`, expected one of `Bitmap`, `Grayscale`, ...
// A key or variant name between backquotes has its control characters escaped as in a
// JSON string (`a\nb`, `\u0000`; json::append_quoted_name), other text as given.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/enum_table.hpp"
#include "base/json.hpp"
#include "base/record_fwd.hpp"
#include "base/sink.hpp"

namespace brevanto::record {

// Error, Result<T> and Status: base/record_fwd.hpp.

// ---- Error texts -------------------------------------------------------------------

// How a value is named in "invalid type" messages: "integer `5`", "floating point `1.5`",
// "string \"abc\"", "boolean `true`", "null" (or "unit value", by the options'
// null_wording), "sequence", "map".
std::string describe(const json::Value& v, const ReadOptions& o = {});
Error invalid_type(const json::Value& v, std::string_view expected, const ReadOptions& o = {});
Error invalid_value(const json::Value& v, std::string_view expected, const ReadOptions& o = {});
Error invalid_length(std::size_t len, std::string_view expected);
Error missing_field(std::string_view field);
Error duplicate_field(std::string_view field);
// "unknown variant `v`, expected one of `a`, `b`" (or "expected `a` or `b`", "expected `a`").
Error unknown_variant(std::string_view variant, std::span<const std::string_view> names);
Error custom(std::string msg);

// The errors of the record reader name the value they concern (Error::at: the value of the
// wrong type or value, the record that lacks a field or whose array form is short, the
// surplus element), while the parsed value lives. For a reader of JSON text: the error
// with the line and column where that value starts in `text`, which `root` was parsed
// from with `options`; an error that has a position already, or names no value, keeps
// its own. The result names no value.
Error locate_in_text(Error e, std::string_view text, const json::Value& root,
                     const json::ParseOptions& options);
// The expected text of an array with more elements than its reader takes.
inline constexpr std::string_view kFewerElements = "fewer elements in array";

// ---- Enumerations without data ----------------------------------------------------

// EnumEntry, EnumInfo, Enumerated, name_of, label_of and from_name: base/enum_table.hpp.

// Reads an enumeration without data: its name as a string, or an object with exactly
// one key (the name) whose value is null (or, with allow_empty_object, an empty object).
// Returns the index of the entry. Errors: "invalid type: ..., expected string or map",
// "invalid value: map, expected map with a single key", "unknown variant ...",
// "invalid type: ..., expected unit". Buffered content also takes {"Name": {}}.
Result<std::size_t> read_enum_index(const json::Value& v, std::string_view type_name,
                                    std::span<const EnumEntry> entries, const ReadOptions& o = {});

// ---- Enumerations with data ----------------------------------------------------------

// A variant as stored: a bare name (value == nullptr) or a one-key object
// {"Name": value}. Errors as for read_enum_index.
struct VariantRef {
  std::string_view name;
  const json::Value* value;
};
Result<VariantRef> open_variant(const json::Value& v, std::string_view type_name,
                                const ReadOptions& o = {});

// ---- Writing -----------------------------------------------------------------------

template <class T>
concept Serializable = requires(const T& t, Sink& s) { t.serialize(s); };

inline void write(Sink& s, bool v) { s.boolean(v); }
template <std::integral T>
  requires(!std::same_as<T, bool>)
void write(Sink& s, T v) {
  if constexpr (std::is_signed_v<T>)
    s.i64(static_cast<std::int64_t>(v));
  else
    s.u64(static_cast<std::uint64_t>(v));
}
inline void write(Sink& s, float v) { s.f32(v); }
inline void write(Sink& s, double v) { s.f64(v); }
inline void write(Sink& s, std::string_view v) { s.string(v); }
inline void write(Sink& s, const std::string& v) { s.string(v); }
inline void write(Sink& s, const char* v) { s.string(v); }
inline void write(Sink& s, const json::Value& v) { write_value(s, v); }
template <Enumerated E>
void write(Sink& s, E e) {
  s.string(name_of(e));
}
template <Serializable T>
void write(Sink& s, const T& v) {
  v.serialize(s);
}
template <class T>
void write(Sink& s, const std::optional<T>& v);
template <class T>
void write(Sink& s, const std::vector<T>& v);
// A sequence type other than std::vector that stores as one (the document's layer list)
// says so with a member `using record_sequence = void;`.
template <class L>
  requires requires { typename L::record_sequence; }
void write(Sink& s, const L& v);
template <class T, std::size_t N>
void write(Sink& s, const std::array<T, N>& v);
template <class A, class B>
void write(Sink& s, const std::pair<A, B>& v);

template <class T>
void write(Sink& s, const std::optional<T>& v) {
  if (v)
    write(s, *v);
  else
    s.null();
}
template <class T>
void write(Sink& s, const std::vector<T>& v) {
  s.begin_array();
  for (const auto& e : v) write(s, e);
  s.end_array();
}
template <class L>
  requires requires { typename L::record_sequence; }
void write(Sink& s, const L& v) {
  s.begin_array();
  for (const auto& e : v) write(s, e);
  s.end_array();
}
template <class T, std::size_t N>
void write(Sink& s, const std::array<T, N>& v) {
  s.begin_array();
  for (const auto& e : v) write(s, e);
  s.end_array();
}
template <class A, class B>
void write(Sink& s, const std::pair<A, B>& v) {
  s.begin_array();
  write(s, v.first);
  write(s, v.second);
  s.end_array();
}

// One field of a record: key, then value.
template <class T>
void field(Sink& s, std::string_view key, const T& v) {
  s.key(key);
  write(s, v);
}

// An enumeration with data, variant holding one value: {"Name": value}.
template <class T>
void variant(Sink& s, std::string_view name, const T& v) {
  s.begin_object();
  field(s, name, v);
  s.end_object();
}

// ---- Reading -----------------------------------------------------------------------

Status read(const json::Value& v, bool& out, const ReadOptions& o = {});
Status read(const json::Value& v, std::int8_t& out, const ReadOptions& o = {});
Status read(const json::Value& v, std::int16_t& out, const ReadOptions& o = {});
Status read(const json::Value& v, std::int32_t& out, const ReadOptions& o = {});
Status read(const json::Value& v, std::int64_t& out, const ReadOptions& o = {});
Status read(const json::Value& v, std::uint8_t& out, const ReadOptions& o = {});
Status read(const json::Value& v, std::uint16_t& out, const ReadOptions& o = {});
Status read(const json::Value& v, std::uint32_t& out, const ReadOptions& o = {});
Status read(const json::Value& v, std::uint64_t& out, const ReadOptions& o = {});
// A count (a machine-word size): a non-negative integer, named "usize" in messages.
Status read_count(const json::Value& v, std::uint64_t& out, const ReadOptions& o = {});
// Any number, to the nearest 32-bit float. A number beyond the float range (one that would
// round to an infinity) is refused: "invalid type: floating point `1e39`, expected f32";
// with ReadOptions::f32_overflow_to_infinity it reads as that infinity.
Status read(const json::Value& v, float& out, const ReadOptions& o = {});
Status read(const json::Value& v, double& out, const ReadOptions& o = {});
Status read(const json::Value& v, std::string& out, const ReadOptions& o = {});
// Any value, copied.
Status read(const json::Value& v, json::Value& out, const ReadOptions& o = {});

template <Enumerated E>
Status read(const json::Value& v, E& out, const ReadOptions& o = {}) {
  auto i = read_enum_index(v, EnumInfo<E>::type_name, EnumInfo<E>::entries, o);
  if (!i) return std::unexpected(std::move(i.error()));
  out = static_cast<E>(*i);
  return {};
}

// A record's reader takes the options of the read it is part of; a reader without them
// reads by the default rules.
template <class T>
concept DeserializableWithOptions = requires(const json::Value& v, const ReadOptions& o) {
  { T::deserialize(v, o) } -> std::same_as<Result<T>>;
};
template <class T>
concept Deserializable = DeserializableWithOptions<T> || requires(const json::Value& v) {
  { T::deserialize(v) } -> std::same_as<Result<T>>;
};

template <Deserializable T>
Status read(const json::Value& v, T& out, const ReadOptions& o = {}) {
  auto r = [&] {
    if constexpr (DeserializableWithOptions<T>)
      return T::deserialize(v, o);
    else
      return T::deserialize(v);
  }();
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}

template <class T>
Status read(const json::Value& v, std::optional<T>& out, const ReadOptions& o = {});
template <class T>
Status read(const json::Value& v, std::vector<T>& out, const ReadOptions& o = {});
template <class L>
  requires requires { typename L::record_sequence; }
Status read(const json::Value& v, L& out, const ReadOptions& o = {});
template <class T, std::size_t N>
Status read(const json::Value& v, std::array<T, N>& out, const ReadOptions& o = {});
template <class A, class B>
Status read(const json::Value& v, std::pair<A, B>& out, const ReadOptions& o = {});

template <class T>
Status read(const json::Value& v, std::optional<T>& out, const ReadOptions& o) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T t{};
  if (auto st = read(v, t, o); !st) return st;
  out = std::move(t);
  return {};
}

template <class T>
Status read(const json::Value& v, std::vector<T>& out, const ReadOptions& o) {
  const json::Array* a = v.if_array();
  if (!a) return std::unexpected(invalid_type(v, "a sequence", o));
  std::vector<T> r;
  r.reserve(a->size());
  for (const auto& e : *a) {
    T t{};
    if (auto st = read(e, t, o); !st) return st;
    r.push_back(std::move(t));
  }
  out = std::move(r);
  return {};
}

template <class L>
  requires requires { typename L::record_sequence; }
Status read(const json::Value& v, L& out, const ReadOptions& o) {
  const json::Array* a = v.if_array();
  if (!a) return std::unexpected(invalid_type(v, "a sequence", o));
  L r;
  for (const auto& e : *a) {
    typename L::value_type t{};
    if (auto st = read(e, t, o); !st) return st;
    r.push_back(std::move(t));
  }
  out = std::move(r);
  return {};
}

std::string array_of_length(std::size_t n);  // "an array of length N"
// "M elements in sequence" ("1 element in sequence").
std::string elements_in_sequence(std::size_t m);
// The error for an array of `len` elements where a reader takes `taken`: "fewer elements
// in array", from buffered content "M elements in sequence", or, read with from_text,
// "trailing characters".
Error surplus(std::size_t len, std::size_t taken, const ReadOptions& o);

template <class T, std::size_t N>
Status read(const json::Value& v, std::array<T, N>& out, const ReadOptions& o) {
  const json::Array* a = v.if_array();
  if (!a) return std::unexpected(invalid_type(v, array_of_length(N), o));
  // Elements are read in order before a surplus is judged, as a sequential reader would.
  std::array<T, N> r{};
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= a->size()) {
      Error e = invalid_length(a->size(), array_of_length(N));
      e.at = &v;
      return std::unexpected(std::move(e));
    }
    if (auto st = read((*a)[i], r[i], o); !st) return st;
  }
  if (a->size() > N) {
    Error e = surplus(a->size(), N, o);
    e.at = &(*a)[N];
    return std::unexpected(std::move(e));
  }
  out = std::move(r);
  return {};
}

// A pair names its surplus alike from both sources.
template <class A, class B>
Status read(const json::Value& v, std::pair<A, B>& out, const ReadOptions& o) {
  const json::Array* a = v.if_array();
  if (!a) return std::unexpected(invalid_type(v, "a tuple of size 2", o));
  std::pair<A, B> r{};
  if (a->size() < 1) return std::unexpected(invalid_length(a->size(), "a tuple of size 2"));
  if (auto st = read((*a)[0], r.first, o); !st) return st;
  if (a->size() < 2) return std::unexpected(invalid_length(a->size(), "a tuple of size 2"));
  if (auto st = read((*a)[1], r.second, o); !st) return st;
  if (a->size() > 2) return std::unexpected(invalid_length(a->size(), kFewerElements));
  out = std::move(r);
  return {};
}

// A field whose debug text names it otherwise than its stored form does.
struct Renamed {
  std::string_view stored;
  std::string_view debug;
};

// A field key that carries the inclusive range its values must lie in when they are set
// through a validating path (the preferences' dotted paths). Reading, writing and the debug
// text use the key alone; only a visitor that collects field metadata looks at the range.
struct Ranged {
  std::string_view key;
  double min;
  double max;
};

// Reads a value with a field's own reader: `fn.read(v, out, o)` of a codec object, else
// `fn(v, out, o)`, else `fn(v, out)` (base/fields.hpp).
template <class F, class T>
Status read_with(F& fn, const json::Value& v, T& out, const ReadOptions& o) {
  if constexpr (requires { fn.read(v, out, o); })
    return fn.read(v, out, o);
  else if constexpr (std::is_invocable_v<F&, const json::Value&, T&, const ReadOptions&>)
    return fn(v, out, o);
  else
    return fn(v, out);
}

// Reads the fields of one record, from the object form or the array form. It is the
// reading visitor of a record's field list (base/fields.hpp) and can be called by hand:
//
//   record::StructReader s(v, "Rect", o);
//   Rect r;
//   s.req("x0", r.x0).req("y0", r.y0).req("x1", r.x1).req("y1", r.y1);
//   if (auto st = s.finish(); !st) return std::unexpected(st.error());
//
// Fields are named in declaration order: the n-th call reads element n of the array form;
// the number of calls is the record's field count. Every field is read with the reader's
// options. Which problem is reported:
//   InFieldOrder  the first, in declaration order, of a field that is missing or fails to
//                 read; after it every further call does nothing.
//   InKeyOrder    object form: every member present is read and the failure of the member
//                 first in the input's key order (sorted, or with ReadOptions::key_order
//                 the text's) is reported; only without one, the first required field
//                 that is missing. Array form as InFieldOrder.
// Messages name the record as "struct Rect" and, for arrays, "struct Rect with 4 elements";
// an array form longer than the field list fails with record::surplus (after its fields
// were read without error).
class StructReader {
 public:
  enum class Order : std::uint8_t { InFieldOrder, InKeyOrder };

  StructReader(const json::Value& v, std::string_view name, const ReadOptions& o = {},
               Order order = Order::InFieldOrder);
  // A reader that names the field count of its array-form messages in advance, for
  // readers that may stop before naming every field.
  StructReader(const json::Value& v, std::string_view name, std::size_t field_count,
               const ReadOptions& o = {});

  // A required field: missing is "missing field `key`" (object form) or
  // "invalid length N, expected struct T with M elements" (array form).
  template <class T>
  StructReader& req(std::string_view key, T& out) {
    if (const json::Value* f = next(key, true)) store(key, read(*f, out, options_));
    return *this;
  }
  // A field with a default: when missing, `out` keeps the value it has.
  template <class T>
  StructReader& opt(std::string_view key, T& out) {
    if (const json::Value* f = next(key, false)) store(key, read(*f, out, options_));
    return *this;
  }
  // A field read by a reader of its own,
  // `fn(const json::Value&, T&, const ReadOptions&) -> Status`.
  // (A reader that takes no options, `fn(const json::Value&, T&)`, serves as well.)
  template <class T, class F>
  StructReader& req_with(std::string_view key, T& out, F&& fn) {
    if (const json::Value* f = next(key, true)) store(key, call(fn, *f, out));
    return *this;
  }
  template <class T, class F>
  StructReader& opt_with(std::string_view key, T& out, F&& fn) {
    if (const json::Value* f = next(key, false)) store(key, call(fn, *f, out));
    return *this;
  }
  // The same, as the reading visitor of a field list (base/fields.hpp).
  template <class T>
  StructReader& operator()(std::string_view key, T& out) {
    return req(key, out);
  }
  template <class T, class F>
  StructReader& with(std::string_view key, T& out, F&& fn) {
    return req_with(key, out, fn);
  }
  template <class T>
  StructReader& omit_empty(std::string_view key, T& out) {
    return opt(key, out);
  }
  template <class T, class P>
  StructReader& omit_if(std::string_view key, T& out, const P&) {
    return opt(key, out);
  }
  template <class T>
  StructReader& operator()(const Renamed& key, T& out) {
    return req(key.stored, out);
  }
  template <class T>
  StructReader& opt(const Renamed& key, T& out) {
    return opt(key.stored, out);
  }
  template <class T>
  StructReader& operator()(const Ranged& key, T& out) {
    return req(key.key, out);
  }
  template <class T>
  StructReader& opt(const Ranged& key, T& out) {
    return opt(key.key, out);
  }

  // The raw value of a field (nullptr when missing), for fields read by hand; a missing
  // required field records the error as req does. Report a failure with fail().
  const json::Value* raw(std::string_view key, bool required);

  // The error to report, or the surplus error of an array form longer than the field list.
  Status finish();
  // No failure so far: none read, no required field missing.
  bool ok() const { return !error_.has_value() && !short_array_ && !missing_.has_value(); }
  // Records an error of the caller's own (the first one wins).
  void fail(Error e);
  bool is_array_form() const { return array_ != nullptr; }
  const ReadOptions& options() const { return options_; }

 private:
  const json::Value* next(std::string_view key, bool required);
  void store(std::string_view key, Status st);
  template <class F, class T>
  Status call(F& fn, const json::Value& v, T& out) const {
    return read_with(fn, v, out, options_);
  }

  const json::Value* whole_ = nullptr;  // the value read, for the position of its errors
  const json::Object* object_ = nullptr;
  const json::Array* array_ = nullptr;
  std::string_view name_;
  ReadOptions options_;
  Order order_;
  std::size_t index_ = 0;                   // fields named so far
  std::optional<std::size_t> field_count_;  // given in advance; otherwise index_ at finish
  std::optional<Error> error_;
  std::string error_key_;         // InKeyOrder: the key of error_, when it is a member's failure
  bool short_array_ = false;      // the array form lacks a required field
  std::optional<Error> missing_;  // InKeyOrder: the first missing required field
};

// ---- Whole texts and values ----------------------------------------------------------

// Parses a text with repeated keys refused (depth limit 128) and reads a T from it.
// Parser errors keep their line and column.
template <class T>
Result<T> read_text(std::string_view text, const ReadOptions& ro = {}) {
  json::ParseOptions o;
  o.duplicate_keys = json::DuplicateKeys::Refuse;
  auto v = json::parse(text, o);
  if (!v) return std::unexpected(std::move(v.error()));
  T out{};
  if (auto st = read(*v, out, ro); !st) return std::unexpected(std::move(st.error()));
  return out;
}

template <class T>
Result<T> read_value(const json::Value& v, const ReadOptions& o = {}) {
  T out{};
  if (auto st = read(v, out, o); !st) return std::unexpected(std::move(st.error()));
  return out;
}

template <class T>
std::string to_text(const T& v, bool pretty = false) {
  TextSink s(pretty);
  write(s, v);
  return s.take();
}

template <class T>
json::Value to_value(const T& v) {
  ValueSink s;
  write(s, v);
  return s.take();
}

}  // namespace brevanto::record
