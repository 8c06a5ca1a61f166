#include "doc/effects/fx_bevel.hpp"

#include "doc/effects/fx_fields.hpp"

namespace brevanto::effects {

namespace {

// An optional sub-record: null (or a left-out key) is absent, anything else is read as
// the record.
template <class T>
record::Status read_optional(const json::Value& v, std::optional<T>& out, ReadFrom from) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  auto r = T::deserialize(v, from);
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}

template <class T>
void append_debug_optional(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  append_debug(out, *v);
  out += ")";
}

}  // namespace

// ---- BevelContour ----------------------------------------------------------------------------

void BevelContour::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "contour", contour);
  record::field(s, "range", range);
  record::field(s, "anti_alias", anti_alias);
  s.end_object();
}

record::Result<BevelContour> BevelContour::deserialize(const json::Value& v, ReadFrom from) {
  BevelContour x;
  fx::Fields f("BevelContour", from);
  f.req("contour", x.contour).req("range", x.range).req("anti_alias", x.anti_alias);
  if (auto st = f.read(v); !st) return std::unexpected(std::move(st.error()));
  return x;
}

void append_debug(std::string& out, const BevelContour& c) {
  out += "BevelContour { contour: ";
  append_debug(out, c.contour);
  out += ", range: ";
  fx::append_debug_f32(out, c.range);
  out += ", anti_alias: ";
  fx::append_debug_bool(out, c.anti_alias);
  out += " }";
}

std::string to_string(const BevelContour& c) {
  std::string out;
  append_debug(out, c);
  return out;
}

// ---- BevelTexture ----------------------------------------------------------------------------

void BevelTexture::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "name", name);
  record::field(s, "id", id);
  record::field(s, "scale", scale);
  record::field(s, "depth", depth);
  record::field(s, "invert", invert);
  record::field(s, "link", link);
  record::field(s, "phase", phase);
  s.end_object();
}

record::Result<BevelTexture> BevelTexture::deserialize(const json::Value& v, ReadFrom from) {
  BevelTexture x;
  fx::Fields f("BevelTexture", from);
  f.req("name", x.name)
      .req("id", x.id)
      .req("scale", x.scale)
      .req("depth", x.depth)
      .req("invert", x.invert)
      .req("link", x.link)
      .req_with("phase", [&x, from](const json::Value& p) { return fx::read_xy(p, x.phase, from); });
  if (auto st = f.read(v); !st) return std::unexpected(std::move(st.error()));
  return x;
}

void append_debug(std::string& out, const BevelTexture& t) {
  out += "BevelTexture { name: ";
  fx::append_debug_text(out, t.name);
  out += ", id: ";
  fx::append_debug_text(out, t.id);
  out += ", scale: ";
  fx::append_debug_f32(out, t.scale);
  out += ", depth: ";
  fx::append_debug_f32(out, t.depth);
  out += ", invert: ";
  fx::append_debug_bool(out, t.invert);
  out += ", link: ";
  fx::append_debug_bool(out, t.link);
  out += ", phase: (";
  fx::append_debug_f32(out, t.phase.first);
  out += ", ";
  fx::append_debug_f32(out, t.phase.second);
  out += ") }";
}

std::string to_string(const BevelTexture& t) {
  std::string out;
  append_debug(out, t);
  return out;
}

// ---- Bevel -----------------------------------------------------------------------------------

void Bevel::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "enabled", enabled);
  record::field(s, "style", style);
  record::field(s, "technique", technique);
  record::field(s, "depth", depth);
  record::field(s, "up", up);
  record::field(s, "size", size);
  record::field(s, "soften", soften);
  record::field(s, "angle", angle);
  record::field(s, "altitude", altitude);
  record::field(s, "use_global_light", use_global_light);
  record::field(s, "gloss_contour", gloss_contour);
  record::field(s, "highlight", highlight);
  record::field(s, "highlight_color", highlight_color);
  record::field(s, "shadow", shadow);
  record::field(s, "shadow_color", shadow_color);
  // Absent sub-records are written as null by every writer, never left out.
  record::field(s, "contour", contour);
  record::field(s, "texture", texture);
  s.end_object();
}

record::Result<Bevel> Bevel::deserialize(const json::Value& v, ReadFrom from) {
  Bevel x;
  fx::Fields f("Bevel", from);
  f.req("enabled", x.enabled)
      .req("style", x.style)
      .req("technique", x.technique)
      .req("depth", x.depth)
      .req("up", x.up)
      .req("size", x.size)
      .req("soften", x.soften)
      .req("angle", x.angle)
      .req("altitude", x.altitude)
      .req("use_global_light", x.use_global_light)
      .req("gloss_contour", x.gloss_contour)
      .req("highlight", x.highlight)
      .req("highlight_color", x.highlight_color)
      .req("shadow", x.shadow)
      .req("shadow_color", x.shadow_color)
      // Left out (key or trailing array elements) or null: absent.
      .opt_with("contour", [&x, from](const json::Value& c) { return read_optional(c, x.contour, from); })
      .opt_with("texture", [&x, from](const json::Value& t) { return read_optional(t, x.texture, from); });
  if (auto st = f.read(v); !st) return std::unexpected(std::move(st.error()));
  return x;
}

void append_debug(std::string& out, const Bevel& b) {
  out += "Bevel { enabled: ";
  fx::append_debug_bool(out, b.enabled);
  out += ", style: ";
  out += record::name_of(b.style);
  out += ", technique: ";
  out += record::name_of(b.technique);
  out += ", depth: ";
  fx::append_debug_f32(out, b.depth);
  out += ", up: ";
  fx::append_debug_bool(out, b.up);
  out += ", size: ";
  fx::append_debug_f32(out, b.size);
  out += ", soften: ";
  fx::append_debug_f32(out, b.soften);
  out += ", angle: ";
  fx::append_debug_f32(out, b.angle);
  out += ", altitude: ";
  fx::append_debug_f32(out, b.altitude);
  out += ", use_global_light: ";
  fx::append_debug_bool(out, b.use_global_light);
  out += ", gloss_contour: ";
  append_debug(out, b.gloss_contour);
  out += ", highlight: ";
  append_debug(out, b.highlight);
  out += ", highlight_color: ";
  out += to_string(b.highlight_color);
  out += ", shadow: ";
  append_debug(out, b.shadow);
  out += ", shadow_color: ";
  out += to_string(b.shadow_color);
  out += ", contour: ";
  append_debug_optional(out, b.contour);
  out += ", texture: ";
  append_debug_optional(out, b.texture);
  out += " }";
}

std::string to_string(const Bevel& b) {
  std::string out;
  append_debug(out, b);
  return out;
}

}  // namespace brevanto::effects
