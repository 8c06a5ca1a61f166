// Stored forms of the Transparency & Gamut, Units & Rulers, Guides, Grid & Slices and Type
// sections, and the unit conversions.
#include "engine/prefs/display_units.hpp"

#include "engine/prefs/section_forms.hpp"

namespace brevanto::prefs {

// The names come from the EnumInfo<Unit> entries in the header, which carry no enumerator values,
// so their order has to stay that of the enum: "cm" is third in both.
std::optional<Unit> parse_unit(std::string_view text) { return record::from_name<Unit>(text); }

double points_per_inch(PointSize p) { return p == PointSize::Traditional ? 72.27 : 72.0; }

// Lengths go through inches: resolution is pixels per inch, divided by how many of the unit fill
// one inch. At 300 ppi one cm is 300 / 2.54, about 118.11 pixels. Pixels ignore every other
// argument.
double unit_in_pixels(Unit unit, double resolution, PointSize points, double extent) {
  switch (unit) {
    case Unit::Pixels:
      return 1.0;
    case Unit::Inches:
      return resolution;
    case Unit::Cm:
      return resolution / 2.54;
    case Unit::Mm:
      return resolution / 25.4;
    case Unit::Points:
      return resolution / points_per_inch(points);
    case Unit::Picas:
      // Twelve points make a pica, so at 300 ppi it is 50 pixels with PostScript points and about
      // 49.81 with traditional ones.
      return 12.0 * resolution / points_per_inch(points);
    case Unit::Percent:
      // Resolution plays no part here: 1 percent of a 2000 pixel extent is 20 pixels, so the
      // caller has to pass the extent of the axis being measured.
      return extent / 100.0;
  }
  // Reached only by a value outside the enumerators, which then counts as pixels.
  return 1.0;
}

// Takes 72 points to the inch throughout, whatever PointSize is chosen for the rulers. A 12 point
// size at 144 ppi shows as 24 pixels.
double type_size_shown(TypeUnit unit, double points, double resolution) {
  switch (unit) {
    case TypeUnit::Points:
      return points;
    case TypeUnit::Pixels:
      return points * resolution / 72.0;
    case TypeUnit::Mm:
      // 25.4 mm divided by 72 points; 12 points show as about 4.23 mm at any resolution.
      return points * 0.35277778;
  }
  return points;
}

template <class Self, class V>
void TransparencyAndGamut::fields(Self& self, V& v) {
  v.opt("gridSize", self.grid_size);
  v.opt("gridColors", self.grid_colors);
  v.opt("customLight", self.custom_light);
  v.opt("customDark", self.custom_dark);
  v.opt("gamutWarningColor", self.gamut_warning_color);
  // The range starts at 1, so an opacity of 0 lies outside it.
  v.opt(record::Ranged{"gamutWarningOpacity", 1, 100}, self.gamut_warning_opacity);
}

template <class Self, class V>
void UnitsAndRulers::fields(Self& self, V& v) {
  v.opt("rulers", self.rulers);
  v.opt("typeUnits", self.type_units);
  v.opt(record::Ranged{"columnWidth", 0, 10000}, self.column_width);
  v.opt(record::Ranged{"gutter", 0, 10000}, self.gutter);
  v.opt(record::Ranged{"printResolution", 1, 10000}, self.print_resolution);
  v.opt(record::Ranged{"screenResolution", 1, 10000}, self.screen_resolution);
  v.opt("pointSize", self.point_size);
  v.opt("showRulers", self.show_rulers);
}

template <class Self, class V>
void GuidesGridAndSlices::fields(Self& self, V& v) {
  v.opt("guideColor", self.guide_color);
  v.opt("guideStyle", self.guide_style);
  v.opt("smartGuideColor", self.smart_guide_color);
  v.opt("gridColor", self.grid_color);
  v.opt("gridStyle", self.grid_style);
  // A fractional spacing is allowed, but the lower bound keeps zero out, unlike columnWidth and
  // gutter, whose ranges begin at 0.
  v.opt(record::Ranged{"gridlineEvery", 0.001, 10000}, self.gridline_every);
  v.opt("gridUnit", self.grid_unit);
  v.opt(record::Ranged{"subdivisions", 1, 100}, self.subdivisions);
  v.opt("sliceColor", self.slice_color);
  v.opt("showSliceNumbers", self.show_slice_numbers);
}

template <class Self, class V>
void TypePrefs::fields(Self& self, V& v) {
  v.opt("smartQuotes", self.smart_quotes);
  v.opt("missingGlyphProtection", self.missing_glyph_protection);
  v.opt("showFontNamesInEnglish", self.show_font_names_in_english);
  v.opt("useEscToCommit", self.use_esc_to_commit);
  v.opt("textEngine", self.text_engine);
  v.opt("fontPreview", self.font_preview);
  v.opt("fillNewTypeLayersWithPlaceholder", self.fill_new_type_layers_with_placeholder);
  v.opt(record::Ranged{"recentFonts", 0, 50}, self.recent_fonts);
}

BREVANTO_PREFS_SECTION_FORMS(TransparencyAndGamut)
BREVANTO_PREFS_SECTION_FORMS(UnitsAndRulers)
BREVANTO_PREFS_SECTION_FORMS(GuidesGridAndSlices)
BREVANTO_PREFS_SECTION_FORMS(TypePrefs)

}  // namespace brevanto::prefs
