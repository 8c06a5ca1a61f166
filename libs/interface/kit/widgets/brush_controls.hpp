// The small controls the tools' rows of the options bar and the Layers panel share: the
// brush chip with its tip preview, the smoothing field and its options popup, the
// percentage label that scrubs its value when dragged sideways and the percent box. The
// brush controls edit a caller's working copy of the brush; the painting tools' folder sends
// the difference of two copies as one "tools.setBrush" (tools/paint/brush_commit.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/kit/widgets/value_field.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::brush {
struct BrushSettings;
}

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface::panels {

// The brush picker's open state, kept in the toolkit's temporary memory under
// brush_picker_id() until the brush panels own it; the canvas shows the picker while a
// brush-using tool is current.
struct BrushPickerState {
  bool open = false;
  ui::Vec2 anchor;  // window coordinates
  bool pending_edit = false;
};
ui::Id brush_picker_id();
BrushPickerState& brush_picker(ui::Context& ctx);

// One disc of the chip's tip preview, outermost first.
struct ChipDisc {
  float radius = 0.0f;
  float fade = 1.0f;  // the factor on all four channels of the preview colour
};
std::array<ChipDisc, 9> chip_discs(float hardness);
// The size shown under the preview: rounded, halves away from zero.
std::string chip_size_text(float size);

// The 44 by 30 chip; a click opens or closes the picker.
void brush_preset_chip(ui::Ui& ui, BrushPickerState& picker, float size, float hardness);
// The smoothing amount as a percent field.
void smoothing_field(ui::Ui& ui, brush::BrushSettings& b, float width);
// The gear button with its popup of the four smoothing switches.
void smoothing_options(ui::Ui& ui, brush::BrushSettings& b);

struct ScrubResult {
  bool changed = false;
  std::optional<std::uint64_t> gesture;  // the frame number the drag began at, when changed
};
// A label that changes `value` (percent, 0 to 100) by half a point per point dragged.
ScrubResult scrub_pct_label(ui::Ui& ui, std::string_view text, float& value);

// The numeric box of a 0..1 fraction shown as a percentage (unit "%", `range` in percent),
// `width` x 24 points, named `key`; its response is marked changed when the user changed it
// (then the fraction is the new value, kept in the range, / 100).
ui::Response percent_box(ui::Ui& ui, std::string_view key, float& fraction, widgets::Range range, float width);

}  // namespace brevanto::interface::panels
