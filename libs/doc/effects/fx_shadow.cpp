#include "doc/effects/fx_shadow.hpp"

#include "doc/effects/fx_fields.hpp"

namespace brevanto::effects {

void Shadow::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "common", common);
  record::field(s, "color", color);
  record::field(s, "angle", angle);
  record::field(s, "use_global_light", use_global_light);
  record::field(s, "distance", distance);
  record::field(s, "spread", spread);
  record::field(s, "size", size);
  record::field(s, "contour", contour);
  record::field(s, "anti_alias", anti_alias);
  record::field(s, "noise", noise);
  record::field(s, "knocks_out", knocks_out);
  s.end_object();
}

record::Result<Shadow> Shadow::deserialize(const json::Value& v, ReadFrom from) {
  Shadow x;
  fx::Fields f("Shadow", from);
  f.req("common", x.common)
      .req("color", x.color)
      .req("angle", x.angle)
      .req("use_global_light", x.use_global_light)
      .req("distance", x.distance)
      .req("spread", x.spread)
      .req("size", x.size)
      .req("contour", x.contour)
      .req("anti_alias", x.anti_alias)
      .req("noise", x.noise)
      .req("knocks_out", x.knocks_out);
  if (auto st = f.read(v); !st) return std::unexpected(std::move(st.error()));
  return x;
}

void append_debug(std::string& out, const Shadow& s) {
  out += "Shadow { common: ";
  append_debug(out, s.common);
  out += ", color: ";
  out += to_string(s.color);
  out += ", angle: ";
  fx::append_debug_f32(out, s.angle);
  out += ", use_global_light: ";
  fx::append_debug_bool(out, s.use_global_light);
  out += ", distance: ";
  fx::append_debug_f32(out, s.distance);
  out += ", spread: ";
  fx::append_debug_f32(out, s.spread);
  out += ", size: ";
  fx::append_debug_f32(out, s.size);
  out += ", contour: ";
  append_debug(out, s.contour);
  out += ", anti_alias: ";
  fx::append_debug_bool(out, s.anti_alias);
  out += ", noise: ";
  fx::append_debug_f32(out, s.noise);
  out += ", knocks_out: ";
  fx::append_debug_bool(out, s.knocks_out);
  out += " }";
}

std::string to_string(const Shadow& s) {
  std::string out;
  append_debug(out, s);
  return out;
}

}  // namespace brevanto::effects
