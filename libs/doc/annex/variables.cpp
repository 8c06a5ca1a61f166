#include "doc/annex/variables.hpp"

#include <utility>

#include "base/fields.hpp"
#include "doc/annex/variables_records.hpp"

namespace brevanto::variables {
namespace {

// The active index: null for none, else a count.
record::Status read_active(const json::Value& v, std::optional<std::size_t>& out,
                           const record::ReadOptions& o) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::uint64_t n = 0;
  if (auto st = record::read_count(v, n, o); !st) return st;
  out = static_cast<std::size_t>(n);
  return {};
}

}  // namespace

// ---- Kinds -----------------------------------------------------------------------------

// Tagged inside the object by "type" (its name, or the one-key form of it); the settings
// follow only for a pixel replacement, and every other key of a visibility or text kind is
// skipped. The array form is the tag, then the settings.
constexpr record::TaggedOptions kKindTagging{.tag = record::TagForm::EnumField, .arrays = true};

template <class Self, class V>
void VarKind::Visibility::fields(Self&, V&) {}

template <class Self, class V>
void VarKind::TextReplacement::fields(Self&, V&) {}

template <class Self, class V>
void VarKind::PixelReplacement::fields(Self& self, V& v) {
  v.opt("method", self.method);
  v.opt("align", self.align);
  v.opt("clip", self.clip);
}

template <class V>
void VarKind::alternatives(V& v) {
  v.template struct_<Visibility>("visibility");
  v.template struct_<TextReplacement>("textReplacement");
  v.template struct_<PixelReplacement>("pixelReplacement");
}

void VarKind::serialize(Sink& s) const {
  record::write_tagged<VarKind>(s, "type", value, kKindTagging);
}

record::Result<VarKind> VarKind::deserialize(const json::Value& v, const record::ReadOptions& o) {
  auto r = record::read_tagged<VarKind, decltype(value)>(v, "VarKind", "type", o, kKindTagging);
  if (!r) return std::unexpected(std::move(r.error()));
  return VarKind{std::move(*r)};
}

// ---- Definitions -----------------------------------------------------------------------

template <class Self, class V>
void VariableDef::fields(Self& self, V& v) {
  v("name", self.name);
  v("layer", self.layer);
  v("kind", self.kind);
}

void VariableDef::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<VariableDef> VariableDef::deserialize(const json::Value& v,
                                                     const record::ReadOptions& o) {
  return record::read_fields<VariableDef>(v, "VariableDef", o);
}

// ---- Data values -----------------------------------------------------------------------

// The value is flattened into the object: its kind under "kind" (its name, or the one-key
// form of it) and its payload under "value", beside the variable's name. The object form is
// the only one.
constexpr record::TaggedOptions kValueTagging{.tag = record::TagForm::EnumField,
                                              .payload = "value"};

template <class V>
void Value::alternatives(V& v) {
  v.template newtype<Visibility>("visibility", &Visibility::visible);
  v.template newtype<Text>("text", &Text::text);
  v.template newtype<Pixels>("pixels", &Pixels::path);
}

template <class Self, class V>
void DataValue::fields(Self& self, V& v) {
  v("variable", self.variable);
  record::tagged<Value>(v, "Value", "kind", self.value.value, kValueTagging);
}

void DataValue::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<DataValue> DataValue::deserialize(const json::Value& v,
                                                 const record::ReadOptions& o) {
  if (!v.is_object()) return std::unexpected(record::invalid_type(v, "struct DataValue", o));
  return record::read_fields<DataValue>(v, "DataValue", o);
}

// ---- Data sets and the whole record ----------------------------------------------------

template <class Self, class V>
void DataSet::fields(Self& self, V& v) {
  v("name", self.name);
  v.opt("values", self.values);
}

void DataSet::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<DataSet> DataSet::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<DataSet>(v, "DataSet", o);
}

template <class Self, class V>
void Variables::fields(Self& self, V& v) {
  v.opt("defs", self.defs);
  v.opt("data_sets", self.data_sets);
  v.opt_with("active", self.active, read_active);
}

void Variables::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Variables> Variables::deserialize(const json::Value& v,
                                                 const record::ReadOptions& o) {
  return record::read_fields<Variables>(v, "Variables", o);
}

}  // namespace brevanto::variables
