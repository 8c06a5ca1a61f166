// The vector tools' part of the options bar: the Pen, Freeform Pen and Curvature Pen choose
// between drawing paths and shape layers and set the stroke width of new shapes; the anchor
// and path selection tools show how they are used; the shape tools edit the fill, stroke
// width and geometry options of new shapes and, while the active layer is a shape layer,
// apply the same fill and stroke edits to it through one "shape.edit" a frame at most
// (successive width edits of one layer share a coalesce key, so a scrub is one undo step).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/ids.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::ui_tools {
struct ToolModule;
}

namespace brevanto::interface::vector_ui {

// The active document's active layer when it is a shape layer, with copies of its fill and
// stroke.
struct SelectedShape {
  DocId doc;
  LayerId layer;
  std::optional<Fill> fill;
  std::optional<vector::ShapeStroke> stroke;
};
std::optional<SelectedShape> selected_shape(const BrevantoApp& app);

// The undo-merge key of one control's edits of one layer:
// "shape-options-DocId(2)-14-stroke-w" for document 2, layer 14 and the suffix "stroke-w".
std::string coalesce_key(DocId doc, LayerId layer, std::string_view suffix);

// The "shape.edit" change of the stroke width field set to `width`: {"stroke": null} when it
// is not above 0, else {"stroke": {"width": w}, "coalesce": key}, the stroke also holding
// "color" (the background colour) when the target had no stroke.
json::Value stroke_width_change(float width, bool had_stroke, const std::array<float, 4>& background,
                                const std::string& key);

// The Sides field's value as stored: rounded half away from zero, clamped to 3..100.
std::uint32_t sides_of(float typed);

struct SwatchAnswer;

// A fill (`stroke` false) or stroke swatch's answer as the change of the options bar: no
// colour turns the tool options' fill off (or their stroke width to 0) and removes the
// paint; a colour becomes the foreground (background) colour through "tools.setColors"
// and the paint, {"fill": c} or {"stroke": {"color": c, "width": `width` when positive,
// else 3}}, with the coalesce key of "fill" or "stroke" for a shape layer. A refused
// "tools.setColors" is the status error and leaves the tool options as they were.
std::optional<json::Object> swatch_change(BrevantoApp& app, const SwatchAnswer& answer, bool stroke, float width,
                                          const std::optional<SelectedShape>& target);

// Draws the tool's controls into the options bar row centred on `mid`; false (nothing
// drawn) for the tools this module does not handle.
bool options_bar(BrevantoApp& app, ui::Ui& ui, float mid, float spacing, Tool tool);

// The vector tools' module: it owns the pen, path and shape tools and draws their rows
// (vector_tool.cpp).
const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::vector_ui
