// Drag-selection in one-line text fields keeps to the line: while the primary button is
// held after a press inside the focused one-line field, every pointer position handed to
// the toolkit gets the vertical coordinate of the middle of the field's line, so moving
// above or below the field only changes the horizontal extent of the selection. Fields
// taller than two rows (multi-line editors) are left alone.
#pragma once

#include "ui/context.hpp"

namespace brevanto::interface::single_line_drag {

class SingleLineDrag : public ui::Plugin {
 public:
  static constexpr const char* name = "Brevanto single-line text drag";
  // Decides, at the end of a pass, whether the next pass's pointer positions are pinned.
  void on_end_pass(ui::Context& ctx) override;
  // Pins them.
  void on_input(ui::Context& ctx, ui::RawInput& raw) override;

  bool active = false;
  float line_y = 0.0f;
};

}  // namespace brevanto::interface::single_line_drag
