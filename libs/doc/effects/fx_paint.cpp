#include "doc/effects/fx_paint.hpp"

#include <array>
#include <string_view>

namespace brevanto::effects {

namespace {

constexpr std::array<std::string_view, 3> kPaintNames{"Color", "Gradient", "Pattern"};

record::Result<FxPaint::Pattern> read_paint_pattern(const json::Value& payload, ReadFrom from) {
  if (auto st = fx::struct_variant_payload(payload, from); !st)
    return std::unexpected(std::move(st.error()));
  FxPaint::Pattern p;
  record::StructReader r(payload, "variant FxPaint::Pattern", 3);
  r.req("name", p.name).req("id", p.id).req("scale", p.scale);
  if (auto st = fx::finish(r, payload, 3, from); !st) return std::unexpected(std::move(st.error()));
  return p;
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
    const Pattern& p = std::get<Pattern>(value);
    s.begin_object();
    s.key("Pattern");
    s.begin_object();
    record::field(s, "name", p.name);
    record::field(s, "id", p.id);
    record::field(s, "scale", p.scale);
    s.end_object();
    s.end_object();
  }
}

record::Result<FxPaint> FxPaint::deserialize(const json::Value& v, ReadFrom from) {
  auto var = record::open_variant(v, "FxPaint");
  if (!var) return std::unexpected(std::move(var.error()));
  std::size_t index = 0;
  while (index < kPaintNames.size() && kPaintNames[index] != var->name) ++index;
  if (index == kPaintNames.size())
    return std::unexpected(record::unknown_variant(var->name, kPaintNames));
  if (!var->value)
    return std::unexpected(index == 2 ? fx::bare_struct_variant() : fx::bare_newtype_variant());
  switch (index) {
    case 0: {
      Color c;
      if (auto st = fx::read_color(*var->value, c, from); !st)
        return std::unexpected(std::move(st.error()));
      return FxPaint(c);
    }
    case 1:
      return wrap_paint(Gradient::deserialize(*var->value, from));
    default:
      return wrap_paint(read_paint_pattern(*var->value, from));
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
    const FxPaint::Pattern& pat = std::get<FxPaint::Pattern>(p.value);
    out += "Pattern { name: ";
    fx::append_debug_text(out, pat.name);
    out += ", id: ";
    fx::append_debug_text(out, pat.id);
    out += ", scale: ";
    fx::append_debug_f32(out, pat.scale);
    out += " }";
  }
}

std::string to_string(const FxPaint& p) {
  std::string out;
  append_debug(out, p);
  return out;
}

}  // namespace brevanto::effects
