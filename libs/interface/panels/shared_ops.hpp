// Small pieces the dock panel bodies share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/kit/widgets/brush_controls.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/ui.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::panels {

// The placeholder of an empty panel body: 6 points of space, the text (English, translated
// here) in `text_faint`, 6 points of space.
void empty(ui::Ui& ui, std::string_view text);

}  // namespace brevanto::interface::panels

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::panels {

// Before an in-place rename field is shown: the toolkit keeps the editing state (caret,
// selection) of the text field edited last; while no field is being edited that state is
// stale, and forgetting it makes the new field start afresh, its whole text selected, even
// when it has the last field's id (the same row renamed again).
void forget_idle_text_edit(ui::Context& ctx);

}  // namespace brevanto::interface::panels

namespace brevanto::interface::panels {

// The width in points of `text` set on one line, unwrapped, in the body text's font and size.
float body_text_width(ui::Ui& ui, std::string_view text);

// Inside a scrolling area, each frame: a control that newly took keyboard focus (not by a
// click: a pass with a pointer press or release only remembers the focused control) is
// scrolled to the area's middle, when it lies wholly inside the area's rectangle on the
// area's own layer.
void reveal_focused_control(ui::Ui& ui);

// A percentage change of a layer property: ("layer.setProps", {"layer": id, key:
// percentage / 100 in single precision, null when not finite}); with a drag number, also
// "coalesce": "layer-<key>-slider:<drag>", so that one drag is one undo step.
std::pair<std::string, json::Value> pct_action(LayerId layer, std::string_view key, std::optional<std::uint64_t> drag,
                                               float percentage);

// A labelled percent field: the option label (`pro` as opt_label takes it), then the box.
bool percent_field(ui::Ui& ui, std::string_view label, float& fraction, widgets::Range range, float width, bool pro);

}  // namespace brevanto::interface::panels
