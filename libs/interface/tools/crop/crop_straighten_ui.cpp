/*
 * Draws a toggle over the crop state kept in the canvas's tool store, where the chosen mode
 * outlasts the frame.
 */
#include "interface/tools/crop/crop_state.hpp"
#include "interface/tools/crop/crop_straighten_ui.hpp"

#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/icons/icons.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::crop_straighten {

void options_button(BrevantoApp& app, ui::Ui& ui) {
  crop_ui::CropState& c = crop_ui::state_of(app.canvas.tools);
  if (icons::button_with_icon_size(ui, "ruler", c.straighten_armed, "Straighten the image by drawing a line on it", 24.0f,
                                   12.0f)
          .clicked) {
    c.straighten_armed = !c.straighten_armed;
    // Reset on switching on as well as off, so neither mode starts with a line left from before.
    c.straighten.reset();
  }
}

}  // namespace brevanto::interface::crop_straighten
