#include "doc/effects/fx_contour.hpp"

#include <array>
#include <string_view>

namespace brevanto::effects {

namespace {

constexpr std::array<std::string_view, 2> kContourNames{"Linear", "Custom"};

// A curve point. Buffered content names a surplus element "2 elements in sequence"; the
// point's own reader gives the value-tree message, so a longer array is read through its
// first two elements and then refused.
record::Status read_point(const json::Value& p, adjust::CurvePoint& out, ReadFrom from) {
  const json::Array* a = p.if_array();
  if (from == ReadFrom::Buffered && a && a->size() > 2) {
    auto head = adjust::CurvePoint::deserialize(json::Value(json::Array{(*a)[0], (*a)[1]}));
    if (!head) return std::unexpected(std::move(head.error()));
    return std::unexpected(record::invalid_length(a->size(), fx::elements_in_sequence(2)));
  }
  auto r = adjust::CurvePoint::deserialize(p);
  if (!r) return std::unexpected(std::move(r.error()));
  out = *r;
  return {};
}

record::Result<Contour::Custom> read_custom(const json::Value& payload, ReadFrom from) {
  if (auto st = fx::struct_variant_payload(payload, from); !st)
    return std::unexpected(std::move(st.error()));
  Contour::Custom c;
  record::StructReader r(payload, "variant Contour::Custom", 3);
  r.req("name", c.name);
  r.req_with("points", c.points, [from](const json::Value& v, auto& out) {
    return fx::read_list(v, out, [from](const json::Value& p, adjust::CurvePoint& pt) {
      return read_point(p, pt, from);
    });
  });
  r.opt("corners", c.corners);
  if (auto st = fx::finish(r, payload, 3, from); !st) return std::unexpected(std::move(st.error()));
  return c;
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
  s.begin_object();
  record::field(s, "name", c->name);
  record::field(s, "points", c->points);
  // An empty corner list is left out by every writer, the finite check included.
  if (!c->corners.empty()) record::field(s, "corners", c->corners);
  s.end_object();
  s.end_object();
}

record::Result<Contour> Contour::deserialize(const json::Value& v, ReadFrom from) {
  auto var = record::open_variant(v, "Contour");
  if (!var) return std::unexpected(std::move(var.error()));
  if (var->name == "Linear") {
    if (const json::Value* data = var->value) {
      bool unit = data->is_null();
      if (!unit && from == ReadFrom::Buffered) {
        const json::Object* o = data->if_object();
        unit = o != nullptr && o->empty();
      }
      if (!unit) return std::unexpected(record::invalid_type(*data, "unit"));
    }
    return record::Result<Contour>(std::in_place, Linear{});
  }
  if (var->name == "Custom") {
    if (!var->value) return std::unexpected(fx::bare_struct_variant());
    auto c = read_custom(*var->value, from);
    if (!c) return std::unexpected(std::move(c.error()));
    return record::Result<Contour>(std::in_place, std::move(*c));
  }
  return std::unexpected(record::unknown_variant(var->name, kContourNames));
}

void append_debug(std::string& out, const Contour& c) {
  const Contour::Custom* k = c.custom();
  if (!k) {
    out += "Linear";
    return;
  }
  out += "Custom { name: ";
  fx::append_debug_text(out, k->name);
  out += ", points: [";
  for (std::size_t i = 0; i < k->points.size(); ++i) {
    if (i) out += ", ";
    out += "CurvePoint { input: ";
    fx::append_debug_f32(out, k->points[i].input);
    out += ", output: ";
    fx::append_debug_f32(out, k->points[i].output);
    out += " }";
  }
  out += "], corners: [";
  for (std::size_t i = 0; i < k->corners.size(); ++i) {
    if (i) out += ", ";
    fx::append_debug_bool(out, k->corners[i]);
  }
  out += "] }";
}

std::string to_string(const Contour& c) {
  std::string out;
  append_debug(out, c);
  return out;
}

}  // namespace brevanto::effects
