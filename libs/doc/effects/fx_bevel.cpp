/*
 * Stores, reads and prints the bevel settings and their two optional sub-records, the contour and
 * the texture. Each record names its members once in a field list, and the record functions walk
 * that list to write, read or print it. The bevel's list leads on to the sub-records, which have
 * readers and debug texts of their own. Reads hand back either a whole record or an error.
 */
#include "doc/effects/fx_bevel.hpp"

#include "base/fields.hpp"
#include "color/color_records.hpp"

namespace brevanto::effects {

// ---- BevelContour ----------------------------------------------------------------------------

template <class Self, class V>
void BevelContour::fields(Self& self, V& v) {
  // No field here is optional, so a contour without its range or anti_alias is refused even though
  // the members have initial values.
  v("contour", self.contour);
  v("range", self.range);
  v("anti_alias", self.anti_alias);
}

void BevelContour::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<BevelContour> BevelContour::deserialize(const json::Value& v,
                                                       const record::ReadOptions& o) {
  return record::read_fields<BevelContour>(v, "BevelContour", o,
                                           record::StructReader::Order::InKeyOrder);
}

void append_debug(std::string& out, const BevelContour& c) {
  record::append_debug_fields(out, "BevelContour", c);
}

std::string to_string(const BevelContour& c) { return record::debug_text("BevelContour", c); }

// ---- BevelTexture ----------------------------------------------------------------------------

template <class Self, class V>
void BevelTexture::fields(Self& self, V& v) {
  v("name", self.name);
  v("id", self.id);
  v("scale", self.scale);
  v("depth", self.depth);
  v("invert", self.invert);
  v("link", self.link);
  // Goes through read_xy and not the plain pair reader, so that a surplus element in buffered
  // content gets the sequence wording in its error.
  v.with("phase", self.phase, fx::read_xy);
}

void BevelTexture::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<BevelTexture> BevelTexture::deserialize(const json::Value& v,
                                                       const record::ReadOptions& o) {
  return record::read_fields<BevelTexture>(v, "BevelTexture", o,
                                           record::StructReader::Order::InKeyOrder);
}

void append_debug(std::string& out, const BevelTexture& t) {
  record::append_debug_fields(out, "BevelTexture", t);
}

std::string to_string(const BevelTexture& t) { return record::debug_text("BevelTexture", t); }

// ---- Bevel -----------------------------------------------------------------------------------

template <class Self, class V>
void Bevel::fields(Self& self, V& v) {
  // Keys are written, and array elements matched, in the order of these calls; moving one changes
  // the stored form.
  v("enabled", self.enabled);
  v("style", self.style);
  v("technique", self.technique);
  v("depth", self.depth);
  v("up", self.up);
  v("size", self.size);
  v("soften", self.soften);
  v("angle", self.angle);
  v("altitude", self.altitude);
  v("use_global_light", self.use_global_light);
  v("gloss_contour", self.gloss_contour);
  v("highlight", self.highlight);
  // Both colours use a reader that takes no options, so they follow the value-tree rules even
  // inside buffered content.
  v.with("highlight_color", self.highlight_color, fx::read_value_color);
  v("shadow", self.shadow);
  v.with("shadow_color", self.shadow_color, fx::read_value_color);
  // Written as null when absent, never left out; on reading left out (key or trailing
  // array elements) or null is absent.
  v.opt("contour", self.contour);
  // Must stay after the contour: an array of 16 elements supplies the contour and leaves the
  // texture absent, and one of 15 leaves both absent.
  v.opt("texture", self.texture);
}

void Bevel::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Bevel> Bevel::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Bevel>(v, "Bevel", o, record::StructReader::Order::InKeyOrder);
}

void append_debug(std::string& out, const Bevel& b) {
  record::append_debug_fields(out, "Bevel", b);
}

std::string to_string(const Bevel& b) { return record::debug_text("Bevel", b); }

}  // namespace brevanto::effects
