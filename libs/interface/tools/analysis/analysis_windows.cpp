// The Measurement Log and Notes windows. Each window draws from copies of the log and the
// note list and only collects what the user asked for; the requests run as commands after
// the window has been drawn.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/analysis/analysis_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/tools/analysis/analysis_ui.hpp"
#include "interface/tools/analysis/commands.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/registry/menu_doors.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/tools/analysis/analysis_state.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::analysis_ui {

namespace {

// A command put together while a window is being drawn and kept until the drawing is over.
struct Request {
  std::string command;
  json::Value params;
};

void gap(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// The tip is translated here, so callers pass the untranslated text. The result is also tied to
// enabled, so a disabled button cannot report a click whatever the widget returns.
bool small_icon(ui::Ui& ui, std::string_view icon, std::string_view tip, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = icons::button_with_icon_size(ui, icon, false, i18n::t(tip), 22.0f, 11.0f).clicked;
  ImGui::EndDisabled();
  return clicked && enabled;
}

bool text_button(ui::Ui& ui, std::string_view caption) {
  const Tokens tk = Tokens::get(ui.ctx());
  return widgets::button_impl_h(ui, i18n::t(caption), std::nullopt, tk.control, tk.text, false, 0.0f).clicked;
}

// The lowest point the Measurement Log may reach: the bottom of the canvas area.
float log_bottom(const BrevantoApp& app) {
  // The canvas area is preferred and the canvas rectangle stands in when it is not set. If the
  // chosen one has no height, the bottom of the display is the limit.
  const ui::Rect canvas = app.canvas_area ? *app.canvas_area : app.canvas_rect;
  return canvas.height() > 0.0f ? canvas.max.y : ImGui::GetIO().DisplaySize.y;
}

// The Measurement Log: its rows and the window's requests.
void log_window(BrevantoApp& app, ui::Ui& root) {
  AnalysisToolState& a = state_of(app.canvas.tools);
  const analysis_cmds::AnalysisState* state = analysis_cmds::find_analysis_state(*app.session);
  // A copy, because the commands run at the end can change the log while the rows are still in use
  // here.
  const std::vector<analysis_cmds::LogRow> rows = state != nullptr ? state->measurement_log : std::vector<analysis_cmds::LogRow>{};
  // The clicks below edit this copy, which is written back once the window is drawn. Export and
  // Delete therefore already see a selection changed in the same frame.
  std::vector<std::uint64_t> selection = a.log_selection;
  enum class Action { None, Record, Export, Delete } action = Action::None;
  bool close = false;
  // The window's full height: margins, title row, toolbar and the rows at their tallest.
  constexpr float kLogHeight = 12.0f + 30.0f + 30.0f + 220.0f + 12.0f;
  // kLogHeight adds up to 304 and lets window_origin start the window higher when it would pass
  // the bottom of the canvas.
  panel_window(app, root, "measurement-log-window", "Measurement Log", 620.0f, 300.0f, 470.0f, close, [&](ui::Ui& ui) {
    const Tokens tk = Tokens::get(ui.ctx());
    if (text_button(ui, "Record Measurements")) action = Action::Record;
    ImGui::SameLine();
    if (text_button(ui, "Select All")) {
      // Cleared first so that an id selected before does not end up in the list twice.
      selection.clear();
      for (const analysis_cmds::LogRow& r : rows) selection.push_back(r.id);
    }
    ImGui::SameLine();
    if (text_button(ui, "Deselect All")) selection.clear();
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x;
    // Moves to the right edge, leaving room for two buttons of 22 and the gap of 4 between them,
    // 48 in all. The content maximum is relative to the window, which is why the window position
    // was added to it above.
    ImGui::SetCursorScreenPos(ImVec2(right - 22.0f * 2.0f - 4.0f, ImGui::GetCursorScreenPos().y));
    if (small_icon(ui, "file", "Export selected measurements (CSV)", true)) action = Action::Export;
    ImGui::SameLine(0.0f, 4.0f);
    // The button looks enabled with an empty selection, but the click is dropped.
    if (small_icon(ui, "trash", "Delete selected measurements", true) && !selection.empty()) action = Action::Delete;
    std::vector<std::string_view> columns = analysis_cmds::log_columns(rows);
    std::erase(columns, std::string_view("histogram"));
    // Leaves just the body callback: the window is still finished, and the selection, the close
    // button and the chosen action are handled below.
    if (columns.empty()) return;
    // At most 220 points high and no higher than its rows; on a short window it also gives
    // way to the room left below it, so that the rows scroll instead of running off screen.
    const float wanted = std::min(220.0f, 24.0f * (1.0f + static_cast<float>(rows.size())) + 8.0f);
    const float bottom = std::min(ImGui::GetIO().DisplaySize.y, log_bottom(app));
    // The grid scrolls both ways inside that area: its columns keep their widths (wider
    // than the window, they scroll sideways rather than being squeezed).
    const ImVec2 outer(620.0f, rows_height(wanted, bottom - ImGui::GetCursorScreenPos().y - 12.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 1.0f));
    const bool grid = ImGui::BeginTable("measurement-log-grid", static_cast<int>(columns.size()),
                                        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit |
                                            ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY,
                                        outer);
    // Popped right after BeginTable and outside the test, so that push and pop match even when the
    // table is not drawn.
    ImGui::PopStyleVar();
    if (grid) {
      // The header row and the Label column stay in view while the rest scrolls.
      ImGui::TableSetupScrollFreeze(1, 1);
      // TableNextColumn starts a new row after the last column, so no explicit row call is needed
      // as long as the header and each row fill one cell per column. A key with no entry in the
      // data point table is shown as it stands.
      for (const std::string_view key : columns) {
        const std::optional<std::size_t> at = analysis_cmds::data_point_index(key);
        ImGui::TableNextColumn();
        widgets::text_item(ui, at ? i18n::t(analysis_cmds::data_point_table()[*at].title) : key, 10.5f, tk.text_secondary, true);
      }
      for (const analysis_cmds::LogRow& row : rows) {
        // Read once per row, so a click changes the row's colours from the next frame on.
        const bool selected = std::ranges::find(selection, row.id) != selection.end();
        // Separates the identities of rows whose first cells have the same text.
        ImGui::PushID(static_cast<int>(row.id));
        for (std::size_t c = 0; c < columns.size(); ++c) {
          ImGui::TableNextColumn();
          const std::string text = cell_text(row.values.find(columns[c]));
          if (c == 0) {
            ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(selected ? tk.accent : tk.text));
            // The part after ## is not displayed, but it gives the cell a non-empty identity when
            // its text is empty.
            const bool clicked = ImGui::Selectable((text + "##cell").c_str(), selected);
            ImGui::PopStyleColor();
            if (clicked) {
              // A click toggles this row and leaves the other selected rows alone.
              if (selected)
                std::erase(selection, row.id);
              else
                selection.push_back(row.id);
            }
          } else {
            widgets::text_item(ui, text, 10.5f, selected ? tk.accent : tk.text);
          }
        }
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
  }, kLogHeight);
  // Written back before the action runs; done later, it would bring back the ids that a successful
  // delete clears.
  a.log_selection = selection;
  if (close) a.log_open = false;
  // The rows shown, logged at debug level whenever their number changes.
  std::size_t& shown = root.ctx().memory().temp_or_default<std::size_t>(ui::Id::from_salt("measurement-log-shown"));
  // The stored value is the row count plus one, so the default of 0 means nothing has been logged
  // yet. An empty log stores 1 and is reported once; with 3 rows the value becomes 4.
  if (shown != rows.size() + 1) {
    shown = rows.size() + 1;
    logging::log(logging::Level::Debug, "brevanto_ui::analysis", "measurement log shows " + std::to_string(rows.size()) + " rows");
  }
  // Actions wait until here because they can change the log and the session, which should not
  // happen in the middle of drawing.
  switch (action) {
    case Action::None: break;
    case Action::Record: (void)menu_doors::invoke(app, root.ctx(), "image.analysis.recordMeasurements", json::Value()); break;
    case Action::Export: {
      const CommandResult r = export_log(app, std::span<const std::uint64_t>(selection));
      // A cancelled export is the user's choice and leaves the status line as it was; other errors
      // are shown there.
      if (!r && r.error() != "cancelled") app.ui.status = r.error();
      break;
    }
    case Action::Delete: {
      json::Array ids;
      for (const std::uint64_t id : selection) ids.emplace_back(id);
      // The selection is emptied only when the command succeeds, so a failed delete leaves the
      // rows marked for another try.
      if (app.run("measurementLog.delete", json::Object{{"rows", json::Value(std::move(ids))}}))
        a.log_selection.clear();
      break;
    }
  }
}

// The Notes window: one note of the active document at a time, its text editable.
void notes_window(BrevantoApp& app, ui::Ui& root) {
  AnalysisToolState& a = state_of(app.canvas.tools);
  const DocState* st = app.session->active_state();
  // A copy, so that the text and the author stay valid whatever the commands at the end do to the
  // document.
  const std::vector<Note> notes = st != nullptr ? st->doc->notes : std::vector<Note>{};
  const std::size_t n = notes.size();
  // The window edits this local index, and it goes back into the shared state after drawing. An
  // outdated selection is thereby replaced by a valid one.
  std::optional<std::size_t> current = current_note(a.selected_note, n);
  std::optional<Request> edit;
  bool remove = false, close = false;
  panel_window(app, root, "notes-window", "Notes", 260.0f, 40.0f, 300.0f, close, [&](ui::Ui& ui) {
    const Tokens tk = Tokens::get(ui.ctx());
    if (current) {
      const Note& note = notes[*current];
      widgets::text_item(ui, note.author.empty() ? std::string(i18n::t("No author")) : note.author, 11.0f,
                         tk.text_secondary);
      std::string text = note.text;
      // A change is recorded with the index shown at this moment, before the arrows below can move
      // on. The coalesce key is built from that index, such as note-2, so successive edits of one
      // note carry the same key.
      if (ImGui::InputTextMultiline("##note-text", &text, ImVec2(260.0f, ImGui::GetTextLineHeight() * 6.0f + 8.0f)))
        edit = Request{"notes.set", json::Value(json::Object{{"index", *current},
                                                             {"text", text},
                                                             {"coalesce", "note-" + std::to_string(*current)}})};
    } else {
      widgets::text_item(ui, i18n::t("Click with the Note tool to add a note."), 11.0f, tk.text_secondary);
    }
    widgets::hairline(ui);
    // Wraps around at both ends. With 3 notes, going back from index 0 gives (3 + 0 - 1) % 3 = 2;
    // adding n first keeps the unsigned value from passing below zero.
    if (small_icon(ui, "chevrons-left", "Previous note", n > 1) && current) current = (n + *current - 1) % n;
    ImGui::SameLine();
    if (small_icon(ui, "chevrons-right", "Next note", n > 1) && current) current = (*current + 1) % n;
    ImGui::SameLine();
    widgets::text_item(ui, current ? std::to_string(*current + 1) + " of " + std::to_string(n) : std::string("0 of 0"),
                       11.0f, tk.text_secondary);
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x;
    ImGui::SetCursorScreenPos(ImVec2(right - 22.0f, ImGui::GetCursorScreenPos().y));
    if (small_icon(ui, "trash", "Delete note", current.has_value())) remove = true;
  });
  a.selected_note = current;
  // The edit runs before the delete, while its index still names the note it was typed into.
  if (edit) (void)app.run(edit->command, std::move(edit->params));
  if (remove && current) {
    // n is still the count before the delete. With 3 notes, deleting index 2 selects 1, the new
    // last note, and deleting index 0 keeps 0, where the following note now stands. A failed
    // delete leaves the selection unchanged.
    if (app.run("notes.delete", json::Object{{"index", *current}}))
      a.selected_note = n > 1 ? std::optional<std::size_t>(std::min(n - 2, *current)) : std::nullopt;
  }
  if (close) a.notes_open = false;
}

}  // namespace

std::optional<std::size_t> current_note(std::optional<std::size_t> selected, std::size_t count) {
  if (count == 0) return std::nullopt;
  // An index of 5 among 3 notes gives 0. This covers selections left over from a longer list, for
  // instance after switching documents.
  return selected && *selected < count ? *selected : 0;
}

std::string cell_text(const json::Value* v) {
  if (v == nullptr || v->is_null()) return {};
  // Strings are handled before the general case because their JSON text would carry quotes and
  // escapes.
  if (const std::string* s = v->if_string()) return *s;
  return json::write_compact(*v);
}

// On a canvas from (0,0) to (1000,700), a width of 620 with right 300 gives x = 1000 - 620 - 16 -
// 300 = 64. With top 470 and height 304 the window would end at 774, so y becomes 700 - 304 = 396.
// A height of 0 means unknown and skips that correction.
ui::Vec2 window_origin(ui::Rect canvas, float width, float right, float top, float height) {
  float y = canvas.min.y + top;
  // A window that would pass the canvas's bottom edge starts higher, never above the top.
  if (height > 0.0f && y + height > canvas.max.y) y = std::max(canvas.max.y - height, canvas.min.y + 8.0f);
  return ui::Vec2{std::max(canvas.max.x - width - 16.0f - right, canvas.min.x + 8.0f), y};
}

float rows_height(float wanted, float room) {
  // Two rows (the header and one row) stay visible however little room is left.
  constexpr float kLeast = 2.0f * 24.0f + 8.0f;
  // kLeast is 56. If 200 is wanted, a room of 120 gives 120 and a room of 10 gives 56. An empty
  // log wants 32 and gets 32 even when the room is negative, since the inner minimum keeps the
  // floor from exceeding what is wanted.
  return std::min(wanted, std::max(room, std::min(wanted, kLeast)));
}

bool title_row(ui::Ui& ui, std::string_view title) {
  const Tokens tk = Tokens::get(ui.ctx());
  // Start and width are taken before the title is drawn, because the button's place is worked out
  // from the full row: 20 in from its right edge.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  widgets::text_item(ui, i18n::t(title), 12.0f, tk.text, true);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(top.x + width - 20.0f, top.y));
  const bool close = icons::button_with_icon_size(ui, "x", false, i18n::t("Close"), 20.0f, 10.0f).clicked;
  widgets::hairline(ui);
  gap(4.0f);
  return close;
}

// Shared frame of both windows: it sets position, size limits and style, then draws the title row
// and calls the body inside the area.
void panel_window(BrevantoApp& app, ui::Ui& root, std::string_view key, std::string_view title, float width, float right,
                  float top, bool& close, const std::function<void(ui::Ui&)>& body, float height) {
  const Tokens tk = Tokens::get(root.ctx());
  const ui::Rect canvas = app.canvas_area ? *app.canvas_area : app.canvas_rect;
  const ui::Vec2 at = window_origin(canvas, width, right, top, height);
  // Applies to the first appearance only, so a window the user has moved is not pulled back each
  // frame.
  ImGui::SetNextWindowPos(ImVec2(at.x, at.y), ImGuiCond_FirstUseEver);
  // The extra 24 is the margin of 12 on both sides, so content 620 wide may take a window of up to
  // 644. The height is left open.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width + 24.0f, FLT_MAX));
  ui::AreaOptions o;
  o.frame = true;
  o.movable = !app.session->prefs->workspace_locked;
  o.focus_on_appearing = false;
  const float margin = std::min(std::round(12.0f), 255.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_toolkit_color(tk.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::to_toolkit_color(tk.panel_border));
  (void)root.area(ui::Id::from_salt(key), o, [&](ui::Ui& ui) {
    // The window has already taken these colours and sizes when its body runs. Popping them first
    // keeps them off the contents, and the counts must match the pushes above.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // An empty item of the full width makes the content that wide even when the text is short; the
    // cursor then returns so that it takes up no space.
    ImGui::Dummy(ImVec2(width, 0.0f));
    ImGui::SetCursorScreenPos(start);
    ImGui::PushItemWidth(width);
    // Overwrites the caller's flag with this frame's click; the caller hides the window after it
    // has been drawn.
    close = title_row(ui, title);
    body(ui);
    ImGui::PopItemWidth();
  });
}

// The state is looked up again for the second test, so a change made by the log window's commands
// counts in the same frame. The dialog is drawn last and does not depend on either window being
// open.
void windows(BrevantoApp& app, ui::Ui& root) {
  if (state_of(app.canvas.tools).log_open) log_window(app, root);
  if (state_of(app.canvas.tools).notes_open) notes_window(app, root);
  draw_dialog(app, root);
}

}  // namespace brevanto::interface::analysis_ui
