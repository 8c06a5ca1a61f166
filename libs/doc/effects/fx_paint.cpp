#include "doc/effects/fx_paint.hpp"

#include <array>
#include <string_view>

#include "base/fields.hpp"
#include "color/color_records.hpp"

namespace brevanto::effects {

template <class Self, class V>
void FxPaint::Pattern::fields(Self& self, V& v) {
  v("name", self.name);
  v("id", self.id);
  v("scale", self.scale);
}

namespace {

constexpr std::array<std::string_view, 3> kPaintNames{"Color", "Gradient", "Pattern"};

record::Result<FxPaint::Pattern> read_paint_pattern(const json::Value& payload,
                                                    const record::ReadOptions& o) {
  if (auto st = fx::struct_variant_payload(payload, o); !st)
    return std::unexpected(std::move(st.error()));
  return record::read_fields<FxPaint::Pattern>(payload, "variant FxPaint::Pattern", o);
}

template <class T>
record::Result<FxPaint> wrap_paint(record::Result<T> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return FxPaint(std::move(*r));
}

}  // namespace

void FxPaint::serialize(Sink& s) const {
  if (const Color* c = std::get_if<Color>(&value)) {
    record::variant(s, "Color", *c);
  } else if (const Gradient* g = std::get_if<Gradient>(&value)) {
    record::variant(s, "Gradient", *g);
  } else {
    s.begin_object();
    s.key("Pattern");
    record::write_fields(s, std::get<Pattern>(value));
    s.end_object();
  }
}

record::Result<FxPaint> FxPaint::deserialize(const json::Value& v, const record::ReadOptions& o) {
  auto var = record::open_variant(v, "FxPaint");
  if (!var) return std::unexpected(std::move(var.error()));
  std::size_t index = 0;
  while (index < kPaintNames.size() && kPaintNames[index] != var->name) ++index;
  if (index == kPaintNames.size())
    return std::unexpected(record::unknown_variant(var->name, kPaintNames));
  if (!var->value)
    return std::unexpected(index == 2 ? fx::bare_struct_variant() : fx::bare_newtype_variant());
  switch (index) {
    case 0:
      // The colour follows the rules of the source.
      return wrap_paint(Color::deserialize(*var->value, o));
    case 1:
      return wrap_paint(Gradient::deserialize(*var->value, o));
    default:
      return wrap_paint(read_paint_pattern(*var->value, o));
  }
}

void append_debug(std::string& out, const FxPaint& p) {
  if (const Color* c = std::get_if<Color>(&p.value)) {
    out += "Color(";
    out += to_string(*c);
    out += ")";
  } else if (const Gradient* g = std::get_if<Gradient>(&p.value)) {
    out += "Gradient(";
    append_debug(out, *g);
    out += ")";
  } else {
    record::append_debug_fields(out, "Pattern", std::get<FxPaint::Pattern>(p.value));
  }
}

std::string to_string(const FxPaint& p) {
  std::string out;
  append_debug(out, p);
  return out;
}

}  // namespace brevanto::effects
