#include "doc/effects/fx_contour.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "base/fields.hpp"
#include "doc/adjust/adjust_curve_records.hpp"

namespace brevanto::effects {

namespace {

constexpr std::array<std::string_view, 2> kContourNames{"Linear", "Custom"};

}  // namespace

template <class Self, class V>
void Contour::Custom::fields(Self& self, V& v) {
  v("name", self.name);
  v("points", self.points);
  // An empty corner list is left out by every writer, the finite check included.
  v.omit_empty("corners", self.corners);
}

namespace {

record::Result<Contour::Custom> read_custom(const json::Value& payload,
                                            const record::ReadOptions& o) {
  if (auto st = fx::struct_variant_payload(payload, o); !st)
    return std::unexpected(std::move(st.error()));
  return record::read_fields<Contour::Custom>(payload, "variant Contour::Custom", o);
}

}  // namespace

void Contour::serialize(Sink& s) const {
  const Custom* c = custom();
  if (!c) {
    s.string("Linear");
    return;
  }
  s.begin_object();
  s.key("Custom");
  record::write_fields(s, *c);
  s.end_object();
}

record::Result<Contour> Contour::deserialize(const json::Value& v, const record::ReadOptions& o) {
  auto var = record::open_variant(v, "Contour");
  if (!var) return std::unexpected(std::move(var.error()));
  if (var->name == "Linear") {
    if (const json::Value* data = var->value) {
      bool unit = data->is_null();
      if (!unit && o.buffered) {
        const json::Object* obj = data->if_object();
        unit = obj != nullptr && obj->empty();
      }
      if (!unit) return std::unexpected(record::invalid_type(*data, "unit"));
    }
    return record::Result<Contour>(std::in_place, Linear{});
  }
  if (var->name == "Custom") {
    if (!var->value) return std::unexpected(fx::bare_struct_variant());
    auto c = read_custom(*var->value, o);
    if (!c) return std::unexpected(std::move(c.error()));
    return record::Result<Contour>(std::in_place, std::move(*c));
  }
  return std::unexpected(record::unknown_variant(var->name, kContourNames));
}

void append_debug(std::string& out, const Contour& c) {
  if (const Contour::Custom* k = c.custom())
    record::append_debug_fields(out, "Custom", *k);
  else
    out += "Linear";
}

std::string to_string(const Contour& c) {
  std::string out;
  append_debug(out, c);
  return out;
}

}  // namespace brevanto::effects
