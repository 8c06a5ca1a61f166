// The stored form of a tool: its name as a JSON string.
#pragma once

#include <array>
#include <string_view>

#include "base/enum_table.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto::record {

// Each row gives a tool two strings: the stored name first, then a readable name. Changing the
// first changes the stored form of that tool. The second cannot be derived from the first:
// EllipseShape reads Ellipse Tool, Type reads Horizontal Type Tool, and RectMarquee reads
// Rectangular Marquee Tool.
template <>
struct EnumInfo<interface::Tool> {
  static constexpr std::string_view type_name = "Tool";
  // The rows must follow the order of the Tool enumerators, because a row carries no enumerator
  // and its place is all that ties it to a value. A row inserted in the middle shifts all the rows
  // after it, so a tool added to the enum needs its row at the same position. The array size comes
  // from kToolCount, and a row too many does not compile. The row named Count, at index 16 between
  // Note and Brush, is a tool like the others and not an end marker.
  static constexpr std::array<EnumEntry, interface::kToolCount> entries{{
      {"Move", "Move Tool"},
      {"Artboard", "Artboard Tool"},
      {"RectMarquee", "Rectangular Marquee Tool"},
      {"EllipseMarquee", "Elliptical Marquee Tool"},
      {"SingleRowMarquee", "Single Row Marquee Tool"},
      {"SingleColumnMarquee", "Single Column Marquee Tool"},
      {"Lasso", "Lasso Tool"},
      {"PolygonLasso", "Polygonal Lasso Tool"},
      {"MagneticLasso", "Magnetic Lasso Tool"},
      {"MagicWand", "Magic Wand Tool"},
      {"Crop", "Crop Tool"},
      {"PerspectiveCrop", "Perspective Crop Tool"},
      {"Eyedropper", "Eyedropper Tool"},
      {"ColorSampler", "Color Sampler Tool"},
      {"Ruler", "Ruler Tool"},
      {"Note", "Note Tool"},
      {"Count", "Count Tool"},
      {"Brush", "Brush Tool"},
      {"Pencil", "Pencil Tool"},
      {"MixerBrush", "Mixer Brush Tool"},
      {"ColorReplacement", "Color Replacement Tool"},
      {"Eraser", "Eraser Tool"},
      {"BackgroundEraser", "Background Eraser Tool"},
      {"MagicEraser", "Magic Eraser Tool"},
      {"Gradient", "Gradient Tool"},
      {"PaintBucket", "Paint Bucket Tool"},
      {"Type", "Horizontal Type Tool"},
      {"VerticalType", "Vertical Type Tool"},
      {"HorizontalTypeMask", "Horizontal Type Mask Tool"},
      {"VerticalTypeMask", "Vertical Type Mask Tool"},
      {"Hand", "Hand Tool"},
      {"RotateView", "Rotate View Tool"},
      {"Zoom", "Zoom Tool"},
      {"Remove", "Remove Tool"},
      {"SpotHealing", "Spot Healing Brush Tool"},
      {"Healing", "Healing Brush Tool"},
      {"Patch", "Patch Tool"},
      {"ContentAwareMove", "Content-Aware Move Tool"},
      {"RedEye", "Red Eye Tool"},
      {"CloneStamp", "Clone Stamp Tool"},
      {"PatternStamp", "Pattern Stamp Tool"},
      {"HistoryBrush", "History Brush Tool"},
      {"Blur", "Blur Tool"},
      {"Sharpen", "Sharpen Tool"},
      {"Smudge", "Smudge Tool"},
      {"Dodge", "Dodge Tool"},
      {"Burn", "Burn Tool"},
      {"Sponge", "Sponge Tool"},
      {"QuickSelection", "Quick Selection Tool"},
      {"ObjectSelection", "Object Selection Tool"},
      {"Pen", "Pen Tool"},
      {"FreeformPen", "Freeform Pen Tool"},
      {"CurvaturePen", "Curvature Pen Tool"},
      {"AddAnchorPoint", "Add Anchor Point Tool"},
      {"DeleteAnchorPoint", "Delete Anchor Point Tool"},
      {"ConvertPoint", "Convert Point Tool"},
      {"PathSelection", "Path Selection Tool"},
      {"DirectSelection", "Direct Selection Tool"},
      {"Rectangle", "Rectangle Tool"},
      {"EllipseShape", "Ellipse Tool"},
      {"Triangle", "Triangle Tool"},
      {"Polygon", "Polygon Tool"},
      {"Line", "Line Tool"},
      {"CustomShape", "Custom Shape Tool"},
      {"Slice", "Slice Tool"},
      {"SliceSelect", "Slice Select Tool"},
      {"Frame", "Frame Tool"},
  }};
};

}  // namespace brevanto::record
