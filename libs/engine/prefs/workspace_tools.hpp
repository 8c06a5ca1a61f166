// The Workspace, Tools, Cursors and Enhanced Controls sections of the preferences.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/prefs/section_decl.hpp"

namespace brevanto::prefs {

// "workspace": document and panel layout behaviour.
struct Workspace {
  bool auto_collapse_icon_panels = false;  // stored only
  bool auto_show_hidden_panels = true;     // stored only
  bool open_documents_as_tabs = true;
  bool enable_floating_document_window_docking = true;  // stored only
  bool large_tabs = false;
  bool enable_narrow_options_bar = false;  // stored only
  bool remember_workspace_changes = true;

  BREVANTO_PREFS_RECORD(Workspace)
};

// What the secondary mouse button does with a painting tool.
enum class RightClickPaint : std::uint8_t { BrushPicker, Erase };

// A point [input, output] of the pen pressure curve.
using PressurePoint = std::array<float, 2>;

// "tools": tool behaviour.
struct Tools {
  bool show_tooltips = true;
  bool use_shift_key_for_tool_switch = false;
  bool zoom_clicked_point_to_center = false;
  bool enable_flick_panning = true;
  bool vary_round_brush_hardness_on_hud = true;
  bool snap_vector_tools_and_transforms_to_pixel_grid = true;
  bool show_transformation_values = true;
  bool show_highlight_on_rollover = true;
  bool overscroll = true;
  bool double_click_layer_mask_launches_select_and_mask = true;
  RightClickPaint right_click_with_painting_tools = RightClickPaint::BrushPicker;
  bool use_tablet_pressure = true;
  // Stored exactly as given: never sorted, clamped or deduplicated. Read from a file any
  // list of pairs is taken; set by path it needs 2..16 points within 0..1.
  std::vector<PressurePoint> pressure_curve{PressurePoint{0.0f, 0.0f}, PressurePoint{1.0f, 1.0f}};

  BREVANTO_PREFS_RECORD(Tools)
};

enum class PaintingCursor : std::uint8_t { Standard, Precise, NormalTip, FullSizeTip };
enum class OtherCursor : std::uint8_t { Standard, Precise };

// "cursors": the pointers of the tools over the canvas.
struct Cursors {
  PaintingCursor painting = PaintingCursor::NormalTip;
  bool show_crosshair_in_brush_tip = false;
  bool show_only_crosshair_while_painting = false;
  OtherCursor other = OtherCursor::Standard;
  std::string brush_preview_color = "#ff0000";  // a colour text; checked when set by path

  BREVANTO_PREFS_RECORD(Cursors)
};

// "enhancedControls": trackpad gestures.
struct EnhancedControls {
  bool scrubby_slider_acceleration = true;  // stored only
  bool touch_gestures = true;               // stored only
  bool zoom_with_trackpad_pinch = true;
  bool rotate_view_with_trackpad = false;

  BREVANTO_PREFS_RECORD(EnhancedControls)
};

}  // namespace brevanto::prefs

namespace brevanto::record {

template <>
struct EnumInfo<prefs::RightClickPaint> {
  static constexpr std::string_view type_name = "RightClickPaint";
  static constexpr std::array<EnumEntry, 2> entries{{{"brushPicker", ""}, {"erase", ""}}};
};
template <>
struct EnumInfo<prefs::PaintingCursor> {
  static constexpr std::string_view type_name = "PaintingCursor";
  static constexpr std::array<EnumEntry, 4> entries{
      {{"standard", ""}, {"precise", ""}, {"normalTip", ""}, {"fullSizeTip", ""}}};
};
template <>
struct EnumInfo<prefs::OtherCursor> {
  static constexpr std::string_view type_name = "OtherCursor";
  static constexpr std::array<EnumEntry, 2> entries{{{"standard", ""}, {"precise", ""}}};
};

}  // namespace brevanto::record
