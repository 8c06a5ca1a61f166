#include "interface/kit/widgets/field_tab.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/keys.hpp"

namespace brevanto::interface::field_tab {

namespace {

// The three values of the module in the context's temporary memory.
ui::Id recording_key() { return ui::Id::from_salt("field-tab.recording"); }
ui::Id order_key() { return ui::Id::from_salt("field-tab.order"); }
ui::Id pending_key() { return ui::Id::from_salt("field-tab.pending"); }
ui::Id away_key() { return ui::Id::from_salt("field-tab.away"); }

// The field a press holds away from the keyboard (given back once the press ends), and
// the passes left before the mark lapses: a press renews it in each of its passes, and a
// field given back is editing again within a pass or two.
struct Away {
  ui::Id field;
  int passes = 4;
  bool given_back = false;
};

// The toolkit's focus ids are our widget ids: a field's id is the toolkit's id of it.
struct FieldOrder {
  std::vector<ui::Id> ids;
};

// Selects the first `chars` characters of the text being edited in `state`: the anchor
// before the first, the caret (the moving end) after the last.
void select_whole(ImGuiInputTextState& state, int chars) {
  const int length = std::min(chars, state.CurLenW);
  state.Stb.select_start = 0;
  state.Stb.select_end = length;
  state.Stb.cursor = length;
  state.CursorFollow = true;
}

}  // namespace

std::int32_t take_step(ui::Context& ctx) {
  ui::Memory& mem = ctx.memory();
  if (const ui::Id* pending = mem.get_temp<ui::Id>(pending_key())) {
    const ui::Id target = *pending;
    mem.remove_temp<ui::Id>(pending_key());
    // The field being edited reached again (the one field of its dialog, wrapped round):
    // a focus request would leave its editor as it is, so its whole text is selected here.
    if (ctx.focused_id() == target && ImGui::GetCurrentContext() != nullptr)
      if (ImGuiInputTextState* state = ImGui::GetInputTextState(target.value)) select_whole(*state, state->CurLenW);
    ctx.request_focus(target);
    ctx.hold_keyboard();  // the field takes the keyboard from the next frame on
  }
  if (Away* a = mem.get_temp<Away>(away_key()); a != nullptr && --a->passes <= 0) mem.remove_temp<Away>(away_key());
  ui::InputState& in = ctx.input();
  std::int32_t step = 0;
  if (in.count_and_consume_key(ui::Modifiers::shift_only(), ui::Key::Tab) > 0) {
    step = -1;
    (void)in.count_and_consume_key(ui::Modifiers::none(), ui::Key::Tab);
  } else if (in.count_and_consume_key(ui::Modifiers::none(), ui::Key::Tab) > 0) {
    step = 1;
  }
  // The toolkit saw the press when the pass began and may have queued its own focus move.
  if (step != 0 && ImGui::GetCurrentContext() != nullptr) ImGui::NavMoveRequestCancel();
  return step;
}

void begin(ui::Context& ctx) {
  ctx.memory().insert_temp(recording_key(), true);
  ctx.memory().insert_temp(order_key(), FieldOrder{});
}

void register_(ui::Context& ctx, ui::Id field) {
  const bool* recording = ctx.memory().get_temp<bool>(recording_key());
  if (recording == nullptr || !*recording) return;
  ctx.memory().temp_or_default<FieldOrder>(order_key()).ids.push_back(field);
}

std::optional<ui::Id> end(ui::Context& ctx, std::int32_t step) {
  ui::Memory& mem = ctx.memory();
  mem.insert_temp(recording_key(), false);
  std::vector<ui::Id> order;
  if (const FieldOrder* o = mem.get_temp<FieldOrder>(order_key())) order = o->ids;
  if (step == 0 || order.empty()) return std::nullopt;
  const std::int64_t n = static_cast<std::int64_t>(order.size());
  std::int64_t target = step > 0 ? 0 : n - 1;
  if (const std::optional<ui::Id> focused = ctx.focused_id()) {
    const auto it = std::find(order.begin(), order.end(), *focused);
    if (it != order.end()) {
      const std::int64_t k = it - order.begin();
      target = ((k + step) % n + n) % n;
    }
  }
  const ui::Id id = order[static_cast<std::size_t>(target)];
  mem.insert_temp(pending_key(), id);
  // The field takes the keyboard a frame or two from now, drawn without waiting for input:
  // what is typed after the Tab waits for it instead of reaching the field left.
  ctx.hold_keyboard();
  ctx.request_repaint();
  return id;
}

void hold_away(ui::Context& ctx, ui::Id field) {
  if (field.value != 0) ctx.memory().insert_temp(away_key(), Away{field});
}

void still_away(ui::Context& ctx) {
  if (Away* a = ctx.memory().get_temp<Away>(away_key()); a != nullptr && !a->given_back) a->passes = 4;
}

void give_back(ui::Context& ctx) {
  Away* a = ctx.memory().get_temp<Away>(away_key());
  if (a == nullptr || a->given_back) return;
  a->given_back = true;
  a->passes = 4;
  ctx.request_focus(a->field);
  ctx.hold_keyboard();
  ctx.request_repaint();
}

bool away(ui::Context& ctx, ui::Id field) {
  const Away* a = ctx.memory().get_temp<Away>(away_key());
  return a != nullptr && a->field == field;
}

void select_all(ui::Context& ctx, ui::Id field, std::string_view text) {
  if (const Away* a = ctx.memory().get_temp<Away>(away_key()); a != nullptr && a->field == field) {
    // The toolkit kept the field's editing state while the press lasted: its caret stays.
    ctx.memory().remove_temp<Away>(away_key());
    return;
  }
  if (ImGui::GetCurrentContext() == nullptr) return;
  ImGuiInputTextState* state = ImGui::GetInputTextState(field.value);
  if (state == nullptr) return;  // the toolkit keeps the editing state of the edited field only
  select_whole(*state, ImTextCountCharsFromUtf8(text.data(), text.data() + text.size()));
}

ui::Id before_toolkit_field(ui::Context& ctx, const char* label) {
  const ui::Id field{ImGui::GetID(label)};
  // The field takes the keyboard in the next pass, drawn at once; keys typed meanwhile
  // wait for it.
  if (ctx.take_focus_request(field)) {
    ImGui::SetKeyboardFocusHere(0);
    ctx.hold_keyboard();
    ctx.request_repaint();
  }
  return field;
}

void after_toolkit_field(ui::Context& ctx, ui::Id field, std::string_view text) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.LastItemData.ID != field.value) return;
  if ((g.LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0) return;
  register_(ctx, field);
  if (ImGui::IsItemActivated()) select_all(ctx, field, text);
}

}  // namespace brevanto::interface::field_tab
