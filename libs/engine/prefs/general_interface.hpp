// The General and Interface sections of the preferences and their enumerations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/prefs/section_decl.hpp"

namespace brevanto::prefs {

enum class ColorPicker : std::uint8_t { Builtin, System };
// The resampling method the Image Size dialog starts with and a crop to a size uses.
enum class Interpolation : std::uint8_t {
  BicubicAutomatic,
  NearestNeighbor,
  Bilinear,
  Bicubic,
  BicubicSmoother,
  BicubicSharper,
  PreserveDetails,
};
// The "resample" text under which the method is handed to the resampling commands.
std::string_view resample_text(Interpolation i);

// "general": general behaviour.
struct General {
  ColorPicker color_picker = ColorPicker::Builtin;                         // stored only
  Interpolation image_interpolation = Interpolation::BicubicAutomatic;
  bool beep_when_done = false;
  bool export_clipboard = true;
  bool resize_image_during_place = true;                // default of place's "fit"
  bool always_create_smart_objects_when_placing = true;  // default of place's "smartObject"
  bool zoom_with_scroll_wheel = false;
  bool animated_zoom = true;          // stored only
  bool zoom_resizes_windows = false;  // stored only
  bool use_legacy_free_transform = false;
  bool auto_show_home_screen = true;

  BREVANTO_PREFS_RECORD(General)
};

// The interface themes, each of the light or the dark appearance.
enum class Theme : std::uint8_t {
  Pro,
  ProMedium,
  ProLightGray,
  ProLight,
  Studio,
  StudioLight,
  Classic,
  SolarizedDark,
  Adwaita,
  AdwaitaDark,
  BreezeLight,
  BreezeDark,
};
// The theme whose id equals the text exactly (case-sensitive, untrimmed), or none.
std::optional<Theme> parse_theme(std::string_view text);
bool is_light_theme(Theme t);

enum class AppearanceMode : std::uint8_t { Auto, Dark, Light };
enum class DarkTheme : std::uint8_t { Pro, ProMedium, Studio, SolarizedDark, AdwaitaDark, BreezeDark };
enum class LightTheme : std::uint8_t {
  StudioLight,
  ProLightGray,
  ProLight,
  Classic,
  Adwaita,
  BreezeLight,
};
// The pasteboard around the document.
enum class CanvasColor : std::uint8_t { Default, Black, DarkGray, MediumGray, LightGray, Custom };
enum class CanvasBorder : std::uint8_t { DropShadow, Line, None };
// The interface size: "auto" or a percentage; the ids are texts.
enum class UiScale : std::uint8_t {
  Auto, P75, P80, P85, P90, P95, P100, P125, P150, P175, P200, P250, P300,
};
enum class UiFontSize : std::uint8_t { Tiny, Small, Medium, Large };

// "interface": the interface's look, language and scale.
struct Interface {
  Theme theme = Theme::ProMedium;
  AppearanceMode appearance_mode = AppearanceMode::Dark;
  DarkTheme dark_theme = DarkTheme::ProMedium;
  LightTheme light_theme = LightTheme::StudioLight;
  std::vector<Theme> favorite_themes;
  CanvasColor canvas_color = CanvasColor::Default;
  std::string canvas_custom_color = "#282828";  // a colour text; checked when set by path
  bool show_canvas_dots = true;
  CanvasBorder canvas_border = CanvasBorder::DropShadow;
  UiScale ui_scale = UiScale::Auto;
  std::string language = "auto";
  UiFontSize ui_font_size = UiFontSize::Small;
  bool show_channels_in_color = false;
  bool dynamic_color_sliders = true;
  bool show_menu_colors = true;
  bool show_tooltips = true;
  bool show_bounding_box_when_dragging_layer = false;
  bool system_title_bar = false;
  bool notification_auto_hide = true;
  std::uint32_t notification_duration_seconds = 6;  // 1..120 when set; 0 from a file acts as 1

  BREVANTO_PREFS_RECORD(Interface)
};

}  // namespace brevanto::prefs

namespace brevanto::record {

template <>
struct EnumInfo<prefs::ColorPicker> {
  static constexpr std::string_view type_name = "ColorPicker";
  static constexpr std::array<EnumEntry, 2> entries{{{"builtin", ""}, {"system", ""}}};
};
template <>
struct EnumInfo<prefs::Interpolation> {
  static constexpr std::string_view type_name = "Interpolation";
  static constexpr std::array<EnumEntry, 7> entries{{
      {"bicubicAutomatic", "Automatic"},
      {"nearestNeighbor", "Nearest Neighbor (hard edges)"},
      {"bilinear", "Bilinear"},
      {"bicubic", "Bicubic (smooth gradients)"},
      {"bicubicSmoother", "Bicubic Smoother (enlargement)"},
      {"bicubicSharper", "Bicubic Sharper (reduction)"},
      {"preserveDetails", "Preserve Details"},
  }};
};
template <>
struct EnumInfo<prefs::Theme> {
  static constexpr std::string_view type_name = "Theme";
  static constexpr std::array<EnumEntry, 12> entries{{
      {"pro", ""}, {"proMedium", ""}, {"proLightGray", ""}, {"proLight", ""},
      {"studio", ""}, {"studioLight", ""}, {"classic", ""}, {"solarizedDark", ""},
      {"adwaita", ""}, {"adwaitaDark", ""}, {"breezeLight", ""}, {"breezeDark", ""},
  }};
};
template <>
struct EnumInfo<prefs::AppearanceMode> {
  static constexpr std::string_view type_name = "AppearanceMode";
  static constexpr std::array<EnumEntry, 3> entries{{{"auto", ""}, {"dark", ""}, {"light", ""}}};
};
template <>
struct EnumInfo<prefs::DarkTheme> {
  static constexpr std::string_view type_name = "DarkTheme";
  static constexpr std::array<EnumEntry, 6> entries{{
      {"pro", ""}, {"proMedium", ""}, {"studio", ""},
      {"solarizedDark", ""}, {"adwaitaDark", ""}, {"breezeDark", ""},
  }};
};
template <>
struct EnumInfo<prefs::LightTheme> {
  static constexpr std::string_view type_name = "LightTheme";
  static constexpr std::array<EnumEntry, 6> entries{{
      {"studioLight", ""}, {"proLightGray", ""}, {"proLight", ""},
      {"classic", ""}, {"adwaita", ""}, {"breezeLight", ""},
  }};
};
template <>
struct EnumInfo<prefs::CanvasColor> {
  static constexpr std::string_view type_name = "CanvasColor";
  static constexpr std::array<EnumEntry, 6> entries{{
      {"default", ""}, {"black", ""}, {"darkGray", ""},
      {"mediumGray", ""}, {"lightGray", ""}, {"custom", ""},
  }};
};
template <>
struct EnumInfo<prefs::CanvasBorder> {
  static constexpr std::string_view type_name = "CanvasBorder";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"dropShadow", ""}, {"line", ""}, {"none", ""}}};
};
template <>
struct EnumInfo<prefs::UiScale> {
  static constexpr std::string_view type_name = "UiScale";
  static constexpr std::array<EnumEntry, 13> entries{{
      {"auto", ""}, {"75", ""}, {"80", ""}, {"85", ""}, {"90", ""}, {"95", ""}, {"100", ""},
      {"125", ""}, {"150", ""}, {"175", ""}, {"200", ""}, {"250", ""}, {"300", ""},
  }};
};
template <>
struct EnumInfo<prefs::UiFontSize> {
  static constexpr std::string_view type_name = "UiFontSize";
  static constexpr std::array<EnumEntry, 4> entries{
      {{"tiny", ""}, {"small", ""}, {"medium", ""}, {"large", ""}}};
};

}  // namespace brevanto::record
