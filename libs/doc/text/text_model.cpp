/*
 * Converts the text records to and from their stored form. Each record names its members once, in
 * a fields template (TextShape in alternatives), and both its serialize and its deserialize work
 * from that list, so the two directions stay in step. The order of the calls in a list is also the
 * order of the values in the array form, so moving one changes how stored arrays are read. Most
 * float members go through the range-checking readers at the top.
 */
#include "doc/text/text_model.hpp"

#include <cmath>
#include <utility>

#include "base/fields.hpp"

namespace brevanto::text {

namespace {

// A 32-bit float field: any JSON number, to the nearest float. Every JSON number is
// finite; one beyond the float range is refused instead of becoming an infinity.
record::Status read_f32(const json::Value& v, float& out) {
  // The value is read into a local first, so a failed read leaves out as it was.
  float f = 0.0f;
  if (auto st = record::read(v, f); !st) return st;
  // 1e39, for instance, is a valid JSON number but lies above the largest float, about 3.4e38, and
  // shows up here as an infinity.
  if (!std::isfinite(f)) return std::unexpected(record::invalid_type(v, "f32"));
  out = f;
  return {};
}

// Null is a value of its own here and clears the optional; anything else must pass read_f32. On
// failure the previous content of out stays.
record::Status read_opt_f32(const json::Value& v, std::optional<float>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  float f = 0.0f;
  if (auto st = read_f32(v, f); !st) return st;
  out = f;
  return {};
}

// The colour of a character style is read by the default rules on either input path.
record::Status read_style_color(const json::Value& v, Color& out) { return record::read(v, out); }

}  // namespace

// ---- FontFeature, FontVariation ------------------------------------------------------------

template <class Self, class V>
void FontFeature::fields(Self& self, V& v) {
  v("tag", self.tag);
  v("value", self.value);
}

void FontFeature::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<FontFeature> FontFeature::deserialize(const json::Value& v,
                                                     const record::ReadOptions& o) {
  return record::read_fields<FontFeature>(v, "FontFeature", o);
}

template <class Self, class V>
void FontVariation::fields(Self& self, V& v) {
  v("axis", self.axis);
  // The tag and axis strings are taken as they come; only the number is checked, and only for
  // fitting a float.
  v.with("value", self.value, read_f32);
}

void FontVariation::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<FontVariation> FontVariation::deserialize(const json::Value& v,
                                                         const record::ReadOptions& o) {
  return record::read_fields<FontVariation>(v, "FontVariation", o);
}

// ---- CharStyle ---------------------------------------------------------------------------
//
// Both styles read every field as optional. The array form takes the fields in
// declaration order; the object form reports, of several faults, the one under the first
// key in ascending byte order.

template <class Self, class V>
void CharStyle::fields(Self& self, V& v) {
  v.opt("font_family", self.font_family);
  v.opt("font_style", self.font_style);
  // An absent optional registered with opt is still written, as null. The attribute code in
  // text_styles.cpp depends on this: it takes the list of known names from a default style, in
  // which postscript_name, leading_pt and language are all absent.
  v.opt("postscript_name", self.postscript_name);
  v.opt("weight", self.weight);
  v.opt("italic", self.italic);
  v.opt_with("size_pt", self.size_pt, read_f32);
  v.opt_with("color", self.color, read_style_color);
  v.opt_with("tracking", self.tracking, read_f32);
  // An explicit null means automatic leading, which is how an attribute object can undo a fixed
  // leading set by a style sheet.
  v.opt_with("leading_pt", self.leading_pt, read_opt_f32);
  v.opt_with("baseline_shift_pt", self.baseline_shift_pt, read_f32);
  v.opt_with("horizontal_scale", self.horizontal_scale, read_f32);
  v.opt_with("vertical_scale", self.vertical_scale, read_f32);
  v.opt("underline", self.underline);
  v.opt("strikethrough", self.strikethrough);
  v.opt("faux_bold", self.faux_bold);
  v.opt("faux_italic", self.faux_italic);
  v.opt("kerning", self.kerning);
  v.opt_with("kern", self.kern, read_f32);
  v.opt("caps", self.caps);
  v.opt("ligatures", self.ligatures);
  v.opt("discretionary_ligatures", self.discretionary_ligatures);
  v.opt("features", self.features);
  v.opt("variations", self.variations);
  v.opt("language", self.language);
  // Because this member may be missing from the output, code that works on the written object must
  // not expect the key to be there.
  v.omit_empty("style_sheet", self.style_sheet);
}

void CharStyle::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<CharStyle> CharStyle::deserialize(const json::Value& v,
                                                 const record::ReadOptions& o) {
  // If both "weight" and "size_pt" are faulty, the error names "size_pt", which sorts first,
  // although weight is declared earlier.
  return record::read_fields<CharStyle>(v, "CharStyle", o, record::StructReader::Order::InKeyOrder);
}

// ---- ParagraphStyle ----------------------------------------------------------------------

template <class Self, class V>
void ParagraphStyle::fields(Self& self, V& v) {
  // As every member is optional, {} reads as the default paragraph style, and an object with only
  // "align" changes nothing else.
  v.opt("align", self.align);
  v.opt_with("first_line_indent_pt", self.first_line_indent_pt, read_f32);
  v.opt_with("start_indent_pt", self.start_indent_pt, read_f32);
  v.opt_with("end_indent_pt", self.end_indent_pt, read_f32);
  v.opt_with("space_before_pt", self.space_before_pt, read_f32);
  v.opt_with("space_after_pt", self.space_after_pt, read_f32);
  v.opt_with("auto_leading", self.auto_leading, read_f32);
  v.opt("direction", self.direction);
  v.opt("hyphenate", self.hyphenate);
  v.omit_empty("style_sheet", self.style_sheet);
}

void ParagraphStyle::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<ParagraphStyle> ParagraphStyle::deserialize(const json::Value& v,
                                                           const record::ReadOptions& o) {
  return record::read_fields<ParagraphStyle>(v, "ParagraphStyle", o,
                                             record::StructReader::Order::InKeyOrder);
}

// ---- Runs ----------------------------------------------------------------------------------

template <class Self, class V>
void TextRun::fields(Self& self, V& v) {
  // The length is not compared with any text, since a run does not know the text it belongs to.
  // effective_runs in text_layer.cpp clips and aligns it when the runs are used.
  v.with("len", self.len, record::read_count);
  v("style", self.style);
}

void TextRun::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<TextRun> TextRun::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<TextRun>(v, "TextRun", o);
}

template <class Self, class V>
void ParagraphRun::fields(Self& self, V& v) {
  // Zero is a meaningful length here: a short last run can carry the style of the empty paragraph
  // after a final line break, as TextLayer::paragraph_runs shows.
  v.with("len", self.len, record::read_count);
  v("style", self.style);
}

void ParagraphRun::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<ParagraphRun> ParagraphRun::deserialize(const json::Value& v,
                                                       const record::ReadOptions& o) {
  return record::read_fields<ParagraphRun>(v, "ParagraphRun", o);
}

// ---- TextShape -----------------------------------------------------------------------------

template <class Self, class V>
void TextShape::Box::fields(Self& self, V& v) {
  // All four members are required. read_f32 checks only the float range, so a zero or negative
  // width or height is read without an error.
  v.with("x", self.x, read_f32);
  v.with("y", self.y, read_f32);
  v.with("width", self.width, read_f32);
  v.with("height", self.height, read_f32);
}

template <class V>
void TextShape::alternatives(V& v) {
  // These names are the tags found in stored documents, so renaming one makes existing data
  // unreadable. Point has no members and is registered as a unit, Box as a structure with its own
  // field list.
  v.template unit<Point>("Point");
  v.template struct_<Box>("Box");
}

void TextShape::serialize(Sink& s) const { record::write_alternative<TextShape>(s, shape); }

record::Result<TextShape> TextShape::deserialize(const json::Value& v,
                                                 const record::ReadOptions& o) {
  // The payload of the box: its fields as an object or an array, nothing else.
  auto r = record::read_alternative<TextShape, decltype(shape)>(
      v, "TextShape", o, record::StructBodies::ObjectsOrArrays);
  if (!r) return std::unexpected(std::move(r.error()));
  // The reader yields the bare variant, so it is wrapped in the record here.
  return TextShape{std::move(*r)};
}

// ---- TextWarp ------------------------------------------------------------------------------

template <class Self, class V>
void TextWarp::fields(Self& self, V& v) {
  v("style", self.style);
  // Amounts are not limited to their percent range: a value of 250 is kept as read.
  v.with("value", self.value, read_f32);
  v.with("horizontal_distortion", self.horizontal_distortion, read_f32);
  v.with("vertical_distortion", self.vertical_distortion, read_f32);
  // The default of true in the struct does not help a reader: a stored warp without this member is
  // refused.
  v("horizontal", self.horizontal);
}

void TextWarp::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<TextWarp> TextWarp::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<TextWarp>(v, "TextWarp", o);
}

}  // namespace brevanto::text
