#include "interface/dialogs/host/dialog_host.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include "base/fields.hpp"
#include "engine/commands/registry.hpp"
#include "base/record.hpp"
#include "interface/dialogs/adjust/adjust_dialog.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/dialogs/colors/color_picker_body.hpp"
#include "interface/dialogs/colors/fill_dialog.hpp"
#include "interface/dialogs/colors/fill_layers.hpp"
#include "interface/dialogs/color_range/color_range.hpp"
#include "interface/dialogs/filter/flare_centre.hpp"
#include "interface/dialogs/layer_style/color_picker/layer_style_color.hpp"
#include "interface/core/registry/panel_doors.hpp"
#include "interface/dialogs/prompts/delete_layer_prompt.hpp"
#include "interface/dialogs/host/dialog_body.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "interface/workspaces/select_mask/select_mask_view.hpp"
#include "interface/kit/widgets/field_tab.hpp"
#include "interface/kit/widgets/row_log.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/dialogs/export/export_dialog.hpp"
#include "interface/files/file_ui/file_ui.hpp"
#include "interface/files/file_ui/web_panes.hpp"
#include "interface/display/gpu_status/fallback_window.hpp"
#include "interface/display/gpu_status/gpu_status.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/catalog_maps.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/dialogs/prefs/family.hpp"
#include "interface/dialogs/prefs/sections.hpp"
#include "interface/dialogs/save_options/save_options.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/ui_state_records.hpp"
#include "interface/tools/memory/tool_memory.hpp"
#include "interface/tools/vector/shape_dialog.hpp"
#include "interface/dialogs/guide_layout/guide_layout_ui.hpp"
#include "interface/tools/crop/crop_presets.hpp"
#include "interface/tools/crop/crop_presets_ui.hpp"
#include "interface/dialogs/variables/variables_ui.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"
#include "interface/dialogs/prompts/rasterize_prompt.hpp"
#include "interface/dialogs/image_size/sizing.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/keys.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::dialogs {

template <class Self, class V>
void DialogPlace::fields(Self& self, V& v) {
  v("x", self.x);
  v("y", self.y);
}
void DialogPlace::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<DialogPlace> DialogPlace::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<DialogPlace>(v, "DialogPlace", o);
}

namespace {

constexpr std::string_view kTitleEllipsis = "\u2026";
// The prefix of the dialog windows' names in the toolkit.
constexpr std::string_view kWindowPrefix = "##brevanto-dialog-";

std::string without_trailing_ellipses(std::string s) {
  while (s.ends_with(kTitleEllipsis)) s.resize(s.size() - kTitleEllipsis.size());
  return s;
}

ui::Id rects_key() { return ui::Id::from_salt("dialog-host.rects"); }
ui::Id logged_key() { return ui::Id::from_salt("dialog-host.logged"); }

// The drawn stack, one bracket per dialog (id, kind, title, window rectangle in points),
// logged at debug level whenever it differs from the last line: what the end-to-end test
// reads, as the program exports no accessibility tree. The same brackets are logged once
// more as "dialogs settled:" when two passes in a row drew them alike: the dialogs stand in
// their places and their first pass (which moves the keyboard to the first field) is over,
// so a key sent after that line reaches the top dialog.
void log_stack(ui::Context& ctx, const std::vector<Dialog>& stack, const std::vector<ui::Rect>& rs) {
  std::string brackets;
  for (std::size_t i = 0; i < stack.size() && i < rs.size(); ++i) {
    char place[96];
    std::snprintf(place, sizeof place, " %d,%d %dx%d]", static_cast<int>(std::lround(rs[i].min.x)),
                  static_cast<int>(std::lround(rs[i].min.y)), static_cast<int>(std::lround(rs[i].width())),
                  static_cast<int>(std::lround(rs[i].height())));
    brackets += " [" + std::to_string(stack[i].id) + " " + std::string(record::name_of(stack[i].kind)) + " \"" +
                title(stack[i]) + "\"" + place;
  }
  if (stack.empty()) brackets += " empty";
  log_settled_line(ctx, "dialog-host.settled", "brevanto_ui::dialogs", "dialogs settled:" + brackets);
  const std::string line = "dialog stack:" + brackets;
  std::string& last = ctx.memory().temp_or_default<std::string>(logged_key());
  if (line == last) return;
  last = line;
  logging::log(logging::Level::Debug, "brevanto_ui::dialogs", line);
}
// The host's view of held keys and buttons between frames.
struct HostPointer {
  bool space = false;
  std::optional<ui::Vec2> primary_press;  // where the held primary button went down
  std::optional<ui::Vec2> middle_press;
  std::optional<ui::Vec2> last_pos;       // the pointer at the end of the previous frame
};
ui::Id pointer_key() { return ui::Id::from_salt("dialog-host.pointer"); }

bool is_dialog_window(const ImGuiWindow* w) {
  return w != nullptr && std::string_view(w->Name).find(kWindowPrefix) != std::string_view::npos;
}

// A popup other than the dialog windows (a menu, a drop-down list, a context menu) is open.
bool any_popup_open() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return false;
  for (const ImGuiPopupData& p : g->OpenPopupStack)
    if (!is_dialog_window(p.Window)) return true;
  return false;
}

// A popup is open above the dialog being drawn (its drop-down lists).
bool popup_above_current() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  return g != nullptr && g->OpenPopupStack.Size > g->BeginPopupStack.Size;
}

bool dialog_area_holds(ui::Rect r, ui::Vec2 p) { return p.x >= r.min.x && p.y >= r.min.y && p.x <= r.max.x && p.y <= r.max.y; }

bool outside_dialogs(const std::vector<ui::Rect>& rs, ui::Vec2 p) {
  return std::none_of(rs.begin(), rs.end(), [&](const ui::Rect& r) { return dialog_area_holds(r, p); });
}

// The host's pointer record advanced by this frame's events (not stored).
HostPointer pointer_now(ui::Context& ctx) {
  HostPointer p;
  if (const HostPointer* stored = ctx.memory().get_temp<HostPointer>(pointer_key())) p = *stored;
  for (const ui::Event& e : ctx.input().events) {
    if (const auto* k = std::get_if<ui::event::KeyEv>(&e); k != nullptr && k->key == ui::Key::Space && !k->repeat)
      p.space = k->pressed;
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e)) {
      std::optional<ui::Vec2>* slot = b->button == ui::PointerButton::Primary  ? &p.primary_press
                                      : b->button == ui::PointerButton::Middle ? &p.middle_press
                                                                               : nullptr;
      if (slot != nullptr) *slot = b->pressed ? std::optional<ui::Vec2>(b->pos) : std::nullopt;
    }
  }
  return p;
}

// Whether the content drawn into `w` in this frame measures other than the size the
// window was fitted to (the toolkit measures it the same way at the next frame's start).
bool content_size_changed(const ImGuiWindow& w) {
  const ImVec2 start = w.DC.CursorStartPos;
  const float x = std::floor(std::max(w.DC.CursorMaxPos.x, w.DC.IdealMaxPos.x) - start.x);
  const float y = std::floor(std::max(w.DC.CursorMaxPos.y, w.DC.IdealMaxPos.y) - start.y);
  return x != w.ContentSizeIdeal.x || y != w.ContentSizeIdeal.y;
}

std::string text_of_kind(DialogKind kind) { return std::string(record::name_of(kind)); }

// One frame of one dialog of the stack, drawn inside the modal window of the dialog below
// it so that the toolkit stacks them; `level` is its place in `stack`.
struct HostFrame {
  BrevantoApp& app;
  ui::Context& ctx;
  const std::vector<Dialog>& stack;
  std::uint64_t top_id = 0;
  ui::Rect content;
  std::vector<ui::Rect> rects;
  std::vector<Owner> owners;
  std::size_t levels = 0;  // dialog windows open at the end of the frame
};

void carry_out_answer(HostFrame& h, const Dialog& d, Outcome outcome) {
  BrevantoApp& app = h.app;
  if (outcome == Outcome::Cancel) {
    (void)cancel(app, d.id);
  } else if (outcome == Outcome::Confirm) {
    const CommandResult r = confirm(app, d.id);
    if (!r) {
      app.ui.status = r.error();
      app.ui.status_is_error = true;
    }
  }
  // The answer closed the dialog (and may have changed the document or the status drawn
  // before it) after this frame drew it: draw once more, or the closed dialog would stay on
  // screen until the next input.
  h.ctx.request_repaint();
}

bool dialog_still_open(const BrevantoApp& app, std::uint64_t id) {
  return std::any_of(app.ui.dialogs.begin(), app.ui.dialogs.end(), [&](const Dialog& d) { return d.id == id; });
}

// Where a workspace that previews on the canvas (Select and Mask) opens: against the
// canvas's right edge, 12 points in, rather than centred over the image it refines.
std::optional<ui::Rect> workspace_place(const HostFrame& h, const Dialog& d) {
  if (!select_mask_view::owns(d.fields) || !h.app.canvas_area) return std::nullopt;
  const ui::Rect canvas = *h.app.canvas_area;
  if (!canvas.is_finite() || canvas.width() <= 24.0f || canvas.height() <= 24.0f) return std::nullopt;
  return ui::Rect{{canvas.min.x + 12.0f, canvas.min.y + 12.0f}, {canvas.max.x - 12.0f, canvas.max.y - 12.0f}};
}

void draw_level(HostFrame& h, std::size_t level) {
  if (level >= h.stack.size()) return;
  const Dialog& d = h.stack[level];
  ui::Context& ctx = h.ctx;
  ui::Memory& mem = ctx.memory();
  // 1. Language: the Preferences dialog previews the language being chosen.
  std::optional<i18n::LangScope> lang;
  if (const auto p = d.fields.find("__prefsui"); p != d.fields.end() && p->second.if_string() != nullptr &&
                                                  *p->second.if_string() == "prefs") {
    std::string pref = "auto";
    if (const auto values = d.fields.find("values"); values != d.fields.end())
      if (const json::Value* interface = values->second.find("interface"))
        if (const json::Value* language = interface->find("language"); language != nullptr && language->is_string())
          pref = *language->if_string();
    lang.emplace(i18n::Lang::from_pref(pref));
  }
  // 2, 3.
  const bool top = d.id == h.top_id;
  const std::string shown = shown_title(d);
  // 4. Place.
  const ui::Id win = window_id(d.id);
  const ui::Id place = place_key(d);
  const DialogPlace* offset = mem.get_temp<DialogPlace>(win);
  const DialogPlace* remembered = offset == nullptr ? mem.get_persisted<DialogPlace>(place) : nullptr;
  if (remembered != nullptr && !(std::isfinite(remembered->x) && std::isfinite(remembered->y))) remembered = nullptr;
  if (const DialogPlace* at = offset != nullptr ? offset : remembered)
    ImGui::SetNextWindowPos(ImVec2(h.content.min.x + at->x, h.content.min.y + at->y), ImGuiCond_Always);
  else if (const std::optional<ui::Rect> beside = workspace_place(h, d))
    ImGui::SetNextWindowPos(ImVec2(beside->max.x, beside->min.y), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  else
    ImGui::SetNextWindowPos(ImVec2(h.content.center().x, h.content.center().y), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // 6. Frame: colour pickers get an inner margin of 16 points.
  const bool picker = d.fields.contains("__colorPicker");
  if (picker) ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f, 16.0f));
  // 8. The modal window; the toolkit dims everything below the topmost modal.
  char name[64];
  std::snprintf(name, sizeof name, "%.*s%llu", static_cast<int>(kWindowPrefix.size()), kWindowPrefix.data(),
                static_cast<unsigned long long>(d.id));
  if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  // A dialog taller than the window scrolls its body between the title and the button row
  // (see content()); the window is held to the window's height as well.
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, std::max(h.content.height(), 1.0f)));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
  const bool open = ImGui::BeginPopupModal(name, nullptr, kFlags);
  if (picker) ImGui::PopStyleVar();
  if (!open) return;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const bool sizing = window->HiddenFramesCannotSkipItems > 0 || window->HiddenFramesCanSkipItems > 0;
  // 7. Tab, for the top dialog while no popup is open.
  const std::int32_t step = top && !any_popup_open() ? field_tab::take_step(ctx) : 0;
  ui::Ui inner(ctx, window);
  Frame frame;
  frame.is_top = top;
  frame.kind = d.kind;
  frame.record = d.fields;
  frame.working = d.fields;
  frame.title = shown;
  frame.dialog_id = d.id;
  frame.owners = h.owners;
  // System Info shows the build, the platform and the graphics set-up.
  frame.system_info = [](BrevantoApp& a) { return gpu_status::system_info(a); };
  frame.tab_step = step;
  frame.sizing = sizing;
  frame.max_height = h.content.height();
  frame.prefs_changed = prefs_ui::preferences_changed(h.app, d.fields);
  const ui::Rect body_rect = content(h.app, inner, frame);
  // The window sizes itself to what the previous frame drew: when this frame's content
  // needs another size (an error line after a refused OK, a body that grew or shrank), draw
  // once more so it is not left at the old size until the next input.
  if (content_size_changed(*window)) ctx.request_repaint();
  // 9.
  const ui::Rect win_rect = ui::Rect::from_min_size({window->Pos.x, window->Pos.y}, {window->Size.x, window->Size.y});
  h.rects.push_back(picker ? win_rect : body_rect);
  // Select and Mask, in the first frame that places its panel: the image it refines is
  // fitted beside the panel rather than left under it.
  if (!sizing && offset == nullptr && select_mask_view::owns(d.fields) &&
      select_mask_view::fit_view_beside_panel(h.app, d.fields, win_rect))
    ctx.request_repaint();
  // 10. Position memory.
  if (!sizing && (frame.drag_delta.x != 0.0f || frame.drag_delta.y != 0.0f || offset == nullptr)) {
    const DialogPlace base = offset != nullptr ? *offset
                                               : DialogPlace{window->Pos.x - h.content.min.x, window->Pos.y - h.content.min.y};
    const float max_x = std::max(0.0f, h.content.width() - window->Size.x);
    const float max_y = std::max(0.0f, h.content.height() - window->Size.y);
    const DialogPlace moved{std::clamp(base.x + frame.drag_delta.x, 0.0f, max_x),
                            std::clamp(base.y + frame.drag_delta.y, 0.0f, max_y)};
    mem.insert_temp(win, moved);
    if (frame.drag_delta.x != 0.0f || frame.drag_delta.y != 0.0f) mem.insert_persisted(place, moved);
  }
  // 11. Escape for the top dialog, when it is the topmost modal and no popup is open.
  Outcome outcome = frame.outcome;
  if (top && outcome == Outcome::None && ImGui::GetTopMostPopupModal() == window && !popup_above_current() &&
      !any_popup_open() && ctx.input().consume_key(ui::Modifiers::none(), ui::Key::Escape))
    outcome = Outcome::Cancel;
  // 12. The edits go back into the record, while it is there.
  for (Dialog& live : h.app.ui.dialogs)
    if (live.id == d.id) live.fields = frame.working;
  // 13. The answer. Without one, the body's requests (a nested colour picker, the
  //     Preferences' Apply) go to owners not built yet: nothing is sent.
  if (outcome != Outcome::None) {
    carry_out_answer(h, d, outcome);
  } else if (top) {
    color_picker_ui::open_requested(h.app, d.id);
    // A Layer Style effect colour asked for its nested Color Picker.
    if (auto asked = layer_style::color_picker::take_request(h.app, d.id); !asked) {
      h.app.ui.status = asked.error();
      h.app.ui.status_is_error = true;
    }
  }
  if (outcome == Outcome::None && frame.apply && top) {
    if (const CommandResult r = prefs_ui::apply(h.app, d.id); !r) {
      h.app.ui.status = r.error();
      h.app.ui.status_is_error = true;
    }
  }
  // 14. (The language scope ends with this frame of the dialog.)
  lang.reset();
  if (!dialog_still_open(h.app, d.id)) {
    // Closed: its window and those above go; the others are stacked anew next frame.
    ImGui::CloseCurrentPopup();
  } else {
    ++h.levels;
    draw_level(h, level + 1);
  }
  ImGui::EndPopup();
}

// Closes the dialog windows the toolkit still holds open above the `drawn` ones drawn in
// this frame (dialogs that left the stack by other roads than the host's answers).
void close_stale_windows(std::size_t drawn) {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return;
  const int base = g->BeginPopupStack.Size;
  for (int i = base + static_cast<int>(drawn); i < g->OpenPopupStack.Size; ++i)
    if (is_dialog_window(g->OpenPopupStack[i].Window)) {
      ImGui::ClosePopupToLevel(i, false);
      return;
    }
}

}  // namespace

std::string title(const Dialog& d) {
  switch (d.kind) {
    case DialogKind::NewDocument: return "New Document";
    case DialogKind::About: {
      const auto it = d.fields.find("systemInfo");
      const bool info = it != d.fields.end() && it->second.if_bool() != nullptr && *it->second.if_bool();
      return info ? "System Info" : "About Brevanto";
    }
    case DialogKind::Command: {
      const auto it = d.fields.find("__label");
      if (it == d.fields.end() || !it->second.is_string()) return "Command";
      return without_trailing_ellipses(*it->second.if_string());
    }
    case DialogKind::Error: return "Error";
    case DialogKind::LayerStyle: return "Layer Style";
  }
  return "Command";
}

std::string shown_title(const Dialog& d) {
  if (d.kind != DialogKind::Command) return std::string(i18n::t(title(d)));
  std::string label = "Command";
  if (const auto it = d.fields.find("__label"); it != d.fields.end() && it->second.is_string())
    label = *it->second.if_string();
  const i18n::Catalog& catalog = i18n::CURRENT.info().catalog();
  if (const std::optional<std::string_view> tr = catalog.plain(label)) return without_trailing_ellipses(std::string(*tr));
  const std::string one = without_trailing_ellipses(label) + std::string(kTitleEllipsis);
  if (const std::optional<std::string_view> tr = catalog.plain(one)) return without_trailing_ellipses(std::string(*tr));
  return without_trailing_ellipses(one);
}

ui::Id window_id(std::uint64_t dialog) { return ui::Id::from_salt("dialog").with(dialog); }

ui::Id place_key(const Dialog& d) {
  const ui::Id base = ui::Id::from_salt("dialog-place");
  if (const auto it = d.fields.find("__command"); it != d.fields.end() && it->second.is_string())
    return base.with(std::string_view(*it->second.if_string()));
  return base.with(std::string_view(text_of_kind(d.kind)));
}

std::vector<ui::Rect> rects(ui::Context& ctx) {
  if (const auto* r = ctx.memory().get_temp<std::vector<ui::Rect>>(rects_key())) return *r;
  return {};
}

std::optional<ui::Vec2> free_press(ui::Context& ctx, ui::Rect area) {
  if (any_popup_open()) return std::nullopt;
  const HostPointer p = pointer_now(ctx);
  if (p.space) return std::nullopt;
  const std::vector<ui::Rect> rs = rects(ctx);
  const auto& events = ctx.input().events;
  for (auto it = events.rbegin(); it != events.rend(); ++it)
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&*it);
        b != nullptr && b->pressed && b->button == ui::PointerButton::Primary) {
      if (dialog_area_holds(area, b->pos) && outside_dialogs(rs, b->pos)) return b->pos;
      return std::nullopt;
    }
  const std::optional<ui::Vec2> pos = ctx.input().pointer_pos();
  if (p.primary_press && pos && dialog_area_holds(area, *p.primary_press) && outside_dialogs(rs, *p.primary_press) &&
      dialog_area_holds(area, *pos) && outside_dialogs(rs, *pos))
    return pos;
  return std::nullopt;
}

std::optional<ui::Vec2> free_pointer_over(ui::Context& ctx, ui::Rect area) {
  if (any_popup_open()) return std::nullopt;
  const std::optional<ui::Vec2> pos = ctx.input().pointer_pos();
  if (!pos || !dialog_area_holds(area, *pos) || !outside_dialogs(rects(ctx), *pos)) return std::nullopt;
  return pos;
}

std::optional<ui::Vec2> pan_delta(ui::Context& ctx, ui::Rect area, bool pan_with_primary) {
  const HostPointer p = pointer_now(ctx);
  std::optional<ui::Vec2> start;
  if (p.middle_press)
    start = p.middle_press;
  else if (p.primary_press && (pan_with_primary || p.space))
    start = p.primary_press;
  if (!start || !dialog_area_holds(area, *start) || !outside_dialogs(rects(ctx), *start)) return std::nullopt;
  const std::optional<ui::Vec2> pos = ctx.input().pointer_pos();
  const HostPointer* before = ctx.memory().get_temp<HostPointer>(pointer_key());
  const std::optional<ui::Vec2> last = before != nullptr && before->last_pos ? before->last_pos : pos;
  if (!pos || !last) return ui::Vec2{0.0f, 0.0f};
  return ui::Vec2{pos->x - last->x, pos->y - last->y};
}

std::uint64_t open_command_dialog(BrevantoApp& app, std::string_view command, std::string_view label) {
  // The adjustments with an editor open their modal dialog. The other commands with
  // dialogs of their own (Stroke, Color Range, New Guide Layout and the filters' parameter
  // dialogs) open theirs here once built.
  if (const std::optional<std::uint64_t> dialog = adjust_dialog::open(app, command)) return *dialog;
  if (command == "view.newGuideLayout") return guide_layout_ui::open(app);
  return app.ui.open_dialog(DialogKind::Command,
                            json::Object{{"__command", std::string(command)}, {"__label", std::string(label)}});
}

std::vector<Owner> body_owners() {
  std::vector<Owner> owners;
  owners.push_back({"toolReset", tool_reset::owns, [](BrevantoApp&, ui::Ui& u, json::Object&, bool) {
                      tool_reset::body(u);
                      return std::optional<Outcome>();
                    }});
  owners.push_back(prefs_ui::owner());
  // The delete-layer confirmation.
  owners.push_back({"__deleteLayer", delete_layer_prompt::owns, [](BrevantoApp&, ui::Ui& u, json::Object& record, bool) {
                      delete_layer_prompt::body(u, record);
                      return std::optional<Outcome>();
                    }});
  // New and Delete Crop Preset.
  owners.push_back({"cropPresets", crop_presets::owns, [](BrevantoApp& a, ui::Ui& u, json::Object& record, bool) {
                      crop_presets::body(a, u, record);
                      return std::optional<Outcome>();
                    }});
  // Print Settings and Save for Web.
  owners.push_back({"file", file_ui::owns, [](BrevantoApp& a, ui::Ui& u, json::Object& record, bool) {
                      file_ui::body(a, u, record);
                      return std::optional<Outcome>();
                    }});
  // Export As.
  owners.push_back({"__export", {}, [](BrevantoApp& a, ui::Ui& u, json::Object& record, bool) {
                      export_dialog::body(a, u, record);
                      return std::optional<Outcome>();
                    }});
  // The rasterize prompt.
  owners.push_back(rasterize_prompt::owner());
  // Image Size and Canvas Size.
  owners.push_back(sizing::owner());
  // The modal adjustment dialogs.
  owners.push_back(adjust_dialog::owner());
  // The Lens Flare form: its centre placed in a preview, then the generic form's fields.
  owners.push_back(flare_centre::owner());
  // The generic choice forms.
  owners.push_back({"__form", {}, [](BrevantoApp&, ui::Ui& u, json::Object& record, bool) {
                      view_cmds::form_body(u, record);
                      return std::optional<Outcome>();
                    }});
  // The TIFF and Targa Options prompts.
  owners.push_back(save_options::owner());
  // Fill, Stroke and Pattern Fill.
  owners.push_back({"__fill", fill_ui::owns, [](BrevantoApp& a, ui::Ui& u, json::Object& record, bool) {
                      fill_ui::body(a, u, record);
                      return std::optional<Outcome>();
                    }});
  owners.push_back({"__stroke", stroke_ui::owns, [](BrevantoApp& a, ui::Ui& u, json::Object& record, bool) {
                      stroke_ui::body(a, u, record);
                      return std::optional<Outcome>();
                    }});
  owners.push_back({"__patternFill", pattern_fill_ui::owns, [](BrevantoApp& a, ui::Ui& u, json::Object& record, bool) {
                      pattern_fill_ui::body(a, u, record);
                      return std::optional<Outcome>();
                    }});
  // The Variables dialog.
  owners.push_back({"variables", variables_ui::owns, [](BrevantoApp& a, ui::Ui& u, json::Object& record, bool) {
                      variables_ui::body(a, u, record);
                      return std::optional<Outcome>();
                    }});
  // New Guide Layout (its own buttons).
  owners.push_back({"__guideLayout", guide_layout_ui::owns,
                    [](BrevantoApp& a, ui::Ui& u, json::Object& record, bool is_top) -> std::optional<Outcome> {
                      const int out = guide_layout_ui::body(a, u, record, is_top, color_picker_ui::request_field);
                      if (out == 1) return Outcome::Confirm;
                      if (out == 0) return Outcome::Cancel;
                      return std::nullopt;
                    },
                    true});
  // Create Shape (a click with a shape tool).
  owners.push_back({"__createShape", shape_dialog::owns, [](BrevantoApp& a, ui::Ui& u, json::Object& record, bool) {
                      shape_dialog::body(a, u, record);
                      return std::optional<Outcome>();
                    }});
  // The Color Picker (its own buttons).
  owners.push_back({"__colorPicker", color_picker_ui::owns,
                    [](BrevantoApp& a, ui::Ui& u, json::Object& record, bool is_top) -> std::optional<Outcome> {
                      const Outcome out = color_picker_ui::body(a, u, record);
                      // "Add to Swatches" leaves the dialog open.
                      if (color_picker_ui::take_add_swatch(record)) panel_doors::add_swatch_from_picker(a, json::Value(record));
                      if (!is_top) return std::nullopt;
                      return out;
                    },
                    true});
  // Color Range.
  owners.push_back({"colorRange", color_range_ui::owns, [](BrevantoApp& a, ui::Ui& u, json::Object& record, bool) {
                      color_range_ui::body(a, u, record);
                      return std::optional<Outcome>();
                    }});
  // The GPU fallback window (its own buttons; Cancel closes it through the routing).
  owners.push_back(gpu_status::fallback_owner());
  return owners;
}

namespace {

// Whether the record is a command's form, under which the canvas is not dimmed: the marks
// of the generic and summary forms, the filter forms, the adjustment dialogs and the Fill,
// Stroke and Pattern Fill forms. The forms of the File menu's commands, which work on files
// rather than on the canvas, keep the backdrop.
bool lays_no_backdrop(const json::Object& record) {
  static constexpr std::array<std::string_view, 6> kForms{"__form",   "__filter", "__adjust",
                                                          "__fill",   "__stroke", "__patternFill"};
  if (std::none_of(kForms.begin(), kForms.end(), [&](std::string_view k) { return record.contains(k); })) return false;
  const auto command = record.find("__command");
  const std::string* id = command != record.end() ? command->second.if_string() : nullptr;
  const CommandSpec* spec = id != nullptr ? brevanto::find(*id) : nullptr;
  return spec == nullptr || spec->menu.empty() || spec->menu.front() != "File";
}

}  // namespace

void show(BrevantoApp& app, ui::Ui& root) { show_with(app, root, body_owners()); }

void show_with(BrevantoApp& app, ui::Ui& root, std::vector<Owner> owners) {
  ui::Context& ctx = root.ctx();
  // 1. The Layer Style colour pickers whose target stopped holding go, without a message.
  //    (The type panels' pickers join them once built.)
  for (const std::uint64_t stale : layer_style::color_picker::prune(app))
    std::erase_if(app.ui.dialogs, [&](const Dialog& d) { return d.id == stale; });
  // 2. The frame is drawn from a copy: dialogs opened while it is drawn appear next frame.
  const std::vector<Dialog> stack = app.ui.dialogs;
  HostFrame h{app, ctx, stack, stack.empty() ? 0 : stack.back().id, {}, {}, {}, 0};
  // Dialogs open and are kept within the part of the window on its monitor's work area.
  h.content = work_area::visible_rect(ctx);
  h.owners = std::move(owners);
  // The backdrop below the top dialog: black at alpha 100; none under a command's form (the
  // generic and summary forms of filters and other commands, an adjustment's dialog, Fill,
  // Stroke and Pattern Fill, Lens Flare) nor under Select and Mask: the canvas they act on
  // stays as it is, their live previews showing their own pixels.
  const bool clear = !stack.empty() && (select_mask_view::owns(stack.back().fields) ||
                                        lays_no_backdrop(stack.back().fields));
  ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0.0f, 0.0f, 0.0f, clear ? 0.0f : 100.0f / 255.0f);
  draw_level(h, 0);
  close_stale_windows(h.levels);
  // The Save for Web previews live while a Save for Web dialog is open.
  if (std::none_of(stack.begin(), stack.end(), [](const Dialog& d) { return d.fields.contains("__web"); }))
    file_ui::drop_web_previews(ctx);
  // The backdrop stands at once rather than fading in over the toolkit's dimming time.
  if (h.levels > 0) ImGui::GetCurrentContext()->DimBgRatio = 1.0f;
  // A shown dialog keeps text input on, so that a digit typed right after the Tab or click
  // that moves the keyboard to one of its fields arrives with its character.
  if (h.levels > 0) ctx.keep_text_input();
  // 4.
  ctx.memory().insert_temp(rects_key(), h.rects);
  if (h.levels == stack.size()) log_stack(ctx, stack, h.rects);
  HostPointer p = pointer_now(ctx);
  p.last_pos = ctx.input().pointer_pos();
  ctx.memory().insert_temp(pointer_key(), p);
}

void install(Seams& seams) {
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { show(app, ui); });
  delete_layer_prompt::install(seams);
}

}  // namespace brevanto::interface::dialogs
