// The Styles panel: the layer-style presets in their groups on the generic preset browser,
// each shown as a rendered thumbnail; a click applies the style to the selected layers
// (with Shift held its effects are added), a drop on the canvas applies it too. Every other
// browser event is the group edit of "style.presets". Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::presets::styles {
struct StylePreset;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::preset_panels {

// Each preset's thumbnail is `style_texture` (kit/thumbnails/style_texture.hpp), shared with
// the Layer Style dialog's Styles page.
void styles_panel(BrevantoApp& app, ui::Ui& ui);

}  // namespace brevanto::interface::preset_panels
