/*
 * Turns pixel formats and colours into stored records, reads them back, and renders them as debug
 * text. Each struct names its fields once in a fields template, which takes the object and a
 * visitor; serialize, deserialize and to_string hand the struct to the record helpers. Enum text
 * comes from the tables in color_records.hpp, and the stream operators print the same text as
 * to_string.
 */
#include "color/color.hpp"

#include <ostream>

#include "base/fields.hpp"
#include "color/color_records.hpp"

namespace brevanto {

// ---- Stored forms ---------------------------------------------------------------------

template <class Self, class V>
void PixelFormat::fields(Self& self, V& v) {
  // These keys are part of the stored form, so renaming one changes what existing records must
  // contain.
  v("mode", self.mode);
  v("sample", self.sample);
  v("alpha", self.alpha);
}

void PixelFormat::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<PixelFormat> PixelFormat::deserialize(const json::Value& v,
                                                     const record::ReadOptions& o) {
  return record::read_fields<PixelFormat>(v, "PixelFormat", o);
}

namespace {

// A component beyond the 32-bit float range reads as an infinity, which the writers of
// documents then refuse, naming where it sits.
record::Status read_components(const json::Value& v, std::array<float, 4>& out,
                               const record::ReadOptions& o) {
  // Works on a copy, so the relaxed overflow rule covers only the components: 1e39, above the
  // float maximum of about 3.4e38, becomes infinity here.
  record::ReadOptions keep = o;
  keep.f32_overflow_to_infinity = true;
  return record::read(v, out, keep);
}

}  // namespace

template <class Self, class V>
void Color::fields(Self& self, V& v) {
  v("mode", self.mode);
  // All four components go through whatever the mode; alpha below keeps the caller's own overflow
  // setting.
  v.with("c", self.c, read_components);
  v("alpha", self.alpha);
}

void Color::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Color> Color::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Color>(v, "Color", o);
}

// ---- Debug text -----------------------------------------------------------------------

std::string to_string(ColorMode m) { return std::string(record::name_of(m)); }
std::string to_string(SampleType s) { return std::string(record::name_of(s)); }

std::string to_string(const PixelFormat& f) { return record::debug_text("PixelFormat", f); }
std::string to_string(const Color& c) { return record::debug_text("Color", c); }

std::ostream& operator<<(std::ostream& o, ColorMode m) { return o << record::name_of(m); }
std::ostream& operator<<(std::ostream& o, SampleType s) { return o << record::name_of(s); }
std::ostream& operator<<(std::ostream& o, const PixelFormat& f) { return o << to_string(f); }
std::ostream& operator<<(std::ostream& o, const Color& c) { return o << to_string(c); }

}  // namespace brevanto
