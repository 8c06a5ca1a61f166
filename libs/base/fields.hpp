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

}  // namespace brevanto::record
