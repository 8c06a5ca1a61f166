// The Transparency & Gamut, Units & Rulers, Guides, Grid & Slices and Type sections of the
// preferences, with the length units and their conversion to document pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/prefs/section_decl.hpp"

namespace brevanto::prefs {

enum class CheckerSize : std::uint8_t { None, Small, Medium, Large };
enum class CheckerColors : std::uint8_t {
  Light, Medium, Dark, Red, Orange, Green, Blue, Purple, Custom,
};

// "transparencyAndGamut": the checkerboard under transparent pixels and the gamut warning.
struct TransparencyAndGamut {
  CheckerSize grid_size = CheckerSize::Medium;
  CheckerColors grid_colors = CheckerColors::Light;
  std::string custom_light = "#ffffff";  // colour texts, checked when set by path
  std::string custom_dark = "#cccccc";
  std::string gamut_warning_color = "#808080";
  std::uint32_t gamut_warning_opacity = 100;  // percent

  BREVANTO_PREFS_RECORD(TransparencyAndGamut)
};

// A length unit of the rulers and the grid.
enum class Unit : std::uint8_t { Pixels, Inches, Cm, Mm, Points, Picas, Percent };
// The unit whose id equals the text exactly (case-sensitive, untrimmed), or none.
std::optional<Unit> parse_unit(std::string_view text);
enum class TypeUnit : std::uint8_t { Points, Pixels, Mm };
// How many points make an inch.
enum class PointSize : std::uint8_t { PostScript, Traditional };
enum class LineStyle : std::uint8_t { Lines, DashedLines, Dots };

// 72 for PostScript points, 72.27 for traditional ones.
double points_per_inch(PointSize p);
// One `unit` in document pixels at `resolution` pixels per inch; `extent` is the document's
// width (horizontal lengths) or height (vertical ones) in pixels, which "percent" takes a
// hundredth of.
double unit_in_pixels(Unit unit, double resolution, PointSize points, double extent);
// A font size stored in points as shown in `unit` at `resolution` pixels per inch.
double type_size_shown(TypeUnit unit, double points, double resolution);

// "unitsAndRulers": measurement units and rulers.
struct UnitsAndRulers {
  Unit rulers = Unit::Pixels;
  TypeUnit type_units = TypeUnit::Points;
  double column_width = 180.0;  // stored only
  double gutter = 12.0;         // stored only
  double print_resolution = 300.0;
  double screen_resolution = 72.0;
  PointSize point_size = PointSize::PostScript;
  bool show_rulers = false;

  BREVANTO_PREFS_RECORD(UnitsAndRulers)
};

// "guidesGridAndSlices": guides, grid and slices.
struct GuidesGridAndSlices {
  std::string guide_color = "#4affff";
  LineStyle guide_style = LineStyle::Lines;
  std::string smart_guide_color = "#ff00ff";
  std::string grid_color = "#8c8c8c";
  LineStyle grid_style = LineStyle::Lines;
  double gridline_every = 1.0;  // in grid_unit
  Unit grid_unit = Unit::Inches;
  std::uint32_t subdivisions = 4;
  std::string slice_color = "#38b5ff";
  bool show_slice_numbers = true;

  BREVANTO_PREFS_RECORD(GuidesGridAndSlices)
};

enum class TextEngine : std::uint8_t { Modern, EastAsian, WorldReady };
enum class FontPreview : std::uint8_t { Off, Small, Medium, Large, ExtraLarge, Huge };

// "type": text editing and font display.
struct TypePrefs {
  bool smart_quotes = true;
  bool missing_glyph_protection = true;  // stored only
  bool show_font_names_in_english = true;
  bool use_esc_to_commit = true;
  TextEngine text_engine = TextEngine::WorldReady;  // stored only
  FontPreview font_preview = FontPreview::Medium;
  bool fill_new_type_layers_with_placeholder = true;
  std::uint32_t recent_fonts = 10;  // stored only

  BREVANTO_PREFS_RECORD(TypePrefs)
};

}  // namespace brevanto::prefs

namespace brevanto::record {

template <>
struct EnumInfo<prefs::CheckerSize> {
  static constexpr std::string_view type_name = "CheckerSize";
  static constexpr std::array<EnumEntry, 4> entries{
      {{"none", ""}, {"small", ""}, {"medium", ""}, {"large", ""}}};
};
template <>
struct EnumInfo<prefs::CheckerColors> {
  static constexpr std::string_view type_name = "CheckerColors";
  static constexpr std::array<EnumEntry, 9> entries{{{"light", ""}, {"medium", ""},
                                                     {"dark", ""}, {"red", ""},
                                                     {"orange", ""}, {"green", ""},
                                                     {"blue", ""}, {"purple", ""},
                                                     {"custom", ""}}};
};
template <>
struct EnumInfo<prefs::Unit> {
  static constexpr std::string_view type_name = "Unit";
  static constexpr std::array<EnumEntry, 7> entries{{{"pixels", ""}, {"inches", ""},
                                                     {"cm", ""}, {"mm", ""},
                                                     {"points", ""}, {"picas", ""},
                                                     {"percent", ""}}};
};
template <>
struct EnumInfo<prefs::TypeUnit> {
  static constexpr std::string_view type_name = "TypeUnit";
  static constexpr std::array<EnumEntry, 3> entries{{{"points", ""}, {"pixels", ""}, {"mm", ""}}};
};
template <>
struct EnumInfo<prefs::PointSize> {
  static constexpr std::string_view type_name = "PointSize";
  static constexpr std::array<EnumEntry, 2> entries{{{"postScript", ""}, {"traditional", ""}}};
};
template <>
struct EnumInfo<prefs::LineStyle> {
  static constexpr std::string_view type_name = "LineStyle";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"lines", ""}, {"dashedLines", ""}, {"dots", ""}}};
};
template <>
struct EnumInfo<prefs::TextEngine> {
  static constexpr std::string_view type_name = "TextEngine";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"modern", ""}, {"eastAsian", ""}, {"worldReady", ""}}};
};
template <>
struct EnumInfo<prefs::FontPreview> {
  static constexpr std::string_view type_name = "FontPreview";
  static constexpr std::array<EnumEntry, 6> entries{{{"off", ""}, {"small", ""},
                                                     {"medium", ""}, {"large", ""},
                                                     {"extraLarge", ""}, {"huge", ""}}};
};

}  // namespace brevanto::record
