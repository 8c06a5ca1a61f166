// One field list per record, from which its writer, reader and debug text all come.
//
// A record declares in its own header (no include needed)
//     template <class Self, class V>
//     static void fields(Self& self, V& v);
// and defines it beside its serialize/deserialize, naming each field once, in declaration
// order, with what its stored form does:
//     v("x0", self.x0);                      required; written always
//     v.opt("angle", self.angle);            has a default: when missing, keeps the value
//     v.with("phase", self.phase, read_fn);  required, read by `read_fn(value, out, options)`
//     v.opt_with("texture", self.texture, read_fn);
//     v.omit_empty("corners", self.corners); left out when empty (a list) or absent (an
//                                            optional); when missing, keeps the value
//     v.omit_if("advanced", self.advanced, is_default);  left out when is_default(value)
//                                            holds; when missing, keeps the value
//     v({"hDistort", "h_distort"}, self.h_distort);  stored and debug names differ
//     v.opt(record::Ranged{"quality", 1, 100}, self.quality);  with the inclusive range a
//                                            validating setter enforces (not the reader)
// The reader of `with` is a function `(value, out, options) -> Status` (or `(value, out)`),
// or a codec object with members read(value, out, options), write(sink, v) and
// debug(text, v), for a field whose stored form is not its type's own.
// `Self` is the record or the const record, so one list serves the visitors that read and
// the ones that only look. The visitors:
//     record::StructReader (base/record.hpp)  reads the object or array form;
//     record::FieldWriter                     writes {key: value, ...} into a Sink (and so
//                                             to text, to a value, into the finite check);
//     record::DebugFields                     the debug text "Name { key: value, ... }".
// serialize, deserialize and the debug text of a record then are one line each:
//     void Rect::serialize(Sink& s) const { record::write_fields(s, *this); }
//     record::Result<Rect> Rect::deserialize(const json::Value& v, const record::ReadOptions& o) {
//       return record::read_fields<Rect>(v, "Rect", o);
//     }
//     std::string to_string(const Rect& r) { return record::debug_text("Rect", r); }
// This header is for the .cpp files that define field lists; types' headers keep to
// base/record_fwd.hpp.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/assert.hpp"
#include "base/record.hpp"

namespace brevanto::record {

// ---- Writing ------------------------------------------------------------------------------

class FieldWriter {
 public:
  explicit FieldWriter(Sink& s) : s_(s) {}

  template <class T>
  FieldWriter& operator()(std::string_view key, const T& v) {
    field(s_, key, v);
    return *this;
  }
  template <class T>
  FieldWriter& operator()(const Renamed& key, const T& v) {
    return (*this)(key.stored, v);
  }
  template <class T>
  FieldWriter& operator()(const Ranged& key, const T& v) {
    return (*this)(key.key, v);
  }
  template <class K, class T>
  FieldWriter& opt(const K& key, const T& v) {
    return (*this)(key, v);
  }
  template <class T, class F>
  FieldWriter& with(std::string_view key, const T& v, const F& fn) {
    if constexpr (requires { fn.write(s_, v); }) {
      s_.key(key);
      fn.write(s_, v);
      return *this;
    } else {
      return (*this)(key, v);
    }
  }
  template <class T, class F>
  FieldWriter& opt_with(std::string_view key, const T& v, const F& fn) {
    return with(key, v, fn);
  }
  template <class T>
  FieldWriter& omit_empty(std::string_view key, const T& v) {
    if constexpr (requires { v.has_value(); }) {
      if (v.has_value()) field(s_, key, v);
    } else {
      if (!v.empty()) field(s_, key, v);
    }
    return *this;
  }
  template <class T, class P>
  FieldWriter& omit_if(std::string_view key, const T& v, const P& left_out) {
    if (!left_out(v)) field(s_, key, v);
    return *this;
  }

 private:
  Sink& s_;
};

template <class T>
void write_fields(Sink& s, const T& r) {
  FieldWriter w(s);
  s.begin_object();
  T::fields(r, w);
  s.end_object();
}

// ---- Reading ------------------------------------------------------------------------------

template <class T>
Result<T> read_fields(const json::Value& v, std::string_view name, const ReadOptions& o,
                      StructReader::Order order = StructReader::Order::InFieldOrder) {
  T r{};
  StructReader reader(v, name, o, order);
  T::fields(r, reader);
  if (auto st = reader.finish(); !st) return std::unexpected(std::move(st.error()));
  return r;
}

// ---- The positional form ------------------------------------------------------------------
//
// A record stored as the array of its field values in list order, every field present
// whatever its option (a PSD resource as [id, name, blob]); a field with a reader of its
// own (`with`) is read by it. Reading names the shape that the record's stored form has
// always had in its messages:
//   Positional::Tuple  "a tuple of size N" for a value that is not an array and for a short
//                      array; a longer one "invalid length L, expected fewer elements in
//                      array";
//   Positional::Array  "an array of length N" alike; a longer one as record::surplus.
// Elements are read in order and the first failure is reported; a surplus is judged after
// every element was read. (Positional is declared in base/record_fwd.hpp.)

class PositionalWriter {
 public:
  explicit PositionalWriter(Sink& s) : s_(s) {}
  template <class K, class T>
  PositionalWriter& operator()(const K&, const T& v) {
    write(s_, v);
    return *this;
  }
  template <class K, class T>
  PositionalWriter& opt(const K& k, const T& v) {
    return (*this)(k, v);
  }
  template <class K, class T>
  PositionalWriter& omit_empty(const K& k, const T& v) {
    return (*this)(k, v);
  }
  template <class K, class T, class P>
  PositionalWriter& omit_if(const K& k, const T& v, const P&) {
    return (*this)(k, v);
  }
  template <class K, class T, class F>
  PositionalWriter& with(const K& k, const T& v, const F& fn) {
    if constexpr (requires { fn.write(s_, v); })
      fn.write(s_, v);
    else
      write(s_, v);
    (void)k;
    return *this;
  }
  template <class K, class T, class F>
  PositionalWriter& opt_with(const K& k, const T& v, const F& fn) {
    return with(k, v, fn);
  }

 private:
  Sink& s_;
};

template <class T>
void write_positional(Sink& s, const T& r) {
  PositionalWriter w(s);
  s.begin_array();
  T::fields(r, w);
  s.end_array();
}

namespace positional_detail {

// Counts the fields of a list.
struct Count {
  std::size_t n = 0;
  template <class K, class T>
  Count& operator()(const K&, const T&) {
    ++n;
    return *this;
  }
  template <class K, class T>
  Count& opt(const K& k, const T& v) {
    return (*this)(k, v);
  }
  template <class K, class T>
  Count& omit_empty(const K& k, const T& v) {
    return (*this)(k, v);
  }
  template <class K, class T, class P>
  Count& omit_if(const K& k, const T& v, const P&) {
    return (*this)(k, v);
  }
  template <class K, class T, class F>
  Count& with(const K& k, const T& v, const F&) {
    return (*this)(k, v);
  }
  template <class K, class T, class F>
  Count& opt_with(const K& k, const T& v, const F&) {
    return (*this)(k, v);
  }
};

class Reader {
 public:
  Reader(const json::Array& a, std::string expected, const ReadOptions& o)
      : a_(a), expected_(std::move(expected)), o_(o) {}

  template <class K, class T>
  Reader& operator()(const K&, T& out) {
    if (const json::Value* v = next()) st_ = read(*v, out, o_);
    return *this;
  }
  template <class K, class T>
  Reader& opt(const K& k, T& out) {
    return (*this)(k, out);
  }
  template <class K, class T>
  Reader& omit_empty(const K& k, T& out) {
    return (*this)(k, out);
  }
  template <class K, class T, class P>
  Reader& omit_if(const K& k, T& out, const P&) {
    return (*this)(k, out);
  }
  template <class K, class T, class F>
  Reader& with(const K&, T& out, const F& fn) {
    if (const json::Value* v = next()) st_ = read_with(fn, *v, out, o_);
    return *this;
  }
  template <class K, class T, class F>
  Reader& opt_with(const K& k, T& out, const F& fn) {
    return with(k, out, fn);
  }

  Status finish() const { return st_; }

 private:
  const json::Value* next() {
    if (!st_) return nullptr;
    const std::size_t i = i_++;
    if (i < a_.size()) return &a_[i];
    st_ = std::unexpected(invalid_length(a_.size(), expected_));
    return nullptr;
  }

  const json::Array& a_;
  std::string expected_;
  const ReadOptions& o_;
  std::size_t i_ = 0;
  Status st_;
};

}  // namespace positional_detail

template <class T>
Status read_positional(const json::Value& v, T& out, Positional form, const ReadOptions& o) {
  positional_detail::Count count;
  T::fields(out, count);
  const std::string expected = form == Positional::Tuple
                                   ? "a tuple of size " + std::to_string(count.n)
                                   : array_of_length(count.n);
  const json::Array* a = v.if_array();
  if (!a) return std::unexpected(invalid_type(v, expected, o));
  positional_detail::Reader reader(*a, expected, o);
  T::fields(out, reader);
  if (auto st = reader.finish(); !st) return st;
  if (a->size() > count.n)
    return std::unexpected(form == Positional::Tuple ? invalid_length(a->size(), kFewerElements)
                                                     : surplus(a->size(), count.n, o));
  return {};
}

// ---- Debug text ---------------------------------------------------------------------------

// Leaves in the derived debug form: floats shortest with ".0" on whole values ("NaN",
// "inf", "-inf" otherwise), integers in decimal, texts quoted and escaped, booleans as
// true/false, enumerations by stored name.
void append_debug_f32(std::string& out, float v);
void append_debug_f64(std::string& out, double v);
void append_debug_bool(std::string& out, bool v);
void append_debug_text(std::string& out, std::string_view text);

template <class T>
concept HasAppendDebug = requires(std::string& out, const T& v) {
  append_debug(out, v);
};
template <class T>
concept HasToString = requires(const T& v) {
  { to_string(v) } -> std::convertible_to<std::string>;
};

template <class T>
void append_debug_value(std::string& out, const T& v);

template <class T>
void append_debug_seq(std::string& out, const T& seq) {
  out += '[';
  bool first = true;
  for (const auto& e : seq) {
    if (!first) out += ", ";
    first = false;
    append_debug_value(out, e);
  }
  out += ']';
}

// A value: a leaf as above, an optional as "None" or "Some(x)", a list as "[a, b]", a pair
// as "(a, b)", a record (or an enumeration with a debug name of its own) by its own
// append_debug, else a record by its to_string.
template <class T>
void append_debug_value(std::string& out, const T& v) {
  if constexpr (std::same_as<T, bool>) {
    append_debug_bool(out, v);
  } else if constexpr (std::same_as<T, float>) {
    append_debug_f32(out, v);
  } else if constexpr (std::same_as<T, double>) {
    append_debug_f64(out, v);
  } else if constexpr (std::integral<T>) {
    out += std::to_string(v);
  } else if constexpr (std::same_as<T, std::string>) {
    append_debug_text(out, v);
  } else if constexpr (HasAppendDebug<T>) {
    append_debug(out, v);
  } else if constexpr (Enumerated<T>) {
    out += name_of(v);
  } else if constexpr (HasToString<T>) {
    out += to_string(v);
  } else if constexpr (requires {
                         v.has_value();
                         *v;
                       }) {
    if (!v.has_value()) {
      out += "None";
    } else {
      out += "Some(";
      append_debug_value(out, *v);
      out += ')';
    }
  } else if constexpr (requires {
                         v.first;
                         v.second;
                       }) {
    out += '(';
    append_debug_value(out, v.first);
    out += ", ";
    append_debug_value(out, v.second);
    out += ')';
  } else {
    append_debug_seq(out, v);
  }
}

class DebugFields {
 public:
  // Starts "Name { ".
  DebugFields(std::string& out, std::string_view name);

  template <class T>
  DebugFields& operator()(std::string_view key, const T& v) {
    label(key);
    append_debug_value(out_, v);
    return *this;
  }
  template <class T>
  DebugFields& operator()(const Renamed& key, const T& v) {
    return (*this)(key.debug, v);
  }
  template <class T>
  DebugFields& operator()(const Ranged& key, const T& v) {
    return (*this)(key.key, v);
  }
  template <class K, class T>
  DebugFields& opt(const K& key, const T& v) {
    return (*this)(key, v);
  }
  template <class T, class F>
  DebugFields& with(std::string_view key, const T& v, const F& fn) {
    if constexpr (requires { fn.debug(out_, v); }) {
      label(key);
      fn.debug(out_, v);
      return *this;
    } else {
      return (*this)(key, v);
    }
  }
  template <class T, class F>
  DebugFields& opt_with(std::string_view key, const T& v, const F& fn) {
    return with(key, v, fn);
  }
  template <class T>
  DebugFields& omit_empty(std::string_view key, const T& v) {
    return (*this)(key, v);
  }
  template <class T, class P>
  DebugFields& omit_if(std::string_view key, const T& v, const P&) {
    return (*this)(key, v);
  }
  // Ends with " }".
  void finish();

 private:
  void label(std::string_view key);

  std::string& out_;
  bool first_ = true;
};

template <class T>
void append_debug_fields(std::string& out, std::string_view name, const T& r) {
  DebugFields d(out, name);
  T::fields(r, d);
  d.finish();
}

template <class T>
std::string debug_text(std::string_view name, const T& r) {
  std::string out;
  append_debug_fields(out, name, r);
  return out;
}

// ---- Enumerations with data -----------------------------------------------------------------
//
// A record that wraps a std::variant names its alternatives once, in the variant's order:
//     template <class V>
//     static void alternatives(V& v) {
//       v.template unit<Blank>("Blank");               "Blank" (also {"Blank": null})
//       v.template newtype<Solid>("Solid", &Solid::color);  {"Solid": color}
//       v.template newtype<Shadow>("DropShadow");      {"DropShadow": the record}
//       v.template struct_<Gradient>("Gradient");      {"Gradient": {fields of Gradient}}
//       v.template unit<Invert>("Invert", record::kEmptyRecord);  "Invert" (also {"Invert": {}})
//     }
// A struct_ alternative has a field list of its own, which gives its debug text and, unless
// the alternative has its own serialize / deserialize, its stored form: an alternative with
// its own reader reads the whole payload with it (and the read's options), so it judges
// the payload's type itself. A newtype alternative is stored as the one value it holds
// (the member given, else the alternative itself), read by that value's own reader with
// the read's options. A unit alternative given kEmptyRecord is a record without fields
// stored as its bare name: its one-key form may carry {} as well as null from any source,
// and its debug text is "Invert {}". From the list come the writer, the reader and the
// debug text ("Blank", "Solid(Color { ... })", "Gradient { stops: [...], ... }"):
//     record::write_alternative<Fill>(s, f.value);
//     record::read_alternative<Fill>(v, "Fill", o, bodies, shape)   -> Result<variant>;
//     record::append_debug_alternative<Fill>(out, f.value);
// Reading messages, besides open_variant's (or those `shape` chooses, below): "unknown
// variant `x`, expected one of ...";
// a unit given a value other than null (or, from buffered content, {}): "invalid type:
// ..., expected unit"; a newtype or
// struct alternative given by name alone: "invalid type: unit variant, expected newtype
// variant" (or "struct variant"); a struct body that is not an object (nor, where arrays
// are accepted, an array): "invalid type: ..., expected struct variant" (or, as the
// wrapper chooses, "... expected struct variant W::Name"). A struct body is read as
// "variant W::Name".
enum class StructBodies : std::uint8_t {
  Objects,               // "expected struct variant"
  ObjectsOrArrays,       // the same; the array of field values is accepted too
  NamedObjects,          // "expected struct variant W::Name"
  NamedObjectsOrArrays,  // the same; the array of field values is accepted too
};

// How a value that is neither a name nor an object with exactly one key is refused:
//   StringOrMap  as open_variant refuses it: "invalid type: ..., expected string or map",
//                or for an object of zero or several keys "invalid value: map, expected map
//                with a single key";
//   Enum         both as "invalid type: ..., expected enum W", for stored forms whose
//                messages name the enumeration.
enum class WrongShape : std::uint8_t { StringOrMap, Enum };

// The option of a unit alternative that stands for a record without fields (above).
struct EmptyRecord {};
inline constexpr EmptyRecord kEmptyRecord{};

namespace alt_detail {

// An alternative's name as stored, and as messages and debug texts give it.
inline std::string_view stored_name(std::string_view n) { return n; }
inline std::string_view stored_name(const Renamed& n) { return n.stored; }
inline std::string_view debug_name(std::string_view n) { return n; }
inline std::string_view debug_name(const Renamed& n) { return n.debug; }

template <class W>
struct NameList {
  std::vector<std::string_view> names;
  template <class A, class U = void*>
  void unit(std::string_view n, U = {}) {
    names.push_back(n);
  }
  template <class A, class M = void*>
  void newtype(std::string_view n, M = {}) {
    names.push_back(n);
  }
  template <class A, class K>
  void struct_(const K& n) {
    names.push_back(stored_name(n));
  }
};

template <class A>
constexpr bool kOwnStoredForm = requires(const A& a, Sink& s) { a.serialize(s); };

template <class A, class M>
const auto& held(const A& a, M m) {
  if constexpr (std::is_member_object_pointer_v<M>)
    return a.*m;
  else
    return a;
}
template <class A, class M>
auto& held(A& a, M m) {
  if constexpr (std::is_member_object_pointer_v<M>)
    return a.*m;
  else
    return a;
}

template <class Var>
struct Writer {
  Sink& s;
  const Var& var;
  std::size_t i = 0;
  template <class A, class U = void*>
  void unit(std::string_view n, U = {}) {
    if (var.index() == i++) s.string(n);
  }
  template <class A, class M = void*>
  void newtype(std::string_view n, M m = {}) {
    if (var.index() == i++) variant(s, n, held(std::get<A>(var), m));
  }
  template <class A>
  void struct_(std::string_view n) {
    if (var.index() != i++) return;
    s.begin_object();
    s.key(n);
    if constexpr (kOwnStoredForm<A>)
      std::get<A>(var).serialize(s);
    else
      write_fields(s, std::get<A>(var));
    s.end_object();
  }
};

template <class Var>
struct Debug {
  std::string& out;
  const Var& var;
  std::size_t i = 0;
  template <class A, class U = void*>
  void unit(std::string_view n, U = {}) {
    if (var.index() != i++) return;
    out += n;
    if constexpr (std::is_same_v<U, EmptyRecord>) out += " {}";
  }
  template <class A, class M = void*>
  void newtype(std::string_view n, M m = {}) {
    if (var.index() != i++) return;
    out += n;
    out += '(';
    append_debug_value(out, held(std::get<A>(var), m));
    out += ')';
  }
  template <class A>
  void struct_(std::string_view n) {
    if (var.index() == i++) append_debug_fields(out, n, std::get<A>(var));
  }
};

template <class Var>
struct Reader {
  const VariantRef& ref;
  std::string_view type_name;
  const ReadOptions& o;
  StructBodies bodies;
  std::optional<Result<Var>> got;

  bool mine(std::string_view n) const { return !got && ref.name == n; }
  template <class A, class U = void*>
  void unit(std::string_view n, U = {}) {
    if (!mine(n)) return;
    // Null, or from buffered content (for a record without fields, from any content) also
    // an empty object.
    const bool braces = o.buffered || std::is_same_v<U, EmptyRecord>;
    const json::Object* empty = ref.value ? ref.value->if_object() : nullptr;
    if (ref.value && !ref.value->is_null() && !(braces && empty && empty->empty()))
      got = std::unexpected(invalid_type(*ref.value, "unit", o));
    else
      got = Var(A{});
  }
  template <class A, class M = void*>
  void newtype(std::string_view n, M m = {}) {
    if (!mine(n)) return;
    if (!ref.value) {
      got = std::unexpected(custom("invalid type: unit variant, expected newtype variant"));
      return;
    }
    A a{};
    if (auto st = read(*ref.value, held(a, m), o); !st)
      got = std::unexpected(std::move(st.error()));
    else
      got = Var(std::move(a));
  }
  template <class A>
  void struct_(std::string_view n) {
    if (!mine(n)) return;
    if (!ref.value) {
      got = std::unexpected(custom("invalid type: unit variant, expected struct variant"));
      return;
    }
    if constexpr (Deserializable<A>) {
      A a{};
      if (auto st = read(*ref.value, a, o); !st)
        got = std::unexpected(std::move(st.error()));
      else
        got = Var(std::move(a));
    } else {
      by_fields<A>(n);
    }
  }

 private:
  template <class A>
  void by_fields(std::string_view n) {
    const std::string qualified = std::string(type_name) + "::" + std::string(n);
    const bool arrays = bodies == StructBodies::ObjectsOrArrays ||
                        bodies == StructBodies::NamedObjectsOrArrays;
    const bool named = bodies == StructBodies::NamedObjects ||
                       bodies == StructBodies::NamedObjectsOrArrays;
    if (!ref.value->is_object() && !(arrays && ref.value->is_array())) {
      got = std::unexpected(
          invalid_type(*ref.value, named ? "struct variant " + qualified : "struct variant", o));
      return;
    }
    auto r = read_fields<A>(*ref.value, "variant " + qualified, o);
    if (!r)
      got = std::unexpected(std::move(r.error()));
    else
      got = Var(std::move(*r));
  }
};

}  // namespace alt_detail

template <class W, class Var>
void write_alternative(Sink& s, const Var& var) {
  alt_detail::Writer<Var> w{s, var};
  W::alternatives(w);
}

template <class W, class Var>
void append_debug_alternative(std::string& out, const Var& var) {
  alt_detail::Debug<Var> d{out, var};
  W::alternatives(d);
}

// `Var` is the wrapper's std::variant (its member `value` unless named).
template <class W, class Var = std::remove_cvref_t<decltype(std::declval<W&>().value)>>
Result<Var> read_alternative(const json::Value& v, std::string_view type_name,
                             const ReadOptions& o = {},
                             StructBodies bodies = StructBodies::Objects,
                             WrongShape shape = WrongShape::StringOrMap) {
  if (shape == WrongShape::Enum) {
    const json::Object* obj = v.if_object();
    if (!v.if_string() && !(obj && obj->size() == 1))
      return std::unexpected(invalid_type(v, "enum " + std::string(type_name), o));
  }
  auto ref = open_variant(v, type_name, o);
  if (!ref) return std::unexpected(std::move(ref.error()));
  alt_detail::Reader<Var> r{*ref, type_name, o, bodies, std::nullopt};
  W::alternatives(r);
  if (r.got) {
    // An error of the variant as a whole names the variant's value (Error::at).
    if (!*r.got && !r.got->error().at) r.got->error().at = &v;
    return std::move(*r.got);
  }
  alt_detail::NameList<W> names;
  W::alternatives(names);
  Error e = unknown_variant(ref->name, names.names);
  e.at = &v;
  return std::unexpected(std::move(e));
}

// ---- Internally tagged enumerations with data ----------------------------------------------
//
// A record that wraps a std::variant may store it as one object: a tag key that names the
// alternative, then the alternative's own fields beside it,
//     {"kind": "rect", "rect": [...], "radii": [...]},
// or, for an alternative that holds one value, that value under a payload key of its own,
//     {"kind": "text", "value": "Hello"}.
// Its list names struct_ alternatives (fields beside the tag) and newtype alternatives
// (the one value under the payload key), each by its stored name (a Renamed also gives the
// name its debug text uses): v.template struct_<Rect>(record::Renamed{"rect", "Rect"}),
// v.template newtype<Text>("text", &Text::text).
//     record::write_tagged<W>(s, "kind", var, t);
//     record::read_tagged<W, Var>(v, "W", "kind", o, t)   -> Result<variant>;
// and, for a variant that shares its object with fields of the record holding it, one entry
// of that record's field list after those fields:
//     v("variable", self.variable);
//     record::tagged<Value>(v, "Value", "kind", self.value.value, t);
// The reader judges the tag first (a tag that is missing or fails to read is the error,
// whatever the order of the fields), then reads the alternative's fields (the tag key is
// skipped there) or its payload with the read's options, in the options' order. What the
// options `t` choose, defaults first:
//   tag         NameOrPosition: the tag is a stored name or the alternative's position (an
//                 integer). Messages: a value that is not an object "invalid type: ...,
//                 expected internally tagged enum W"; no tag "missing field `kind`"; an
//                 unknown name "unknown variant ..."; a position out of range "invalid
//                 value: integer `9`, expected variant index 0 <= i < 4"; a tag of another
//                 type "invalid type: ..., expected variant identifier".
//               Name: the same, but an integer is a tag of another type.
//               EnumField: the record reads as a struct W whose first field, the tag, is an
//                 enumeration without data: the name or {"name": null}, refused as
//                 record::read_enum_index refuses ("expected string or map", ...); a value
//                 that is not an object "invalid type: ..., expected struct W".
//   arrays      false; true: the array form [tag, the alternative's fields or payload] is
//               read as well (so an array is no longer "a value that is not an object"),
//               with StructReader's array messages ("invalid length 0, expected struct W
//               with 1 element", a surplus).
//   null_as_read  false: the messages of the tag and of a value that is not an object
//               describe a null as "null" whatever the read's wording; true: by the read's
//               wording. (EnumField always uses the read's wording.)
//   order       InFieldOrder; InKeyOrder reads the alternative's fields as
//               StructReader::Order::InKeyOrder does.
//   payload     empty; the key of a newtype alternative's value (required by those).
enum class TagForm : std::uint8_t { NameOrPosition, Name, EnumField };

struct TaggedOptions {
  TagForm tag = TagForm::NameOrPosition;
  bool arrays = false;
  bool null_as_read = false;
  StructReader::Order order = StructReader::Order::InFieldOrder;
  std::string_view payload{};
};

namespace alt_detail {

// The index of the alternative a tag value names, as the tag form reads it; `o` words the
// messages.
Result<std::size_t> read_tag(const json::Value& tag, std::span<const std::string_view> names,
                             std::string_view type_name, TagForm form, const ReadOptions& o);

template <class Var>
struct TaggedWriter {
  FieldWriter& w;
  std::string_view tag;
  std::string_view payload;
  const Var& var;
  std::size_t i = 0;
  template <class A, class K>
  void struct_(const K& n) {
    if (var.index() != i++) return;
    w(tag, stored_name(n));
    A::fields(std::get<A>(var), w);
  }
  template <class A, class M = void*>
  void newtype(std::string_view n, M m = {}) {
    if (var.index() != i++) return;
    BREVANTO_ASSERT(!payload.empty(), "a tagged newtype alternative needs a payload key");
    w(tag, n);
    w(payload, held(std::get<A>(var), m));
  }
};

// Puts the alternative read into `out`, the variant or an optional of it.
template <class Var, class Out>
struct TaggedReader {
  StructReader& r;
  std::size_t index;
  std::string_view payload;
  Out& out;
  std::size_t i = 0;
  template <class A, class K>
  void struct_(const K&) {
    if (index != i++) return;
    A a{};
    A::fields(a, r);
    out = Var(std::move(a));
  }
  template <class A, class M = void*>
  void newtype(std::string_view, M m = {}) {
    if (index != i++) return;
    BREVANTO_ASSERT(!payload.empty(), "a tagged newtype alternative needs a payload key");
    A a{};
    r(payload, held(a, m));
    out = Var(std::move(a));
  }
};

}  // namespace alt_detail

// The tag and the alternative's fields (or payload), into an object already begun.
template <class W, class Var>
void write_tagged_fields(FieldWriter& w, std::string_view tag, const Var& var,
                         const TaggedOptions& t = {}) {
  alt_detail::TaggedWriter<Var> tw{w, tag, t.payload, var};
  W::alternatives(tw);
}

// The tag and the alternative's fields (or payload), read by `r` into `out` (the variant,
// or an optional of it for variants that cannot be default-constructed); failures are left
// in `r`, and after a failure of the tag the alternative is not read.
template <class W, class Var, class Out>
void read_tagged_fields(StructReader& r, std::string_view type_name, std::string_view tag,
                        Out& out, const TaggedOptions& t = {}) {
  alt_detail::NameList<W> names;
  W::alternatives(names);
  const ReadOptions wording =
      t.tag == TagForm::EnumField || t.null_as_read ? r.options() : ReadOptions{};
  std::size_t index = names.names.size();
  r.req_with(tag, index, [&](const json::Value& tv, std::size_t& i) -> Status {
    auto got = alt_detail::read_tag(tv, names.names, type_name, t.tag, wording);
    if (!got) return std::unexpected(std::move(got.error()));
    i = *got;
    return {};
  });
  if (!r.ok()) return;
  alt_detail::TaggedReader<Var, Out> tr{r, index, t.payload, out};
  W::alternatives(tr);
}

// A tagged variant as an entry of the field list of the record that holds it (above).
template <class W, class V, class Var>
void tagged(V& v, std::string_view type_name, std::string_view tag, Var& var,
            const TaggedOptions& t) {
  if constexpr (std::is_same_v<V, StructReader>) {
    read_tagged_fields<W, Var>(v, type_name, tag, var, t);
  } else {
    static_assert(std::is_same_v<V, FieldWriter>,
                  "a tagged variant in a field list is written and read only");
    write_tagged_fields<W>(v, tag, var, t);
  }
}

template <class W, class Var>
void write_tagged(Sink& s, std::string_view tag, const Var& var, const TaggedOptions& t = {}) {
  FieldWriter w(s);
  s.begin_object();
  write_tagged_fields<W>(w, tag, var, t);
  s.end_object();
}

template <class W, class Var>
Result<Var> read_tagged(const json::Value& v, std::string_view type_name, std::string_view tag,
                        const ReadOptions& o = {}, const TaggedOptions& t = {}) {
  if (!v.is_object() && !(t.arrays && v.is_array())) {
    if (t.tag == TagForm::EnumField)
      return std::unexpected(invalid_type(v, "struct " + std::string(type_name), o));
    return std::unexpected(invalid_type(v, "internally tagged enum " + std::string(type_name),
                                        t.null_as_read ? o : ReadOptions{}));
  }
  StructReader r(v, type_name, o, t.order);
  std::optional<Var> out;  // set when the alternative is read
  read_tagged_fields<W, Var>(r, type_name, tag, out, t);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return std::move(*out);
}

}  // namespace brevanto::record
