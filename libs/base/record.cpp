/*
 * Turns parsed JSON values into C++ values and words the refusal when a value does not fit. Each
 * read overload assigns its output only on success; a failure comes back as an Error, whose `at`
 * borrows a pointer to the offending value where one is known. Records go through StructReader:
 * construct it on a value, call next or raw for each field in order, pass the outcome of each
 * field's read to store, and ask finish for the verdict. The pointer in an Error holds only while
 * the value tree lives, so locate_in_text has to turn it into a line and column before the tree
 * goes.
 */
#include "base/record.hpp"

#include <cmath>
#include <limits>

namespace brevanto::record {

// ---- Error texts -------------------------------------------------------------------

std::string describe(const json::Value& v, const ReadOptions& o) {
  switch (v.kind()) {
    case json::Value::Kind::Null:
      return o.null_wording == NullWording::UnitValue ? "unit value" : "null";
    case json::Value::Kind::Bool:
      return *v.if_bool() ? "boolean `true`" : "boolean `false`";
    case json::Value::Kind::Number: {
      const json::Number& n = *v.if_number();
      std::string out;
      switch (n.kind()) {
        case json::Number::Kind::PosInt:
          out = "integer `" + std::to_string(*n.as_u64()) + "`";
          break;
        case json::Number::Kind::NegInt:
          out = "integer `" + std::to_string(*n.as_i64()) + "`";
          break;
        case json::Number::Kind::Float:
          out = "floating point `";
          json::append_f64(out, n.as_f64());
          out += '`';
          break;
      }
      return out;
    }
    case json::Value::Kind::String: {
      std::string out = "string ";
      json::append_string(out, *v.if_string());
      return out;
    }
    case json::Value::Kind::Array:
      return "sequence";
    case json::Value::Kind::Object:
      return "map";
  }
  return "value";
}

// The error borrows `v` through `at` rather than copying it, so `v` must stay in place until the
// error has been located or dropped.
Error invalid_type(const json::Value& v, std::string_view expected, const ReadOptions& o) {
  Error e{"invalid type: " + describe(v, o) + ", expected " + std::string(expected)};
  e.at = &v;
  return e;
}

Error invalid_value(const json::Value& v, std::string_view expected, const ReadOptions& o) {
  Error e{"invalid value: " + describe(v, o) + ", expected " + std::string(expected)};
  e.at = &v;
  return e;
}

// Only the length is known here, so `at` stays unset; finish fills it in with the array or its
// first surplus element.
Error invalid_length(std::size_t len, std::string_view expected) {
  return Error{"invalid length " + std::to_string(len) + ", expected " + std::string(expected)};
}

Error missing_field(std::string_view field) {
  std::string msg = "missing field ";
  json::append_quoted_name(msg, field);
  return Error{std::move(msg)};
}

Error duplicate_field(std::string_view field) {
  std::string msg = "duplicate field ";
  json::append_quoted_name(msg, field);
  return Error{std::move(msg)};
}

// Keeps the order of `names`, and the wording follows their count: two names give "expected a or
// b", three give "expected one of a, b, c".
Error unknown_variant(std::string_view variant, std::span<const std::string_view> names) {
  std::string msg = "unknown variant ";
  json::append_quoted_name(msg, variant);
  msg += ", ";
  switch (names.size()) {
    case 0:
      msg += "there are no variants";
      break;
    case 1:
      msg += "expected ";
      json::append_quoted_name(msg, names[0]);
      break;
    case 2:
      msg += "expected ";
      json::append_quoted_name(msg, names[0]);
      msg += " or ";
      json::append_quoted_name(msg, names[1]);
      break;
    default:
      msg += "expected one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) msg += ", ";
        json::append_quoted_name(msg, names[i]);
      }
      break;
  }
  return Error{std::move(msg)};
}

Error custom(std::string msg) { return Error{std::move(msg)}; }

Error locate_in_text(Error e, std::string_view text, const json::Value& root,
                     const json::ParseOptions& options) {
  if (e.line == 0 && e.at) {
    if (auto path = json::path_to(root, e.at)) {
      if (auto at = json::locate(text, *path, options)) {
        e.line = at->line;
        e.column = at->column;
      }
    }
  }
  // Cleared on each path, found or not, so that the returned error may outlive `root`.
  e.at = nullptr;
  return e;
}

// ---- Enumerations --------------------------------------------------------------------

Result<VariantRef> open_variant(const json::Value& v, std::string_view /*type_name*/,
                                const ReadOptions& opts) {
  // The null second member marks the plain string form, which lets read_enum_index tell "A" from
  // {"A": null}.
  if (const std::string* s = v.if_string()) return VariantRef{*s, nullptr};
  if (const json::Object* o = v.if_object()) {
    // An empty object and one with two keys are both refused here as an invalid value, since an
    // object as such is an acceptable type. It also guarantees that begin() below has a member to
    // refer to.
    if (o->size() != 1) return std::unexpected(invalid_value(v, "map with a single key", opts));
    const auto& [name, value] = *o->begin();
    return VariantRef{name, &value};
  }
  return std::unexpected(invalid_type(v, "string or map", opts));
}

Result<std::size_t> read_enum_index(const json::Value& v, std::string_view type_name,
                                    std::span<const EnumEntry> entries,
                                    const ReadOptions& o) {
  auto var = open_variant(v, type_name, o);
  if (!var) return std::unexpected(std::move(var.error()));
  // One past the last entry means "not found". If two entries share a name, the first one wins.
  std::size_t index = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name == var->name) {
      index = i;
      break;
    }
  if (index == entries.size()) {
    // The list of names is built only for the refusal, so a successful read does not allocate it.
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const auto& e : entries) names.push_back(e.name);
    Error e = unknown_variant(var->name, names);
    e.at = &v;
    return std::unexpected(std::move(e));
  }
  // The one-key form carries no data for a variant without data: null, or {} if allowed.
  if (const json::Value* data = var->value) {
    // {"A": null} passes in either mode, {"A": {}} only when `buffered` is set, and {"A": 0} is
    // refused with the error placed on the 0 rather than on the enclosing object.
    bool unit = data->is_null();
    if (!unit && o.buffered) {
      const json::Object* obj = data->if_object();
      unit = obj != nullptr && obj->empty();
    }
    if (!unit) return std::unexpected(invalid_type(*data, "unit", o));
  }
  return index;
}

// ---- Primitive reads -------------------------------------------------------------------

Status read(const json::Value& v, bool& out, const ReadOptions& o) {
  const bool* b = v.if_bool();
  if (!b) return std::unexpected(invalid_type(v, "a boolean", o));
  out = *b;
  return {};
}

namespace {

// Refuses in two steps with different wording: a value that is no integer has an invalid type,
// while an integer outside T has an invalid value. So 300 read as u8 gives "invalid value: integer
// `300`, expected u8". `type_name` serves the message alone; the range comes from T.
template <class T>
Status read_integer(const json::Value& v, T& out, std::string_view type_name,
                    const ReadOptions& o) {
  const json::Number* n = v.if_number();
  if (!n || !n->is_integer()) return std::unexpected(invalid_type(v, type_name, o));
  if constexpr (std::is_signed_v<T>) {
    auto x = n->as_i64();
    if (!x || *x < std::numeric_limits<T>::min() || *x > std::numeric_limits<T>::max())
      return std::unexpected(invalid_value(v, type_name, o));
    out = static_cast<T>(*x);
  } else {
    auto x = n->as_u64();
    if (!x || *x > std::numeric_limits<T>::max())
      return std::unexpected(invalid_value(v, type_name, o));
    out = static_cast<T>(*x);
  }
  return {};
}

// Nearest 32-bit float to a double, round-to-nearest-even, without the undefined
// conversion of a value beyond the float range. Values from the midpoint between the
// largest float and 2^128 upwards round to infinity (the tie goes to the even side,
// which is 2^128); values between the largest float and that midpoint round down to it.
float nearest_f32(double d) {
  // The largest float is 2^128 - 2^104, so the midpoint to 2^128 is 2^128 - 2^103. For example
  // 3.4028235e38 lies between the largest float and the midpoint and gives the largest float,
  // while 3.4028236e38 lies past the midpoint and gives infinity.
  constexpr double kMax = std::numeric_limits<float>::max();
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  double a = std::fabs(d);
  // NaN is let through by name because it fails the comparison, and its conversion to float is
  // defined. An infinite input goes on below and comes out infinite with its sign.
  if (a <= kMax || std::isnan(d)) return static_cast<float>(d);
  float r = a >= kOverflow ? std::numeric_limits<float>::infinity()
                           : std::numeric_limits<float>::max();
  return std::signbit(d) ? -r : r;
}

}  // namespace

Status read(const json::Value& v, std::int8_t& out, const ReadOptions& o) {
  return read_integer(v, out, "i8", o);
}
Status read(const json::Value& v, std::int16_t& out, const ReadOptions& o) {
  return read_integer(v, out, "i16", o);
}
Status read(const json::Value& v, std::int32_t& out, const ReadOptions& o) {
  return read_integer(v, out, "i32", o);
}
Status read(const json::Value& v, std::int64_t& out, const ReadOptions& o) {
  return read_integer(v, out, "i64", o);
}
Status read(const json::Value& v, std::uint8_t& out, const ReadOptions& o) {
  return read_integer(v, out, "u8", o);
}
Status read(const json::Value& v, std::uint16_t& out, const ReadOptions& o) {
  return read_integer(v, out, "u16", o);
}
Status read(const json::Value& v, std::uint32_t& out, const ReadOptions& o) {
  return read_integer(v, out, "u32", o);
}
Status read(const json::Value& v, std::uint64_t& out, const ReadOptions& o) {
  return read_integer(v, out, "u64", o);
}
// Differs from the u64 read only in the type name shown in the message; the accepted range is the
// full 64 bits.
Status read_count(const json::Value& v, std::uint64_t& out, const ReadOptions& o) {
  return read_integer(v, out, "usize", o);
}

Status read(const json::Value& v, float& out, const ReadOptions& o) {
  const json::Number* n = v.if_number();
  if (!n) return std::unexpected(invalid_type(v, "f32", o));
  // Integers go to float directly: through a double they could be rounded twice.
  switch (n->kind()) {
    // For example 2^60 + 2^36 + 1 is just above the midpoint of two floats and rounds up to 2^60 +
    // 2^37. A double would first drop the 1, leaving an exact tie that goes down to 2^60.
    case json::Number::Kind::PosInt:
      out = static_cast<float>(*n->as_u64());
      break;
    case json::Number::Kind::NegInt:
      out = static_cast<float>(*n->as_i64());
      break;
    case json::Number::Kind::Float: {
      const double d = n->as_f64();
      // With default handling 1e39 becomes infinity here and is refused; with
      // f32_overflow_to_infinity set, the infinity is stored for the caller to check.
      const float f = nearest_f32(d);
      // A finite number that rounds to an infinity could never be written back: refused,
      // unless the caller checks finiteness itself and names the field.
      if (std::isinf(f) && std::isfinite(d) && !o.f32_overflow_to_infinity)
        return std::unexpected(invalid_type(v, "f32", o));
      out = f;
      break;
    }
  }
  return {};
}

// Integers are accepted too, but beyond 2^53 not each one has an exact double, so 2^53 + 1 does
// not survive the read.
Status read(const json::Value& v, double& out, const ReadOptions& o) {
  const json::Number* n = v.if_number();
  if (!n) return std::unexpected(invalid_type(v, "f64", o));
  out = n->as_f64();
  return {};
}

Status read(const json::Value& v, std::string& out, const ReadOptions& o) {
  const std::string* s = v.if_string();
  if (!s) return std::unexpected(invalid_type(v, "a string", o));
  out = *s;
  return {};
}

// Takes any value as it stands, null included, and reports no failure.
Status read(const json::Value& v, json::Value& out, const ReadOptions& /*o*/) {
  out = v;
  return {};
}

std::string array_of_length(std::size_t n) { return "an array of length " + std::to_string(n); }

std::string elements_in_sequence(std::size_t m) {
  return std::to_string(m) + (m == 1 ? " element in sequence" : " elements in sequence");
}

// `taken` is the number of elements the reader wanted and `len` the number present. With
// `buffered` set, 4 elements where 3 were wanted give "invalid length 4, expected 3 elements in
// sequence". The caller sets `at`.
Error surplus(std::size_t len, std::size_t taken, const ReadOptions& o) {
  if (o.from_text && !o.buffered) return custom("trailing characters");
  return invalid_length(len, o.buffered ? elements_in_sequence(taken) : std::string(kFewerElements));
}

// ---- StructReader -----------------------------------------------------------------------

StructReader::StructReader(const json::Value& v, std::string_view name, const ReadOptions& o,
                           Order order)
    : whole_(&v), name_(name), options_(o), order_(order) {
  // At most one of object_ and array_ is set. With neither, error_ is set at once, next returns
  // null for each field and finish reports the type error.
  if ((object_ = v.if_object())) return;
  if ((array_ = v.if_array())) return;
  error_ = invalid_type(v, "struct " + std::string(name), o);
}

// A count given here takes precedence in finish over the number of fields asked for, both in the
// message and in the test for surplus elements.
StructReader::StructReader(const json::Value& v, std::string_view name, std::size_t field_count,
                           const ReadOptions& o)
    : StructReader(v, name, o) {
  field_count_ = field_count;
}

const json::Value* StructReader::next(std::string_view key, bool required) {
  // Advances even after a failure, because finish uses it as the field count. In an array it is
  // also the position read and the key is ignored, so fields must be asked for in their declared
  // order.
  const std::size_t i = index_++;
  if (array_) {
    if (error_ || short_array_) return nullptr;
    if (i < array_->size()) return &(*array_)[i];
    // The message names the field count, known once every field has been named.
    if (required) short_array_ = true;
    return nullptr;
  }
  // In key order the search goes on after an error, since a later field may hold the failure that
  // the input meets first.
  if (!object_ || (error_ && order_ == Order::InFieldOrder)) return nullptr;
  auto it = object_->find(key);
  const json::Value* f = it != object_->end() ? &it->second : nullptr;
  if (!f && required) {
    Error e = missing_field(key);
    // There is no value to point at, so the error is placed on the whole record. In key order it
    // waits in missing_, where the first missing field stays, because the failure of a field that
    // is present takes precedence.
    e.at = whole_;
    if (order_ == Order::InFieldOrder)
      fail(std::move(e));
    else if (!missing_)
      missing_ = std::move(e);
  }
  // A member that is present but null is returned as a value, not treated as missing; its reader
  // decides what null means.
  return f;
}

const json::Value* StructReader::raw(std::string_view key, bool required) {
  return next(key, required);
}

void StructReader::store(std::string_view key, Status st) {
  if (st) return;
  if (order_ == Order::InKeyOrder && object_) {
    // Members are visited in field order; the failure of the smallest key is the one the
    // input meets first (of a text, the key the text gives first).
    bool first = !error_ || key < error_key_;
    // Rank in the text overrides the comparison of keys. If the text gives "b" before "a" and both
    // fail, "a" is smaller but has the later rank, so the error of "b" stays. Equal ranks fall
    // back to the smaller key.
    if (error_ && options_.key_order) {
      const std::size_t a = options_.key_order->rank(*object_, key);
      const std::size_t b = options_.key_order->rank(*object_, error_key_);
      if (a != b) first = a < b;
    }
    if (first) {
      error_ = std::move(st.error());
      error_key_ = key;
    }
    return;
  }
  fail(std::move(st.error()));
}

// The first failure stays and later ones are dropped. A short array counts as a failure already,
// although its message is only built in finish.
void StructReader::fail(Error e) {
  if (!error_ && !short_array_) error_ = std::move(e);
}

// Call it after the last field has been asked for, since without a fixed count the number of calls
// to next is the field count. It changes no state, so asking again gives the same answer. Object
// members that no field asked for are not reported.
Status StructReader::finish() {
  if (error_) return std::unexpected(*error_);
  if (missing_) return std::unexpected(*missing_);
  const std::size_t count = field_count_.value_or(index_);
  if (short_array_) {
    Error e = invalid_length(array_->size(), "struct " + std::string(name_) + " with " +
                                                 std::to_string(count) +
                                                 (count == 1 ? " element" : " elements"));
    e.at = whole_;
    return std::unexpected(std::move(e));
  }
  if (array_ && array_->size() > count) {
    Error e = surplus(array_->size(), count, options_);
    // The first element beyond the fields: with 3 fields and 4 elements this is index 3, which
    // exists because the size exceeds the count.
    e.at = &(*array_)[count];
    return std::unexpected(std::move(e));
  }
  return {};
}

}  // namespace brevanto::record
