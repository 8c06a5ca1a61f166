#include "ui/context.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bitset>
#include <cfloat>
#include <cmath>

#include "base/assert.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::ui {
namespace {

constexpr int key_index(Key k) {
  return static_cast<int>(k);
}

// Keys whose order against typed text matters to a text field.
bool is_editing_key(const event::KeyEv& k) {
  if (k.modifiers.ctrl || k.modifiers.alt || k.modifiers.super_) return true;
  switch (k.key) {
    case Key::ArrowLeft:
    case Key::ArrowRight:
    case Key::ArrowUp:
    case Key::ArrowDown:
    case Key::Escape:
    case Key::Enter:
    case Key::Tab:
    case Key::Backspace:
    case Key::Delete:
    case Key::Insert:
    case Key::Home:
    case Key::End:
    case Key::PageUp:
    case Key::PageDown:
      return true;
    default:
      return false;
  }
}

// Events of the keyboard: keys, text and the clipboard's shortcuts.
bool is_keyboard_event(const Event& e) {
  return std::holds_alternative<event::KeyEv>(e) || std::holds_alternative<event::Text>(e) ||
         std::holds_alternative<event::ImeCommit>(e) || std::holds_alternative<event::ImePreedit>(e) ||
         std::holds_alternative<event::Copy>(e) || std::holds_alternative<event::Cut>(e) ||
         std::holds_alternative<event::Paste>(e);
}

// The shortcut key the toolkit's text fields act on for a clipboard event.
std::optional<Key> clipboard_key(const Event& e) {
  if (std::holds_alternative<event::Copy>(e)) return Key::C;
  if (std::holds_alternative<event::Cut>(e)) return Key::X;
  if (std::holds_alternative<event::Paste>(e)) return Key::V;
  return std::nullopt;
}

// Whether a held keyboard keeps the event back: a release still goes (it moves no text
// and lets the next press of its key through), unless something held comes before it.
bool held_back(const Event& e) {
  if (const auto* k = std::get_if<event::KeyEv>(&e)) return k->pressed;
  return is_keyboard_event(e);
}

// Passes in a row that may hold the keyboard back (hold_keyboard).
constexpr int kMostHeldPasses = 4;

CursorIcon cursor_of_toolkit(ImGuiMouseCursor c) {
  switch (c) {
    case ImGuiMouseCursor_None:
      return CursorIcon::None;
    case ImGuiMouseCursor_TextInput:
      return CursorIcon::Text;
    case ImGuiMouseCursor_ResizeAll:
      return CursorIcon::Move;
    case ImGuiMouseCursor_ResizeNS:
      return CursorIcon::ResizeVertical;
    case ImGuiMouseCursor_ResizeEW:
      return CursorIcon::ResizeHorizontal;
    case ImGuiMouseCursor_ResizeNESW:
      return CursorIcon::ResizeNeSw;
    case ImGuiMouseCursor_ResizeNWSE:
      return CursorIcon::ResizeNwSe;
    case ImGuiMouseCursor_Hand:
      return CursorIcon::PointingHand;
    case ImGuiMouseCursor_NotAllowed:
      return CursorIcon::NotAllowed;
    default:
      return CursorIcon::Default;
  }
}

// Numbers of the raw input as the toolkit may take them. The toolkit aborts on a NaN or
// negative display size and converts positions to int, so a non-finite or huge value
// from a caller would stop the process or be undefined: screen sizes and pointer
// positions are bounded, a NaN position means the pointer is gone, non-finite wheel
// motion is none.
constexpr float kToolkitCoordinateLimit = 1.0e7f;

float toolkit_extent(float v) {
  return std::isfinite(v) ? std::clamp(v, 1.0f, kToolkitCoordinateLimit)
                          : (v > 0 ? kToolkitCoordinateLimit : 1.0f);
}

ImVec2 toolkit_point(Vec2 p) {
  if (std::isnan(p.x) || std::isnan(p.y)) return ImVec2(-FLT_MAX, -FLT_MAX);
  return ImVec2(std::clamp(p.x, -kToolkitCoordinateLimit, kToolkitCoordinateLimit),
                std::clamp(p.y, -kToolkitCoordinateLimit, kToolkitCoordinateLimit));
}

float toolkit_wheel(float v) {
  return std::isfinite(v) ? std::clamp(v, -kToolkitCoordinateLimit, kToolkitCoordinateLimit) : 0.0f;
}

// Makes `ctx` current for the scope and restores the previous one.
struct CurrentContext {
  explicit CurrentContext(ImGuiContext* ctx) : prev(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(ctx);
  }
  ~CurrentContext() { ImGui::SetCurrentContext(prev); }
  ImGuiContext* prev;
};

}  // namespace

Context::Context() {
  ImGuiContext* prev = ImGui::GetCurrentContext();
  imgui_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // window state is kept by the program, not in imgui.ini
  io.LogFilename = nullptr;
  io.UserData = this;
  // Our renderer honours ImDrawCmd::VtxOffset, which lifts the 65,536-vertex limit of a
  // draw list with 16-bit indices.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.BackendPlatformName = "brevanto";
  io.BackendRendererName = "brevanto";
  io.GetClipboardTextFn = &Context::clipboard_get;
  io.SetClipboardTextFn = &Context::clipboard_set;
  io.ClipboardUserData = this;
  io.ImeSetInputScreenPosFn = &Context::ime_position;
  io.KeyMap[ImGuiKey_Tab] = key_index(Key::Tab);
  io.KeyMap[ImGuiKey_LeftArrow] = key_index(Key::ArrowLeft);
  io.KeyMap[ImGuiKey_RightArrow] = key_index(Key::ArrowRight);
  io.KeyMap[ImGuiKey_UpArrow] = key_index(Key::ArrowUp);
  io.KeyMap[ImGuiKey_DownArrow] = key_index(Key::ArrowDown);
  io.KeyMap[ImGuiKey_PageUp] = key_index(Key::PageUp);
  io.KeyMap[ImGuiKey_PageDown] = key_index(Key::PageDown);
  io.KeyMap[ImGuiKey_Home] = key_index(Key::Home);
  io.KeyMap[ImGuiKey_End] = key_index(Key::End);
  io.KeyMap[ImGuiKey_Insert] = key_index(Key::Insert);
  io.KeyMap[ImGuiKey_Delete] = key_index(Key::Delete);
  io.KeyMap[ImGuiKey_Backspace] = key_index(Key::Backspace);
  io.KeyMap[ImGuiKey_Space] = key_index(Key::Space);
  io.KeyMap[ImGuiKey_Enter] = key_index(Key::Enter);
  io.KeyMap[ImGuiKey_Escape] = key_index(Key::Escape);
  io.KeyMap[ImGuiKey_KeyPadEnter] = key_index(Key::Enter);
  io.KeyMap[ImGuiKey_A] = key_index(Key::A);
  io.KeyMap[ImGuiKey_C] = key_index(Key::C);
  io.KeyMap[ImGuiKey_V] = key_index(Key::V);
  io.KeyMap[ImGuiKey_X] = key_index(Key::X);
  io.KeyMap[ImGuiKey_Y] = key_index(Key::Y);
  io.KeyMap[ImGuiKey_Z] = key_index(Key::Z);
  ImGui::StyleColorsDark();
  ImGui::SetCurrentContext(prev);

  textures_ = std::make_unique<TextureManager>();
  fonts_ = std::make_unique<FontManager>(io.Fonts, textures_.get());
  input_.ctx_ = this;
}

Context::~Context() {
  cursor_data_.reset();
  cursor_list_.reset();
  ImGuiContext* prev = ImGui::GetCurrentContext();
  ImGui::DestroyContext(imgui_);
  if (prev != imgui_) ImGui::SetCurrentContext(prev);
}

void Context::add_plugin(std::shared_ptr<Plugin> p) {
  plugins_.push_back(p);
  p->setup(*this);
}

void Context::begin_pass(RawInput raw) {
  BREVANTO_ASSERT(!in_pass_, "begin_pass inside a pass");
  ImGui::SetCurrentContext(imgui_);
  in_pass_ = true;
  widgets_begun_ = false;
  fed_.clear();
  ++pass_;
  for (auto& p : plugins_) p->on_input(*this, raw);
  out_ = FullOutput{};
  text_input_asked_.reset();
  text_input_kept_ = false;
  cursor_set_ = false;
  cursor_list_ptr_ = nullptr;
  callbacks_.clear();
  std::swap(dragged_before_, dragged_now_);
  dragged_now_.clear();
  std::swap(wheel_held_before_, wheel_held_now_);
  wheel_held_now_.clear();

  ImGuiIO& io = ImGui::GetIO();
  double dt = 1.0 / 60.0;
  if (raw.time > 0.0 && std::isfinite(raw.time)) {
    if (last_time_ > 0.0 && raw.time > last_time_) dt = raw.time - last_time_;
    last_time_ = raw.time;
  }
  // A jump of the clock beyond an hour counts as an hour, so the toolkit's float clock
  // stays finite.
  io.DeltaTime = static_cast<float>(std::clamp(dt, 1e-4, 3600.0));
  io.DisplaySize = ImVec2(toolkit_extent(raw.screen_size.x), toolkit_extent(raw.screen_size.y));
  const float ppp = std::isfinite(raw.pixels_per_point) && raw.pixels_per_point > 0.0f
                        ? raw.pixels_per_point
                        : 1.0f;
  io.DisplayFramebufferScale = ImVec2(ppp, ppp);
  pixels_per_point_ = ppp;

  // The pass takes the events waiting from earlier frames and then this frame's, up to
  // the first one of the keyboard that has to wait (see the header).
  keyboard_held_ = hold_next_ && held_in_row_ < kMostHeldPasses;
  held_in_row_ = keyboard_held_ ? held_in_row_ + 1 : 0;
  hold_next_ = false;
  if (!waiting_.empty()) {
    std::vector<Event> queue = std::move(waiting_);
    queue.insert(queue.end(), std::make_move_iterator(raw.events.begin()), std::make_move_iterator(raw.events.end()));
    raw.events = std::move(queue);
  }
  waiting_.clear();
  static_cast<RawInput&>(input_) = std::move(raw);
  input_.pass_ = pass_;
  if (input_.access_requests.size() > RawInput::kMaxAccessRequests)
    input_.access_requests.resize(RawInput::kMaxAccessRequests);
  if (const std::size_t n = pass_share(input_.events); n < input_.events.size()) {
    waiting_.assign(std::make_move_iterator(input_.events.begin() + static_cast<std::ptrdiff_t>(n)),
                    std::make_move_iterator(input_.events.end()));
    input_.events.resize(n);
  }
  clock_ += static_cast<double>(io.DeltaTime);
  for (const Event& e : input_.events) {
    if (const auto* m = std::get_if<event::PointerMoved>(&e)) {
      if (input_.pointer_pos_ != m->pos) pointer_rests_since_ = clock_;
      input_.pointer_pos_ = m->pos;
    }
    if (const auto* b = std::get_if<event::PointerButtonEv>(&e)) input_.pointer_pos_ = b->pos;
    if (std::holds_alternative<event::PointerGone>(e)) input_.pointer_pos_.reset();
  }
  for (auto& p : plugins_) p->on_begin_pass(*this);
}

std::size_t Context::pass_share(const std::vector<Event>& queue) const {
  // The toolkit's rules for the keyboard (feed_toolkit), with the key state it will have.
  const ImGuiIO& io = imgui_->IO;
  std::bitset<key_count> changed, down;
  for (std::size_t k = 0; k < key_count; ++k) down[k] = io.KeysDown[k];
  bool text_seen = false, editing_key_seen = false;
  Modifiers mods = input_.modifiers;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const Event& e = queue[i];
    if (keyboard_held_ && held_back(e)) return i;
    const bool first = i == 0;  // the first event always goes through, so waiting input drains
    if (const auto* k = std::get_if<event::KeyEv>(&e)) {
      const auto ki = static_cast<std::size_t>(k->key);
      if (input_.key_owner(k->key)) continue;
      if (k->pressed == down[ki]) {
        // A repeat (or another press of a key held): no change of the key's state, so it
        // goes with the pass and counts as one more press of it.
        mods = k->modifiers;
        continue;
      }
      if (!first && (changed[ki] || (k->pressed && is_editing_key(*k) && text_seen))) return i;
      changed[ki] = true;
      down[ki] = k->pressed;
      mods = k->modifiers;
      if (k->pressed && is_editing_key(*k)) editing_key_seen = true;
    } else if (std::holds_alternative<event::Text>(e) || std::holds_alternative<event::ImeCommit>(e)) {
      if (!first && (editing_key_seen || mods.ctrl || mods.super_)) return i;
      text_seen = true;
    } else if (const auto key = clipboard_key(e)) {
      if (!first && (changed[static_cast<std::size_t>(*key)] || text_seen)) return i;
      changed[static_cast<std::size_t>(*key)] = true;
      mods = Modifiers::ctrl_only();
      editing_key_seen = true;
    } else if (const auto* b = std::get_if<event::PointerButtonEv>(&e)) {
      mods = b->modifiers;
    } else if (const auto* w = std::get_if<event::MouseWheel>(&e)) {
      mods = w->modifiers;
    }
  }
  return queue.size();
}

void Context::feed_toolkit() {
  ImGuiIO& io = ImGui::GetIO();
  std::vector<Event> queue = std::move(backlog_);
  backlog_.clear();
  // Copied: the pass's widgets may still read the frame's events.
  queue.insert(queue.end(), input_.events.begin(), input_.events.end());

  std::bitset<pointer_button_count> buttons_changed;
  std::bitset<key_count> keys_changed;
  bool text_seen = false, editing_key_seen = false, moved = false;
  Modifiers mods = input_.modifiers;
  paste_text_.clear();

  // Whether the event has to wait for a later pass (see the header).
  auto must_wait = [&](const Event& e) {
    if (std::holds_alternative<event::PointerMoved>(e) ||
        std::holds_alternative<event::PointerGone>(e))
      return buttons_changed.any();
    if (const auto* b = std::get_if<event::PointerButtonEv>(&e))
      // A release after motion waits, so that widgets see the motion with the button held.
      return buttons_changed[static_cast<std::size_t>(b->button)] || (!b->pressed && moved);
    if (const auto* k = std::get_if<event::KeyEv>(&e)) {
      if (input_.key_owner(k->key)) return false;
      return keys_changed[static_cast<std::size_t>(k->key)] ||
             (k->pressed && is_editing_key(*k) && text_seen);
    }
    if (std::holds_alternative<event::Text>(e) || std::holds_alternative<event::ImeCommit>(e))
      // Text fields ignore characters while Ctrl or Super is down: text after a shortcut
      // waits for a pass of its own.
      return editing_key_seen || mods.ctrl || mods.super_;
    if (auto key = clipboard_key(e))
      return keys_changed[static_cast<std::size_t>(*key)] || text_seen;
    return false;
  };

  std::size_t i = 0;
  for (; i < queue.size(); ++i) {
    // The first event of a pass always goes through, so held-back input always drains
    // (a held keyboard waits a few passes at most).
    if (keyboard_held_ && held_back(queue[i])) break;
    if (i > 0 && must_wait(queue[i])) break;
    const Event& e = queue[i];
    if (const auto* m = std::get_if<event::PointerMoved>(&e)) {
      io.MousePos = toolkit_point(m->pos);
      moved = true;
    } else if (std::holds_alternative<event::PointerGone>(e)) {
      io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    } else if (const auto* b = std::get_if<event::PointerButtonEv>(&e)) {
      const auto bi = static_cast<std::size_t>(b->button);
      buttons_changed[bi] = true;
      io.MousePos = toolkit_point(b->pos);
      io.MouseDown[bi] = b->pressed;
      mods = b->modifiers;
    } else if (const auto* w = std::get_if<event::MouseWheel>(&e)) {
      // The toolkit scrolls by lines; points and pages are converted to lines.
      const float line = std::isfinite(wheel_line_points_) && wheel_line_points_ > 0.0f
                             ? wheel_line_points_
                             : 40.0f;
      const float per_line = w->unit == event::WheelUnit::Point  ? 1.0f / line
                             : w->unit == event::WheelUnit::Page ? 10.0f
                                                          : 1.0f;
      const ImVec2 at = io.MousePos;
      const bool held = std::any_of(wheel_held_before_.begin(), wheel_held_before_.end(),
                                    [&](const Rect& r) { return r.contains({at.x, at.y}); });
      if (!held) {
        io.MouseWheel += toolkit_wheel(w->delta.y * per_line);
        io.MouseWheelH += toolkit_wheel(w->delta.x * per_line);
      }
      mods = w->modifiers;
    } else if (const auto* k = std::get_if<event::KeyEv>(&e)) {
      const auto ki = static_cast<std::size_t>(k->key);
      if (input_.key_owner(k->key)) {
        // An owned key reaches only its owner (through InputState), never the toolkit.
      } else if (k->repeat && io.KeysDown[ki]) {
        mods = k->modifiers;  // the toolkit makes its own repeats from the held key
      } else {
        keys_changed[ki] = true;
        io.KeysDown[ki] = k->pressed;
        mods = k->modifiers;
        if (k->pressed && is_editing_key(*k)) editing_key_seen = true;
      }
    } else if (std::holds_alternative<event::Text>(e) ||
               std::holds_alternative<event::ImeCommit>(e)) {
      const auto* t = std::get_if<event::Text>(&e);
      io.AddInputCharactersUTF8(t ? t->text.c_str() : std::get<event::ImeCommit>(e).text.c_str());
      text_seen = true;
    } else if (auto key = clipboard_key(e)) {
      // The toolkit's text fields act on the shortcut key itself: press it now with Ctrl
      // and release it in a later pass.
      if (const auto* p = std::get_if<event::Paste>(&e)) paste_text_ = p->text;
      keys_changed[static_cast<std::size_t>(*key)] = true;
      io.KeysDown[static_cast<std::size_t>(*key)] = true;
      mods = Modifiers::ctrl_only();
      editing_key_seen = true;
      queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                   Event{event::KeyEv{*key, false, false, Modifiers::ctrl_only()}});
    } else if (const auto* f = std::get_if<event::WindowFocused>(&e)) {
      io.AddFocusEvent(f->focused);
    }
  }
  fed_.assign(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(i));
  backlog_.assign(std::make_move_iterator(queue.begin() + static_cast<std::ptrdiff_t>(i)),
                  std::make_move_iterator(queue.end()));
  io.KeyCtrl = mods.ctrl;
  io.KeyShift = mods.shift;
  io.KeyAlt = mods.alt;
  io.KeySuper = mods.super_;
}

Ui& Context::begin_widgets() {
  BREVANTO_ASSERT(in_pass_, "begin_widgets outside a pass");
  if (widgets_begun_) return *root_;
  widgets_begun_ = true;
  fonts_->rebuild_if_needed();
  feed_toolkit();
  ImGui::NewFrame();
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  root_window_ = w->ID;
  root_ = std::make_unique<Ui>(*this, w);
  return *root_;
}

void Context::register_area(ImGuiWindow* w, LayerId layer) {
  for (auto& [id, info] : areas_)
    if (id == w->ID) {
      info = {layer, pass_};
      return;
    }
  areas_.emplace_back(w->ID, AreaInfo{layer, pass_});
}

void Context::place_window(ImGuiWindow* w, Order order) {
  if (w != nullptr) register_area(w, LayerId{order, Id{w->ID}});
}

std::optional<LayerId> Context::layer_of(const ImGuiWindow* w) const {
  if (w->ID == root_window_) return LayerId{Order::Background, Id{w->ID}};
  for (const auto& [id, info] : areas_)
    if (id == w->ID) return info.layer;
  if (w->Flags & ImGuiWindowFlags_Tooltip) return LayerId{Order::Tooltip, Id{w->ID}};
  if (w->Flags & ImGuiWindowFlags_Popup) {
    // A modal dialog owns the window; a menu or list lies in front of the window it was
    // opened from, so one opened inside a workspace or a modal dialog stays above it.
    Order order = (w->Flags & ImGuiWindowFlags_Modal) ? Order::Modal : Order::Foreground;
    const ImGuiWindow* from = w->ParentWindow;
    while (from != nullptr && (from->Flags & ImGuiWindowFlags_ChildWindow) && !(from->Flags & ImGuiWindowFlags_Popup))
      from = from->ParentWindow;
    if (from != nullptr && from != w)
      if (const std::optional<LayerId> l = layer_of(from); l && l->order == Order::Modal) order = Order::Modal;
    return LayerId{order, Id{w->ID}};
  }
  return LayerId{Order::Middle, Id{w->ID}};
}

namespace {

// Raises a top-level window together with its child windows, which keep their order after
// it: the toolkit finds the hovered window by this order, so a child left below its parent
// (a scrolling region inside a dialog) would never receive the pointer.
void bring_front_with_children(ImGuiContext& g, ImGuiWindow* root) {
  ImGui::BringWindowToDisplayFront(root);
  std::vector<ImGuiWindow*> children;
  for (ImGuiWindow* w : g.Windows)
    if ((w->Flags & ImGuiWindowFlags_ChildWindow) && w->RootWindow == root) children.push_back(w);
  for (ImGuiWindow* w : children) ImGui::BringWindowToDisplayFront(w);
}

// Whether the window, drawn in this pass, shows as the toolkit means it to only after one
// more pass: hidden while it is measured (a popup, tooltip or top-level window; a child
// window hidden with its collapsed parent stays so and asks for nothing), still fitting its
// first size, or sized to its contents while this pass's contents need another size (the
// toolkit takes them, as below, at the next pass's start).
bool needs_fitting_pass(const ImGuiWindow& w) {
  const bool child = (w.Flags & ImGuiWindowFlags_ChildWindow) != 0;
  const bool popup = (w.Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) != 0;
  if (w.Hidden) return popup || !child;
  if (w.Collapsed) return false;
  if (w.AutoFitFramesX > 0 || w.AutoFitFramesY > 0) return true;
  if ((w.Flags & ImGuiWindowFlags_AlwaysAutoResize) == 0) return false;
  const auto ideal = [](float explicit_size, float max_pos, float ideal_pos, float start) {
    return explicit_size != 0.0f ? explicit_size : static_cast<float>(static_cast<int>(std::max(max_pos, ideal_pos) - start));
  };
  return ideal(w.ContentSizeExplicit.x, w.DC.CursorMaxPos.x, w.DC.IdealMaxPos.x, w.DC.CursorStartPos.x) != w.ContentSizeIdeal.x ||
         ideal(w.ContentSizeExplicit.y, w.DC.CursorMaxPos.y, w.DC.IdealMaxPos.y, w.DC.CursorStartPos.y) != w.ContentSizeIdeal.y;
}

}  // namespace

void Context::enforce_layer_order() {
  // Keep the order within each layer order as it is (the toolkit raises a clicked window)
  // and put the orders themselves in sequence.
  std::vector<ImGuiWindow*> roots;
  for (ImGuiWindow* w : imgui_->Windows)
    if (!(w->Flags & ImGuiWindowFlags_ChildWindow)) roots.push_back(w);
  for (int o = 0; o <= static_cast<int>(Order::Debug); ++o)
    for (ImGuiWindow* w : roots)
      if (auto l = layer_of(w); l && static_cast<int>(l->order) == o)
        bring_front_with_children(*imgui_, w);
}

FullOutput Context::end_pass() {
  BREVANTO_ASSERT(in_pass_, "end_pass outside a pass");
  begin_widgets();
  for (auto& p : plugins_) p->on_end_pass(*this);
  ImGui::End();  // the root area
  ImGui::EndFrame();
  enforce_layer_order();
  ImGui::Render();
  // Areas not shown in this pass leave the layer list.
  std::erase_if(areas_, [this](const auto& a) { return a.second.pass + 1 < pass_; });

  const ImGuiIO& io = ImGui::GetIO();
  if (!cursor_set_) out_.cursor = cursor_of_toolkit(ImGui::GetMouseCursor());
  if (cursor_list_ptr_ != nullptr && out_.cursor_image) {
    if (!cursor_data_) cursor_data_ = std::make_unique<ImDrawData>();
    ImDrawData& d = *cursor_data_;
    d.Clear();
    d.Valid = true;
    d.CmdLists = &cursor_list_ptr_;
    d.CmdListsCount = 1;
    d.TotalVtxCount = cursor_list_ptr_->VtxBuffer.Size;
    d.TotalIdxCount = cursor_list_ptr_->IdxBuffer.Size;
    d.DisplayPos = ImVec2(0.0f, 0.0f);
    d.DisplaySize = ImVec2(out_.cursor_image->size.x, out_.cursor_image->size.y);
    d.FramebufferScale = ImVec2(out_.cursor_image->pixels_per_point, out_.cursor_image->pixels_per_point);
  }
  // The toolkit's own flag follows one pass behind: it says what the previous pass
  // asked for. The shell switches the window system's text input with this answer, and
  // an idle window draws no further pass, so the first key typed into a field that just
  // took the keyboard would arrive without its character. This pass's request is used.
  // A pass that holds the keyboard for a field about to take it asks for text input too:
  // the window system makes no characters while text input is off, so a key typed before
  // the field is active would arrive without its character and could not be held for it.
  out_.wants_text_input =
      (imgui_->WantTextInputNextFrame != -1 ? imgui_->WantTextInputNextFrame != 0 : false) || hold_next_ ||
      text_input_kept_;
  // An editor of our own asked for text input with its caret's area (a focused toolkit
  // field keeps the area the toolkit gave).
  if (text_input_asked_) {
    if (!out_.wants_text_input) out_.text_cursor_rect = *text_input_asked_;
    out_.wants_text_input = true;
  }
  out_.textures = textures_->take_delta();
  if (!backlog_.empty() || !waiting_.empty()) request_repaint();
  // Characters this pass queued (or a font added) reach the atlas only before the next
  // pass: an idle window asks for that pass, so the text is not left with stand-in glyphs
  // until the next input.
  if (fonts_->stale()) request_repaint();
  // A popup, menu, combo list, tooltip or window of its own that appeared in this pass was
  // only measured, hidden (the toolkit sizes it before showing it), and a window that fits
  // its contents takes the size of contents that changed in this pass only in the next one:
  // an idle window asks for the pass that shows it, or it would appear, or keep its old
  // size, until the next input. Each of these settles within a pass or two.
  for (const ImGuiWindow* w : imgui_->Windows)
    if (w->Active && needs_fitting_pass(*w)) {
      request_repaint();
      break;
    }
  // The toolkit animates (blinking text cursor, fades) while a widget is active.
  if (imgui_->ActiveId != 0 && !out_.repaint_after) request_repaint_after(0.5);
  bool cancel = false, close = false;
  for (const auto& c : out_.commands) {
    if (std::holds_alternative<viewport::CancelClose>(c)) cancel = true;
    if (std::holds_alternative<viewport::Close>(c)) close = true;
  }
  out_.close = close || (input_.close_requested && !cancel);
  if (text_field_focused()) {
    focus_ = imgui_->ActiveId;
  } else if (!focus_taken_ && (io.MouseClicked[0] || io.MouseClicked[1])) {
    focus_ = 0;  // a press on nothing focusable
  } else if (focus_ != 0 && focus_ == focus_before_ && imgui_->InputTextState.ID == focus_) {
    focus_ = 0;  // a text field that stopped editing
  }
  focus_taken_ = false;
  focus_before_ = focused_id() ? focused_id()->value : 0;
  for (auto& p : plugins_) p->on_output(*this, out_);
  in_pass_ = false;
  return std::move(out_);
}

FullOutput Context::run(RawInput raw, const std::function<void(Ui&)>& widgets) {
  begin_pass(std::move(raw));
  widgets(begin_widgets());
  return end_pass();
}

void Context::hold_wheel_over(Rect rect) {
  wheel_held_now_.push_back(rect);
}

bool Context::tooltip_due() {
  if (tooltip_delay_ <= 0.0) return true;
  if (!std::isfinite(tooltip_delay_)) return false;
  const double rested = clock_ - pointer_rests_since_;
  if (rested >= tooltip_delay_) return true;
  request_repaint_after(tooltip_delay_ - rested);
  return false;
}

void Context::request_repaint() {
  out_.repaint_after = 0.0;
}

void Context::request_repaint_after(double seconds) {
  const double s = std::max(0.0, seconds);
  if (!out_.repaint_after || s < *out_.repaint_after) out_.repaint_after = s;
}

void Context::copy_text(std::string text) { out_.copied_text = std::move(text); }

void Context::want_text_input(Rect area) { text_input_asked_ = area; }

void Context::send_viewport_cmd(ViewportCommand c) {
  out_.commands.push_back(std::move(c));
}

void Context::set_cursor_icon(CursorIcon c) {
  out_.cursor = c;
  cursor_set_ = true;
  if (c != CursorIcon::Image) {
    out_.cursor_image.reset();
    cursor_list_ptr_ = nullptr;
  }
}

ImDrawList* Context::cursor_image(std::string_view look, Vec2 size, Vec2 hot) {
  auto usable = [](float v) { return std::isfinite(v) && v > 0.0f && v <= 256.0f; };
  if (!in_pass_ || !usable(size.x) || !usable(size.y) || !std::isfinite(hot.x) || !std::isfinite(hot.y))
    return nullptr;
  CurrentContext cc(imgui_);
  if (!cursor_list_) cursor_list_ = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
  ImDrawList& l = *cursor_list_;
  l._ResetForNewFrame();
  l.Flags = ImGui::GetForegroundDrawList()->Flags;
  l.PushTextureID(ImGui::GetIO().Fonts->TexID);
  l.PushClipRect(ImVec2(0.0f, 0.0f), ImVec2(size.x, size.y));
  cursor_list_ptr_ = &l;
  // The key: the look, the extent, the hot spot and the display's scale, which all change
  // the pixels.
  std::uint64_t key = 1469598103934665603ull;
  auto mix = [&key](const void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) key = (key ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
  };
  mix(look.data(), look.size());
  for (float f : {size.x, size.y, hot.x, hot.y, pixels_per_point_}) mix(&f, sizeof f);
  out_.cursor = CursorIcon::Image;
  CursorImage c;
  c.key = key;
  c.size = size;
  c.hot = hot;
  c.pixels_per_point = pixels_per_point_;
  out_.cursor_image = std::move(c);
  cursor_set_ = true;
  return &l;
}

bool Context::cursor_pixels(std::uint64_t key, std::shared_ptr<const std::vector<std::uint8_t>> rgba,
                            std::uint32_t width, std::uint32_t height, std::int32_t hot_x, std::int32_t hot_y) {
  if (!in_pass_ || !rgba || width == 0 || height == 0 || width > 256 || height > 256 ||
      rgba->size() != std::size_t(width) * height * 4 || hot_x < 0 || hot_y < 0 || std::uint32_t(hot_x) >= width ||
      std::uint32_t(hot_y) >= height)
    return false;
  const float ppp = pixels_per_point_ > 0.0f && std::isfinite(pixels_per_point_) ? pixels_per_point_ : 1.0f;
  CursorImage c;
  c.key = key;
  c.size = {float(width) / ppp, float(height) / ppp};
  c.hot = {float(hot_x) / ppp, float(hot_y) / ppp};
  c.pixels_per_point = ppp;
  c.pixels = std::move(rgba);
  c.width = width;
  c.height = height;
  c.hot_x = hot_x;
  c.hot_y = hot_y;
  out_.cursor = CursorIcon::Image;
  out_.cursor_image = std::move(c);
  cursor_list_ptr_ = nullptr;
  cursor_set_ = true;
  return true;
}

const ImDrawData* Context::cursor_draw_data() const {
  if (cursor_list_ptr_ == nullptr || !out_.cursor_image) return nullptr;
  return cursor_data_.get();
}

void Context::push_access_node(AccessNode n) {
  out_.accessibility.push_back(std::move(n));
}

void Context::push_access_event(AccessEvent e) {
  out_.access_events.push_back(std::move(e));
}

std::vector<LayerId> Context::layer_order() const {
  std::vector<LayerId> out;
  for (const ImGuiWindow* w : imgui_->Windows)
    if (!(w->Flags & ImGuiWindowFlags_ChildWindow) && (w->Active || w->WasActive) && !w->Hidden)
      if (auto l = layer_of(w)) out.push_back(*l);
  return out;
}

void Context::move_to_top(LayerId layer) {
  CurrentContext cc(imgui_);
  for (ImGuiWindow* w : imgui_->Windows)
    if (auto l = layer_of(w); l && *l == layer && !(w->Flags & ImGuiWindowFlags_ChildWindow)) {
      ImGui::BringWindowToDisplayFront(w);
      break;
    }
  enforce_layer_order();
}

std::optional<LayerId> Context::layer_at(Vec2 pos) const {
  for (int i = imgui_->Windows.Size - 1; i >= 0; --i) {
    const ImGuiWindow* w = imgui_->Windows[i];
    // The toolkit's implicit fallback window is begun with every pass and holds nothing.
    if ((w->Flags & ImGuiWindowFlags_ChildWindow) || w->IsFallbackWindow || !(w->Active || w->WasActive) || w->Hidden)
      continue;
    const Rect r = Rect::from_min_size({w->Pos.x, w->Pos.y}, {w->Size.x, w->Size.y});
    if (r.contains(pos)) return layer_of(w);
  }
  return std::nullopt;
}

void Context::stop_dragging() {
  CurrentContext cc(imgui_);
  ImGui::ClearActiveID();
  dragged_now_.clear();
}

void Context::end_text_editing() {
  if (!text_field_focused()) return;
  CurrentContext cc(imgui_);
  ImGui::ClearActiveID();
  focus_ = 0;
  focused_text_.reset();
}

std::optional<Id> Context::dragged_id() const {
  if (imgui_->ActiveId == 0) return std::nullopt;
  return Id{imgui_->ActiveId};
}

bool Context::toolkit_button_down(PointerButton b) const {
  return imgui_->IO.MouseDown[static_cast<std::size_t>(b)];
}

bool Context::toolkit_key_down(Key k) const { return imgui_->IO.KeysDown[key_index(k)]; }

bool Context::text_field_focused() const {
  return imgui_->ActiveId != 0 && imgui_->InputTextState.ID == imgui_->ActiveId;
}

std::optional<Rect> Context::focused_text_rect() const {
  if (!text_field_focused() || !focused_text_ || focused_text_->id.value != imgui_->ActiveId)
    return std::nullopt;
  return focused_text_->rect;
}

std::optional<Id> Context::focused_id() const {
  if (text_field_focused()) return Id{imgui_->ActiveId};
  if (focus_ != 0) return Id{focus_};
  return std::nullopt;
}

const ImDrawData* Context::draw_data() const {
  CurrentContext cc(imgui_);
  return ImGui::GetDrawData();
}

const char* Context::clipboard_get(void* user) {
  return static_cast<Context*>(user)->paste_text_.c_str();
}

void Context::clipboard_set(void* user, const char* text) {
  static_cast<Context*>(user)->out_.copied_text = std::string(text ? text : "");
}

void Context::ime_position(int x, int y) {
  auto* self = static_cast<Context*>(ImGui::GetIO().UserData);
  const float h = ImGui::GetFontSize();
  self->out_.text_cursor_rect = Rect::from_min_size({float(x), float(y)}, {1.0f, h});
}

}  // namespace brevanto::ui
