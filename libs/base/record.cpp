#include "base/record.hpp"

#include <cmath>
#include <limits>

namespace brevanto::record {

// ---- Error texts -------------------------------------------------------------------

namespace {
thread_local NullWording t_null_wording = NullWording::Null;
}  // namespace

NullWordingScope::NullWordingScope(NullWording w) : previous_(t_null_wording) {
  t_null_wording = w;
}
NullWordingScope::~NullWordingScope() { t_null_wording = previous_; }

std::string describe(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::Null:
      return t_null_wording == NullWording::UnitValue ? "unit value" : "null";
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

Error invalid_type(const json::Value& v, std::string_view expected) {
  return Error{"invalid type: " + describe(v) + ", expected " + std::string(expected)};
}

Error invalid_value(const json::Value& v, std::string_view expected) {
  return Error{"invalid value: " + describe(v) + ", expected " + std::string(expected)};
}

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

// ---- Enumerations --------------------------------------------------------------------

Result<VariantRef> open_variant(const json::Value& v, std::string_view /*type_name*/) {
  if (const std::string* s = v.if_string()) return VariantRef{*s, nullptr};
  if (const json::Object* o = v.if_object()) {
    if (o->size() != 1) return std::unexpected(invalid_value(v, "map with a single key"));
    const auto& [name, value] = *o->begin();
    return VariantRef{name, &value};
  }
  return std::unexpected(invalid_type(v, "string or map"));
}

Result<std::size_t> read_enum_index(const json::Value& v, std::string_view type_name,
                                    std::span<const EnumEntry> entries,
                                    bool allow_empty_object) {
  auto var = open_variant(v, type_name);
  if (!var) return std::unexpected(std::move(var.error()));
  std::size_t index = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name == var->name) {
      index = i;
      break;
    }
  if (index == entries.size()) {
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const auto& e : entries) names.push_back(e.name);
    return std::unexpected(unknown_variant(var->name, names));
  }
  // The one-key form carries no data for a variant without data: null, or {} if allowed.
  if (const json::Value* data = var->value) {
    bool unit = data->is_null();
    if (!unit && allow_empty_object) {
      const json::Object* o = data->if_object();
      unit = o != nullptr && o->empty();
    }
    if (!unit) return std::unexpected(invalid_type(*data, "unit"));
  }
  return index;
}

// ---- Primitive reads -------------------------------------------------------------------

Status read(const json::Value& v, bool& out) {
  const bool* b = v.if_bool();
  if (!b) return std::unexpected(invalid_type(v, "a boolean"));
  out = *b;
  return {};
}

namespace {

template <class T>
Status read_integer(const json::Value& v, T& out, std::string_view type_name) {
  const json::Number* n = v.if_number();
  if (!n || !n->is_integer()) return std::unexpected(invalid_type(v, type_name));
  if constexpr (std::is_signed_v<T>) {
    auto x = n->as_i64();
    if (!x || *x < std::numeric_limits<T>::min() || *x > std::numeric_limits<T>::max())
      return std::unexpected(invalid_value(v, type_name));
    out = static_cast<T>(*x);
  } else {
    auto x = n->as_u64();
    if (!x || *x > std::numeric_limits<T>::max())
      return std::unexpected(invalid_value(v, type_name));
    out = static_cast<T>(*x);
  }
  return {};
}

// Nearest 32-bit float to a double, round-to-nearest-even, without the undefined
// conversion of a value beyond the float range. Values from the midpoint between the
// largest float and 2^128 upwards round to infinity (the tie goes to the even side,
// which is 2^128); values between the largest float and that midpoint round down to it.
float nearest_f32(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  double a = std::fabs(d);
  if (a <= kMax || std::isnan(d)) return static_cast<float>(d);
  float r = a >= kOverflow ? std::numeric_limits<float>::infinity()
                           : std::numeric_limits<float>::max();
  return std::signbit(d) ? -r : r;
}

}  // namespace

Status read(const json::Value& v, std::int8_t& out) { return read_integer(v, out, "i8"); }
Status read(const json::Value& v, std::int16_t& out) { return read_integer(v, out, "i16"); }
Status read(const json::Value& v, std::int32_t& out) { return read_integer(v, out, "i32"); }
Status read(const json::Value& v, std::int64_t& out) { return read_integer(v, out, "i64"); }
Status read(const json::Value& v, std::uint8_t& out) { return read_integer(v, out, "u8"); }
Status read(const json::Value& v, std::uint16_t& out) { return read_integer(v, out, "u16"); }
Status read(const json::Value& v, std::uint32_t& out) { return read_integer(v, out, "u32"); }
Status read(const json::Value& v, std::uint64_t& out) { return read_integer(v, out, "u64"); }
Status read_count(const json::Value& v, std::uint64_t& out) {
  return read_integer(v, out, "usize");
}

Status read(const json::Value& v, float& out) {
  const json::Number* n = v.if_number();
  if (!n) return std::unexpected(invalid_type(v, "f32"));
  // Integers go to float directly: through a double they could be rounded twice.
  switch (n->kind()) {
    case json::Number::Kind::PosInt:
      out = static_cast<float>(*n->as_u64());
      break;
    case json::Number::Kind::NegInt:
      out = static_cast<float>(*n->as_i64());
      break;
    case json::Number::Kind::Float:
      out = nearest_f32(n->as_f64());
      break;
  }
  return {};
}

Status read(const json::Value& v, double& out) {
  const json::Number* n = v.if_number();
  if (!n) return std::unexpected(invalid_type(v, "f64"));
  out = n->as_f64();
  return {};
}

Status read(const json::Value& v, std::string& out) {
  const std::string* s = v.if_string();
  if (!s) return std::unexpected(invalid_type(v, "a string"));
  out = *s;
  return {};
}

Status read(const json::Value& v, json::Value& out) {
  out = v;
  return {};
}

std::string array_of_length(std::size_t n) { return "an array of length " + std::to_string(n); }

// ---- StructReader -----------------------------------------------------------------------

StructReader::StructReader(const json::Value& v, std::string_view name, std::size_t field_count)
    : name_(name), field_count_(field_count) {
  if ((object_ = v.if_object())) return;
  if ((array_ = v.if_array())) return;
  error_ = invalid_type(v, "struct " + std::string(name));
}

std::string StructReader::expected_array() const {
  return "struct " + std::string(name_) + " with " + std::to_string(field_count_) +
         (field_count_ == 1 ? " element" : " elements");
}

const json::Value* StructReader::next(std::string_view key, bool required) {
  if (error_) return nullptr;
  std::size_t i = index_++;
  if (array_) {
    if (i < array_->size()) return &(*array_)[i];
    if (required) fail(invalid_length(array_->size(), expected_array()));
    return nullptr;
  }
  auto it = object_->find(key);
  const json::Value* f = it != object_->end() ? &it->second : nullptr;
  if (!f && required) fail(missing_field(key));
  return f;
}

const json::Value* StructReader::raw(std::string_view key, bool required) {
  return next(key, required);
}

void StructReader::store(Status st) {
  if (!st) fail(std::move(st.error()));
}

void StructReader::fail(Error e) {
  if (!error_) error_ = std::move(e);
}

Status StructReader::finish() {
  if (error_) return std::unexpected(*error_);
  if (array_ && array_->size() > field_count_)
    return std::unexpected(invalid_length(array_->size(), kFewerElements));
  return {};
}

}  // namespace brevanto::record
