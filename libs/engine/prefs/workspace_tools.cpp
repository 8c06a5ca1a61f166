// Stored forms of the Workspace, Tools, Cursors and Enhanced Controls sections.
#include "engine/prefs/workspace_tools.hpp"

#include "engine/prefs/section_forms.hpp"

namespace brevanto::prefs {

// The strings are the keys of the stored form, so changing one disconnects the member from values
// already saved under the old key. Self is a template parameter so that one list can bind to a
// const record as well as to a mutable one.
template <class Self, class V>
void Workspace::fields(Self& self, V& v) {
  v.opt("autoCollapseIconPanels", self.auto_collapse_icon_panels);
  v.opt("autoShowHiddenPanels", self.auto_show_hidden_panels);
  v.opt("openDocumentsAsTabs", self.open_documents_as_tabs);
  v.opt("enableFloatingDocumentWindowDocking", self.enable_floating_document_window_docking);
  v.opt("largeTabs", self.large_tabs);
  v.opt("enableNarrowOptionsBar", self.enable_narrow_options_bar);
  v.opt("rememberWorkspaceChanges", self.remember_workspace_changes);
}

// A new member needs a line here as well as its declaration and default in the header; without the
// line the visitor never sees it. Key and member are paired by hand, so check both sides when
// copying a line.
template <class Self, class V>
void Tools::fields(Self& self, V& v) {
  v.opt("showTooltips", self.show_tooltips);
  v.opt("useShiftKeyForToolSwitch", self.use_shift_key_for_tool_switch);
  v.opt("zoomClickedPointToCenter", self.zoom_clicked_point_to_center);
  v.opt("enableFlickPanning", self.enable_flick_panning);
  v.opt("varyRoundBrushHardnessOnHud", self.vary_round_brush_hardness_on_hud);
  v.opt("snapVectorToolsAndTransformsToPixelGrid",
        self.snap_vector_tools_and_transforms_to_pixel_grid);
  v.opt("showTransformationValues", self.show_transformation_values);
  v.opt("showHighlightOnRollover", self.show_highlight_on_rollover);
  v.opt("overscroll", self.overscroll);
  v.opt("doubleClickLayerMaskLaunchesSelectAndMask",
        self.double_click_layer_mask_launches_select_and_mask);
  v.opt("rightClickWithPaintingTools", self.right_click_with_painting_tools);
  v.opt("useTabletPressure", self.use_tablet_pressure);
  v.opt("pressureCurve", self.pressure_curve);
}

// painting and other are enums whose stored texts come from the EnumInfo tables in the header;
// those tables list the texts in the order of the enumerators, so change both together.
template <class Self, class V>
void Cursors::fields(Self& self, V& v) {
  v.opt("painting", self.painting);
  v.opt("showCrosshairInBrushTip", self.show_crosshair_in_brush_tip);
  v.opt("showOnlyCrosshairWhilePainting", self.show_only_crosshair_while_painting);
  v.opt("other", self.other);
  v.opt("brushPreviewColor", self.brush_preview_color);
}

template <class Self, class V>
void EnhancedControls::fields(Self& self, V& v) {
  v.opt("scrubbySliderAcceleration", self.scrubby_slider_acceleration);
  v.opt("touchGestures", self.touch_gestures);
  v.opt("zoomWithTrackpadPinch", self.zoom_with_trackpad_pinch);
  v.opt("rotateViewWithTrackpad", self.rotate_view_with_trackpad);
}

// These lines follow the field lists because each fields template has its body only in this source
// file, where it must be visible to whatever instantiates it.
BREVANTO_PREFS_SECTION_FORMS(Workspace)
BREVANTO_PREFS_SECTION_FORMS(Tools)
BREVANTO_PREFS_SECTION_FORMS(Cursors)
BREVANTO_PREFS_SECTION_FORMS(EnhancedControls)

}  // namespace brevanto::prefs
