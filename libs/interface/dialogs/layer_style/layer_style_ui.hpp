// The Layer Style dialog's drawing: the effect list on the left (Styles, Blending Options,
// every effect instance with its switch, adding and deleting instances, the Preview box) and
// the selected page on the right, drawn from the page's parameter table. Every control
// writes straight into the dialog's fields (set_param); a colour swatch asks for the nested
// Color Picker through "__openColorPicker".
#pragma once

#include "base/json.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::layer_style {

void body(BrevantoApp& app, ui::Ui& ui, json::Object& fields);

}  // namespace brevanto::interface::layer_style
