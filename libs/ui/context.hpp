// The interface context: one Dear ImGui context with our input, memory, output and
// plug-in hooks around it.
//
// A pass (one frame) runs in three steps:
//     ctx.begin_pass(raw);          // plug-ins see and may edit the raw input
//     ... ctx.input() ...           // the logic pass: read and consume events
//     Ui& ui = ctx.begin_widgets(); // the remaining events reach the toolkit
//     ... widgets ...
//     FullOutput out = ctx.end_pass();
// run() does all of it with one function for the widgets.
//
// The toolkit reads input as state (buttons and keys down) rather than as events, so a
// button or key that changes twice within one frame would lose the first change. The
// context therefore hands the toolkit at most one change of each button and key per pass,
// and no pointer motion after a button change; the rest of the frame's events wait for the
// following passes (the output then asks for an immediate repaint). Text typed after an
// editing key (Backspace, arrows, Enter, shortcuts) in one frame waits likewise, so edits
// apply in the order they were made. A press and release in one frame thus reach the
// widgets as a click spread over two passes.
//
// The keyboard's events are spread the same way for the whole pass, before the logic pass
// reads them: a pass's events end before the first key or text the toolkit could not take
// in it, and the rest wait for the following passes. Code that reads keys from input()
// (Tab among fields, Enter on a dialog, shortcuts) thus sees them in the same pass and
// order as the widgets see the text typed before and after them. While the keyboard moves
// to another widget (a focus asked for, a field's editor opening), hold_keyboard keeps the
// keyboard's events back for one pass, so that keys typed fast reach the widget that
// takes the keyboard, as they would when typed slowly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ui/events.hpp"
#include "ui/input.hpp"
#include "ui/memory.hpp"
#include "ui/output.hpp"

struct ImGuiContext;
struct ImDrawData;
struct ImDrawList;
struct ImGuiWindow;

namespace brevanto::ui {

class Context;
class FontManager;
class TextureManager;
class Ui;
struct PaintCallbackEntry;

// Hooks of code that extends the context (text-field helpers, native menus, test drivers).
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual void setup(Context&) {}
  // Sees the raw input before anything else and may change it.
  virtual void on_input(Context&, RawInput&) {}
  virtual void on_begin_pass(Context&) {}
  virtual void on_end_pass(Context&) {}
  virtual void on_output(Context&, FullOutput&) {}
};

// The layers of floating areas, bottom to top. Modal holds what owns the whole window while
// it is open (the full-window workspaces, the toolkit's modal dialogs) together with the
// menus and lists opened from it, above every floating window.
enum class Order : std::uint8_t { Background, Middle, Foreground, Modal, Tooltip, Debug };

struct LayerId {
  Order order = Order::Middle;
  Id id;
  bool operator==(const LayerId&) const = default;
};

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  void add_plugin(std::shared_ptr<Plugin> p);

  void begin_pass(RawInput raw);
  InputState& input() { return input_; }
  Ui& begin_widgets();
  FullOutput end_pass();
  FullOutput run(RawInput raw, const std::function<void(Ui&)>& widgets);

  // Counts passes begun, from 1.
  std::uint64_t pass_number() const { return pass_; }
  Memory& memory() { return memory_; }
  TextureManager& textures() { return *textures_; }
  FontManager& fonts() { return *fonts_; }

  void request_repaint();
  void request_repaint_after(double seconds);
  void send_viewport_cmd(ViewportCommand c);
  // Puts plain text on the system clipboard at the end of the pass.
  void copy_text(std::string text);
  // An editor outside the toolkit's text fields (on-canvas text) wants text input in this
  // pass: the shell keeps the input method on and gives it `area` (points), the screen
  // rectangle around the caret, for its candidate window.
  void want_text_input(Rect area);
  // A window whose fields take typing (a modal form) keeps text input on for this pass,
  // whichever widget has the keyboard: the window system makes characters only while text
  // input is on, and keys typed faster than the passes (a digit right after the Tab that
  // moves to a field) are translated before the pass that moves the keyboard has run.
  void keep_text_input() { text_input_kept_ = true; }
  void set_cursor_icon(CursorIcon c);
  // Starts this pass's cursor picture, `size` points square-or-not with `hot` on the
  // pointer (points from its top-left corner), named by `look` (the same look text, the
  // same drawing); returns the list to draw it into, with (0, 0) at its top-left corner.
  // The output's cursor becomes CursorIcon::Image; a later set_cursor_icon replaces it.
  // Null for a size that is not positive and finite (at most 256 points) or a hot spot
  // that is not finite, and the cursor is left as it was.
  ImDrawList* cursor_image(std::string_view look, Vec2 size, Vec2 hot);
  // This pass's cursor picture as ready pixels: straight-alpha RGBA rows top down of
  // `width` x `height` (1..256 each, the buffer exactly that size) with the hot spot in
  // pixels inside it, named by `key` (the same key, the same pixels). False, and the
  // cursor left as it was, for pixels that do not fit that.
  bool cursor_pixels(std::uint64_t key, std::shared_ptr<const std::vector<std::uint8_t>> rgba, std::uint32_t width,
                     std::uint32_t height, std::int32_t hot_x, std::int32_t hot_y);
  // The cursor this pass asked for so far (Default until a widget or set_cursor_icon says).
  CursorIcon cursor_icon() const { return out_.cursor; }
  // The drawing of the last pass's cursor picture, to be rendered at its size times its
  // pixels per point; null when the pass drew none. Valid until the next pass.
  const ImDrawData* cursor_draw_data() const;
  void push_access_node(AccessNode n);
  void push_access_event(AccessEvent e);

  // The layers of the interface from bottom to top: the background, the floating areas
  // in the order they are drawn, the toolkit's own popups and tooltips.
  std::vector<LayerId> layer_order() const;
  // Raises a layer to the top of its order.
  void move_to_top(LayerId layer);
  // Puts a window begun directly with the toolkit (a full-window workspace) in `order` for
  // this pass; it is asked again in every pass the window is drawn.
  void place_window(ImGuiWindow* w, Order order);
  // The topmost layer whose rectangle holds the point.
  std::optional<LayerId> layer_at(Vec2 pos) const;

  // Keeps the wheel from scrolling the toolkit's scroll areas while the pointer is over
  // `rect`: a control that steps a value with the wheel claims its rectangle in every pass
  // it is hovered. The toolkit scrolls before the widgets run, so a claim holds for the
  // next pass (the control is still under the pointer then, unless it moved away).
  void hold_wheel_over(Rect rect);
  // The input option giving the points one wheel line stands for (40 unless set); readers
  // use 40 when it is not a positive finite number.
  float wheel_line_points() const { return wheel_line_points_; }
  void set_wheel_line_points(float points) { wheel_line_points_ = points; }
  // The interface zoom: how many of the window system's points one interface point
  // covers (1 unless set). The window shell applies it from the next frame: the pass sees
  // the window's size and the pointer divided by it and pixels per point multiplied by it.
  float zoom_factor() const { return zoom_factor_; }
  float pixels_per_point() const { return pixels_per_point_; }
  void set_zoom_factor(float zoom) { zoom_factor_ = zoom; }
  // How long the pointer rests before a tooltip shows, in seconds: 0 (unless set) shows it
  // at once, an infinite delay never. tooltip_due() answers whether a hovered widget may
  // show its tooltip now; while the delay runs it asks for a repaint when it ends, so that
  // a resting pointer gets its tooltip in an idle window.
  double tooltip_delay() const { return tooltip_delay_; }
  void set_tooltip_delay(double seconds) { tooltip_delay_ = seconds; }
  bool tooltip_due();

  // A recorder that receives every shape drawn through a Painter (tests check drawn
  // geometry with it); null for none. The recorder must outlive its installation.
  void set_paint_recorder(class PaintRecorder* r) { recorder_ = r; }
  class PaintRecorder* paint_recorder() const { return recorder_; }

  // Whether a text field has keyboard focus.
  bool text_field_focused() const;
  // The rectangle of the text field that has keyboard focus, as laid out when it was last
  // drawn with the focus; none while no text field has it.
  std::optional<Rect> focused_text_rect() const;
  // Events delivered at the start of the next pass, before that pass's own (a menu acting
  // on a text field as the keyboard would).
  void queue_input(Event e) { backlog_.push_back(std::move(e)); }
  // Gives the keyboard focus to the widget with this id (a text field starts editing when
  // it is next drawn).
  void request_focus(Id id) {
    focus_ = id.value;
    focus_request_ = id.value;
  }
  // For a widget drawn straight through the toolkit: whether a request_focus names `id`
  // (the request is then taken; the widget asks the toolkit for the keyboard focus).
  bool take_focus_request(Id id) {
    if (id.value == 0 || focus_request_ != id.value) return false;
    focus_request_ = 0;
    return true;
  }
  void surrender_focus() { focus_ = 0; }
  // The keyboard's target changes with the next pass (a focus request that the toolkit or
  // a widget applies then, an editor that takes the keyboard then): the keyboard's events
  // (keys and text; releases of keys still go while nothing held comes before them) not
  // yet delivered wait until the pass after the next. At most a few passes in a row are
  // held, so the keyboard never waits for good.
  void hold_keyboard() { hold_next_ = true; }
  // Whether the keyboard's events are held back in this pass.
  bool keyboard_held() const { return keyboard_held_; }
  // Ends whatever press or drag a widget holds (the widget sees the button as released).
  void stop_dragging();
  // Ends the editing of the text field that has keyboard focus, if any, without applying
  // anything: the field shows its bound value again from the next pass (its editor's own
  // buffer, which would write itself back over a value set from elsewhere, is dropped).
  void end_text_editing();
  // The widget that holds a press or drag now, if any.
  std::optional<Id> dragged_id() const;
  bool toolkit_button_down(PointerButton b) const;
  // Whether the key is held as the toolkit sees it in this pass.
  bool toolkit_key_down(Key k) const;
  // The id that has keyboard focus: a text field being edited, else the focusable widget
  // last pressed or asked for with request_focus (a press on nothing focusable clears it).
  std::optional<Id> focused_id() const;
  // The events the toolkit took in this pass, in order (those held back for a later pass
  // not among them): what the window's debug log reports as taken.
  const std::vector<Event>& toolkit_events() const { return fed_; }
  // The draw data of the last end_pass, valid until the next begin_widgets.
  const ImDrawData* draw_data() const;
  ImGuiContext* imgui() const { return imgui_; }

 private:
  friend class Ui;
  struct AreaInfo {
    LayerId layer;
    std::uint64_t pass = 0;
  };
  void feed_toolkit();
  // How many of `queue`'s events (waiting ones first, then the frame's) this pass takes.
  std::size_t pass_share(const std::vector<Event>& queue) const;
  void register_area(ImGuiWindow* w, LayerId layer);
  std::optional<LayerId> layer_of(const ImGuiWindow* w) const;
  void enforce_layer_order();
  static const char* clipboard_get(void* user);
  static void clipboard_set(void* user, const char* text);
  static void ime_position(int x, int y);

  ImGuiContext* imgui_ = nullptr;
  std::vector<std::shared_ptr<Plugin>> plugins_;
  InputState input_;
  Memory memory_;
  std::unique_ptr<TextureManager> textures_;
  std::unique_ptr<FontManager> fonts_;
  std::unique_ptr<Ui> root_;
  std::uint64_t pass_ = 0;
  bool in_pass_ = false;
  bool widgets_begun_ = false;
  double last_time_ = 0.0;
  std::vector<Event> backlog_;  // events held back from the toolkit for later passes
  std::vector<Event> waiting_;  // events held back from whole passes (the keyboard's order)
  std::vector<Event> fed_;      // the events the toolkit took in this pass
  bool hold_next_ = false;      // hold_keyboard was asked in this pass
  bool keyboard_held_ = false;  // the keyboard's events wait in this pass
  int held_in_row_ = 0;         // passes in a row that held the keyboard
  std::string paste_text_;
  std::optional<Rect> text_input_asked_;  // want_text_input of this pass
  bool text_input_kept_ = false;          // keep_text_input of this pass
  FullOutput out_;
  bool cursor_set_ = false;
  std::unique_ptr<ImDrawList> cursor_list_;
  std::unique_ptr<ImDrawData> cursor_data_;
  ImDrawList* cursor_list_ptr_ = nullptr;
  float pixels_per_point_ = 1.0f;
  std::vector<std::pair<std::uint32_t, AreaInfo>> areas_;  // toolkit window id -> area
  std::uint32_t root_window_ = 0;
  std::unordered_set<std::uint32_t> dragged_now_, dragged_before_;
  std::uint32_t focus_before_ = 0;
  std::uint32_t focus_request_ = 0;
  std::uint32_t focus_ = 0;
  bool focus_taken_ = false;  // a widget took the focus with a press in this pass
  std::vector<std::unique_ptr<PaintCallbackEntry>> callbacks_;
  std::vector<Rect> wheel_held_now_, wheel_held_before_;
  class PaintRecorder* recorder_ = nullptr;
  struct FocusedText {
    Id id;
    Rect rect;
  };
  std::optional<FocusedText> focused_text_;
  float wheel_line_points_ = 40.0f;
  float zoom_factor_ = 1.0f;
  double tooltip_delay_ = 0.0;
  double clock_ = 0.0;               // seconds of the pass clock
  double pointer_rests_since_ = 0.0;  // pass-clock time of the pointer's last move
};

}  // namespace brevanto::ui
