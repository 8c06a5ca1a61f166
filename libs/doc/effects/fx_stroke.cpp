#include "doc/effects/fx_stroke.hpp"

#include "doc/effects/fx_fields.hpp"

namespace brevanto::effects {

// ---- Stroke ----------------------------------------------------------------------------------

void StrokeFx::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "common", common);
  record::field(s, "size", size);
  record::field(s, "position", position);
  record::field(s, "paint", paint);
  s.end_object();
}

record::Result<StrokeFx> StrokeFx::deserialize(const json::Value& v, ReadFrom from) {
  StrokeFx x;
  fx::Fields f("StrokeFx", from);
  f.req("common", x.common).req("size", x.size).req("position", x.position).req("paint", x.paint);
  if (auto st = f.read(v); !st) return std::unexpected(std::move(st.error()));
  return x;
}

void append_debug(std::string& out, const StrokeFx& s) {
  out += "StrokeFx { common: ";
  append_debug(out, s.common);
  out += ", size: ";
  fx::append_debug_f32(out, s.size);
  out += ", position: ";
  out += record::name_of(s.position);
  out += ", paint: ";
  append_debug(out, s.paint);
  out += " }";
}

std::string to_string(const StrokeFx& s) {
  std::string out;
  append_debug(out, s);
  return out;
}

// ---- Satin -----------------------------------------------------------------------------------

void Satin::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "common", common);
  record::field(s, "color", color);
  record::field(s, "angle", angle);
  record::field(s, "distance", distance);
  record::field(s, "size", size);
  record::field(s, "contour", contour);
  record::field(s, "anti_alias", anti_alias);
  record::field(s, "invert", invert);
  s.end_object();
}

record::Result<Satin> Satin::deserialize(const json::Value& v, ReadFrom from) {
  Satin x;
  fx::Fields f("Satin", from);
  f.req("common", x.common)
      .req("color", x.color)
      .req("angle", x.angle)
      .req("distance", x.distance)
      .req("size", x.size)
      .req("contour", x.contour)
      .req("anti_alias", x.anti_alias)
      .req("invert", x.invert);
  if (auto st = f.read(v); !st) return std::unexpected(std::move(st.error()));
  return x;
}

void append_debug(std::string& out, const Satin& s) {
  out += "Satin { common: ";
  append_debug(out, s.common);
  out += ", color: ";
  out += to_string(s.color);
  out += ", angle: ";
  fx::append_debug_f32(out, s.angle);
  out += ", distance: ";
  fx::append_debug_f32(out, s.distance);
  out += ", size: ";
  fx::append_debug_f32(out, s.size);
  out += ", contour: ";
  append_debug(out, s.contour);
  out += ", anti_alias: ";
  fx::append_debug_bool(out, s.anti_alias);
  out += ", invert: ";
  fx::append_debug_bool(out, s.invert);
  out += " }";
}

std::string to_string(const Satin& s) {
  std::string out;
  append_debug(out, s);
  return out;
}

}  // namespace brevanto::effects
