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
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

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
//     record::read_alternative<Fill>(v, "Fill", o, bodies)   -> Result<variant>;
//     record::append_debug_alternative<Fill>(out, f.value);
// Reading messages, besides open_variant's: "unknown variant `x`, expected one of ...";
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
                             StructBodies bodies = StructBodies::Objects) {
  auto ref = open_variant(v, type_name, o);
  if (!ref) return std::unexpected(std::move(ref.error()));
  alt_detail::Reader<Var> r{*ref, type_name, o, bodies, std::nullopt};
  W::alternatives(r);
  if (r.got) return std::move(*r.got);
  alt_detail::NameList<W> names;
  W::alternatives(names);
  return std::unexpected(unknown_variant(ref->name, names.names));
}

// ---- Internally tagged enumerations with data ----------------------------------------------
//
// A record that wraps a std::variant of records may store it as one object: a tag key that
// names the alternative, then the alternative's own fields beside it,
//     {"kind": "rect", "rect": [...], "radii": [...]}.
// Its list names struct_ alternatives only, each by its stored name and the name its
// messages use: v.template struct_<Rect>(record::Renamed{"rect", "Rect"}). The reader
// takes the tag as a stored name or as the alternative's position (an integer), then reads
// the alternative's fields from the same object (the tag key is skipped there) as
// "variant W::Name". Messages: a value that is not an object "invalid type: ..., expected
// internally tagged enum W"; no tag "missing field `kind`"; an unknown name "unknown
// variant ..."; a position out of range "invalid value: integer `9`, expected variant
// index 0 <= i < 4"; a tag of another type "invalid type: ..., expected variant
// identifier". Those describe a null as "null" whatever the read's wording; the fields
// are read with the read's options.
namespace alt_detail {

template <class Var>
struct TaggedWriter {
  FieldWriter& w;
  std::string_view tag;
  const Var& var;
  std::size_t i = 0;
  template <class A, class K>
  void struct_(const K& n) {
    if (var.index() != i++) return;
    w(tag, stored_name(n));
    A::fields(std::get<A>(var), w);
  }
};

template <class Var>
struct TaggedReader {
  const json::Value& v;
  std::size_t index;
  std::string_view type_name;
  const ReadOptions& o;
  std::optional<Result<Var>> got;
  std::size_t i = 0;
  template <class A, class K>
  void struct_(const K& n) {
    if (index != i++) return;
    const std::string name =
        "variant " + std::string(type_name) + "::" + std::string(debug_name(n));
    auto r = read_fields<A>(v, name, o);
    if (!r)
      got = std::unexpected(std::move(r.error()));
    else
      got = Var(std::move(*r));
  }
};

}  // namespace alt_detail

template <class W, class Var>
void write_tagged(Sink& s, std::string_view tag, const Var& var) {
  FieldWriter w(s);
  alt_detail::TaggedWriter<Var> t{w, tag, var};
  s.begin_object();
  W::alternatives(t);
  s.end_object();
}

template <class W, class Var>
Result<Var> read_tagged(const json::Value& v, std::string_view type_name, std::string_view tag,
                        const ReadOptions& o = {}) {
  const json::Object* obj = v.if_object();
  if (!obj)
    return std::unexpected(
        invalid_type(v, "internally tagged enum " + std::string(type_name)));
  const auto t = obj->find(tag);
  if (t == obj->end()) return std::unexpected(missing_field(tag));
  alt_detail::NameList<W> names;
  W::alternatives(names);
  std::size_t index = names.names.size();
  if (const std::string* name = t->second.if_string()) {
    for (std::size_t i = 0; i < names.names.size(); ++i)
      if (names.names[i] == *name) index = i;
    if (index == names.names.size())
      return std::unexpected(unknown_variant(*name, names.names));
  } else if (const json::Number* n = t->second.if_number(); n && n->is_integer()) {
    const std::optional<std::uint64_t> i = n->as_u64();
    if (!i || *i >= names.names.size())
      return std::unexpected(invalid_value(
          t->second, "variant index 0 <= i < " + std::to_string(names.names.size())));
    index = static_cast<std::size_t>(*i);
  } else {
    return std::unexpected(invalid_type(t->second, "variant identifier"));
  }
  alt_detail::TaggedReader<Var> r{v, index, type_name, o, std::nullopt};
  W::alternatives(r);
  return std::move(*r.got);
}

}  // namespace brevanto::record
