// What a pass of the interface hands back to the window shell and the renderer, besides
// the toolkit's draw lists: window commands, the cursor, repaint wishes, copied text,
// texture changes and the accessibility nodes of the pass.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {

enum class CursorIcon : std::uint8_t {
  Default,
  None,
  Text,
  PointingHand,
  Grab,
  Grabbing,
  Move,
  Crosshair,
  NotAllowed,
  Wait,
  ResizeHorizontal,
  ResizeVertical,
  ResizeNwSe,
  ResizeNeSw,
  // The pass drew a cursor image of its own (FullOutput::cursor_image).
  Image,
};

// A cursor picture the pass drew (Context::cursor_image): the window system shows it in
// place of a system cursor. `key` names the picture (the same key, the same pixels, so the
// shell makes each picture once); `size` is its extent and `hot` the point of it that lies
// on the pointer, both in points from its top-left corner.
struct CursorImage {
  std::uint64_t key = 0;
  Vec2 size;
  Vec2 hot;
  float pixels_per_point = 1.0f;
  // A picture handed over as pixels (Context::cursor_pixels) instead of drawn: straight
  // alpha RGBA rows top down, `width` x `height`, the hot spot in pixels.
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::uint32_t width = 0, height = 0;
  std::int32_t hot_x = 0, hot_y = 0;
};

namespace viewport {
struct Title {
  std::string text;
};
struct InnerSize {
  Vec2 size;
};
struct Focus {};
// Close the window (passing whatever guards the program has on closing).
struct Close {};
// Keep the window open although the user asked to close it in this frame.
struct CancelClose {};
// Take a picture of the next rendered frame; `user` comes back with the image.
struct Screenshot {
  std::uint64_t user = 0;
};
// Read the system clipboard and deliver its text as a paste event in a following frame.
struct Paste {};
// Enter (on) or leave the desktop's full screen.
struct Fullscreen {
  bool on = false;
};
// Minimize the window; maximize it (on) or give it its size from before (off).
struct Minimize {};
struct Maximize {
  bool on = false;
};
// Hand a pointer drag to the window system: it moves the window with the pointer, or
// resizes it at one of its edges, until the button is released.
struct MoveResize {
  enum class Edge : std::uint8_t { Move, North, South, West, East, NorthWest, NorthEast, SouthWest, SouthEast };
  Edge edge = Edge::Move;
};
}  // namespace viewport
using ViewportCommand = std::variant<viewport::Title, viewport::InnerSize, viewport::Focus,
                                     viewport::Close, viewport::CancelClose, viewport::Screenshot,
                                     viewport::Paste, viewport::Fullscreen, viewport::Minimize,
                                     viewport::Maximize, viewport::MoveResize>;

// Roles of accessibility nodes, as assistive technology names them.
enum class Role : std::uint8_t {
  Button,
  CheckBox,
  Slider,
  TextInput,
  Label,
  Tab,
  Splitter,
  ColorButton,
  Window,
};

// Which way a widget runs (a splitter's bar: Vertical for a bar between side-by-side
// regions, which moves along x).
enum class Orientation : std::uint8_t { Horizontal, Vertical };

// A widget's number as assistive technology reads and steps it.
struct NumericValue {
  double value = 0.0;
  double min = 0.0;
  double max = 0.0;
  double step = 0.0;
  bool operator==(const NumericValue&) const = default;
};

struct AccessNode {
  Id id;
  Role role = Role::Button;
  std::string label;
  std::string value;  // a slider's number, a text field's text, a check box's "true"/"false"
  Rect rect;
  bool focused = false;
  bool enabled = true;
  bool selected = false;  // a tab or row shown as the selected one
  std::optional<Orientation> orientation;
  std::optional<NumericValue> numeric;
};

// What happened to a widget in the pass, as assistive technology is told (the toolkit's
// widget events): reported with the widget's node by Ui::report and Ui::announce.
struct AccessEvent {
  enum class Kind : std::uint8_t { Clicked, DoubleClicked, TripleClicked, FocusGained, ValueChanged };
  Kind kind = Kind::Clicked;
  Id id;
  Role role = Role::Button;
  std::string label;
  bool operator==(const AccessEvent&) const = default;
};

// Texture changes since the last output, for the renderer to apply before drawing:
// whole-texture uploads (new or replaced pixels), uploads of a rectangle of an existing
// texture, and frees.
struct TextureUpload {
  std::uint64_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;  // premultiplied, rows top down
  bool linear_filter = true;
  bool repeat = false;  // sampled repeating beyond the edges (nearest filter)
  // With a position, `rgba` replaces width x height texels of the texture from there.
  std::optional<std::array<std::uint32_t, 2>> pos;
  bool opaque = false;  // every texel of `rgba` has full alpha
};
struct TexturesDelta {
  std::vector<TextureUpload> set;
  std::vector<std::uint64_t> free;
  bool empty() const { return set.empty() && free.empty(); }
};

struct FullOutput {
  std::vector<ViewportCommand> commands;
  CursorIcon cursor = CursorIcon::Default;
  // With CursorIcon::Image: the picture (its drawing is Context::cursor_draw_data()).
  std::optional<CursorImage> cursor_image;
  // Repaint: 0 = at once; a positive number of seconds = after that delay; none = only
  // when new input arrives.
  std::optional<double> repaint_after;
  std::optional<std::string> copied_text;
  // Whether a text field wants text input (the shell starts the input method) and where
  // its cursor is, for placing the composition window.
  bool wants_text_input = false;
  Rect text_cursor_rect;
  TexturesDelta textures;
  std::vector<AccessNode> accessibility;
  std::vector<AccessEvent> access_events;
  // The window closes: it was asked to (by the user, and no CancelClose followed in that
  // frame, or by a Close command).
  bool close = false;
};

}  // namespace brevanto::ui
