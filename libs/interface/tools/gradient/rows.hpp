// The labelled numeric rows of the gradient panels: a 72 x 24 label cell in the muted text
// colour, then a value field that changes the gradient only when an edit finishes
// (widgets::value_field_on_commit): while the field is dragged or typed into nothing is
// returned; the frame that ends the drag or the typing (Enter, Tab, a click elsewhere; not
// Escape), or an arrow-key step, returns the value when it differs from the current one by
// more than 0.001. Main thread only, inside the drawing pass.
#pragma once

#include <optional>
#include <string_view>

#include "interface/kit/widgets/value_field.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::gradient_ui::properties_panel {

inline constexpr float kLabelWidth = 72.0f;

// The label cell of a row: the label translated, one line, in `text_muted`.
void row_label(ui::Ui& ui, std::string_view label);
// One labelled numeric row in a scope named by `id`; the committed value, or none.
std::optional<float> numeric_row(ui::Ui& ui, std::string_view id, std::string_view label, widgets::Range range,
                                 std::string_view unit, float current);

}  // namespace brevanto::interface::gradient_ui::properties_panel
