#include "doc/effects/fx_glow.hpp"

#include "doc/effects/fx_fields.hpp"

namespace brevanto::effects {

void Glow::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "common", common);
  record::field(s, "paint", paint);
  record::field(s, "technique", technique);
  record::field(s, "spread", spread);
  record::field(s, "size", size);
  record::field(s, "contour", contour);
  record::field(s, "anti_alias", anti_alias);
  record::field(s, "range", range);
  record::field(s, "jitter", jitter);
  record::field(s, "noise", noise);
  record::field(s, "source", source);
  s.end_object();
}

record::Result<Glow> Glow::deserialize(const json::Value& v, ReadFrom from) {
  Glow x;
  fx::Fields f("Glow", from);
  f.req("common", x.common)
      .req("paint", x.paint)
      .req("technique", x.technique)
      .req("spread", x.spread)
      .req("size", x.size)
      .req("contour", x.contour)
      .req("anti_alias", x.anti_alias)
      .req("range", x.range)
      .req("jitter", x.jitter)
      .req("noise", x.noise)
      .req("source", x.source);
  if (auto st = f.read(v); !st) return std::unexpected(std::move(st.error()));
  return x;
}

void append_debug(std::string& out, const Glow& g) {
  out += "Glow { common: ";
  append_debug(out, g.common);
  out += ", paint: ";
  append_debug(out, g.paint);
  out += ", technique: ";
  out += record::name_of(g.technique);
  out += ", spread: ";
  fx::append_debug_f32(out, g.spread);
  out += ", size: ";
  fx::append_debug_f32(out, g.size);
  out += ", contour: ";
  append_debug(out, g.contour);
  out += ", anti_alias: ";
  fx::append_debug_bool(out, g.anti_alias);
  out += ", range: ";
  fx::append_debug_f32(out, g.range);
  out += ", jitter: ";
  fx::append_debug_f32(out, g.jitter);
  out += ", noise: ";
  fx::append_debug_f32(out, g.noise);
  out += ", source: ";
  out += record::name_of(g.source);
  out += " }";
}

std::string to_string(const Glow& g) {
  std::string out;
  append_debug(out, g);
  return out;
}

}  // namespace brevanto::effects
