// Stored forms of the General and Interface sections.
#include "engine/prefs/general_interface.hpp"

#include "engine/prefs/section_forms.hpp"

namespace brevanto::prefs {

// Turns enumerators of the two sections into text and back, and lists the stored fields of both
// sections. resample_text indexes its table by the enumerator's number, so the seven texts must
// keep the order of Interpolation: BicubicSmoother is 4 and gives "bicubicSmoother". These texts
// are not the stored ids, where the first value is "bicubicAutomatic" and not "automatic".
// parse_theme reads theme ids, also for the check of the favourite themes in Preferences::set.
std::string_view resample_text(Interpolation i) {
  static constexpr std::array<std::string_view, 7> kText{
      "automatic", "nearest", "bilinear", "bicubic",
      "bicubicSmoother", "bicubicSharper", "preserveDetails"};
  return kText[static_cast<std::size_t>(i)];
}

std::optional<Theme> parse_theme(std::string_view text) { return record::from_name<Theme>(text); }

// A theme not named here counts as dark, so a new light theme must be added to the cases. The six
// named are the same six that LightTheme offers.
bool is_light_theme(Theme t) {
  switch (t) {
    case Theme::ProLightGray:
    case Theme::ProLight:
    case Theme::StudioLight:
    case Theme::Classic:
    case Theme::Adwaita:
    case Theme::BreezeLight:
      return true;
    default:
      return false;
  }
}

template <class Self, class V>
void General::fields(Self& self, V& v) {
  v.opt("colorPicker", self.color_picker);
  v.opt("imageInterpolation", self.image_interpolation);
  v.opt("beepWhenDone", self.beep_when_done);
  v.opt("exportClipboard", self.export_clipboard);
  v.opt("resizeImageDuringPlace", self.resize_image_during_place);
  v.opt("alwaysCreateSmartObjectsWhenPlacing", self.always_create_smart_objects_when_placing);
  v.opt("zoomWithScrollWheel", self.zoom_with_scroll_wheel);
  v.opt("animatedZoom", self.animated_zoom);
  v.opt("zoomResizesWindows", self.zoom_resizes_windows);
  v.opt("useLegacyFreeTransform", self.use_legacy_free_transform);
  v.opt("autoShowHomeScreen", self.auto_show_home_screen);
}

template <class Self, class V>
void Interface::fields(Self& self, V& v) {
  v.opt("theme", self.theme);
  v.opt("appearanceMode", self.appearance_mode);
  v.opt("darkTheme", self.dark_theme);
  v.opt("lightTheme", self.light_theme);
  v.opt("favoriteThemes", self.favorite_themes);
  v.opt("canvasColor", self.canvas_color);
  // is_color recognises this field by its key; under another key its text would no longer be
  // checked as a colour when set.
  v.opt("canvasCustomColor", self.canvas_custom_color);
  v.opt("showCanvasDots", self.show_canvas_dots);
  v.opt("canvasBorder", self.canvas_border);
  v.opt("uiScale", self.ui_scale);
  v.opt("language", self.language);
  v.opt("uiFontSize", self.ui_font_size);
  v.opt("showChannelsInColor", self.show_channels_in_color);
  v.opt("dynamicColorSliders", self.dynamic_color_sliders);
  v.opt("showMenuColors", self.show_menu_colors);
  v.opt("showTooltips", self.show_tooltips);
  v.opt("showBoundingBoxWhenDraggingLayer", self.show_bounding_box_when_dragging_layer);
  v.opt("systemTitleBar", self.system_title_bar);
  v.opt("notificationAutoHide", self.notification_auto_hide);
  v.opt(record::Ranged{"notificationDurationSeconds", 1, 120},
        self.notification_duration_seconds);
}

BREVANTO_PREFS_SECTION_FORMS(General)
BREVANTO_PREFS_SECTION_FORMS(Interface)

}  // namespace brevanto::prefs
