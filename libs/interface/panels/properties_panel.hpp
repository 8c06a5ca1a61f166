// The Properties panel of the dock and the pieces it is built from: the layer header row,
// collapsible sections and Quick Actions (props_layout), the document sections
// (doc_props_ui), the layer sections (layer_props_ui), the mask sections (mask_props_ui),
// the adjustment-layer controls and the Adjustments grid. Nothing here edits a document:
// every change is a command through BrevantoApp::run or the menu road, and a refused one
// says why on the status line. Main thread only, inside the drawing pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "ui/geometry.hpp"

namespace brevanto {
struct Layer;
struct LayerContent;
}  // namespace brevanto

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::props_layout {

// The untranslated kind label: "Artboard" for a group with artboard settings, the
// adjustment's name for an adjustment layer, else the kind name and " Layer".
std::string kind_label(const Layer& layer);
// The header row: the kind's icon, the name (cut with "…" to fit) and the kind label.
void header(ui::Ui& ui, const Layer& layer);
// A collapsible section header whose open state is kept globally under the key (absent:
// open); answers the open state after this frame's click.
bool section(ui::Ui& ui, std::string_view key, std::string_view title);

struct QuickAction {
  std::string_view label, command;
};
// The kind's quick actions whose command is live and enabled now, in table order.
std::vector<QuickAction> visible_quick_actions(const BrevantoApp& app, const LayerContent& content);
// The Quick Actions section; the command of the button clicked this frame.
std::optional<std::string_view> quick_actions_ui(BrevantoApp& app, ui::Ui& ui,
                                                 const LayerContent& content);
// How many buttons each row of a button block of `width` holds: two while at least two
// remain and the width is 360 or more, else one.
std::vector<std::size_t> button_rows(float width, std::size_t count);

}  // namespace brevanto::interface::props_layout

namespace brevanto::interface::doc_props_ui {

// The "Document" header and the Canvas, Rulers & Grids and Guides sections of the active
// document; the queued commands run through the menu road after all three are drawn.
void properties(BrevantoApp& app, ui::Ui& ui);
// The "image.canvasSize" parameters of a size edit, or none when the size stays.
std::optional<json::Value> canvas_resize_params(std::uint32_t w, std::uint32_t h, bool width_edited,
                                                bool height_edited, bool linked, float new_w,
                                                float new_h);

}  // namespace brevanto::interface::doc_props_ui

namespace brevanto::interface::layer_props_ui {

// Transform, Align and Distribute, then the Quick Actions of the layer.
void properties(BrevantoApp& app, ui::Ui& ui, const Layer& layer);
// The "edit.transform" parameters of a W or H edit on content bounds [x0, y0, x1, y1], or
// none when the size stays (within half a pixel) or the bounds are empty.
std::optional<json::Value> transform_params(std::uint64_t layer, std::array<std::int32_t, 4> bounds,
                                            bool width_edited, bool height_edited, bool linked,
                                            float new_w, float new_h);

}  // namespace brevanto::interface::layer_props_ui

namespace brevanto::interface::mask_props_ui {

// The Layer Mask section (Density, Feather, the refine buttons); nothing without a mask
// or an active document.
void properties(BrevantoApp& app, ui::Ui& ui, const Layer& layer);
// The Vector Mask section (Density, Feather).
void vector_properties(BrevantoApp& app, ui::Ui& ui, const Layer& layer);

}  // namespace brevanto::interface::mask_props_ui

namespace brevanto::interface::panels {

// The Properties tab's body: the document, mask, adjustment or layer sections of the
// current target ("No properties" without a document).
void properties_body(BrevantoApp& app, ui::Ui& ui, ui::Rect area);
// The Adjustments tab's body: one button per adjustment kind, each making an adjustment
// layer and showing the Properties tab.
void adjustments_grid(BrevantoApp& app, ui::Ui& ui, ui::Rect area);
// An adjustment layer's controls: the kind's editor (each edit one "layer.setAdjustment",
// a drag coalesced into one undo step), the visibility and clipping toggles, Reset.
void adjustment_controls(BrevantoApp& app, ui::Ui& ui, const Layer& layer);
// The floating Properties card over the document area's top-right corner, in the Studio
// look with the fixed dock, while the active layer is an adjustment or fill layer or one of
// its masks is targeted; dragged by its header, kept inside the document area.
void properties_window(BrevantoApp& app, ui::Ui& root);

}  // namespace brevanto::interface::panels
