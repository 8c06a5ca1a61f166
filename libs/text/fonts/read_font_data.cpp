/*
 * Drives the parser directly on the faces of the data, then drives a fresh database holding the
 * same data, adding to one summary throughout. Many results are discarded because making the call
 * is the point. Caps on faces and glyphs bound the loops whatever counts the data claims.
 */
#include "text/fonts/read_font_data.hpp"

#include <algorithm>

#include "doc/text/text_model.hpp"
#include "text/fonts/font_db.hpp"
#include "text/parser/face.hpp"

namespace brevanto::text::fonts {

namespace {

class CountingSink : public parser::OutlineSink {
 public:
  std::size_t calls = 0;
  void move_to(float, float) override { ++calls; }
  void line_to(float, float) override { ++calls; }
  void quad_to(float, float, float, float) override { ++calls; }
  void cubic_to(float, float, float, float, float, float) override { ++calls; }
  void close() override { ++calls; }
};

void read_face(const parser::Face& face, FontDataSummary& s) {
  ++s.faces;
  s.names += face.names().size();
  for (std::uint16_t id : {1, 2, 6, 16, 17}) (void)face.name(id);
  s.mappings += face.cmap().size();
  (void)face.glyph(U'A');
  (void)face.units_per_em();
  const std::vector<parser::VariationAxis> axes = face.axes();
  (void)face.named_instances();
  std::vector<float> user;
  for (const parser::VariationAxis& a : axes) user.push_back(a.max);
  const std::vector<float> high = face.normalize(user);
  // -1 is the lowest normalized coordinate, so this list skips normalize; the axis maxima go
  // through it.
  const std::vector<float> low(axes.size(), -1.0f);
  const std::uint32_t glyphs = std::min<std::uint32_t>(face.glyph_count(), 24);
  CountingSink sink;
  for (const std::vector<float>& coords : {std::vector<float>{}, high, low}) {
    const parser::Instance inst = face.instance(coords, 12.0f);
    // The bound is inclusive: a font of 10 glyphs is also asked for glyph 10, which it does not
    // have, while a large one stops at 24.
    for (std::uint32_t g = 0; g <= glyphs; ++g) {
      (void)inst.advance(g);
      (void)inst.outline(g, sink);
    }
  }
  s.outline_calls += sink.calls;
}

}  // namespace

FontDataSummary read_font_data(std::span<const std::uint8_t> data) {
  FontDataSummary s;
  if (data.size() > kMaxFontData) {
    s.refused = true;
    return s;
  }
  const std::uint32_t count = parser::face_count(data);
  // The count comes from the data, so at most 8 faces are read. The two opens after the loop try
  // an index just past the count and the largest one.
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 8); ++i)
    if (const std::optional<parser::Face> face = parser::Face::open(data, i)) read_face(*face, s);
  (void)parser::Face::open(data, count);
  (void)parser::Face::open(data, 0xFFFFFFFFu);

  const BlobRef blob = Blob::from_bytes(std::vector<std::uint8_t>(data.begin(), data.end()));
  FontDb db;
  const std::vector<std::string> families = db.register_blob(blob);
  // These are the families the data touched; the built-in ones are not counted unless it shares
  // their names.
  s.families = families.size();
  for (const std::string& family : families) {
    for (const FaceInfo& face : db.faces(family)) {
      // A new style is needed for each face, since select_named_face replaces its family with a
      // hidden one.
      CharStyle style;
      style.font_family = family;
      style.font_style = face.style;
      style.postscript_name = face.postscript_name;
      db.select_named_face(style);
      if (face.postscript_name) (void)db.resolve_postscript(*face.postscript_name);
      (void)db.named_face(family, face.style);
    }
    // This adds to the parser's own entries, so a character can be counted in both passes.
    s.mappings += db.charmap(family, 400, false).size();
  }
  (void)db.localized_family_names();
  // The extra step reaches one index past the end for up to 8 faces: a count of 3 tries 0 to 3.
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 8) + 1; ++i) (void)isolated_face(blob, i);
  return s;
}

}  // namespace brevanto::text::fonts
