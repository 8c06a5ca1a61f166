#include "interface/kit/widgets/value_field.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <variant>

#include "engine/prefs/paths.hpp"
#include "interface/kit/widgets/field_tab.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/numeric_expression.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"

namespace brevanto::interface::widgets {
namespace {

// Temporary memory of a field, keyed by its inner control's id with these salts.
constexpr std::string_view pending_salt = "value-field.pending";
constexpr std::string_view reopen_salt = "value-field.reopen";
constexpr std::string_view editing_salt = "value-field.editing";
// The one application-wide key of the first-field request.
const ui::Id first_field_key = ui::Id::from_salt("value-field.first-field");

// The inner control's label, from which the toolkit derives its id.
constexpr const char* inner_label = "##value";

// The text editor's buffer: room for one byte more than an evaluated text may have, so a
// longer text reads as too long instead of being cut to an evaluable one.
constexpr int edit_buffer_bytes = static_cast<int>(numeric_expression::max_text_bytes) + 2;

bool plain_number(std::string_view s) {
  // The standard decimal conversion of the whole text (a sign, digits, point, exponent).
  if (s.empty()) return false;
  std::string_view body = s;
  if (body[0] == '+' || body[0] == '-') body.remove_prefix(1);
  if (body.empty() || body[0] == '+' || body[0] == '-') return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  return end == body.data() + body.size() && ec != std::errc::invalid_argument;
}

double round_half_away(double v) {
  return std::round(v);  // std::round rounds halves away from zero
}

struct KeySteps {
  int fine = 0, coarse = 0, plain = 0;  // Up minus Down in each round
};

// Counts and removes the presses of Up and Down in three rounds: with the command modifier,
// with Shift (and neither Ctrl nor the command modifier), and the rest without Ctrl.
KeySteps take_arrow_steps(ui::InputState& input) {
  KeySteps k;
  std::erase_if(input.events, [&](const ui::Event& e) {
    const auto* key = std::get_if<ui::event::KeyEv>(&e);
    if (!key || !key->pressed) return false;
    if (key->key != ui::Key::ArrowUp && key->key != ui::Key::ArrowDown) return false;
    const int sign = key->key == ui::Key::ArrowUp ? 1 : -1;
    if (key->modifiers.command()) {
      k.fine += sign;
    } else if (key->modifiers.ctrl) {
      return false;
    } else if (key->modifiers.shift) {
      k.coarse += sign;
    } else {
      k.plain += sign;
    }
    return true;
  });
  return k;
}

}  // namespace

FieldScale field_scale(Range range) {
  const double span = static_cast<double>(range.max) - static_cast<double>(range.min);
  FieldScale s;
  s.small = !std::isnan(range.min) && !std::isnan(range.max) && span <= 10.0;
  s.step = s.small ? 0.01 : 1.0;
  s.drag_speed = s.small ? 0.01 : 0.5;
  s.decimals = s.small ? 2 : 1;
  return s;
}

std::optional<float> field_value(double v, Range range) {
  if (!std::isfinite(v)) return std::nullopt;
  if (range.min <= range.max) v = std::clamp(v, double{range.min}, double{range.max});
  v = std::clamp(v, -double{FLT_MAX}, double{FLT_MAX});
  return static_cast<float>(v);
}

float stepped_value(float value, double delta, double snap, Range range) {
  const double base = std::isfinite(value) ? double{value} : 0.0;
  const double v = round_half_away((delta + snap * round_half_away(base / snap)) * 10000.0) / 10000.0;
  return field_value(v, range).value_or(value);
}

std::string field_key(std::string_view label) { return "##value-field-" + std::string(label); }

std::uint32_t unit_decimals(std::string_view unit) {
  if (unit == "in") return 3;
  if (unit == "cm" || unit == "mm" || unit == "pica") return 2;
  if (unit == "pt" || unit == "percent") return 1;
  return 0;
}

void focus_first_field(ui::Context& ctx, bool on) {
  if (on)
    ctx.memory().insert_temp<bool>(first_field_key, true);
  else
    ctx.memory().remove_temp<bool>(first_field_key);
}

namespace {

// The inner control: drag behaviour while idle, the toolkit's temporary text editor while
// it has keyboard focus.
ui::Response number_edit(ui::Ui& ui, ui::Id id, ui::Rect rect, float& value, Range range,
                         TextParser parse,
                         std::uint32_t decimals, const FieldScale& scale) {
  ImGuiContext& g = *ui.ctx().imgui();
  ui::Memory& memory = ui.ctx().memory();
  const ImGuiID iid = id.value;
  const ImRect bb(rect.min.x, rect.min.y, rect.max.x, rect.max.y);
  const std::string shown = prefs::fmt_decimals(decimals, value);
  const float before = value;

  bool enter_editing = false;
  if (bool* first = memory.get_temp<bool>(first_field_key)) {
    enter_editing = *first;
    memory.remove_temp<bool>(first_field_key);
  }
  if (memory.get_temp<bool>(id.with(reopen_salt))) {
    memory.remove_temp<bool>(id.with(reopen_salt));
    enter_editing = true;
  }
  bool& was_editing = memory.temp_or_default<bool>(id.with(editing_salt));
  bool editing = ImGui::TempInputIsActive(iid);
  bool& pending = memory.temp_or_default<bool>(id.with(pending_salt));

  // When editing ends, an expression still pending applies unless the editing was
  // cancelled with Escape.
  const auto finish = [&](std::string_view text) {
    if (pending && !ui.ctx().input().key_pressed(ui::Key::Escape))
      if (auto v = parse(text))
        if (auto f = field_value(*v, range)) value = *f;
    pending = false;
  };
  if (was_editing && !editing) {
    // Ended between frames (another control took the pointer or keyboard).
    const std::string* text = memory.get_temp<std::string>(id.with(editing_salt));
    finish(text ? std::string_view(*text) : std::string_view());
  }
  if (!editing) pending = false;

  ui::Response r;
  if (!editing) {
    r = ui.interact(rect, id, ui::Sense::click_and_drag());
    if (g.ActiveId == iid && !r.clicked) {
      double v = value;
      const double lo = range.min, hi = range.max;
      if (ImGui::DragBehavior(iid, ImGuiDataType_Double, &v, static_cast<float>(scale.drag_speed),
                              &lo, &hi, "%f", ImGuiSliderFlags_NoRoundToFormat))
        if (auto f = field_value(v, range)) value = *f;
    }
    if (r.clicked) enter_editing = true;
    if (r.hovered || r.dragged) ui.ctx().set_cursor_icon(ui::CursorIcon::ResizeHorizontal);
  }
  if (!editing && !enter_editing) {
    // The formatter's text, centred in the control.
    const Tokens tk = Tokens::get(ui.ctx());
    ui.ctx().fonts().note_text(shown);
    const ui::Vec2 ts = ui::Painter::text_size(shown, 12.0f);
    ui::Painter paint = ui.paint();
    // Clipped only when it does not fit: every clip is a draw call of its own.
    const bool fits = ts.x <= rect.width() && ts.y <= rect.height();
    if (!fits) paint.push_clip(rect);
    paint.text(rect.center() - ts * 0.5f, shown, 12.0f, tk.text);
    if (!fits) paint.pop_clip();
  }
  if (enter_editing && !editing) {
    // The toolkit's text editor opens in this frame with the shown text, all selected. It
    // takes the keyboard only in the next frame: that frame is asked for now, or an idle
    // program would draw it with the first key typed, and that key would be lost; keys
    // already typed wait for the frame after it.
    editing = true;
    ui.ctx().request_repaint();
    ui.ctx().hold_keyboard();
  }
  if (editing) {
    // The editor is merged into an item added here, or by interact() above.
    if (g.LastItemData.ID != iid) ImGui::ItemAdd(bb, iid, nullptr, ImGuiItemFlags_Inputable);
    if (!ImGui::TempInputIsActive(iid)) {
      // The editor takes the keyboard as if activated for text input.
      g.NavActivateInputId = iid;
    }
    char buf[edit_buffer_bytes];
    const ImGuiInputTextState* state = ImGui::GetInputTextState(iid);
    const bool live = ImGui::TempInputIsActive(iid) && state;
    std::snprintf(buf, sizeof buf, "%s", live ? state->TextA.Data ? state->TextA.Data : "" : shown.c_str());
    // The toolkit's editor lays itself out as an item of its own; the box has been laid out
    // already, so the layout is put back as it was: an edited field takes the place it has
    // when idle, and the items after it (a dialog's OK) stay where a press found them.
    ImGuiWindowTempData& dc = ImGui::GetCurrentWindow()->DC;
    const ImVec2 cursor = dc.CursorPos, prev_line = dc.CursorPosPrevLine, max_pos = dc.CursorMaxPos,
                 ideal_max = dc.IdealMaxPos, line = dc.CurrLineSize, prev_size = dc.PrevLineSize;
    const float base = dc.CurrLineTextBaseOffset, prev_base = dc.PrevLineTextBaseOffset;
    const bool text_changed = ImGui::TempInputText(bb, iid, inner_label, buf, sizeof buf,
                                                   static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_AutoSelectAll) |
                                                       static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_NoMarkEdited));
    dc.CursorPos = cursor;
    dc.CursorPosPrevLine = prev_line;
    dc.CursorMaxPos = max_pos;
    dc.IdealMaxPos = ideal_max;
    dc.CurrLineSize = line;
    dc.PrevLineSize = prev_size;
    dc.CurrLineTextBaseOffset = base;
    dc.PrevLineTextBaseOffset = prev_base;
    const std::string_view text(buf);
    memory.insert_temp<std::string>(id.with(editing_salt), std::string(text));
    if (text_changed) {
      // The parser: a plain number applies at once; an expression waits for the end of
      // editing (the pending flag); anything else changes nothing.
      const std::optional<double> result =
          text.size() > numeric_expression::max_text_bytes ? std::nullopt : parse(text);
      if (plain_number(clean(text))) {
        pending = false;
        if (result)
          if (auto f = field_value(*result, range)) value = *f;
      } else {
        pending = result.has_value();
      }
    }
    if (!ImGui::TempInputIsActive(iid)) finish(text);
    r = ui.last_item(ui::Sense::click_and_drag(), true);
    r.id = id;
    r.rect = rect;
  }
  was_editing = ImGui::TempInputIsActive(iid);
  if (value != before && !(std::isnan(value) && std::isnan(before))) r.mark_changed();
  return r;
}

}  // namespace

ui::Response value_field_box(ui::Ui& ui, float& value, Range range, std::string_view unit,
                             std::optional<std::uint32_t> decimals, float width, float height,
                             float right_inset) {
  return value_field_box(ui, value, range, unit, decimals, width, height, right_inset, &parse_num);
}

namespace {

// The box of both forms: `key`, when given, names the box in the area's id scope; without
// one the box's id comes from its rectangle.
ui::Response field_box(ui::Ui& ui, std::optional<std::string_view> key, float& value, Range range,
                       std::string_view unit, std::optional<std::uint32_t> decimals, float width, float height,
                       float right_inset, TextParser parser) {
  if (parser == nullptr) parser = &parse_num;
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Context& ctx = ui.ctx();
  const FieldScale scale = field_scale(range);
  const auto safe = [](float v, float lo) { return std::isfinite(v) ? std::clamp(v, lo, 1e5f) : lo; };
  width = safe(width, 1.0f);
  height = safe(height, 1.0f);
  right_inset = safe(right_inset, 0.0f);

  ui::Response box;
  if (key) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect bb(at, ImVec2(at.x + width, at.y + height));
    ImGui::ItemSize(bb);
    box = ui.interact(ui::Rect{{bb.Min.x, bb.Min.y}, {bb.Max.x, bb.Max.y}}, ui.make_id(*key), ui::Sense::hover());
  } else {
    box = ui.allocate({width, height}, ui::Sense::hover());
  }
  // The box only senses hovering; the inner control over it takes the pointer.
  ImGui::SetItemAllowOverlap();
  const ui::Rect rect = box.rect;
  ui::Painter paint = ui.paint();
  const float radius = std::min(std::round(tk.radius_control), 255.0f);
  paint.rect_filled(rect, radius, tk.control);
  if (!(tk.classic != 0)) paint.rect_stroke(rect, radius, 1.0f, tk.control_border);

  const float unit_width = unit.empty() ? 0.0f : ui::Painter::text_size(unit, 11.0f).x + 3.0f;
  const float glyph = ui::Painter::text_size("0", 12.0f).y;
  const float cy = rect.center().y;
  const float h = std::min(std::max(height - 4.0f, glyph), height - 2.0f);
  const ui::Rect inner{{rect.min.x + 4.0f, cy - 1.0f - h / 2.0f},
                       {rect.max.x - 4.0f - unit_width - right_inset, cy - 1.0f + h / 2.0f}};

  // Arrow keys, counted before the inner control runs; they step only a field whose inner
  // control (known from the last frame) has the keyboard focus.
  double delta = 0.0, snap = scale.step;
  // The toolkit's text editor finds its id from its label in the current id scope.
  ImGui::PushID(static_cast<int>(box.id.value));
  const ui::Id inner_id{ImGui::GetID(inner_label)};
  ImGui::PopID();
  if (const ui::Id* known = ctx.memory().get_temp<ui::Id>(box.id);
      known && ctx.focused_id() == *known) {
    const KeySteps k = take_arrow_steps(ctx.input());
    const double fine = std::max(scale.step / 10.0, 0.01);
    delta = fine * k.fine + scale.step * 10.0 * k.coarse + scale.step * k.plain;
    if (k.fine != 0) snap = fine;
    // A half-typed expression is dropped: the step applies to the value the field holds.
    if (delta != 0.0) {
      ctx.memory().insert_temp<bool>(inner_id.with(pending_salt), false);
      if (ImGui::TempInputIsActive(inner_id.value)) {
        ImGui::ClearActiveID();
        ctx.memory().insert_temp<bool>(inner_id.with(editing_salt), false);
      }
    }
  }

  // A field given the focus (by Tab) opens its editor, its text all selected. The request
  // is taken before the inner control senses the pointer, which would drop it.
  if (ctx.take_focus_request(inner_id)) ctx.memory().insert_temp<bool>(inner_id.with(reopen_salt), true);

  ImGui::PushID(static_cast<int>(box.id.value));
  ui::Response r = number_edit(ui, inner_id, inner, value, range, parser,
                               decimals.value_or(scale.decimals), scale);
  ImGui::PopID();
  ctx.memory().insert_temp<ui::Id>(box.id, inner_id);

  if (!unit.empty()) {
    const ui::Vec2 us = ui::Painter::text_size(unit, 11.0f);
    paint.text({rect.max.x - 6.0f - right_inset - us.x, cy - us.y / 2.0f}, unit, 11.0f,
               tk.text_faint);
  }
  if (delta != 0.0) {
    const float stepped = stepped_value(value, delta, snap, range);
    if (stepped != value) r.mark_changed();
    value = stepped;
    // The editor opens again in the next frame with the new value, all of it selected.
    ctx.memory().insert_temp<bool>(inner_id.with(reopen_salt), true);
    ctx.request_focus(inner_id);
    ctx.request_repaint();
  }
  r.rect = rect;
  // Every field takes part in a dialog's Tab order, keyed or not: a field's id from its
  // place in its window is as steady from frame to frame as the dialog's layout.
  if (r.enabled) {
    field_tab::register_(ctx, inner_id);
    if (r.gained_focus)
      if (const std::string* text = ctx.memory().get_temp<std::string>(inner_id.with(editing_salt)))
        field_tab::select_all(ctx, inner_id, *text);
  }
  ui.report(r, ui::Role::TextInput, "", prefs::fmt_decimals(decimals.value_or(scale.decimals), value));
  return r;
}

}  // namespace

ui::Response value_field_box(ui::Ui& ui, float& value, Range range, std::string_view unit,
                             std::optional<std::uint32_t> decimals, float width, float height,
                             float right_inset, TextParser parser) {
  return field_box(ui, std::nullopt, value, range, unit, decimals, width, height, right_inset, parser);
}

ui::Response value_field_box(ui::Ui& ui, std::string_view key, float& value, Range range, std::string_view unit,
                             std::optional<std::uint32_t> decimals, float width, float height,
                             float right_inset, TextParser parser) {
  return field_box(ui, key, value, range, unit, decimals, width, height, right_inset, parser);
}

std::optional<float> value_field_on_commit(ui::Ui& ui, std::string_view key, float current, Range range,
                                           std::string_view unit, std::optional<std::uint32_t> decimals,
                                           float width, float height, ui::Response* box) {
  ui::Memory& memory = ui.ctx().memory();
  const ui::Id held = ui.make_id(key).with(0x6f6e636f6d6d6974ull);  // "oncommit"
  const float* edit = memory.get_temp<float>(held);
  float value = edit != nullptr ? *edit : current;
  const ui::Response r = field_box(ui, key, value, range, unit, decimals, width, height, 0.0f, nullptr);
  if (box != nullptr) *box = r;
  // Typing shows as the toolkit's text editor, active inside the field's box.
  const std::optional<ui::Rect> typed = ui.ctx().focused_text_rect();
  const bool typing = typed && r.rect.contains(typed->center());
  if (r.dragged || typing) {
    memory.insert_temp<float>(held, value);
    return std::nullopt;
  }
  // The edit has ended (or there was none): what it held applies once, unless Escape
  // ended it. An arrow-key step on the idle field applies at once.
  const bool ended = edit != nullptr;
  memory.remove_temp<float>(held);
  if (ended && ui.ctx().input().key_pressed(ui::Key::Escape)) return std::nullopt;
  if (!(ended || r.changed) || value == current || std::isnan(value)) return std::nullopt;
  return value;
}

}  // namespace brevanto::interface::widgets
