// The tools of the interface. Every tool has a fixed number (its place in the list, stored
// in one byte and ordering every walk over all tools), a name that is also its stored form
// (a JSON string), an English label and at most one shortcut letter. Tools sharing a letter
// form a letter group; the tools without a letter count as one group.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brevanto::interface {

enum class Tool : std::uint8_t {
  Move, Artboard, RectMarquee, EllipseMarquee, SingleRowMarquee, SingleColumnMarquee,
  Lasso, PolygonLasso, MagneticLasso, MagicWand, Crop, PerspectiveCrop, Eyedropper,
  ColorSampler, Ruler, Note, Count, Brush, Pencil, MixerBrush, ColorReplacement, Eraser,
  BackgroundEraser, MagicEraser, Gradient, PaintBucket, Type, VerticalType,
  HorizontalTypeMask, VerticalTypeMask, Hand, RotateView, Zoom, Remove, SpotHealing, Healing,
  Patch, ContentAwareMove, RedEye, CloneStamp, PatternStamp, HistoryBrush, Blur, Sharpen,
  Smudge, Dodge, Burn, Sponge, QuickSelection, ObjectSelection, Pen, FreeformPen,
  CurvaturePen, AddAnchorPoint, DeleteAnchorPoint, ConvertPoint, PathSelection,
  DirectSelection, Rectangle, EllipseShape, Triangle, Polygon, Line, CustomShape, Slice,
  SliceSelect, Frame,
};

inline constexpr std::size_t kToolCount = 67;

// Every tool, in number order.
std::array<Tool, kToolCount> all_tools();

// The tool's name ("RectMarquee"), its stored form and debug name.
std::string_view name_of(Tool t);
// The English label ("Rectangular Marquee Tool"), looked up in the catalogue when shown.
std::string_view label(Tool t);
// The shortcut letter as an upper-case ASCII byte, 0 for the five tools without one.
char key(Tool t);

// The tool a text names (Tool::from_name): ASCII letters folded to lower case, spaces,
// hyphens and underscores removed, then each tool in number order is tried with its
// lower-case name, that name without "marquee", and its label normalised the same way.
std::optional<Tool> tool_from_name(std::string_view text);

// Whether the tool keeps a brush of its own in the live brush's memory.
bool is_brush_tool(Tool t);
// The four marquee tools and the lasso, wand and quick/object selection tools, whose
// selection mode a tool reset clears.
bool is_selection_tool(Tool t);
// The four type tools (horizontal and vertical, type and type mask).
constexpr bool is_type_tool(Tool t) {
  return t == Tool::Type || t == Tool::VerticalType || t == Tool::HorizontalTypeMask || t == Tool::VerticalTypeMask;
}

}  // namespace brevanto::interface
