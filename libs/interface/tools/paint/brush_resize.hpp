// The on-canvas brush resize: with a brush-type tool, a press with Control and Option (Alt)
// held (or the secondary route's flag set) starts a drag whose horizontal motion sets the
// brush's diameter and whose vertical motion its hardness (or, with the tools preference
// varyRoundBrushHardnessOnHud off, its opacity). Each change is sent at once as
// "tools.setBrush" with the coalesce key "brush-resize:<gesture number>", so that a whole
// drag is one step; the gesture numbers come from one process-wide atomic counter.
//
// While the drag lasts the canvas shows a circle of the brush's current size at the press
// point, filled solid to the hardness radius and fading to the rim, in the cursors
// preference brushPreviewColor (red when it does not parse) at 110/255, with a black and a
// white outline and a two-row readout (Diameter, Hardness or Opacity) by the pointer; the
// mouse cursor is hidden meanwhile.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/core/state/tool.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {
struct ViewXform;
}

namespace brevanto::interface::brush_resize {

namespace pointer_counter {
// The gesture numbers: each gesture takes the value and adds one.
inline std::atomic<std::uint64_t> KEY{0};
}  // namespace pointer_counter

// What the motion of a gesture maps to.
struct Mapped {
  float size = 0.0f;
  float value = 0.0f;
};
// size = start_size + 2·dx rounded (halves away from zero) into 1..5000; value = start_value
// + dy·f / 200 into 0..1, rounded to two decimals; dx negated on a flipped view; non-finite
// motion counts as 0; f = zoom / display scale, each counting as 1 when not positive and
// finite.
Mapped map_motion(const canvas::ResizeGesture& g, double x, double y, bool flipped, float zoom, float display_scale);

// Whether the gesture starts for a tool: the brush-type tools (not the Magic Eraser).
bool resizes_for(Tool t);

// The canvas handler (Handler::BrushResize): presses, drags and releases in document
// pixels; true when the event was the gesture's.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m);

// Recomputes the brush from the gesture and sends the change, if any.
void update(BrevantoApp& app, const canvas::ResizeGesture& g, double x, double y);

// The overlay (Overlay::ZoomAndBrushResize): draws while a gesture is in progress on the
// active document's view; whether one is.
bool draw(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& view);

// The hardness disc's triangle mesh: n = clamp(floor(r / 2), 24, 160) spokes.
std::uint32_t spokes(float radius);

// The circle's colour: the preference parsed as "#rrggbb", red when it does not parse, at
// opacity 110/255, premultiplied.
ui::Color32 circle_color(std::string_view preference);

}  // namespace brevanto::interface::brush_resize
