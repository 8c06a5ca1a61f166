/*
 * Draws the Tool Presets list and applies, creates, renames and deletes presets through commands.
 * While the frame is drawn, a row click goes into one variable and a command to run into another;
 * both are acted on after the footer, the click first, so no command changes the preset list while
 * its rows are being laid out. Applying goes through select_tool_preset, which needs the command's
 * reply to switch the tool before it restores the brush and merges the options. The selection, the
 * rename in progress and the filter are kept in PresetUi between frames.
 */
#include "interface/panels/presets/tool_presets/tool_presets_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/panels/brush/brush_picker_host.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::preset_panels {

namespace {

constexpr std::string_view kKind = "toolPresets";
constexpr float kPresetRow = 24.0f, kPresetFont = 11.5f;
// Key in the context's memory for the name of the row whose menu was opened last.
const ui::Id kMenuName = ui::Id::from_salt("tool-presets-menu-name");

struct PresetRow {
  std::string name, tool;
};

// The tool's stored name with its first letter lower-cased ("cloneStamp").
std::string stored_tool_name(Tool t) {
  std::string s(name_of(t));
  // Touches an ASCII capital only; an empty name or one starting with another character is
  // returned as it is.
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// Takes the middle of the text's left edge, so the text is raised by half its measured height.
void name_at(ui::Ui& ui, ui::Vec2 left_centre, std::string_view text, ui::Color32 c) {
  ui.ctx().fonts().note_text(text);
  const ui::Vec2 sz = ui::Painter::text_size(text, kPresetFont);
  (void)ui.paint().text({left_centre.x, left_centre.y - sz.y / 2.0f}, text, kPresetFont, c);
}

// Half the colour's strength, premultiplied.
ui::Color32 half_strength(ui::Color32 c) {
  // Alpha is halved along with the colours, as a premultiplied colour needs: 200 at alpha 255
  // becomes 100 at alpha 127.
  return {static_cast<std::uint8_t>(c.r / 2), static_cast<std::uint8_t>(c.g / 2), static_cast<std::uint8_t>(c.b / 2),
          static_cast<std::uint8_t>(c.a / 2)};
}

}  // namespace

void select_tool_preset(BrevantoApp& app, std::string_view name) {
  const CommandResult r = app.run("tool.presets.select", json::Value(json::Object{{"preset", std::string(name)}}));
  // A refused command stops here, before the tool, the brush or the options are touched.
  if (!report(app, r)) return;
  const json::Value* options = r->find("options");
  // A reply without a tool name that is known keeps the current tool and brush, yet its tool
  // options are still merged below.
  if (const json::Value* tool = r->find("tool"); tool != nullptr && tool->if_string() != nullptr)
    if (const std::optional<Tool> t = tool_from_name(*tool->if_string())) {
      app.ui.tool = *t;
      // The outgoing tool's brush is parked and the new tool's comes back now, so that the
      // preset's brush below replaces it rather than being parked in the next frame.
      paint_mouse::sync_tool_brush(app);
      if (const json::Value* brush = options != nullptr ? options->find("brush") : nullptr; brush && brush->is_object())
        (void)app.run("tools.setBrush", json::Value(json::Object{{"brush", *brush}}));
    }
  const json::Value* keys = options != nullptr ? options->find("toolOptions") : nullptr;
  if (keys == nullptr || !keys->is_object()) return;
  // The merge is done on the JSON form, so options the preset does not mention keep their present
  // values: {a: 1, b: 2} with a preset's {b: 5} gives {a: 1, b: 5}.
  json::Value merged = app.ui.tool_options.to_json();
  json::Object* m = merged.if_object();
  if (m == nullptr) return;
  for (const auto& [k, v] : *keys->if_object()) m->insert_or_assign(k, v);
  if (auto read = ToolOptions::deserialize(merged)) app.ui.tool_options = std::move(*read);
}

void tool_presets_panel(BrevantoApp& app, ui::Ui& ui) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  PresetUi& st = app.ui.presets;
  // 1-2. The visible rows and the selection.
  std::vector<PresetRow> rows;
  for (const auto& p : presets::state_of(*app.session).tool_presets) {
    // A tool name that is not known reads as nullopt, which never equals the current tool, so the
    // filter hides such a preset; without the filter it is listed with the "settings" icon.
    if (st.current_tool_only && tool_from_name(p.tool) != std::optional<Tool>(app.ui.tool)) continue;
    rows.push_back({p.name, p.tool});
  }
  const auto sel_it = st.selected.find(kKind);
  // A copy, so the highlight and the trash button both work on the selection as it was when the
  // frame began.
  const std::optional<std::string> selected =
      sel_it != st.selected.end() ? std::optional<std::string>(sel_it->second) : std::nullopt;
  std::optional<std::string> clicked;
  // Holds one command at most: when several controls fire in one frame, the one drawn last wins.
  std::optional<std::pair<std::string, json::Object>> pending;
  // 3. The rename row.
  if (st.rename && st.rename->kind == kKind)
    for (const Ev& e : rename_field(ui, st))
      if (e.tag == Ev::Tag::Rename)
        pending = {"tool.presets.edit", json::Object{{"action", "rename"}, {"preset", e.item}, {"name", e.name}}};
  // 4. The list.
  const float width = ui.available_rect().width();
  // The list is between 64 and 260 high: two rows (48) still take 64, five take 120, and eleven
  // (264) are held to 260 and scroll.
  const float content = rows.empty() ? 20.0f : kPresetRow * static_cast<float>(rows.size());
  // Without vertical spacing the rows touch, which makes the content height exactly 24 per row as
  // computed above.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  if (ImGui::BeginChild("tool-presets-list", ImVec2(std::max(width, 64.0f), std::clamp(content, 64.0f, 260.0f)), false,
                        ImGuiWindowFlags_NoSavedSettings)) {
    ui::Ui list(ctx, ImGui::GetCurrentWindow());
    if (rows.empty()) {
      widgets::text_item(list, i18n::t(st.current_tool_only ? "No presets for the current tool." : "No tool presets."), kPresetFont,
                         tk.text_faint);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const PresetRow& row = rows[i];
      // The index rather than the name goes on the ID stack, so two presets of the same name do
      // not share an ID.
      ImGui::PushID(static_cast<int>(i));
      const ui::Response r = list.allocate(ui::Vec2{std::max(list.available_rect().width(), 1.0f), kPresetRow}, ui::Sense::click_only());
      ImGui::PopID();
      ui::Painter p = list.paint();
      if (selected == row.name)
        p.rect_filled(r.rect, 0.0f, tk.accent_soft);
      else if (r.hovered)
        p.rect_filled(r.rect, 0.0f, half_strength(tk.control_hover));
      const std::optional<Tool> t = tool_from_name(row.tool);
      const ui::Vec2 c{r.rect.min.x + 14.0f, r.rect.center().y};
      icons::paint(p, {{c.x - 6.5f, c.y - 6.5f}, {c.x + 6.5f, c.y + 6.5f}}, t ? icons::tool_icon(*t) : "settings", tk.icon,
                   13.0f);
      name_at(list, {r.rect.min.x + 30.0f, r.rect.center().y}, row.name, tk.text);
      list.report(r, ui::Role::Button, row.name);
      color_dialogs::log_place(ctx, "tool presets: " + row.name, r.rect);
      if (r.clicked) clicked = row.name;
      if (r.secondary_clicked) {
        // The menu stays open over later frames, in which no row reports the click, so the name
        // has to be remembered outside this loop.
        ctx.memory().insert_temp<std::string>(kMenuName, row.name);
        // Opened after PopID, at the ID level where BeginPopup below looks for it; inside the
        // row's ID the two would not match.
        ImGui::OpenPopup("tool-preset-menu");
      }
    }
    if (ImGui::BeginPopup("tool-preset-menu")) {
      ui::Ui menu(ctx, ImGui::GetCurrentWindow());
      const std::string* name = ctx.memory().get_temp<std::string>(kMenuName);
      const std::string target = name != nullptr ? *name : std::string();
      if (menu.button(std::string(i18n::t("Rename Tool Preset…"))).clicked) {
        // The rename row was already passed in this frame, so its field appears in the next one.
        st.rename = RenameEdit{std::string(kKind), target, target};
        ImGui::CloseCurrentPopup();
      }
      if (menu.button(std::string(i18n::t("Delete Tool Preset"))).clicked) {
        pending = {"tool.presets.edit", json::Object{{"action", "delete"}, {"preset", target}}};
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }
  // ImGui wants EndChild whatever BeginChild returned, hence its place outside the if.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // 5. The footer: the filter, then "plus" and "trash" from the right edge.
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  const float right = ImGui::GetCursorScreenPos().x + width;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, 2.0f));
  (void)widgets::checkbox(ui, st.current_tool_only, "Current Tool Only");
  ImGui::SameLine();
  // Leaves room for two buttons of 24 and the gap of 2: with the right edge at 250 the first one
  // starts at 200.
  ImGui::SetCursorScreenPos(ImVec2(right - 2.0f * 24.0f - 2.0f, ImGui::GetCursorScreenPos().y));
  const ui::Response plus = icons::button_with_icon_size(ui, "plus", false, "Create new tool preset", 24.0f, 12.0f);
  color_dialogs::log_place(ctx, "tool presets: new", plus.rect);
  if (plus.clicked) {
    const json::Value opts = app.ui.tool_options.to_json();
    pending = {"tool.presets.new",
               json::Object{{"name", std::string(label(app.ui.tool))},
                            {"tool", stored_tool_name(app.ui.tool)},
                            {"options", json::Object{{"toolOptions", opts.is_object() ? opts : json::Value()}}}}};
  }
  ImGui::SameLine();
  // Without a selection a click on the trash button does nothing.
  if (icons::button_with_icon_size(ui, "trash", false, "Delete tool preset", 24.0f, 12.0f).clicked && selected)
    pending = {"tool.presets.edit", json::Object{{"action", "delete"}, {"preset", *selected}}};
  ImGui::PopStyleVar();
  // 6. A clicked row applies its preset.
  if (clicked) {
    st.selected.insert_or_assign(std::string(kKind), *clicked);
    // Runs before the pending command, so a preset click and a footer click in one frame are
    // handled in that order.
    select_tool_preset(app, *clicked);
    // The tool and its options bar change after this frame drew the bar: the next frame
    // shows them, whether or not another event comes.
    ctx.request_repaint();
  }
  // 7. The pending command.
  if (!pending) return;
  // Only the parameters are moved out; pending->first is read again on the next line to tell a
  // creation from an edit.
  const CommandResult r = app.run(pending->first, json::Value(std::move(pending->second)));
  if (!report(app, r) || pending->first != "tool.presets.new") return;
  // The name is taken from the reply, not from the label that was sent, so the selection and the
  // rename field refer to the preset as the command named it; a reply without a name gives an
  // empty one.
  const json::Value* n = r->find("name");
  const std::string name = n != nullptr && n->if_string() != nullptr ? *n->if_string() : std::string();
  app.ui.presets.selected.insert_or_assign(std::string(kKind), name);
  app.ui.presets.rename = RenameEdit{std::string(kKind), name, name};
  // The name field is drawn from the next pass on and takes the keyboard a pass after
  // that: the keys typed meanwhile wait for it from the next pass on, so a Ctrl+A or a
  // letter typed at once is neither lost nor taken as a shortcut.
  ctx.hold_keyboard();
}

}  // namespace brevanto::interface::preset_panels
