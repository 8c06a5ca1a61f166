/*
 * Turns a run of text into positioned glyphs with HarfBuzz. The form that returns a vector makes a
 * temporary buffer and passes it to the other, which does the work: it chooses a font, fills the
 * buffer and its properties, shapes in font units and scales the results to pixels. settings_text
 * stands apart and only writes feature settings as text.
 */
#include "text/layout/shape.hpp"

#include <hb.h>

#include <cmath>
#include <memory>

#include "text/parser/face.hpp"

namespace brevanto::text::layout {

// kern 0 followed by liga 1 becomes "kern" 0, "liga" 1; no settings give an empty string.
std::string settings_text(std::span<const FeatureSetting> settings) {
  std::string out;
  for (const FeatureSetting& s : settings) {
    if (!out.empty()) out += ", ";
    out += '"';
    out += s.tag;
    out += "\" ";
    out += std::to_string(s.value);
  }
  return out;
}

namespace {

bool is_tag(std::string_view t) {
  if (t.size() != 4) return false;
  for (char c : t)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

// Destroying drops one reference, so the same holder serves the face's shared font and a font made
// for one call.
struct FontDeleter {
  void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};
struct BufferDeleter {
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};

}  // namespace

std::vector<ShapedGlyph> shape(const parser::Face& face, const ShapeRequest& r) {
  std::vector<ShapedGlyph> out;
  if (r.text.empty() || r.text.size() > std::size_t(INT32_MAX)) return out;
  std::unique_ptr<hb_buffer_t, BufferDeleter> buf(hb_buffer_create());
  shape(face, r, buf.get(), out);
  return out;
}

void shape(const parser::Face& face, const ShapeRequest& r, hb_buffer_t* buffer, std::vector<ShapedGlyph>& out) {
  out.clear();
  if (r.text.empty() || r.text.size() > std::size_t(INT32_MAX)) return;
  const int upem = int(face.units_per_em());
  // At the default instance the face's own font serves (its caches stay warm across
  // runs); other coordinates get a font of their own.
  std::unique_ptr<hb_font_t, FontDeleter> font(hb_font_reference(face.hb_font()));
  if (!r.coords.empty()) {
    // The reset gives up the reference to the shared font first, so the coordinates set below
    // never reach the face's own font.
    font.reset(hb_font_create(face.hb()));
    // Same scale as the shared font must have, since the one factor k below converts the results
    // of both.
    hb_font_set_scale(font.get(), upem, upem);
    std::vector<int> coords(r.coords.begin(), r.coords.end());
    hb_font_set_var_coords_normalized(font.get(), coords.data(), unsigned(coords.size()));
  }
  hb_buffer_t* const buf = buffer;
  // The guess further down fills only properties that are unset, so a script left from the
  // previous run would otherwise stick.
  hb_buffer_reset(buf);
  // HarfBuzz numbers clusters by byte position in the UTF-8 it is given, which is what
  // ShapedGlyph's cluster holds.
  hb_buffer_add_utf8(buf, r.text.data(), int(r.text.size()), 0, int(r.text.size()));
  hb_buffer_set_direction(buf, r.direction == RunDirection::Rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (r.script.size() == 4) hb_buffer_set_script(buf, hb_script_from_string(r.script.data(), 4));
  if (!r.language.empty())
    hb_buffer_set_language(buf, hb_language_from_string(r.language.data(), int(r.language.size())));
  // Must follow the setters above: the script is guessed only when the request gave no four-byte
  // tag.
  hb_buffer_guess_segment_properties(buf);

  std::vector<hb_feature_t> features;
  features.reserve(r.features.size());
  for (const FeatureSetting& s : r.features) {
    if (!is_tag(s.tag)) continue;
    features.push_back({hb_tag_from_string(s.tag.data(), 4), s.value, HB_FEATURE_GLOBAL_START,
                        HB_FEATURE_GLOBAL_END});
  }
  hb_shape(font.get(), buf, features.data(), unsigned(features.size()));

  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  // An unusable size still yields all the glyphs, with zero advances and offsets. At size 16 and
  // 1000 units per em, k is 0.016 and an advance of 500 becomes 8 pixels.
  const bool sized = std::isfinite(r.size) && r.size > 0 && upem > 0;
  const double k = sized ? double(r.size) / upem : 0.0;
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    out.push_back({info[i].codepoint, info[i].cluster, float(pos[i].x_advance * k), float(pos[i].x_offset * k),
                   float(pos[i].y_offset * k)});
  }
}

}  // namespace brevanto::text::layout
