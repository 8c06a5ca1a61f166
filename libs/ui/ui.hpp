// A drawing area of the interface (the toolkit's current window) and the response of an
// interactive widget.
//
// Our widget wrappers (button, check box, slider, text field, label) draw the toolkit's
// widget, report it to accessibility and ask the font manager for the glyphs of their
// texts. interact() makes a sense-only widget: a rectangle that senses the pointer and
// keyboard focus without taking layout space or painting anything.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/context.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"
#include "ui/painter.hpp"

struct ImDrawList;

namespace brevanto::ui {

class PaintCallback;

struct Sense {
  bool click = false;
  bool drag = false;
  bool focusable = false;
  // Also sense clicks of the middle button (Response::middle_clicked).
  bool middle = false;

  static constexpr Sense hover() { return {}; }
  static constexpr Sense click_only() { return {true, false, true}; }
  static constexpr Sense drag_only() { return {false, true, true}; }
  static constexpr Sense click_and_drag() { return {true, true, true}; }
};

struct Response {
  Id id;
  Rect rect;
  Sense sense;
  bool enabled = true;
  bool hovered = false;
  // Clicks complete on release, over the widget, without a drag in between.
  bool clicked = false;
  bool secondary_clicked = false;
  bool middle_clicked = false;  // only with Sense::middle
  bool double_clicked = false;
  bool triple_clicked = false;
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
  // The widget's value changed in this pass.
  bool changed = false;
  bool has_focus = false;
  bool gained_focus = false;
  bool lost_focus = false;
  Vec2 drag_delta;
  // The pointer position while the widget is hovered or held.
  std::optional<Vec2> interact_pointer_pos;

  void mark_changed() { changed = true; }
};

struct AreaOptions {
  Order order = Order::Middle;
  // Where the area's top-left corner goes; without one the toolkit keeps its place.
  std::optional<Vec2> fixed_pos;
  std::optional<Vec2> min_size;
  bool movable = false;
  // Keep the area inside the screen.
  bool constrain = true;
  // Draw the toolkit's window frame and background.
  bool frame = false;
  // Take the keyboard focus when it appears (a menu over a text field being edited must
  // not: the field keeps its focus).
  bool focus_on_appearing = true;
};

class Ui {
 public:
  Ui(Context& ctx, ImGuiWindow* window) : ctx_(&ctx), window_(window) {}

  Context& ctx() const { return *ctx_; }
  // An id in this area's id scope.
  Id make_id(std::string_view salt) const;
  // The rectangle still free for layout.
  Rect available_rect() const;
  Rect max_rect() const;
  ImDrawList* painter() const;
  // Draws shapes into this area (and hands them to the context's recorder, if any).
  Painter paint() const;

  Response interact(Rect rect, Id id, Sense sense);
  // Takes layout space of the given size and senses it.
  Response allocate(Vec2 size, Sense sense);

  Response button(std::string_view label);
  Response checkbox(std::string_view label, bool& value);
  Response slider(std::string_view label, float& value, float min, float max);
  Response text_edit(std::string_view label, std::string& text);
  void label(std::string_view text);

  // A floating area with its own layer; the body draws into it. The response senses hover
  // over the area's rectangle.
  Response area(Id id, const AreaOptions& options, const std::function<void(Ui&)>& body);

  // Records custom drawing at this point of the draw order (see ui/paint.hpp).
  void add_paint_callback(Rect rect, std::shared_ptr<PaintCallback> callback);

  // The response of the item the toolkit added last (a widget built from the toolkit's
  // behaviours rather than a wrapper above); text_input for a text editor.
  Response last_item(Sense sense, bool text_input) { return item_response(sense, text_input); }

  // Reports a widget to accessibility (the wrappers above do so themselves; widgets made
  // with interact() call this): its node, and its clicks, double and triple clicks, focus
  // gain and change of this pass as events.
  void report(const Response& r, Role role, std::string_view label, std::string value = {});
  // The same for a node the widget filled in itself (selected state, orientation, numbers);
  // the node's id, rectangle, focus and enabled state come from `r`.
  void announce(const Response& r, AccessNode node);

 private:
  Response item_response(Sense sense, bool text_input);
  Context* ctx_;
  ImGuiWindow* window_;
};

}  // namespace brevanto::ui
