// The Create Shape dialog: a click without a drag with the Rectangle, Ellipse, Triangle or
// Polygon tool opens it at the clicked point, and its OK makes the typed shape there through
// the shape tools' create operation ("shape.create" with the tools' fill and stroke).
//
// Its whole state is its value object on the dialog stack: "__createShape" (the kind:
// "rectangle", "ellipse", "triangle" or "polygon"), "__command" "shape.create", "__label",
// "__at" (the rounded click), "width" and "height" (document pixels, 1..300000),
// "fromCenter", for the rectangle "radii" (four) and "linkRadii", for the polygon "sides"
// (3..100) and "starRatio" (percent, 1..100). Width and Height show in the rulers' unit.
//
// OK remembers "width", "height", "fromCenter" and "starRatio" under "shape.create.<kind>"
// in the preferences' "dialogs" map before the shape is made, so that values the engine
// refuses are not lost: the next Create Shape of that kind opens with them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::shape_dialog {

// The dialog's kind for a tool ("rectangle", "ellipse", "triangle", "polygon"), none for
// the other tools.
std::optional<std::string_view> kind_of(Tool tool);

// The value object `open` pushes (the remembered values applied).
std::optional<json::Object> fields(const BrevantoApp& app, Tool tool, std::array<double, 2> at);
// Opens the dialog for the tool at the clicked document point; false (nothing opened) for
// the other tools or a point that is not finite.
bool open(BrevantoApp& app, Tool tool, std::array<double, 2> at);
bool owns(const json::Object& fields);
// The fields, edits written back into the value object.
void body(BrevantoApp& app, ui::Ui& ui, json::Object& fields);
// The geometry object the values describe, or the dialog's error text.
std::expected<json::Value, std::string> geometry(const json::Object& fields);
// OK: remembers the values, then makes the shape; the result or the error text (also on
// the status line).
CommandResult confirm(BrevantoApp& app, const json::Object& fields);
// A key's value when it is a finite number.
std::optional<double> num(const json::Object& fields, std::string_view key);

// The Width and Height fields' unit conversion: a value in pixels as the unit shows it,
// and back. `res` is the document resolution, `ppi` the points per inch, `dim` the
// document's side along the field.
double to_unit(std::string_view unit, double pixels, double res, double ppi, double dim);
double from_unit(std::string_view unit, double shown, double res, double ppi, double dim);

}  // namespace brevanto::interface::shape_dialog
