// The shape layer's sections of the Properties panel: "Appearance" (the stroke width and the
// Stroke Options button) and, for a layer that keeps its live-shape parameters, "Shape" (W
// and H, the corner radii, sides and star ratio, or the line weight). Every change is one
// "shape.edit" on the layer; the stroke width's edits during one pointer drag share their
// "coalesce" key, so a scrubbed width is one undo step. A layer locked for pixels (or all),
// itself or through a group, shows the sections disabled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doc/model/ids.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::vector_ui {

// "shape-" + the document in its optional form ("Some(DocId(7))", "None") + "-" + the layer
// id + "-" + the control's name.
std::string properties_key(const std::optional<DocId>& doc, LayerId layer, std::string_view control);

void shape_properties(BrevantoApp& app, ui::Ui& ui, LayerId layer);

}  // namespace brevanto::interface::vector_ui
