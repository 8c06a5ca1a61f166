#include "interface/dialogs/host/dialog_body.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/inspect/build_info.hpp"
#include "interface/dialogs/adjust/adjust_dialog.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/credits/credits_ui.hpp"
#include "interface/dialogs/layer_style/layer_style_ui.hpp"
#include "interface/kit/widgets/field_tab.hpp"
#include "interface/files/file_ui/file_ui.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/widgets/links.hpp"
#include "interface/dialogs/prefs/family.hpp"
#include "interface/dialogs/save_options/save_options.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/crop/crop_presets.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"
#include "interface/dialogs/new_document/new_doc_ui.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::dialogs {

namespace {

// What a dialog's body measured in its last frame: its own size, the height of what lies
// below it (an error line, the button row), and whether it was drawn in a scrolling region.
struct BodyFit {
  float height = 0.0f;
  float width = 0.0f;
  float below = 0.0f;
  bool scrolled = false;
  bool operator==(const BodyFit&) const = default;
};

constexpr float kButtonMin = 84.0f;

bool has(const json::Object& r, std::string_view key) { return r.find(std::string(key)) != r.end(); }

std::optional<std::string_view> text_of(const json::Object& r, std::string_view key) {
  const auto it = r.find(std::string(key));
  if (it == r.end()) return std::nullopt;
  if (const std::string* s = it->second.if_string()) return std::string_view(*s);
  return std::nullopt;
}

bool is_true(const json::Object& r, std::string_view key) {
  const auto it = r.find(std::string(key));
  if (it == r.end()) return false;
  const bool* b = it->second.if_bool();
  return b != nullptr && *b;
}

void label(ui::Ui& ui, std::string_view text) { ui.label(text); }

void system_info_body(BrevantoApp& app, ui::Ui& ui, Frame& f) {
  const std::vector<std::string> lines = f.system_info ? f.system_info(app) : basic_system_info(app);
  // Long lines (a driver's version text) wrap so that the window, its margins included,
  // stays within the box's maximum width.
  const float wrap = widths(f.kind, f.record, std::nullopt, std::nullopt).max - 2.0f * ImGui::GetStyle().WindowPadding.x;
  ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + wrap);
  for (const std::string& l : lines) label(ui, l);
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const Tokens tk = Tokens::get(ui.ctx());
  const ui::Response copy = widgets::button_impl_h(ui, "Copy", std::nullopt, tk.control, tk.text, false, kButtonMin);
  // What the box shows and where its Copy button is, logged at debug level whenever it
  // changes: what the end-to-end test reads, as the program exports no accessibility tree.
  if (!f.sizing) {
    const ImVec2 at = ImGui::GetItemRectMin(), size = ImGui::GetItemRectSize();
    char place[96];
    std::snprintf(place, sizeof place, "Copy at %d,%d %dx%d", static_cast<int>(std::lround(at.x)),
                  static_cast<int>(std::lround(at.y)), static_cast<int>(std::lround(size.x)),
                  static_cast<int>(std::lround(size.y)));
    std::string line = "system info: " + std::string(place);
    for (const std::string& l : lines) line += " | " + l;
    std::string& last = ui.ctx().memory().temp_or_default<std::string>(ui::Id::from_salt("dialog-body.system-info-log"));
    if (line != last) {
      last = line;
      logging::log(logging::Level::Debug, "brevanto_ui::dialogs", line);
    }
  }
  if (copy.clicked && f.is_top) {
    std::string all;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) all += "\n";
      all += lines[i];
    }
    ImGui::SetClipboardText(all.c_str());
  }
}

void about_box(BrevantoApp& app, ui::Ui& ui, json::Object& record) {
  std::string tab = "about";
  if (const auto t = text_of(record, "tab"); t && (*t == "contributors" || *t == "models")) tab = std::string(*t);
  std::string selected = tab;
  constexpr std::pair<std::string_view, std::string_view> kTabs[] = {
      {"about", "About"}, {"contributors", "Contributors"}, {"models", "Models"}};
  bool first = true;
  for (const auto& [name, text] : kTabs) {
    if (!first) ImGui::SameLine();
    first = false;
    if (widgets::pill_tab(ui, text, tab == name).clicked) selected = std::string(name);
  }
  if (selected != tab) {
    record["tab"] = json::Value(selected);
    tab = selected;
  }
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  if (tab == "about") {
    about_tab_body(app, ui);
  } else if (tab == "contributors") {
    credits::contributors_ui(app, ui);
  } else {
    credits::models_ui(ui);
  }
}

// The standard row; sets the outcome and the apply request.
void button_row(BrevantoApp& app, ui::Ui& ui, Frame& f) {
  ui::InputState& input = ui.ctx().input();
  const bool alt = ImGui::GetIO().KeyAlt;
  // A crop preset dialog enables OK only with a name, or with presets to delete.
  const bool owner_ok = !crop_presets::owns(f.working) || crop_presets::can_confirm(app, f.working);
  const ButtonRow row = button_row_for(f.kind, f.working, alt, file_ui::ok_label(f.working),
                                       !has(f.working, view_cmds::kUnreadKey) && owner_ok);
  std::vector<widgets::DialogButton> buttons;
  buttons.push_back({row.primary, kButtonMin, widgets::ButtonRole::Primary, row.primary_enabled});
  if (row.secondary) buttons.push_back({*row.secondary, kButtonMin, widgets::ButtonRole::Cancel, true});
  if (row.apply) buttons.push_back({"Apply", kButtonMin, widgets::ButtonRole::Other, f.prefs_changed});
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f, ImGui::GetStyle().ItemSpacing.y));
  const std::optional<widgets::ButtonRole> pressed = widgets::dialog_buttons(ui, buttons);
  ImGui::PopStyleVar();
  if (!f.is_top) return;
  const bool about_or_error = f.kind == DialogKind::About || f.kind == DialogKind::Error;
  if (pressed == widgets::ButtonRole::Primary) {
    f.outcome = about_or_error ? Outcome::Cancel : Outcome::Confirm;
  } else if (pressed == widgets::ButtonRole::Cancel) {
    // The "Reset" state restores the adjustment's defaults through its owner and keeps
    // the dialog open.
    if (row.secondary != "Reset")
      f.outcome = Outcome::Cancel;
    else
      adjust_dialog::reset(ui.ctx(), f.working);
  } else if (pressed == widgets::ButtonRole::Other) {
    f.apply = true;
  } else if (row.primary_enabled && input.key_pressed(ui::Key::Enter)) {
    f.outcome = about_or_error ? Outcome::Cancel : Outcome::Confirm;
  }
}

}  // namespace

const std::vector<std::string_view>& owner_order() {
  static const std::vector<std::string_view> order{
      "__guideLayout", "__fill",        "__patternFill", "__stroke",    "__createShape", "__deleteLayer",
      "rasterize",     "toolReset",     "cropPresets",   "variables",   "file",          "__colorPicker",
      "colorRange",    "prefs",         "__export",      "__sizing",    "adjust",        "__filter",
      "lensFlare",     "__form",        "__saveOptions", "__gpuFallback"};
  return order;
}

const Owner* owner_of(const std::vector<Owner>& owners, const json::Object& record) {
  for (std::string_view name : owner_order())
    for (const Owner& o : owners)
      if (o.name == name && (o.owns ? o.owns(record) : has(record, name))) return &o;
  return nullptr;
}

Widths widths(DialogKind kind, const json::Object& record, std::optional<float> prefs_width,
              std::optional<float> file_width) {
  Widths w;
  const bool about = kind == DialogKind::About && !is_true(record, "systemInfo");
  if (prefs_width) w.min = std::min(*prefs_width, 460.0f);
  if (kind == DialogKind::NewDocument) w.min = 800.0f;
  if (about) w.min = 700.0f;
  if (prefs_width)
    w.max = *prefs_width;
  else if (kind == DialogKind::NewDocument)
    w.max = 800.0f;
  else if (about)
    w.max = 700.0f;
  else if (kind == DialogKind::LayerStyle || has(record, "__export") || has(record, "__colorPicker"))
    w.max = 600.0f;
  else
    w.max = 440.0f;
  if (file_width) w.min = w.max = *file_width;
  if (has(record, "__colorPicker")) w.min = w.max = 624.0f;
  if (const std::optional<float> save = save_options::width(record)) w.min = w.max = *save;
  return w;
}

ButtonRow button_row_for(DialogKind kind, const json::Object& record, bool alt_held,
                         std::optional<std::string> file_ok_label, bool can_confirm) {
  ButtonRow row;
  if (kind == DialogKind::About || kind == DialogKind::Error) {
    row.primary = "OK";
    return row;
  }
  if (kind == DialogKind::NewDocument)
    row.primary = "Create";
  else if (has(record, "__deleteLayer"))
    row.primary = "Delete";
  else if (has(record, "__export"))
    row.primary = "Export";
  else
    row.primary = file_ok_label.value_or("OK");
  row.primary_enabled = can_confirm;
  if (kind == DialogKind::NewDocument)
    row.secondary = "Close";
  else if (alt_held && text_of(record, "__adjust") == "colorBalance")
    row.secondary = "Reset";
  else
    row.secondary = "Cancel";
  row.apply = kind == DialogKind::Command && text_of(record, "__prefsui") == "prefs";
  return row;
}

std::vector<std::string> basic_system_info(BrevantoApp&) {
  return {"Brevanto " + build_info::long_version()};
}

void about_tab_body(BrevantoApp& app, ui::Ui& ui) {
  label(ui, i18n::t("Brevanto is an editor for layered raster images."));
  label(ui, i18n::fmt(i18n::t("Version {version}"), {{"version", build_info::long_version()}}));
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  ImGui::BeginGroup();
  (void)links::discord_button(app, ui, 220.0f);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  links::link_row(app, ui);
  ImGui::EndGroup();
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  ImGui::TextDisabled("Dear ImGui \u00b7 OpenGL \u00b7 Brevanto engine");
}

ui::Rect content(BrevantoApp& app, ui::Ui& ui, Frame& f) {
  ui::Context& ctx = ui.ctx();
  f.outcome = Outcome::None;
  f.apply = false;
  f.drag_delta = {};
  if (!f.is_top) ImGui::BeginDisabled();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The Preferences family's own widths, from the window's content width less 48 points.
  const float available = std::max(ImGui::GetIO().DisplaySize.x - 48.0f, 380.0f);
  const Widths w = widths(f.kind, f.record, prefs_ui::width(f.record, available),
                        file_ui::dialog_width(f.record));
  ImGui::Dummy(ImVec2(w.min, 0.0f));
  // Title row and the drag handle over it.
  ctx.fonts().note_text(f.title);
  const ImVec2 title_at = ImGui::GetCursorScreenPos();
  if (f.working.contains("__colorPicker")) {
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
  }
  ImGui::TextUnformatted(f.title.c_str());
  const ImVec2 title_max = ImGui::GetItemRectMax();
  const ui::Rect handle{{title_at.x - 7.0f, title_at.y - 7.0f}, {start.x + w.min + 7.0f, title_max.y + 4.0f}};
  const ui::Id handle_id = ui::Id::from_salt("dialog-drag").with(f.dialog_id);
  // Not focusable: a press on the title must not move the keyboard focus from a field. The
  // toolkit still takes the keyboard from the field being edited while the title is held, so
  // the field focused when the press began gets it back at the release.
  const std::optional<ui::Id> focused = ctx.focused_id();
  const ui::Response drag = ui.interact(handle, handle_id, ui::Sense{false, true, false});
  if (drag.dragged) f.drag_delta = drag.drag_delta;
  if (ImGui::IsItemActivated() && focused && *focused != handle_id) field_tab::hold_away(ctx, *focused);
  if (ImGui::IsItemActive()) field_tab::still_away(ctx);
  if (ImGui::IsItemDeactivated()) field_tab::give_back(ctx);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  widgets::hairline(ui);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  field_tab::begin(ctx);
  // A body taller than the room between the title and the button row scrolls in a region
  // of its own, so that the title and the buttons never leave the window. The sizes come
  // from the previous frame (the body's own height and what lies below it).
  ImGuiWindow* const outer = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ui::Id fit_id = ui::Id::from_salt("dialog-body-fit").with(f.dialog_id);
  // A copy: the record in the toolkit's memory is replaced below.
  const std::optional<BodyFit> fit = [&]() -> std::optional<BodyFit> {
    if (const BodyFit* stored = ctx.memory().get_temp<BodyFit>(fit_id)) return *stored;
    return std::nullopt;
  }();
  const float body_top = ImGui::GetCursorScreenPos().y;
  // The item spacing below the region and below the button row is counted as well.
  const float room = f.max_height - (body_top - start.y) - 2.0f * style.WindowPadding.y - 2.0f * style.WindowBorderSize -
                     2.0f * style.ItemSpacing.y - (fit ? fit->below : 0.0f);
  bool scroll = false;
  if (fit && f.max_height > 0.0f)
    scroll = fit->scrolled ? fit->height + style.ItemSpacing.y > room : fit->height > room;
  std::optional<ui::Ui> scrolled_ui;
  if (scroll) {
    const float width = std::max(fit->width, w.min) + style.ScrollbarSize;
    ImGui::BeginChild("##dialog-body", ImVec2(width, std::max(room, 40.0f)), false, ImGuiWindowFlags_NoSavedSettings);
    scrolled_ui.emplace(ctx, ImGui::GetCurrentWindow());
  }
  ui::Ui& body = scrolled_ui ? *scrolled_ui : ui;
  bool standard_row = true;
  switch (f.kind) {
    case DialogKind::About:
      if (is_true(f.working, "systemInfo"))
        system_info_body(app, body, f);
      else
        about_box(app, body, f.working);
      break;
    case DialogKind::Error: {
      const auto m = text_of(f.working, "message");
      label(body, m ? *m : "Error");
      break;
    }
    case DialogKind::NewDocument:
      // The presets, the details column and the Save Preset form; a double-clicked card
      // creates at once.
      if (new_doc_ui::body(app, body, f.working)) f.outcome = Outcome::Confirm;
      break;
    case DialogKind::LayerStyle:
      layer_style::body(app, body, f.working);
      break;
    case DialogKind::Command:
      if (const Owner* o = owner_of(f.owners, f.working)) {
        // The first text field of the dialog takes the focus in its first frame.
        const ui::Id first_id = ui::Id::from_salt("dialog-first-frame").with(f.dialog_id);
        const bool first = ctx.memory().get_temp<bool>(first_id) == nullptr;
        if (first) ctx.memory().insert_temp(first_id, true);
        if (first) {
          ImGui::SetKeyboardFocusHere(0);
          // The field takes the keyboard a frame from now; keys typed meanwhile wait for it.
          ctx.hold_keyboard();
        }
        if (o->body)
          if (const std::optional<Outcome> out = o->body(app, body, f.working, f.is_top)) f.outcome = *out;
        standard_row = !o->own_buttons && o->name != "__guideLayout" && o->name != "__colorPicker";
        if (o->name == "__colorPicker" && f.is_top && f.outcome == Outcome::None &&
            ctx.input().key_pressed(ui::Key::Enter))
          f.outcome = Outcome::Confirm;
      }
      break;
  }
  (void)field_tab::end(ctx, f.tab_step);
  BodyFit measured;
  measured.scrolled = scroll;
  if (scroll) {
    const ImGuiWindow* region = ImGui::GetCurrentWindow();
    measured.height = region->DC.CursorMaxPos.y - region->DC.CursorStartPos.y;
    measured.width = region->DC.CursorMaxPos.x - region->DC.CursorStartPos.x;
    ImGui::EndChild();
  } else {
    measured.height = outer->DC.CursorMaxPos.y - body_top;
    measured.width = outer->DC.CursorMaxPos.x - start.x;
  }
  const float body_end = ImGui::GetCursorScreenPos().y;
  // What a refused OK left: the dialog stays open with the error shown.
  if (const auto error = text_of(f.working, "__error")) {
    const Tokens tk = Tokens::get(ctx);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.danger));
    ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + w.max);
    label(ui, *error);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  if (standard_row) {
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::BeginGroup();
    button_row(app, ui, f);
    ImGui::EndGroup();
  }
  if (!f.is_top) ImGui::EndDisabled();
  measured.below = std::max(0.0f, outer->DC.CursorMaxPos.y - body_end);
  if (!fit || !(*fit == measured)) ctx.memory().insert_temp(fit_id, measured);
  if (fit && fit->scrolled != scroll) ctx.request_repaint();
  const float grow = std::max(style.WindowPadding.x * 2.0f, style.WindowPadding.y * 2.0f) + 2.0f;
  ImGuiWindow* win = ImGui::GetCurrentWindow();
  const ImVec2 used = win->DC.CursorMaxPos;
  return {{start.x - grow, start.y - grow}, {std::max(used.x, start.x + w.min) + grow, used.y + grow}};
}

}  // namespace brevanto::interface::dialogs
