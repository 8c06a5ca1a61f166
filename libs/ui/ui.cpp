#include "ui/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cstdio>

#include "ui/fonts.hpp"
#include "ui/paint.hpp"

namespace brevanto::ui {
namespace {

Rect rect_of(const ImRect& r) {
  return {{r.Min.x, r.Min.y}, {r.Max.x, r.Max.y}};
}
ImRect im_rect(const Rect& r) {
  return ImRect(r.min.x, r.min.y, r.max.x, r.max.y);
}

// The toolkit's label text: what is shown, and our id salt after "##" when the label
// is empty (the toolkit needs a non-empty id).
std::string toolkit_label(std::string_view label) {
  std::string s(label);
  if (s.empty()) s = "##unnamed";
  return s;
}

std::string number_text(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

}  // namespace

Id Ui::make_id(std::string_view salt) const {
  return Id{window_->GetID(salt.data(), salt.data() + salt.size())};
}

Rect Ui::available_rect() const {
  const ImVec2 p = window_->DC.CursorPos;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  return Rect::from_min_size({p.x, p.y}, {avail.x, avail.y});
}

Rect Ui::max_rect() const {
  return rect_of(window_->WorkRect);
}

ImDrawList* Ui::painter() const {
  return window_->DrawList;
}

Painter Ui::paint() const {
  return Painter(window_->DrawList, ctx_->paint_recorder(), ctx_);
}

namespace {

// How far the held left button moved in this pass. In the pass of the press the pointer's
// motion before the press (a move and a press that came close together reach one pass) is
// no part of the drag: the drag is measured from where the press was. Later passes carry
// no such motion (motion after a button change waits for the next pass).
Vec2 held_drag_delta(const ImGuiIO& io) {
  if (io.MouseClicked[0])
    return {io.MousePos.x - io.MouseClickedPos[0].x, io.MousePos.y - io.MouseClickedPos[0].y};
  return {io.MouseDelta.x, io.MouseDelta.y};
}

}  // namespace

Response Ui::item_response(Sense sense, bool text_input) {
  ImGuiContext& g = *ctx_->imgui();
  const ImGuiID id = g.LastItemData.ID;
  if (id != 0 && ctx_->focus_request_ == id && !text_input) ctx_->focus_request_ = 0;
  // A press on a focusable widget gives it the focus.
  if (id != 0 && (sense.focusable || text_input) && g.ActiveId == id && g.ActiveIdIsJustActivated) {
    ctx_->focus_ = id;
    ctx_->focus_taken_ = true;
  }
  Response r;
  r.id = Id{id};
  r.rect = rect_of(g.LastItemData.Rect);
  r.sense = sense;
  r.enabled = !(g.LastItemData.InFlags & ImGuiItemFlags_Disabled);
  r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
              (g.ActiveId == 0 || g.ActiveId == id);
  const bool active = id != 0 && g.ActiveId == id;
  if (sense.drag && active && g.IO.MouseDown[0] &&
      (!sense.click || ImGui::IsMouseDragging(ImGuiMouseButton_Left))) {
    r.dragged = true;
    r.drag_delta = held_drag_delta(g.IO);
    ctx_->dragged_now_.insert(id);
  }
  const bool was_dragged = ctx_->dragged_before_.contains(id);
  r.drag_started = r.dragged && !was_dragged;
  r.drag_stopped = !r.dragged && was_dragged;
  if (text_input)
    r.has_focus = active && g.InputTextState.ID == id;
  if (text_input && r.has_focus) ctx_->focused_text_ = {r.id, r.rect};
  else
    r.has_focus = sense.focusable && ctx_->focus_ == id;
  const bool had_focus = ctx_->focus_before_ == id && id != 0;
  r.gained_focus = r.has_focus && !had_focus;
  r.lost_focus = !r.has_focus && had_focus;
  if (r.hovered || active) {
    if (auto p = ctx_->input().pointer_pos()) r.interact_pointer_pos = p;
  }
  return r;
}

void Ui::report(const Response& r, Role role, std::string_view label, std::string value) {
  AccessNode n;
  n.role = role;
  n.label = std::string(label);
  n.value = std::move(value);
  announce(r, std::move(n));
}

void Ui::announce(const Response& r, AccessNode n) {
  n.id = r.id;
  n.rect = r.rect;
  n.focused = r.has_focus;
  n.enabled = r.enabled;
  using K = AccessEvent::Kind;
  auto event = [&](K kind) { ctx_->push_access_event(AccessEvent{kind, n.id, n.role, n.label}); };
  if (r.clicked) event(K::Clicked);
  if (r.double_clicked) event(K::DoubleClicked);
  if (r.triple_clicked) event(K::TripleClicked);
  if (r.gained_focus) event(K::FocusGained);
  if (r.changed) event(K::ValueChanged);
  ctx_->push_access_node(std::move(n));
}

Response Ui::interact(Rect rect, Id id, Sense sense) {
  ImGuiContext& g = *ctx_->imgui();
  const ImRect bb = im_rect(rect);
  ImGui::ItemAdd(bb, id.value, nullptr, sense.focusable ? 0 : ImGuiItemFlags_NoNav);
  // The toolkit ends a press whose widget was not kept alive in the previous pass, and its
  // ItemAdd does not keep one alive: without this a drag of a sensing rectangle ended
  // after its first moving pass.
  if (id.value != 0) ImGui::KeepAliveID(id.value);
  bool hovered = false, held = false, pressed = false;
  if (sense.click || sense.drag) {
    pressed =
        ImGui::ButtonBehavior(bb, id.value, &hovered, &held,
                              ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                                  (sense.middle ? ImGuiButtonFlags_MouseButtonMiddle : 0) |
                                  ImGuiButtonFlags_PressedOnClickRelease |
                                  (sense.focusable ? 0 : ImGuiButtonFlags_NoNavFocus));
  } else {
    hovered = ImGui::ItemHoverable(bb, id.value);
  }
  const bool was_dragged = ctx_->dragged_before_.contains(id.value);
  Response r = item_response(sense, false);
  r.id = id;
  r.rect = rect;
  r.hovered = hovered;
  if (pressed && sense.click && !was_dragged) {
    r.clicked = g.IO.MouseReleased[0];
    r.secondary_clicked = g.IO.MouseReleased[1];
    r.middle_clicked = sense.middle && g.IO.MouseReleased[2];
  }
  r.double_clicked = sense.click && hovered && g.IO.MouseDoubleClicked[0];
  r.triple_clicked = sense.click && hovered && g.IO.MouseClickedCount[0] == 3;
  return r;
}

Response Ui::allocate(Vec2 size, Sense sense) {
  const ImVec2 p = window_->DC.CursorPos;
  const ImRect bb(p, ImVec2(p.x + size.x, p.y + size.y));
  ImGui::ItemSize(bb);
  return interact(rect_of(bb), Id{window_->GetIDFromRectangle(bb)}, sense);
}

Response Ui::button(std::string_view label) {
  ctx_->fonts().note_text(label);
  const bool pressed = ImGui::Button(toolkit_label(label).c_str());
  Response r = item_response(Sense::click_only(), false);
  r.clicked = pressed;
  report(r, Role::Button, label, {});
  return r;
}

Response Ui::checkbox(std::string_view label, bool& value) {
  ctx_->fonts().note_text(label);
  const bool changed = ImGui::Checkbox(toolkit_label(label).c_str(), &value);
  Response r = item_response(Sense::click_only(), false);
  r.clicked = changed;
  r.changed = changed;
  report(r, Role::CheckBox, label, value ? "true" : "false");
  return r;
}

Response Ui::slider(std::string_view label, float& value, float min, float max) {
  ctx_->fonts().note_text(label);
  const bool changed = ImGui::SliderFloat(toolkit_label(label).c_str(), &value, min, max);
  Response r = item_response(Sense::click_and_drag(), false);
  // The toolkit's slider is held from the press on: every held frame with motion is a drag.
  ImGuiContext& g = *ctx_->imgui();
  if (r.id.value != 0 && g.ActiveId == r.id.value && g.IO.MouseDown[0] &&
      ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f) && !r.dragged) {
    r.dragged = true;
    r.drag_delta = held_drag_delta(g.IO);
    ctx_->dragged_now_.insert(r.id.value);
    r.drag_started = !ctx_->dragged_before_.contains(r.id.value);
  }
  r.clicked = ImGui::IsItemDeactivated() && !ctx_->dragged_before_.contains(r.id.value) &&
              g.IO.MouseReleased[0];
  r.changed = changed;
  report(r, Role::Slider, label, number_text(value));
  return r;
}

Response Ui::text_edit(std::string_view label, std::string& text) {
  ctx_->fonts().note_text(label);
  const std::string tl = toolkit_label(label);
  if (ctx_->focus_request_ != 0 && ctx_->focus_request_ == window_->GetID(tl.c_str())) {
    // A text field takes the focus through the toolkit's keyboard-focus request, which
    // activates it for editing in the next pass.
    ImGui::SetKeyboardFocusHere(0);
    ctx_->focus_request_ = 0;
  }
  const bool changed = ImGui::InputText(tl.c_str(), &text);
  ctx_->fonts().note_text(text);
  Response r = item_response(Sense::click_only(), true);
  r.changed = changed;
  r.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  report(r, Role::TextInput, label, text);
  return r;
}

void Ui::label(std::string_view text) {
  ctx_->fonts().note_text(text);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  Response r = item_response(Sense::hover(), false);
  report(r, Role::Label, text, {});
}

Response Ui::area(Id id, const AreaOptions& options, const std::function<void(Ui&)>& body) {
  char name[24];
  std::snprintf(name, sizeof name, "##area%08x", static_cast<unsigned>(id.value));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse |
                           ImGuiWindowFlags_AlwaysAutoResize;
  if (!options.frame)
    flags |= ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground;
  else
    flags |= ImGuiWindowFlags_NoTitleBar;
  if (!options.movable) flags |= ImGuiWindowFlags_NoMove;
  if (options.order == Order::Background) flags |= ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (!options.focus_on_appearing) flags |= ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  if (options.fixed_pos)
    ImGui::SetNextWindowPos(ImVec2(options.fixed_pos->x, options.fixed_pos->y));
  if (options.min_size)
    ImGui::SetNextWindowSizeConstraints(ImVec2(options.min_size->x, options.min_size->y),
                                        ImVec2(FLT_MAX, FLT_MAX));
  ImGui::Begin(name, nullptr, flags);
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ctx_->register_area(w, LayerId{options.order, id});
  if (options.constrain) {
    const ImVec2 ds = ImGui::GetIO().DisplaySize;
    ImVec2 pos = w->Pos;
    pos.x = std::max(0.0f, std::min(pos.x, ds.x - w->Size.x));
    pos.y = std::max(0.0f, std::min(pos.y, ds.y - w->Size.y));
    if (pos.x != w->Pos.x || pos.y != w->Pos.y) ImGui::SetWindowPos(pos);
  }
  Ui inner(*ctx_, w);
  body(inner);
  const Rect r = Rect::from_min_size({w->Pos.x, w->Pos.y}, {w->Size.x, w->Size.y});
  Response resp;
  resp.id = id;
  resp.rect = r;
  // Asked after the body: a press this pass on one of the area's own items has made that
  // item active, and the toolkit's plain test would then call the area not hovered.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool own_active = g.ActiveId != 0 && g.ActiveIdWindow != nullptr && ImGui::IsWindowChildOf(g.ActiveIdWindow, w, false);
  resp.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                        (own_active ? ImGuiHoveredFlags_AllowWhenBlockedByActiveItem : 0));
  ImGui::End();
  return resp;
}

void Ui::add_paint_callback(Rect rect, std::shared_ptr<PaintCallback> callback) {
  auto entry = std::make_unique<PaintCallbackEntry>(PaintCallbackEntry{rect, std::move(callback)});
  window_->DrawList->AddCallback(&paint_callback_marker, entry.get());
  ctx_->callbacks_.push_back(std::move(entry));
}

}  // namespace brevanto::ui
