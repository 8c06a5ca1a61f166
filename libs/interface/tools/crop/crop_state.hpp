// The Crop tool's records between frames: the pending crop (CropState), the drag of its
// frame in progress (CropDrag) and the double-click hook (CropHooks). The canvas state keeps
// them in its tool-state store without reading them; state_of() and hooks_of() answer them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::crop_ui {

// A drag of the Crop tool: its kind, its press and current document points, and what the
// kind keeps (crop_ui.hpp): NewFrame draws (the frame before it, the anchor, the current
// corner, the last pointer position), MoveFrame and MoveImage keep the start frame, Resize
// the handle's edge codes and the start frame, the rotate drags the centre, the press angle
// and the start angle; the image-moves drags keep the view at the press.
enum class CropDragKind : std::uint8_t { NewFrame, MoveFrame, Resize, RotateFrame, MoveImage, RotateImage };
struct CropSavedView {
  std::array<double, 2> center{0.0, 0.0};
  double rotation = 0.0;
};
struct CropDrag {
  CropDrag() = default;
  CropDrag(CropDragKind k, std::array<double, 2> press, std::array<double, 2> now) : kind(k), start(press), current(now) {}
  CropDragKind kind = CropDragKind::NewFrame;
  std::array<double, 2> start{0.0, 0.0}, current{0.0, 0.0};
  std::optional<std::array<double, 4>> previous;  // NewFrame: the frame before the drag
  std::array<double, 2> anchor{0.0, 0.0}, corner{0.0, 0.0}, last{0.0, 0.0};
  int h = 0, v = 0;
  std::array<double, 4> start_frame{0.0, 0.0, 0.0, 0.0};
  std::optional<CropSavedView> saved;
  std::array<double, 2> centre{0.0, 0.0};
  double press_angle = 0.0;  // radians
  double start_angle = 0.0;  // degrees
};

// The Crop tool's pending crop (its module keeps the rest of its gesture state).
struct CropState {
  std::optional<std::array<double, 4>> box;  // x0, y0, x1, y1 in document pixels
  double angle = 0.0;                        // degrees
  std::optional<std::uint64_t> doc;          // the document the crop belongs to
  // That document's canvas size (width, height) the frame describes: a frame whose canvas
  // another command resized is dropped.
  std::optional<std::array<std::uint64_t, 2>> canvas;
  bool auto_box = false;  // still the proposed box, untouched by the pointer
  bool edit = false;      // the user has edited the frame since it was made automatically
  bool box_drag = false;  // a crop drag is in progress
  std::optional<CropDrag> drag;  // the crop drag in progress
  // The straighten drag in progress: its start and end in document pixels.
  std::optional<std::array<std::array<double, 2>, 2>> straighten;
  // Which document (index, width, height) the automatic frame was made for.
  std::optional<std::array<std::uint64_t, 3>> auto_source;
  bool space_held = false;        // the temporary-hand key is held: a NewFrame drag moves
  bool straighten_armed = false;  // the Straighten button is on
  bool command_held = false;      // the command modifier is held (straightens without the button)
};

// What a double click with the Crop tool asks (the module's install fills it with
// commits_at; an empty hook commits nothing). Points are document pixels.
struct CropHooks {
  std::function<bool(const BrevantoApp&, std::array<double, 2>)> commits_at;  // a crop commit there
};

// The Crop tool's records in a canvas state's tool input (made on the first request).
inline CropState& state_of(canvas::ToolInput& tools) { return tools.states.get<CropState>(); }
inline const CropState& state_of(const canvas::ToolInput& tools) { return tools.states.get<CropState>(); }
inline CropHooks& hooks_of(canvas::ToolInput& tools) { return tools.states.get<CropHooks>(); }
inline const CropHooks& hooks_of(const canvas::ToolInput& tools) { return tools.states.get<CropHooks>(); }

}  // namespace brevanto::interface::crop_ui
