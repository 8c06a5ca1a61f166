// A clickable icon button: its background, outline and focus ring come from a style
// record, its icon is painted by the caller's callback in the colour of the current look.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "ui/geometry.hpp"
#include "ui/ui.hpp"

namespace brevanto::ui::docking {

struct ButtonLook {
  float stroke_width = 0.0f;
  Color32 stroke_color;
  Color32 fill;
  Color32 icon_color;
};

struct IconButtonStyle {
  bool pressed_look = false;  // use `pressed` while the primary button is held on it
  ButtonLook pressed, idle, hovered, selected;
  float corner_radius = 0.0f;  // background, outline and focus ring, 0..255 points
  float focus_width = 1.0f;
  Color32 focus_color;
};

struct IconButton {
  std::string label;  // the accessible label
  Vec2 size;
  IconButtonStyle style;
  bool selected = false;
  Role role = Role::Button;      // as announced to assistive technology
  std::optional<bool> checked;   // a check box's state, announced as "true"/"false"

  using PaintFn = std::function<void(Ui&, Rect, Color32)>;
  // Claims `size` from `ui` (a size that is not finite, negative or above 4096 claims
  // nothing and senses nothing), paints the look and calls `paint` for the icon.
  Response show(Ui& ui, const PaintFn& paint) const;
  // The two halves of a button placed on a given rectangle with a given id: `sense` claims
  // the rectangle's clicks and keyboard focus (a button sensed before an overlapping widget
  // takes the pointer from it), `draw` paints the look and the icon and announces the
  // button; it may come later in the frame, to be painted above that widget.
  Response sense(Ui& ui, Rect rect, Id id) const;
  void draw(Ui& ui, const Response& r, const PaintFn& paint) const;

  bool valid_size() const;
  // The look the button shows in the state of `r`.
  const ButtonLook& look(const Response& r, bool held) const;

 private:
  void paint_button(Ui& ui, const Response& r, const PaintFn& paint, bool valid) const;
};

}  // namespace brevanto::ui::docking
