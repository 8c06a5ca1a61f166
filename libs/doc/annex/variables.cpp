#include "doc/annex/variables.hpp"

#include <utility>

#include "base/fields.hpp"
#include "doc/annex/variables_records.hpp"

namespace brevanto::variables {
namespace {

// The tag of a variable kind ("type") and of a data value ("kind"), in variant order.
enum class VarTag : std::uint8_t { Visibility, TextReplacement, PixelReplacement };
enum class ValueTag : std::uint8_t { Visibility, Text, Pixels };

}  // namespace
}  // namespace brevanto::variables

template <>
struct brevanto::record::EnumInfo<brevanto::variables::VarTag> {
  static constexpr std::string_view type_name = "VarKind";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"visibility", ""}, {"textReplacement", ""}, {"pixelReplacement", ""}}};
};

template <>
struct brevanto::record::EnumInfo<brevanto::variables::ValueTag> {
  static constexpr std::string_view type_name = "Value";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"visibility", ""}, {"text", ""}, {"pixels", ""}}};
};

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

void VarKind::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "type", static_cast<VarTag>(value.index()));
  if (const auto* p = std::get_if<PixelReplacement>(&value)) {
    record::field(s, "method", p->method);
    record::field(s, "align", p->align);
    record::field(s, "clip", p->clip);
  }
  s.end_object();
}

record::Result<VarKind> VarKind::deserialize(const json::Value& v, const record::ReadOptions& o) {
  // Tagged inside the object by "type"; the settings follow only for a pixel replacement,
  // and every other key of a visibility or text kind is skipped.
  record::StructReader r(v, "VarKind", o);
  VarTag tag = VarTag::Visibility;
  r.req("type", tag);
  VarKind out;
  if (r.ok()) {
    switch (tag) {
      case VarTag::Visibility: out.value = Visibility{}; break;
      case VarTag::TextReplacement: out.value = TextReplacement{}; break;
      case VarTag::PixelReplacement: {
        PixelReplacement p;
        r.opt("method", p.method).opt("align", p.align).opt("clip", p.clip);
        out.value = p;
        break;
      }
    }
  }
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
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

void DataValue::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "variable", variable);
  record::field(s, "kind", static_cast<ValueTag>(value.value.index()));
  s.key("value");
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Value::Visibility>)
          record::write(s, x.visible);
        else if constexpr (std::is_same_v<X, Value::Text>)
          record::write(s, x.text);
        else
          record::write(s, x.path);
      },
      value.value);
  s.end_object();
}

record::Result<DataValue> DataValue::deserialize(const json::Value& v,
                                                 const record::ReadOptions& o) {
  // The value is flattened into the object and tagged beside its payload, so the object
  // form is the only one.
  if (!v.if_object()) return std::unexpected(record::invalid_type(v, "struct DataValue", o));
  record::StructReader r(v, "DataValue", o);
  DataValue out;
  ValueTag tag = ValueTag::Visibility;
  r.req("variable", out.variable).req("kind", tag);
  if (!r.ok()) return std::unexpected(std::move(r.finish().error()));
  switch (tag) {
    case ValueTag::Visibility: {
      Value::Visibility x;
      r.req("value", x.visible);
      out.value.value = x;
      break;
    }
    case ValueTag::Text: {
      Value::Text x;
      r.req("value", x.text);
      out.value.value = std::move(x);
      break;
    }
    case ValueTag::Pixels: {
      Value::Pixels x;
      r.req("value", x.path);
      out.value.value = std::move(x);
      break;
    }
  }
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return out;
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
