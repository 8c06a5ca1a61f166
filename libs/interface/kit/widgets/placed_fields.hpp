// Where the options bar's fields, buttons and choice boxes were drawn this frame, by label:
// the bar logs them whenever they change, for the end-to-end tests, as the program exports
// no accessibility tree. Any row of the bar records its controls here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/context.hpp"
#include "ui/geometry.hpp"

namespace brevanto::interface::widgets {

struct PlacedField {
  std::string label;
  ui::Rect rect;
  bool operator==(const PlacedField&) const = default;
};

// The list of this frame's places, in the toolkit's temporary memory.
inline std::vector<PlacedField>& placed_fields(ui::Context& ctx) {
  return ctx.memory().temp_or_default<std::vector<PlacedField>>(ui::Id::from_salt("options-bar-fields"));
}

// Records a control drawn at `rect` under its English label.
inline void place_field(ui::Context& ctx, std::string_view label, ui::Rect rect) {
  placed_fields(ctx).push_back({std::string(label), rect});
}

}  // namespace brevanto::interface::widgets
