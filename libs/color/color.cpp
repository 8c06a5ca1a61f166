#include "color/color.hpp"

#include <cmath>
#include <ostream>

#include "color/color_records.hpp"

namespace brevanto {

// ---- Stored forms ---------------------------------------------------------------------

void PixelFormat::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "mode", mode);
  record::field(s, "sample", sample);
  record::field(s, "alpha", alpha);
  s.end_object();
}

record::Result<PixelFormat> PixelFormat::deserialize(const json::Value& v) {
  PixelFormat f;
  record::StructReader r(v, "PixelFormat", 3);
  // "alpha" is read as a JSON boolean only: 0 and 1 are refused by the bool reader.
  r.req("mode", f.mode).req("sample", f.sample).req("alpha", f.alpha);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return f;
}

void Color::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "mode", mode);
  record::field(s, "c", c);
  record::field(s, "alpha", alpha);
  s.end_object();
}

record::Result<Color> Color::deserialize(const json::Value& v) {
  Color col;
  record::StructReader r(v, "Color", 3);
  // "c" must hold exactly four numbers; each number is read as the nearest 32-bit float.
  r.req("mode", col.mode).req("c", col.c).req("alpha", col.alpha);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return col;
}

// ---- Debug text -----------------------------------------------------------------------

namespace {

// The shortest round-trip form, whole values keeping ".0"; non-finite values by name.
void append_debug_f32(std::string& out, float v) {
  if (std::isnan(v))
    out += "NaN";
  else if (std::isinf(v))
    out += v < 0 ? "-inf" : "inf";
  else
    json::append_f32(out, v);
}

}  // namespace

std::string to_string(ColorMode m) { return std::string(record::name_of(m)); }
std::string to_string(SampleType s) { return std::string(record::name_of(s)); }

std::string to_string(const PixelFormat& f) {
  std::string out = "PixelFormat { mode: ";
  out += record::name_of(f.mode);
  out += ", sample: ";
  out += record::name_of(f.sample);
  out += ", alpha: ";
  out += f.alpha ? "true" : "false";
  out += " }";
  return out;
}

std::string to_string(const Color& c) {
  std::string out = "Color { mode: ";
  out += record::name_of(c.mode);
  out += ", c: [";
  for (std::size_t i = 0; i < c.c.size(); ++i) {
    if (i) out += ", ";
    append_debug_f32(out, c.c[i]);
  }
  out += "], alpha: ";
  append_debug_f32(out, c.alpha);
  out += " }";
  return out;
}

std::ostream& operator<<(std::ostream& o, ColorMode m) { return o << record::name_of(m); }
std::ostream& operator<<(std::ostream& o, SampleType s) { return o << record::name_of(s); }
std::ostream& operator<<(std::ostream& o, const PixelFormat& f) { return o << to_string(f); }
std::ostream& operator<<(std::ostream& o, const Color& c) { return o << to_string(c); }

}  // namespace brevanto
