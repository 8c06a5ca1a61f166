#include "doc/model/fill.hpp"

#include <array>
#include <cmath>
#include <ostream>
#include <string_view>

#include "base/fields.hpp"
#include "doc/effects/gradient_style_records.hpp"
#include "doc/model/fill_records.hpp"


namespace brevanto {

namespace {

constexpr std::array<std::string_view, 3> kVariantNames{"Solid", "Gradient", "Pattern"};
constexpr std::size_t kGradientFields = 10;
constexpr std::size_t kPatternFields = 6;

// ---- Stored form -----------------------------------------------------------------------

void write_gradient(Sink& s, const Fill::Gradient& g) {
  s.begin_object();
  record::field(s, "stops", g.stops);
  record::field(s, "angle", g.angle);
  record::field(s, "scale", g.scale);
  record::field(s, "style", g.style);
  record::field(s, "reverse", g.reverse);
  record::field(s, "opacity_stops", g.opacity_stops);
  record::field(s, "midpoints", g.midpoints);
  record::field(s, "offset", g.offset);
  record::field(s, "dither", g.dither);
  record::field(s, "align", g.align);
  s.end_object();
}

void write_pattern(Sink& s, const Fill::Pattern& p) {
  s.begin_object();
  record::field(s, "name", p.name);
  record::field(s, "scale", p.scale);
  record::field(s, "id", p.id);
  record::field(s, "angle", p.angle);
  record::field(s, "link", p.link);
  record::field(s, "phase", p.phase);
  s.end_object();
}

// A struct variant's body: its object of fields, or (where allowed) the array of its
// field values. Anything else is refused before any field is read.
record::Status check_body(const json::Value& v, Fill::Bodies bodies, std::string_view variant) {
  if (v.is_object() || (v.is_array() && bodies == Fill::Bodies::ObjectsOrArrays)) return {};
  return std::unexpected(
      record::invalid_type(v, "struct variant Fill::" + std::string(variant)));
}

record::Result<Fill::Gradient> read_gradient(const json::Value& v, Fill::Bodies bodies) {
  if (auto st = check_body(v, bodies, "Gradient"); !st)
    return std::unexpected(std::move(st.error()));
  Fill::Gradient g;
  record::StructReader r(v, "variant Fill::Gradient", kGradientFields);
  r.req("stops", g.stops)
      .req("angle", g.angle)
      .req("scale", g.scale)
      .req("style", g.style)
      .req("reverse", g.reverse);
  // Absent: no opacity stops, no midpoints, no offset, no dithering, aligned.
  r.opt("opacity_stops", g.opacity_stops)
      .opt("midpoints", g.midpoints)
      .opt("offset", g.offset)
      .opt("dither", g.dither)
      .opt("align", g.align);
  if (auto st = r.finish(); !st)
    return std::unexpected(std::move(st.error()));
  return g;
}

record::Result<Fill::Pattern> read_fill_pattern(const json::Value& v, Fill::Bodies bodies) {
  if (auto st = check_body(v, bodies, "Pattern"); !st)
    return std::unexpected(std::move(st.error()));
  Fill::Pattern p;
  record::StructReader r(v, "variant Fill::Pattern", kPatternFields);
  r.req("name", p.name).req("scale", p.scale);
  // Absent: no id (the name alone finds the pattern), angle 0, linked, phase (0, 0).
  r.opt("id", p.id).opt("angle", p.angle).opt("link", p.link).opt("phase", p.phase);
  if (auto st = r.finish(); !st)
    return std::unexpected(std::move(st.error()));
  return p;
}

template <class T>
record::Result<Fill> as_fill(record::Result<T> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Fill(std::move(*r));
}

// ---- Debug text --------------------------------------------------------------------------

// Quoted, with quote, backslash and control characters escaped.
void append_quoted(std::string& out, std::string_view s) {
  constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void append_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

void append_float_pair(std::string& out, const std::pair<float, float>& p) {
  out += '(';
  record::append_debug_f32(out, p.first);
  out += ", ";
  record::append_debug_f32(out, p.second);
  out += ')';
}

void append_gradient(std::string& out, const Fill::Gradient& g) {
  out += "Gradient { stops: [";
  for (std::size_t i = 0; i < g.stops.size(); ++i) {
    if (i) out += ", ";
    out += '(';
    record::append_debug_f32(out, g.stops[i].first);
    out += ", ";
    out += to_string(g.stops[i].second);
    out += ')';
  }
  out += "], angle: ";
  record::append_debug_f32(out, g.angle);
  out += ", scale: ";
  record::append_debug_f32(out, g.scale);
  out += ", style: ";
  out += record::name_of(g.style);
  out += ", reverse: ";
  append_bool(out, g.reverse);
  out += ", opacity_stops: [";
  for (std::size_t i = 0; i < g.opacity_stops.size(); ++i) {
    if (i) out += ", ";
    append_float_pair(out, g.opacity_stops[i]);
  }
  out += "], midpoints: [";
  for (std::size_t i = 0; i < g.midpoints.size(); ++i) {
    if (i) out += ", ";
    record::append_debug_f32(out, g.midpoints[i]);
  }
  out += "], offset: ";
  append_float_pair(out, g.offset);
  out += ", dither: ";
  append_bool(out, g.dither);
  out += ", align: ";
  append_bool(out, g.align);
  out += " }";
}

void append_pattern(std::string& out, const Fill::Pattern& p) {
  out += "Pattern { name: ";
  append_quoted(out, p.name);
  out += ", scale: ";
  record::append_debug_f32(out, p.scale);
  out += ", id: ";
  append_quoted(out, p.id);
  out += ", angle: ";
  record::append_debug_f32(out, p.angle);
  out += ", link: ";
  append_bool(out, p.link);
  out += ", phase: ";
  append_float_pair(out, p.phase);
  out += " }";
}

}  // namespace

Fill Fill::in_mode(ColorMode target) && {
  if (Solid* s = std::get_if<Solid>(&value)) {
    s->color = s->color.in_mode(target);
  } else if (Gradient* g = std::get_if<Gradient>(&value)) {
    for (auto& stop : g->stops) stop.second = stop.second.in_mode(target);
  }
  return std::move(*this);
}

Fill Fill::in_mode(ColorMode target) const& { return Fill(*this).in_mode(target); }

void Fill::serialize(Sink& s) const {
  s.begin_object();
  s.key(kVariantNames[value.index()]);
  if (const Solid* solid = std::get_if<Solid>(&value))
    record::write(s, solid->color);
  else if (const Gradient* g = std::get_if<Gradient>(&value))
    write_gradient(s, *g);
  else
    write_pattern(s, std::get<Pattern>(value));
  s.end_object();
}

record::Result<Fill> Fill::deserialize(const json::Value& v, Bodies bodies) {
  auto var = record::open_variant(v, "Fill");
  if (!var) return std::unexpected(std::move(var.error()));
  std::size_t index = 0;
  while (index < kVariantNames.size() && kVariantNames[index] != var->name) ++index;
  if (index == kVariantNames.size())
    return std::unexpected(record::unknown_variant(var->name, kVariantNames));
  // A bare name: every variant carries data, none can be given by name alone.
  if (!var->value)
    return std::unexpected(record::custom(index == 0
                                              ? "invalid type: unit variant, expected newtype variant"
                                              : "invalid type: unit variant, expected struct variant"));
  switch (index) {
    case 0: {
      auto c = Color::deserialize(*var->value);
      if (!c) return std::unexpected(std::move(c.error()));
      return Fill(Solid{*c});
    }
    case 1:
      return as_fill(read_gradient(*var->value, bodies));
    default:
      return as_fill(read_fill_pattern(*var->value, bodies));
  }
}

std::string to_string(const Fill& f) {
  std::string out;
  if (const Fill::Solid* s = std::get_if<Fill::Solid>(&f.value)) {
    out = "Solid(" + to_string(s->color) + ")";
  } else if (const Fill::Gradient* g = std::get_if<Fill::Gradient>(&f.value)) {
    append_gradient(out, *g);
  } else {
    append_pattern(out, std::get<Fill::Pattern>(f.value));
  }
  return out;
}

std::ostream& operator<<(std::ostream& o, const Fill& f) { return o << to_string(f); }

}  // namespace brevanto
