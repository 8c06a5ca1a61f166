/*
 * Converts the colours of a fill, writes and reads its stored form, and renders its debug text.
 * The alternatives table names the variant's three cases and the field lists name the members of
 * the gradient and pattern bodies; storing, reading and debug output all hand the variant to the
 * record helpers, which take these descriptions from Fill. Colour conversion does not use the
 * lists but reaches the colours through for_each_color.
 */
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

// Debug text of the pattern's names: quoted, with quote, backslash and control characters
// escaped as "\n", "\0" or "\u{1f}".
struct QuotedName {
  // The escapes below appear only in debug text; reading and writing hand the string over as it
  // is.
  static record::Status read(const json::Value& v, std::string& out,
                             const record::ReadOptions& o) {
    return record::read(v, out, o);
  }
  static void write(Sink& s, const std::string& v) { s.string(v); }
  static void debug(std::string& out, std::string_view s) {
    constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
      // Plain char may be signed, and a byte of 0x80 or above would then compare as below 0x20. As
      // unsigned it is copied unchanged, which keeps UTF-8 sequences whole.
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
};

}  // namespace

// The order of these calls is also the order of the array form, so moving a field changes how
// stored arrays are read.
template <class Self, class V>
void Fill::Gradient::fields(Self& self, V& v) {
  v("stops", self.stops);
  v("angle", self.angle);
  v("scale", self.scale);
  v("style", self.style);
  v("reverse", self.reverse);
  // Absent: no opacity stops, no midpoints, no offset, no dithering, aligned.
  v.opt("opacity_stops", self.opacity_stops);
  v.opt("midpoints", self.midpoints);
  v.opt("offset", self.offset);
  v.opt("dither", self.dither);
  v.opt("align", self.align);
}

template <class Self, class V>
void Fill::Pattern::fields(Self& self, V& v) {
  v.with("name", self.name, QuotedName{});
  v("scale", self.scale);
  // Absent: no id (the name alone finds the pattern), angle 0, linked, phase (0, 0).
  v.opt_with("id", self.id, QuotedName{});
  v.opt("angle", self.angle);
  v.opt("link", self.link);
  v.opt("phase", self.phase);
}

template <class V>
void Fill::alternatives(V& v) {
  v.template newtype<Solid>("Solid", &Solid::color);
  v.template struct_<Gradient>("Gradient");
  v.template struct_<Pattern>("Pattern");
}

Fill Fill::in_mode(ColorMode target) && {
  for_each_color([target](Color& c) { c = c.in_mode(target); });
  return std::move(*this);
}

// A pattern matches neither branch, so f is not called for it.
void Fill::for_each_color(ColorVisit f) {
  if (Solid* s = std::get_if<Solid>(&value)) {
    f(s->color);
  } else if (Gradient* g = std::get_if<Gradient>(&value)) {
    for (auto& stop : g->stops) f(stop.second);
  }
}

// The copy is a temporary, so this call picks the && overload, which converts it in place, and
// does not recurse.
Fill Fill::in_mode(ColorMode target) const& { return Fill(*this).in_mode(target); }

void Fill::serialize(Sink& s) const { record::write_alternative<Fill>(s, value); }

record::Result<Fill> Fill::deserialize(const json::Value& v, const record::ReadOptions& o) {
  auto r = record::read_alternative<Fill>(v, "Fill", o,
                                          o.in_layer_content
                                              ? record::StructBodies::NamedObjectsOrArrays
                                              : record::StructBodies::NamedObjects);
  if (!r) return std::unexpected(std::move(r.error()));
  Fill f;
  f.value = std::move(*r);
  return f;
}

std::string to_string(const Fill& f) {
  std::string out;
  record::append_debug_alternative<Fill>(out, f.value);
  return out;
}

std::ostream& operator<<(std::ostream& o, const Fill& f) { return o << to_string(f); }

}  // namespace brevanto
