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

namespace brevanto {
struct Document;
}

namespace brevanto::presets::styles {
struct StylePreset;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::preset_panels {

// The preset's 64 x 64 thumbnail texture: a grey square with the preset's effects, blend
// mode and fill opacity, composited over transparency; rendered once per key (the name, the
// number of effects, the blend and the fill opacity) and kept for the rest of the run.
std::uint64_t style_texture(ui::Context& ctx, const presets::styles::StylePreset& preset);
// The scratch document the thumbnail renders: 64 x 64, a grey square inset by 14 pixels
// carrying the preset's effects, blend mode and fill opacity.
Document style_document(const presets::styles::StylePreset& preset);
// The thumbnail's pixels, premultiplied RGBA (what style_texture uploads).
std::vector<std::uint8_t> style_image(const presets::styles::StylePreset& preset);

void styles_panel(BrevantoApp& app, ui::Ui& ui);

}  // namespace brevanto::interface::preset_panels
