// The rulers along the top and left edges of the primary canvas view, the document's
// guides and the guide drags: ticks and numbers in the ruler unit of the preferences
// following the view transform (zoom, pan, rotation, pixel aspect, mirror), the pointer's
// marks, new guides dragged out of a ruler (snapped, then "view.newGuide"), the ends of
// guide drags ("view.moveGuide", "view.deleteGuide") and the unit menu of a secondary
// click on a ruler ("prefs.set" of "unitsAndRulers.rulers"). Main thread only; the drag
// lives in ToolInput::guide, the open unit menu in ToolInput::unit_menu.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/display/canvas_state/tool_state.hpp"
#include "ui/geometry.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::ui {
class Painter;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct ViewXform;

// A guide of the active document: (orientation, index), 1 for a vertical guide and 0 for
// a horizontal one, the index in that orientation's list.
using GuideHit = std::array<std::uint32_t, 2>;

namespace rulers {

// The thickness of a ruler, in points.
inline constexpr float kThickness = 16.0f;

// The ruler units in menu order: label and stored id.
struct UnitRow {
  std::string_view label, id;
};
inline constexpr std::array<UnitRow, 7> kUnits{{{"Pixels", "pixels"},
                                                {"Inches", "inches"},
                                                {"Centimeters", "cm"},
                                                {"Millimeters", "mm"},
                                                {"Points", "points"},
                                                {"Picas", "picas"},
                                                {"Percent", "percent"}}};

// The major tick step in units for a target in units: the smallest ladder value not below
// it; for pixels 1, 2, 5, 10, 20, 50, ..., for the other units 0.001, 0.002, 0.0025, 0.005,
// 0.01, ... (per decade 2, 2.5, 5 and 10 times).
double major_step(double target, bool pixels);
// A tick's label: the absolute value, whole (halves away from zero) for pixels or a step of
// at least 1, else with up to 2 decimals.
std::string tick_label(double value, double step, bool pixels);
// The span of a ruler in units: its screen ends `a` and `b` mapped to document
// coordinates along the ruler's axis (x for the top ruler, y for the left one) and divided
// by `unit` (document pixels per unit), as (min, max).
std::array<double, 2> ruler_range(const ViewXform& x, bool left, ui::Vec2 a, ui::Vec2 b, double unit);

// One tick of a ruler: its value in units, its screen coordinate along the ruler (x on the
// top ruler, y on the left one), its length in points (0: across the whole ruler) and the
// label of a major tick.
struct Tick {
  double value = 0.0;
  float at = 0.0f;
  float length = 0.0f;
  std::string label;
};
// The ticks of the ruler from screen point `a` to `b` (its inner edge) in a unit of `unit`
// document pixels; the major step follows the view's scale (times the pixel aspect on the
// top ruler). None when the ruler runs across no document distance (a view turned a
// quarter).
std::vector<Tick> ticks(const ViewXform& x, bool left, ui::Vec2 a, ui::Vec2 b, double unit, bool pixels);

// One unit of the preferences' ruler unit in document pixels for the active document on
// the top ruler (`left` false) or the left one, at least 1e-9.
double unit_size(const BrevantoApp& app, bool left);

// The unit menu's rows for the current unit (its position in kUnits): translated labels,
// the current one marked with "✓ ".
std::vector<std::string> unit_menu_rows(std::size_t current);
// Draws the unit menu's rows into `ui`; the id of the unit clicked in this frame, if any.
// The rows' rectangles go to `rects` when given.
std::optional<std::string_view> unit_menu(ui::Ui& ui, std::size_t current, std::vector<ui::Rect>* rects = nullptr);

// The rulers of the view rectangle `view` (before the rulers' inset), their pointer marks,
// the guide drag out of them and the unit menu.
void draw_rulers(BrevantoApp& app, ui::Ui& ui, ui::Rect view, const ViewXform& x);
// The canvas overlay of the guides: the document's (while View > Show > Guides is on) and
// the one being dragged; in "guideColor" and "guideStyle".
void draw_guides(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);
// The canvas overlay of the document grid (View > Show > Grid): subdivision lines, then
// major lines, every family at least 6 points apart on the screen, in "gridColor" and
// "gridStyle".
void draw_grid(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);
// The grid's major spacing in document pixels across (x) and down (y): "gridlineEvery" in
// "gridUnit", each at least 0.001.
std::array<double, 2> grid_spacing(const BrevantoApp& app, const Document& doc);
// The overlay slot of the grid and the guides: the grid, then the guides.
void draw_grid_and_guides(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);
// The screen segment of the guide at `position` (x for a vertical guide, y for a
// horizontal one) across the document-space range the corners of `clip` cover.
std::array<ui::Vec2, 2> guide_segment(const ViewXform& x, ui::Rect clip, bool vertical, double position);
// A line in the style of the preferences: "lines" solid, "dashedLines" 4 on and 3 off,
// "dots" every 3 points with radius 0.6.
void styled_line(ui::Painter& p, float width, ui::Color32 c, std::uint8_t style, ui::Vec2 a, ui::Vec2 b);

// The guide of the active document under a document point within 4 screen points,
// vertical guides first, each list in order; none while the guides are hidden or locked.
std::optional<GuideHit> guide_at(const BrevantoApp& app, double x, double y);
// The end of a guide drag (the drag as it was recorded): an existing guide moved when it
// lies inside the document, deleted when outside; a new guide added when inside (and the
// guides shown), nothing when outside. A position that is not a number is outside;
// positions go out rounded to 3 decimals; errors are discarded.
void finish_drag(BrevantoApp& app, const GuideDrag& g);

}  // namespace rulers
}  // namespace brevanto::interface::canvas
