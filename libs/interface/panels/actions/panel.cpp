// The Actions panel (actions.hpp): the list of actions with their steps, the button row,
// the function-key menu of an action row, and the model they are drawn from.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/commands/params/param_record.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/panels/actions/actions.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/registry/panels.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "shell/logging/logging.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::actions {

namespace {

// Function keys are stored under this prefix plus the action's name, not its index, so an action
// called "Crop" has its key under "actions.play:Crop" wherever it stands in the list.
constexpr std::string_view kShortcutPrefix = "actions.play:";
constexpr std::string_view kEmptyHint = "Record \u25cf a sequence of edits, then play \u25b6 it on any document.";
constexpr float kActionRow = 26.0f;
constexpr float kStepRow = 20.0f;
constexpr float kLabelSize = 12.0f;
constexpr ui::Color32 kRecordingRed = ui::Color32::opaque(230, 60, 60);

// The "action" key of a nested call's parameters.
struct CallKeys {
  std::optional<json::Value> action;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("action", self.action);
  }
};

// The requests a frame's gestures leave, run after the list and the buttons are drawn.
struct Requests {
  // Holds the action index and step index. Gestures are kept here rather than run at once because
  // the rows still to be drawn use indices into this frame's list, and a command run in between
  // could make them stale.
  std::optional<std::pair<std::size_t, std::size_t>> toggle;
  std::optional<std::pair<std::size_t, std::string>> rename;
  // The row that was dragged and its final index, already corrected for the row leaving its old
  // place.
  std::optional<std::pair<DragRow, std::size_t>> move;
  std::optional<std::size_t> play;
};

const ui::Id kDragId = ui::Id::from_salt("actions-drag-row");
// Also the base from which the rename field's per-row focus flags are derived, so changing it
// moves both.
const ui::Id kMenuId = ui::Id::from_salt("actions-key-menu");

void text_at(ui::Painter& p, float x, float cy, std::string_view text, ui::Color32 color) {
  // `cy` is the vertical centre of the text: a 14-point-high text with cy 100 is drawn from y 93.
  const ui::Vec2 size = ui::Painter::text_size(text, kLabelSize);
  (void)p.text({x, cy - size.y / 2.0f}, text, kLabelSize, color);
}

// The drop handling of a row: a drag started on it carries its DragRow; a carried row it
// accepts shows the drop line and, released here, gives the move.
std::optional<std::pair<DragRow, std::size_t>> drag_row(ui::Ui& ui, const ui::Response& r, const DragRow& row,
                                                        std::size_t row_index, ui::Color32 accent) {
  ui::Context& ctx = ui.ctx();
  // The carried row is kept in the context's memory because a drag spans many frames and every row
  // drawn in each of them has to see it.
  if (r.drag_started) ctx.memory().insert_temp(kDragId, row);
  const DragRow* carried = ctx.memory().get_temp<DragRow>(kDragId);
  const std::optional<ui::Vec2> pointer = ctx.input().pointer_pos();
  // A row also accepts itself, so releasing a row where it started yields a move to its own index.
  if (carried == nullptr || !pointer || !r.rect.contains(*pointer) || !accepts(row, *carried)) return std::nullopt;
  ctx.set_cursor_icon(ui::CursorIcon::Grabbing);
  // A pointer exactly on the middle counts as below. The same flag places the line and picks the
  // index, so the line shows where the row will land.
  const bool below = pointer->y >= r.rect.center().y;
  const float y = below ? r.rect.max.y : r.rect.min.y;
  ui.paint().line({r.rect.min.x + 22.0f, y}, {r.rect.max.x, y}, 2.0f, accent);
  if (!ctx.input().pointer_released(ui::PointerButton::Primary)) return std::nullopt;
  // `carried` points into the memory entry that is removed next, so the value is copied first.
  // Removing it here keeps a later row of the same frame from taking the same drop.
  const DragRow dragged = *carried;
  ctx.memory().remove_temp<DragRow>(kDragId);
  // Steps are numbered within their action and actions within the list. accepts() has already made
  // sure that this index and row_index count the same kind of row.
  const std::size_t dragged_index = dragged.step ? *dragged.step : dragged.action;
  return std::pair{dragged, drop_target(row_index, below, dragged_index)};
}

// The function-key menu of an action row: the action's index and where it opened.
struct KeyMenu {
  // An index into the displayed list, so it is checked against the list's size in each frame
  // before use.
  std::size_t action = 0;
  ui::Vec2 pos;
};
constexpr float kMenuWidth = 150.0f;
constexpr float kMenuRow = 22.0f;

void open_key_menu(ui::Context& ctx, std::size_t action, ui::Vec2 pos) {
  ctx.memory().insert_temp(kMenuId, KeyMenu{action, pos});
  canvas_popup::mark_open(ctx, kMenuId);
}

// The open function-key menu: "Keyboard Shortcuts", then "None" and F1 to F12, the current
// key marked; a choice runs "edit.keyboardShortcuts" and closes it, as do Escape, a press
// outside it and the row going away.
void key_menu(BrevantoApp& app, ui::Ui& ui, const std::vector<Shown>& list) {
  ui::Context& ctx = ui.ctx();
  const KeyMenu* open = ctx.memory().get_temp<KeyMenu>(kMenuId);
  if (open == nullptr) return;
  // Copied because the entry is removed further down while the position and index are still
  // needed.
  const KeyMenu m = *open;
  if (m.action >= list.size() || ctx.input().key_pressed(ui::Key::Escape)) {
    ctx.memory().remove_temp<KeyMenu>(kMenuId);
    return;
  }
  // The empty first entry stands for "None". It equals what shortcut_of() returns for an action
  // without a key, so the same comparison marks the current row in both cases.
  static constexpr std::string_view kKeys[] = {"", "F1", "F2", "F3", "F4", "F5", "F6",
                                               "F7", "F8", "F9", "F10", "F11", "F12"};
  // A reference into the caller's copy of the list, so it stays valid while the command below
  // changes the preferences.
  const std::string& name = list[m.action].name;
  const std::string current = shortcut_of(app, name);
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const ImGuiStyle& style = ImGui::GetStyle();
  // One title row plus 13 entries make 14 rows of 22 points, 308 in all, plus the window padding
  // on both sides. The size must match what is drawn, because it decides both the placement and
  // the test for a press outside.
  const ui::Vec2 size{kMenuWidth + 2 * style.WindowPadding.x,
                      (std::size(kKeys) + 1) * kMenuRow + 2 * style.WindowPadding.y};
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  options.fixed_pos = canvas_popup::place({m.pos.x, m.pos.y}, size, {{0, 0}, {screen.x, screen.y}});
  options.frame = true;
  options.constrain = false;
  std::optional<std::string_view> chosen;
  (void)ui.area(kMenuId, options, [&](ui::Ui& body) {
    // Without item spacing the rows touch each other, which the height worked out above relies on.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    const std::string title(i18n::t("Keyboard Shortcuts"));
    const ui::Response head = body.allocate({kMenuWidth, kMenuRow}, ui::Sense::hover());
    body.ctx().fonts().note_text(title);
    ui::Painter hp = body.paint();
    text_at(hp, head.rect.min.x + 6.0f, head.rect.center().y, title, Tokens::get(body.ctx()).text_faint);
    body.report(head, ui::Role::Label, title);
    std::string places;
    for (std::string_view key : kKeys) {
      const std::string label = key.empty() ? std::string(i18n::t("None")) : std::string(key);
      const ImVec2 at = ImGui::GetCursorScreenPos();
      // `chosen` may outlive this lambda because it views one of the static key strings, not the
      // translated label.
      if (canvas_popup::menu_row(body, label, kMenuWidth, kMenuRow, true, current == key)) chosen = key;
      places += "\n  key \"" + label + "\" at " + std::to_string(int(at.x)) + "," + std::to_string(int(at.y)) + " " +
                std::to_string(int(kMenuWidth)) + "x" + std::to_string(int(kMenuRow));
    }
    // The entries' places, logged (debug) when the menu opens somewhere new.
    if (ActionsUi& st = ui_state(app); st.logged_menu != places) {
      st.logged_menu = places;
      logging::log(logging::Level::Debug, "brevanto_ui::actions", "key menu" + places);
    }
    ImGui::PopStyleVar();
  });
  if (chosen) {
    ctx.memory().remove_temp<KeyMenu>(kMenuId);
    // The result is not looked at: a refusal leaves the overrides, and the menu, as they were.
    (void)app.run("edit.keyboardShortcuts", function_key_request(app, name, *chosen));
    return;
  }
  // Tested after the choice, so a click on an entry has already returned above. The rectangle is
  // the one the menu was placed with.
  if (canvas_popup::outside_pressed(ctx, kMenuId, ui::Rect::from_min_size(*options.fixed_pos, size)))
    ctx.memory().remove_temp<KeyMenu>(kMenuId);
}

}  // namespace

// ---- The model ---------------------------------------------------------------------------

std::string step_count(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " step" : " steps"); }

// The result is a copy of the session's actions. The panel draws from it for a whole frame, so
// commands run meanwhile do not change the names and steps being drawn.
std::vector<Shown> display_list(const BrevantoApp& app) {
  const actions_cmds::ActionState& st = actions_cmds::state_of(*app.session);
  std::vector<Shown> out;
  out.reserve(st.actions.size());
  for (std::size_t i = 0; i < st.actions.size(); ++i) {
    const actions_cmds::Action& a = st.actions[i];
    Shown shown{a.name, a.steps, a.disabled, false};
    if (st.recording && st.recording->action == i) {
      shown.recording = true;
      // Pending steps go after the stored ones, so the indices in `disabled` still point at the
      // same steps. With 4 stored steps, the first pending one is shown at index 4.
      for (auto& step : actions_cmds::pending_steps(*app.session)) shown.steps.push_back(std::move(step));
    }
    out.push_back(std::move(shown));
  }
  return out;
}

std::string count_text(const Shown& a, std::string_view shortcut) {
  const std::size_t n = a.steps.size();
  // The min keeps the unsigned subtraction from wrapping if more entries are disabled than there
  // are steps. Five steps with two disabled and the key F3 give "F3 · 3/5 steps".
  std::string count = a.disabled.empty() ? step_count(n)
                                         : std::to_string(n - std::min(n, a.disabled.size())) + "/" + step_count(n);
  if (!shortcut.empty()) count = std::string(shortcut) + " \u00b7 " + count;
  return count;
}

std::string step_text(const std::pair<std::string, json::Value>& step) {
  std::string label = label_of(step.first);
  // Other commands show just their label; a nested play goes on to name what it plays.
  if (step.first != "actions.play") return label;
  label += ": ";
  if (!step.second.is_object()) return label;
  auto keys = commands::read_params<CallKeys>(step.second, "actions.play");
  // Parameters that cannot be read, or that lack the key, leave the label without a target instead
  // of failing the drawing.
  if (!keys || !keys->action) return label;
  // A string is shown without quotes, and another value as compact JSON, so {"action": 2} ends the
  // text with ": 2".
  if (const std::string* name = keys->action->if_string()) return label + *name;
  return label + json::write_compact(*keys->action);
}

std::string shortcut_of(const BrevantoApp& app, std::string_view name) {
  const auto& shortcuts = app.session->prefs->shortcuts;
  // A name without an entry and an entry holding an empty string both come out as "no key".
  const auto it = shortcuts.find(std::string(kShortcutPrefix) + std::string(name));
  return it != shortcuts.end() ? it->second : std::string();
}

json::Value function_key_request(const BrevantoApp& app, std::string_view name, std::string_view key) {
  const std::string own = std::string(kShortcutPrefix) + std::string(name);
  json::Object set;
  // For "None" nothing is taken from other actions. Without this test an empty key would match
  // each action whose stored key is already empty. Giving F5 to "B" while "A" holds it sends ""
  // for A and "F5" for B.
  if (!key.empty())
    for (const auto& [id, shortcut] : app.session->prefs->shortcuts)
      if (id.starts_with(kShortcutPrefix) && id != own && shortcut == key) set[id] = json::Value(std::string());
  // The action's own entry is written last, and for "None" it is the whole request, with an empty
  // string as its value.
  set[own] = json::Value(std::string(key));
  // Keys are taken away by the entries in `set`, which covers ids with the action prefix. Another
  // command that uses the same key is not part of the request.
  return json::Value(json::Object{{"set", json::Value(std::move(set))},
                                  {"allowUnknown", json::Value(true)},
                                  {"removeConflicts", json::Value(false)}});
}

bool accepts(const DragRow& row, const DragRow& dragged) {
  // Both must be steps or both must be actions; an action cannot be dropped among steps, nor a
  // step among actions.
  if (row.step.has_value() != dragged.step.has_value()) return false;
  return !row.step || row.action == dragged.action;
}

std::size_t drop_target(std::size_t row_index, bool below_middle, std::size_t dragged_index) {
  // First the gap in the list as it stands, then the index once the dragged row has left. Dragging
  // 1 below 3 gives gap 4, and since 1 lies before it the result is 3. Dragging 4 above 1 gives
  // gap 1 and stays 1.
  const std::size_t insert = row_index + (below_middle ? 1 : 0);
  return dragged_index < insert ? insert - 1 : insert;
}

void repair(ActionsUi& st, const std::vector<Shown>& list, std::optional<std::size_t> recording) {
  // Runs before drawing because the list may have changed since the last frame. A step index that
  // is out of range drops the whole selection, not just the step.
  if (st.selected && (*st.selected >= list.size() ||
                      (st.selected_step && *st.selected_step >= list[*st.selected].steps.size()))) {
    st.selected.reset();
    st.selected_step.reset();
  }
  // Keeps the rule that a selected step implies a selected action, which the rows and the Delete
  // button rely on.
  if (!st.selected) st.selected_step.reset();
  // The flags are cut to the list but not grown to it. The vector may be shorter than the list, so
  // readers test the index and treat a missing flag as collapsed.
  if (st.expanded.size() > list.size()) st.expanded.resize(list.size());
  if (st.renaming && st.renaming->second >= list.size()) st.renaming.reset();
  if (recording && *recording < list.size()) {
    const std::pair<std::size_t, std::size_t> now{*recording, list[*recording].steps.size()};
    // Acts when the recorded action or its step count changes, not in every frame. The user can
    // therefore collapse the row or scroll away, and it stays so until the next step arrives.
    if (st.followed != now) {
      st.followed = now;
      if (st.expanded.size() <= *recording) st.expanded.resize(*recording + 1, false);
      st.expanded[*recording] = true;
      st.scroll_to_newest = true;
    }
  } else {
    // Forgotten when nothing is recorded, so that a new recording into the same action with the
    // same step count is followed again.
    st.followed.reset();
  }
}

// ---- The panel ---------------------------------------------------------------------------

namespace {

// The rename field of action i; a commit or a lost focus leaves the rename request.
void rename_field(ui::Ui& ui, ActionsUi& st, ui::Rect row, std::size_t i, Requests& req) {
  std::string text = st.renaming->first;
  // Leaves 80 points at the right for the count, but keeps the field at least 80 wide on narrow
  // rows. In a row 200 wide the field runs from 40 to 120.
  const float right = std::max(row.max.x - 80.0f, row.min.x + 120.0f);
  ImGui::SetCursorScreenPos(ImVec2(row.min.x + 40.0f, row.min.y + 3.0f));
  ImGui::SetNextItemWidth(right - row.min.x - 40.0f);
  // The padding makes the field fill the row less 3 points above and below: in a 26-point row with
  // a 13-point font it is (20 - 13) / 2 = 3.5.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(4.0f, std::max(0.0f, (row.height() - 6.0f - ImGui::GetFontSize()) / 2.0f)));
  const ui::Response f = ui.text_edit("##action-rename-field-" + std::to_string(i), text);
  ImGui::PopStyleVar();
  const ui::InputState& in = ui.ctx().input();
  // Until the field has had keyboard focus it asks for it; from then on Escape cancels and
  // Enter, Tab or losing focus commit.
  const ui::Id focused_key = kMenuId.with("rename-focused").with(i);
  // On its first frame the field has no focus yet, which the test below would take as a commit.
  // The flag holds that test back until focus has arrived once.
  if (!ui.ctx().memory().get_temp<bool>(focused_key)) {
    st.renaming->first = text;
    if (f.has_focus) {
      ui.ctx().memory().insert_temp(focused_key, true);
      // The whole name is selected, so that typing replaces it.
      if (ImGuiInputTextState* edit = ImGui::GetInputTextState(f.id.value)) edit->SelectAll();
    } else {
      ui.ctx().request_focus(f.id);
    }
    return;
  }
  // Tested before the focus conditions, so that a field which loses focus through Escape is
  // cancelled and not committed.
  if (in.key_pressed(ui::Key::Escape)) {
    st.renaming.reset();
  } else if (in.key_pressed(ui::Key::Enter) || in.key_pressed(ui::Key::Tab) || f.lost_focus || !f.has_focus) {
    // The field closes here, before the command has run. If the rename is refused, run_requests()
    // reports it on the status line and the old name is shown again.
    req.rename = std::pair{i, text};
    st.renaming.reset();
  } else {
    st.renaming->first = text;
  }
  // Cleared with the rename, so that the next one on this row asks for focus afresh.
  if (!st.renaming) ui.ctx().memory().remove_temp<bool>(kMenuId.with("rename-focused").with(i));
}

void action_row(BrevantoApp& app, ui::Ui& ui, ActionsUi& st, const Shown& a, std::size_t i, const Tokens& tk,
                Requests& req) {
  const float width = std::max(ui.available_rect().width(), 64.0f);
  ImGui::PushID(static_cast<int>(i));
  const ui::Response r = ui.allocate({width, kActionRow}, ui::Sense::click_and_drag());
  ImGui::PopID();
  // An action without steps has no step row to scroll to, so its own row is brought into view.
  // Otherwise step_row() uses up the flag.
  if (st.scroll_to_newest && st.followed && st.followed->first == i && a.steps.empty()) {
    ImGui::SetScrollHereY(1.0f);
    st.scroll_to_newest = false;
  }
  // With a step selected, the highlight belongs to the step's row and not to its action.
  const bool selected = st.selected == i && !st.selected_step;
  ui.report(r, ui::Role::Button, a.name, selected ? "selected action" : "action");
  ui::Painter p = ui.paint();
  if (selected)
    p.rect_filled(r.rect, 0.0f, tk.row_selected);
  else if (r.hovered)
    p.rect_filled(r.rect, 0.0f, widgets::scale_color(tk.control_hover, 0.5f));
  if (auto moved = drag_row(ui, r, DragRow{i, std::nullopt}, i, tk.accent)) req.move = moved;
  const bool expanded = i < st.expanded.size() && st.expanded[i];
  const float cy = r.rect.center().y;
  const float x = r.rect.min.x;
  // The disclosure triangle.
  if (expanded)
    p.triangle({x + 6.0f, cy - 3.0f}, {x + 14.0f, cy - 3.0f}, {x + 10.0f, cy + 3.0f}, tk.text_secondary);
  else
    p.triangle({x + 7.0f, cy - 4.0f}, {x + 13.0f, cy}, {x + 7.0f, cy + 4.0f}, tk.text_secondary);
  icons::paint(p, {{x + 22.0f, cy - 7.0f}, {x + 36.0f, cy + 7.0f}}, "play", tk.icon, 12.0f);
  const ui::Vec2 name_size = ui::Painter::text_size(a.name, kLabelSize);
  // Kept even while the name is not drawn as text; the double click below uses it to tell renaming
  // from playing.
  const ui::Rect name_rect{{x + 44.0f, cy - name_size.y / 2.0f}, {x + 44.0f + name_size.x, cy + name_size.y / 2.0f}};
  const bool renaming = st.renaming && st.renaming->second == i;
  if (renaming) {
    rename_field(ui, st, r.rect, i, req);
    // The text field has moved the layout cursor into the row, so it is put back below the row;
    // otherwise the next row would start in the wrong place.
    ImGui::SetCursorScreenPos(ImVec2(r.rect.min.x, r.rect.max.y + ImGui::GetStyle().ItemSpacing.y));
  } else {
    ui.ctx().fonts().note_text(a.name);
    text_at(p, name_rect.min.x, cy, a.name, tk.text);
  }
  const std::string count = count_text(a, shortcut_of(app, a.name));
  const ui::Vec2 count_size = ui::Painter::text_size(count, kLabelSize);
  text_at(p, r.rect.max.x - 8.0f - count_size.x, cy, count, tk.text_faint);
  if (a.recording) p.circle_filled({r.rect.max.x - 64.0f - count_size.x, cy}, 4.0f, kRecordingRed);
  if (r.clicked) {
    st.selected = i;
    st.selected_step.reset();
    // A click in the leftmost 20 points, around the triangle, switches the expansion as well as
    // selecting the action. The panel reads the flag right after this row, so the steps appear or
    // vanish in the same frame.
    if (r.interact_pointer_pos && r.interact_pointer_pos->x < x + 20.0f) {
      if (st.expanded.size() <= i) st.expanded.resize(i + 1, false);
      st.expanded[i] = !st.expanded[i];
    }
  }
  // Collected row by row and handed to button_row(), which adds them to its log text and empties
  // the string for the next frame.
  st.row_places += "\n  row \"" + a.name + "\" at " + std::to_string(int(r.rect.min.x)) + "," +
                   std::to_string(int(r.rect.min.y)) + " " + std::to_string(int(r.rect.width())) + "x" +
                   std::to_string(int(r.rect.height()));
  if (r.secondary_clicked)
    if (const std::optional<ui::Vec2> at = ui.ctx().input().pointer_pos()) open_key_menu(ui.ctx(), i, *at);
  if (r.double_clicked) {
    // The name's rectangle is widened by 4 points sideways and 13 up and down. A double click
    // inside it renames, and one elsewhere on the row plays the action.
    const ui::Rect wide{{name_rect.min.x - 4.0f, name_rect.min.y - 13.0f}, {name_rect.max.x + 4.0f, name_rect.max.y + 13.0f}};
    if (r.interact_pointer_pos && wide.contains(*r.interact_pointer_pos)) {
      st.renaming = std::pair{a.name, i};
      // A flag can be left over when repair() ended an earlier rename. If it stayed, the new field
      // would commit in its first frame, before it had focus.
      ui.ctx().memory().remove_temp<bool>(kMenuId.with("rename-focused").with(i));
    } else {
      req.play = i;
    }
  }
}

void step_row(ui::Ui& ui, ActionsUi& st, const Shown& a, std::size_t i, std::size_t j, const Tokens& tk,
              Requests& req) {
  const float width = std::max(ui.available_rect().width(), 64.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::PushID(static_cast<int>(i * 100'003 + j));
  const ui::Response r = ui.allocate({width, kStepRow}, ui::Sense::click_and_drag());
  ImGui::PopID();
  // The check box is the 16 x 16 square 30 points right of the row's left edge: a click
  // there switches the step instead of selecting it.
  const ui::Vec2 c{r.rect.min.x + 30.0f, r.rect.center().y};
  const ui::Rect box{{c.x - 8.0f, c.y - 8.0f}, {c.x + 8.0f, c.y + 8.0f}};
  // The check box is no item of its own but a copy of the row's response narrowed to the square,
  // so one click is judged once, as either a switch or a selection.
  ui::Response check = r;
  check.rect = box;
  const std::optional<ui::Vec2> pointer = ui.ctx().input().pointer_pos();
  check.hovered = r.hovered && pointer && box.contains(*pointer);
  check.clicked = r.clicked && r.interact_pointer_pos && box.contains(*r.interact_pointer_pos);
  // `followed` holds a count and j is an index: with 6 steps shown, the newest is j = 5. Clearing
  // the flag makes the list scroll once per new step.
  if (st.scroll_to_newest && st.followed && st.followed->first == i && st.followed->second == j + 1) {
    ImGui::SetScrollHereY(1.0f);
    st.scroll_to_newest = false;
  }
  const std::string label = step_text(a.steps[j]);
  // `disabled` lists step indices, so a step counts as enabled when its index is absent.
  const bool on = std::find(a.disabled.begin(), a.disabled.end(), j) == a.disabled.end();
  const bool selected = st.selected == i && st.selected_step == j;
  ui.report(r, ui::Role::Button, label, selected ? "selected step" : "step");
  ui::Painter p = ui.paint();
  if (selected)
    p.rect_filled(r.rect, 0.0f, tk.row_selected);
  else if (r.hovered)
    p.rect_filled(r.rect, 0.0f, widgets::scale_color(tk.control_hover, 0.5f));
  if (auto moved = drag_row(ui, r, DragRow{i, j}, j, tk.accent)) req.move = moved;
  const float cy = r.rect.center().y;
  ui.ctx().fonts().note_text(label);
  text_at(p, r.rect.min.x + 44.0f, cy, label, on ? tk.text_secondary : tk.text_faint);
  // The check box over the row.
  const std::string include(i18n::t("Include in playback"));
  ui.report(check, ui::Role::CheckBox, include + ": " + label, on ? "checked" : "unchecked");
  p.rect_stroke({{c.x - 5.5f, c.y - 5.5f}, {c.x + 5.5f, c.y + 5.5f}}, 2.0f, 1.0f, tk.text_faint);
  if (on) {
    p.line({c.x - 3.0f, c.y}, {c.x - 1.0f, c.y + 2.5f}, 1.5f, tk.text);
    p.line({c.x - 1.0f, c.y + 2.5f}, {c.x + 3.0f, c.y - 3.0f}, 1.5f, tk.text);
  }
  if (check.hovered) ImGui::SetTooltip("%s", include.c_str());
  if (check.clicked)
    req.toggle = std::pair{i, j};
  else if (r.clicked) {
    st.selected = i;
    st.selected_step = j;
  }
  // Sets the next row's start from the position noted before drawing, whatever was laid over the
  // row in between.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + kStepRow + ImGui::GetStyle().ItemSpacing.y));
}

// The button row under the list.
void button_row(BrevantoApp& app, ui::Ui& ui, ActionsUi& st, std::size_t count, const Tokens& tk, Requests& req) {
  // Read once, so each button of this frame is judged by the state before any of them was clicked.
  const bool recording = actions_cmds::state_of(*app.session).recording.has_value();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
  // The buttons' places, logged (debug) whenever they move, so that tests driving the real
  // program can find them.
  std::string places;
  const auto place = [&places](std::string_view label, const ui::Response& r) {
    places += "\n  button \"" + std::string(label) + "\" at " + std::to_string(int(r.rect.min.x)) + "," +
              std::to_string(int(r.rect.min.y)) + " " + std::to_string(int(r.rect.width())) + "x" +
              std::to_string(int(r.rect.height()));
  };
  const ui::Response stop = icons::button_with_icon_size(ui, "square", false, "Stop playing/recording", 24.0f, 12.0f);
  place("Stop playing/recording", stop);
  if (stop.clicked && recording) (void)app.run("actions.stop", json::Value(json::Object{}));
  ImGui::SameLine();
  {
    const ui::Response r = ui.allocate({24.0f, 24.0f}, ui::Sense::click_only());
    ui.report(r, ui::Role::Button, i18n::t("Begin recording"));
    ui::Painter p = ui.paint();
    if (r.hovered) {
      p.rect_filled(r.rect, 3.0f, tk.control_hover);
      ImGui::SetTooltip("%s", std::string(i18n::t("Begin recording")).c_str());
    }
    p.circle_filled(r.rect.center(), 5.5f, recording ? kRecordingRed : tk.icon);
    place("Begin recording", r);
    // Runs directly and not through Requests, since the rows are already drawn by now. `true` asks
    // for the steps to be added to the selected action.
    if (r.clicked && !recording) begin_recording(app, true);
  }
  ImGui::SameLine();
  const ui::Response play = icons::button_with_icon_size(ui, "play", false, "Play selection", 24.0f, 12.0f);
  place("Play selection", play);
  // Without a usable selection the first action is played. A selected step does not narrow it: the
  // request carries just the action's index.
  if (play.clicked && count > 0) req.play = st.selected && *st.selected < count ? *st.selected : 0;
  ImGui::SameLine();
  const ui::Response create = icons::button_with_icon_size(ui, "plus", false, "Create new action", 24.0f, 12.0f);
  place("Create new action", create);
  if (create.clicked && !recording) begin_recording(app, false);
  ImGui::SameLine();
  // While recording, a step may be deleted but not a whole action.
  const bool can_delete = st.selected && (!recording || st.selected_step);
  ImGui::BeginDisabled(!can_delete);
  const ui::Response del_button = icons::button_with_icon_size(ui, "trash", false, "Delete", 24.0f, 12.0f);
  const bool del = del_button.clicked;
  ImGui::EndDisabled();
  ImGui::PopStyleVar();
  place("Delete", del_button);
  places += st.row_places;
  st.row_places.clear();
  if (places != st.logged_places) {
    st.logged_places = places;
    logging::log(logging::Level::Debug, "brevanto_ui::actions", "panel" + places);
  }
  if (del && can_delete) {
    json::Object params{{"action", json::Value(*st.selected)}};
    if (st.selected_step) params["step"] = json::Value(*st.selected_step);
    const bool whole = !st.selected_step;
    // Kept aside because the selection is reset before the index is used for the expansion flags.
    const std::size_t index = *st.selected;
    if (app.run("actions.delete", json::Value(std::move(params)))) {
      st.selected.reset();
      st.selected_step.reset();
      // Removes the deleted action's flag so that the rows after it keep theirs: with flags 1, 0,
      // 1, deleting action 0 leaves 0, 1. Deleting a step shifts no action, so the flags stay.
      if (whole && index < st.expanded.size()) st.expanded.erase(st.expanded.begin() + static_cast<std::ptrdiff_t>(index));
    }
  }
}

void run_requests(BrevantoApp& app, ActionsUi& st, const Requests& req) {
  // Toggle and rename leave the order alone and come before the move, so their indices still fit
  // the list the user saw.
  if (req.toggle) {
    (void)app.run("actions.toggle", json::Value(json::Object{{"action", json::Value(req.toggle->first)},
                                                              {"step", json::Value(req.toggle->second)}}));
  }
  if (req.rename) {
    const CommandResult r = app.run("actions.rename", json::Value(json::Object{{"action", json::Value(req.rename->first)},
                                                                                {"name", json::Value(req.rename->second)}}));
    if (!r) {
      app.ui.status = "Could not rename the action: " + r.error();
      app.ui.status_is_error = true;
    }
  }
  if (req.move) {
    const auto& [dragged, to] = *req.move;
    json::Object params{{"action", json::Value(dragged.action)}, {"to", json::Value(to)}};
    if (dragged.step) params["step"] = json::Value(*dragged.step);
    // Selection and expansion follow the row after the command has succeeded; a refused move
    // leaves both as they were.
    if (app.run("actions.move", json::Value(std::move(params)))) {
      if (dragged.step) {
        st.selected = dragged.action;
        st.selected_step = to;
      } else {
        const std::size_t from = dragged.action;
        // The flags may be shorter than the list, so they are padded to cover both places before
        // the erase and insert. Moving action 0 to 2 with the single flag 1 pads to 1, 0, 0,
        // erases to 0, 0 and inserts to 0, 0, 1.
        const std::size_t n = std::max({st.expanded.size(), from + 1, to + 1});
        st.expanded.resize(n, false);
        const bool flag = st.expanded[from];
        st.expanded.erase(st.expanded.begin() + static_cast<std::ptrdiff_t>(from));
        st.expanded.insert(st.expanded.begin() + static_cast<std::ptrdiff_t>(to), flag);
        st.selected = to;
        st.selected_step.reset();
      }
    }
  }
}

}  // namespace

void panel(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  ActionsUi& st = ui_state(app);
  const std::vector<Shown> list = display_list(app);
  const actions_cmds::ActionState& state = actions_cmds::state_of(*app.session);
  std::optional<std::size_t> recording;
  if (state.recording) recording = static_cast<std::size_t>(state.recording->action);
  // Must come before the drawing, which indexes the list with the selection and the rename held in
  // the state.
  repair(st, list, recording);
  Requests req;
  const Tokens tk = Tokens::get(outer.ctx());
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("actions-panel", ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(outer.ctx(), ImGui::GetCurrentWindow());
    // The list takes the available height less 70, between 80 and 320; in a dock group too
    // short for that the list gives way, so that the button row below it stays reachable:
    // below the list come an item gap, 4 points, another gap and the 24-point buttons. (A
    // child of height 0 would take all the room, so it keeps at least one point.)
    const float available = ui.available_rect().height();
    const float below = 2.0f * ImGui::GetStyle().ItemSpacing.y + 4.0f + 24.0f;
    // With an item gap of 4, `below` is 36. A height of 200 gives min(130, 164) = 130 for the
    // list, while a height of 60 gives min(80, 24) = 24, so the buttons still fit.
    const float height = std::min(std::clamp(available - 70.0f, 80.0f, 320.0f), std::max(1.0f, available - below));
    const float width = ui.available_rect().width();
    if (ImGui::BeginChild("actions-list", ImVec2(width, height), false, ImGuiWindowFlags_NoBackground)) {
      ui::Ui body(outer.ctx(), ImGui::GetCurrentWindow());
      if (list.empty()) {
        const std::string hint(i18n::t(kEmptyHint));
        body.ctx().fonts().note_text(hint);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_faint));
        ImGui::TextWrapped("%s", hint.c_str());
        ImGui::PopStyleColor();
        body.report(body.last_item(ui::Sense::hover(), false), ui::Role::Label, hint);
        // With no rows left there is nothing to drop on, so a row still being carried is
        // forgotten.
        body.ctx().memory().remove_temp<DragRow>(kDragId);
      } else {
        // Scrolling while a row is carried near the list's top or bottom edge.
        const std::optional<ui::Vec2> pointer = body.ctx().input().pointer_pos();
        const ImRect visible = ImGui::GetCurrentWindow()->InnerRect;
        // The edge zones are 22 points high and scroll 8 points per frame. The repaint request
        // keeps the scrolling going while the pointer is held still.
        if (body.ctx().memory().get_temp<DragRow>(kDragId) != nullptr && pointer &&
            visible.Contains(ImVec2(pointer->x, pointer->y))) {
          if (pointer->y < visible.Min.y + 22.0f) {
            ImGui::SetScrollY(std::max(0.0f, ImGui::GetScrollY() - 8.0f));
            body.ctx().request_repaint();
          } else if (pointer->y > visible.Max.y - 22.0f) {
            ImGui::SetScrollY(std::min(ImGui::GetScrollMaxY(), ImGui::GetScrollY() + 8.0f));
            body.ctx().request_repaint();
          }
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
          action_row(app, body, st, list[i], i, tk, req);
          if (i < st.expanded.size() && st.expanded[i])
            for (std::size_t j = 0; j < list[i].steps.size(); ++j) step_row(body, st, list[i], i, j, tk, req);
        }
        // Drawn after the rows, so a right click handled by one of them opens the menu in the same
        // frame.
        key_menu(app, body, list);
      }
      // A carried row dropped anywhere else is let go.
      if (body.ctx().input().pointer_released(ui::PointerButton::Primary))
        body.ctx().memory().remove_temp<DragRow>(kDragId);
    }
    // Dear ImGui requires EndChild after BeginChild even when that returned false, so it stands
    // outside the block; the same holds for the outer child below.
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    button_row(app, ui, st, list.size(), tk, req);
  }
  ImGui::EndChild();
  // Runs once both child windows are closed, so the commands can change actions without disturbing
  // rows that are being drawn.
  run_requests(app, st, req);
  // Playback comes last, after the other requests of the frame. Double-clicking a row and the play
  // button both arrive here, so a refusal is reported in one place.
  if (req.play) {
    const CommandResult r = app.run("actions.play", json::Value(json::Object{{"action", json::Value(*req.play)}}));
    // A playback that ran says so on the status line through the command road.
    if (!r) {
      app.ui.status = "Action playback failed: " + r.error();
      app.ui.status_is_error = true;
    }
  }
}

std::span<const ui_panels::PanelDescriptor> panel_descriptors() {
  // Static, because the returned span refers to this array and must stay valid after the function
  // returns.
  static constexpr ui_panels::PanelDescriptor kPanels[] = {{"actions", "Actions", {}, panel}};
  return kPanels;
}

}  // namespace brevanto::interface::actions
