// The Slice and Slice Select tools. The Slice tool draws a new user slice with a drag
// ("slice.new" at the release); the Slice Select tool selects the slice under a press and
// moves a user slice with a drag ("slice.set"). Their options bar makes slices from the
// guides, promotes, divides and deletes the selected slice and opens its Slice Options
// form. Every change of the document's slices goes through the engine's "slice.*"
// commands; the interface keeps only which slice is selected (by its number in the
// resolved list), the gesture in progress and "Hide Auto Slices" (SliceToolState).
// While View › Lock Slices is on, nothing starts a slice or a move, every editing button
// is disabled and the bar says so; selecting still works.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "interface/core/command_result.hpp"
#include "interface/core/state/tool.hpp"
#include "ui/geometry.hpp"

namespace brevanto {
struct Document;
namespace slices {
struct ResolvedSlice;
}
}  // namespace brevanto

namespace brevanto::ui {
class Painter;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
namespace canvas {
struct ViewXform;
struct ToolEvent;
struct Mods;
struct CanvasState;
}  // namespace canvas
namespace ui_tools {
struct ToolModule;
}
namespace panels {
struct BarRow;
}
}  // namespace brevanto::interface

namespace brevanto::interface::slice_ui {

// The note the bar ends with while slices are locked.
inline constexpr std::string_view kLockedNote = "Slices are locked (View \u203a Lock Slices)";

// The module of the slice tools (joined with the other folders' in interface/program/tool_rows.cpp).
const ui_tools::ToolModule& tool_module();

// One pointer event; true whenever the Slice or Slice Select tool is current (the event is
// then offered to no other tool).
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m);

// The options bar of the two tools; true when `tool` is one of them.
bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool);

// The slices over the view: automatic ones dashed (only while a slice tool is current and
// "Hide Auto Slices" is off), user and layer-based ones solid, the selected one in orange
// with the handles of a user slice, the number badges and the gesture in progress.
void draw_overlay(BrevantoApp& app, ui::Painter& p, const canvas::ViewXform& x);

// The rectangle a drawing drag from `a` to `b` covers, its corners taken outward to whole
// pixels: (x, y, width, height); none when a point is not finite or out of 32-bit reach.
std::optional<std::array<std::int64_t, 4>> drag_rect(std::array<double, 2> a, std::array<double, 2> b);
// Whether that rectangle is a click rather than a new slice: an empty side, or both sides
// below 3 pixels.
bool is_click(const std::array<std::int64_t, 4>& r);
// The whole-pixel distance of a move from `a` to `b`, each axis rounded halves away from
// zero and kept within 32 bits.
std::array<std::int32_t, 2> move_delta(std::array<double, 2> a, std::array<double, 2> b);
// The rectangle (x0, y0, x1, y1) shifted by `d` with saturating 32-bit addition.
std::array<std::int32_t, 4> shifted(const std::array<std::int32_t, 4>& r, std::array<std::int32_t, 2> d);

// The resolved slice under a document point: among those containing the point's pixel, the
// one whose id stands latest in the stored list; slices without an id rank below every
// stored one, and among equals the later in the resolved list wins. None off every slice.
std::optional<slices::ResolvedSlice> slice_at(const Document& doc, double x, double y);
// The number the user slice `id` is listed under after a change; none when no resolved
// slice carries it.
std::optional<std::uint64_t> number_of(const Document& doc, std::uint32_t id);

// The slice colour of the preference "sliceColor": leading "#" skipped, then exactly six
// hexadecimal digits; (56, 181, 255) otherwise. Always opaque.
ui::Color32 slice_color(std::string_view pref);

// The id of the selected slice; an automatic slice has none, and with `promote` it is
// promoted by its number ("slice.promote") and the new id given.
std::optional<std::uint32_t> selected_id(BrevantoApp& app, bool promote);
// Opens the Slice Options form ("slice.set") of the selected slice: {"dialog": id}, or the
// message why not.
CommandResult open_options(BrevantoApp& app);
// Opens the Divide Slice form ("slice.divide") of the selected slice: {"dialog": id}, or
// the message why not.
CommandResult open_divide(BrevantoApp& app);

}  // namespace brevanto::interface::slice_ui
