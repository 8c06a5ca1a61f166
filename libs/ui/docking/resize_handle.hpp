// The draggable bar between two resizable regions (the panes of a split, two open stack
// entries). It only measures how far the user wants to move the boundary in this frame,
// by pointer drag, by the arrow keys of its axis while it has keyboard focus, or by
// assistive technology's decrement, increment and set-value requests; the caller
// clamps the change and turns it into an action. It paints itself only while hovered,
// dragged or focused, and keeps no state of its own: whether it is dragged or focused
// lives in the toolkit under `id`, which must stay the same from frame to frame.
#pragma once

#include <optional>
#include <string>

#include "ui/docking/model.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"
#include "ui/input.hpp"
#include "ui/ui.hpp"

namespace brevanto::ui::docking {

// The arrow-key steps of a focused widget `id` in this frame: `less` and `more` are
// reserved for it, and each takes `step` off or adds it once when pressed at least once
// without modifiers, however often it repeated. Zero for a widget without the focus.
float arrow_steps(InputState& in, Id id, Key less, Key more, float step);

struct HandleRange {
  float value = 0.0f;  // the current size, in points
  float min = 0.0f;
  float max = 0.0f;
};

struct ResizeHandle {
  std::optional<HandleRange> range;
  Id id;
  std::string label;
  Rect rect;  // the visible bar
  Color32 hover_color;
  Color32 drag_color;
  Color32 focus_color;
  float grab_margin = 3.0f;  // extra hit area on both sides across the bar
  float step = 8.0f;         // points per key press or assistive step
  // Horizontal: the bar moves along x (a width change); Vertical: along y.
  SplitAxis axis = SplitAxis::Horizontal;

  struct Result {
    Response response;
    float delta = 0.0f;  // the requested change along the axis in this frame
  };
  Result show(Ui& ui) const;
  // show() in two halves: `sense` claims the hit rectangle (a handle sensed before a widget
  // it overlaps takes the pointer from it), `finish` measures, paints and announces; it may
  // come later in the frame, to be painted above that widget.
  Response sense(Ui& ui) const;
  Result finish(Ui& ui, Response sensed) const;

  // The bar widened by the grab margin along the axis.
  Rect hit_rect() const;
  bool valid() const;
};

}  // namespace brevanto::ui::docking
