/*
 * Moves pattern files in and out of the library through the named commands pattern.import and
 * pattern.export, and reports the outcome in the status line. The menu starts a dialog, and the
 * dialog's callback runs the command once a file or path is chosen. A failed command is returned
 * before the status or the panels are touched, so the success text appears only after a success.
 */
#include "interface/panels/pattern_files.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/widgets/menu_item.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_open.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/core/seams.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::pattern_files {

namespace {
namespace pattern_files_impl {

// The file name without its last "." and what follows (a name whose only "." is its first
// character is its own stem); empty without a plain file name.
std::string stem(std::string_view path) {
  // "a/b/wood.v2.pat" gives "wood.v2", as only the last dot counts, and ".pat" stays ".pat". Lossy
  // decoding keeps a name that is not valid UTF-8 usable in the status text.
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  const std::size_t dot = name.find_last_of('.');
  return utf8::decode_lossy(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

}  // namespace pattern_files_impl
}  // namespace

using namespace pattern_files_impl;

// The bytes travel as base64 because command parameters are JSON, which cannot hold raw binary.
// The path is used only for the name in the status line.
CommandResult import_bytes(BrevantoApp& app, std::string_view path, std::span<const std::uint8_t> bytes) {
  CommandResult r = app.run("pattern.import", json::Value(json::Object{{"data", json::Value(base64::encode(bytes))}}));
  if (!r) return r;
  const json::Value* ids = r->find("imported");
  // A missing or non-array "imported" counts as 0 rather than failing, since the command has
  // already succeeded.
  const std::size_t count = ids != nullptr && ids->if_array() != nullptr ? ids->if_array()->size() : 0;
  std::string name = stem(path);
  if (name.empty()) name = std::string(i18n::t("Imported"));
  // The Patterns tab comes to the front (shown, never toggled away), as Window › Patterns
  // shows it: a docking layout answers through its own route, else the fixed dock's tab.
  const json::Value show(json::Object{{"show", json::Value(true)}});
  // The seam may be unset, or may return no value for this command; either way the fixed dock's
  // menu handles it. The outcome of showing the tab does not change the import's result.
  const bool docked =
      app.seams.panel_docking && app.seams.panel_docking(app, "window.panel.patterns", show).has_value();
  if (!docked) (void)preset_panels::menu(app, "window.panel.patterns", show);
  app.ui.status = "Imported " + std::to_string(count) + " patterns from " + name;
  app.ui.status_is_error = false;
  return r;
}

CommandResult import_dialog(BrevantoApp& app) {
  return file_dialog::pick_file_bytes(
      app,
      [](BrevantoApp& a, const std::string& name, std::vector<std::uint8_t> bytes) {
        return import_bytes(a, name, bytes);
      },
      std::vector<std::string>{"pat"});
}

CommandResult export_dialog(BrevantoApp& app) {
  // The callback captures nothing and works on the app it is handed, so it does not depend on this
  // call's locals.
  return file_dialog::pick_save(app, "Patterns.pat", [](BrevantoApp& a, const std::string& path) -> CommandResult {
    CommandResult r = a.run("pattern.export", json::Value(json::Object{{"path", json::Value(path)}}));
    if (!r) return r;
    const json::Value* c = r->find("count");
    const json::Number* n = c != nullptr ? c->if_number() : nullptr;
    // An absent, non-numeric or unrepresentable count is shown as 0.
    const std::uint64_t count = n != nullptr ? n->as_u64().value_or(0) : 0;
    a.ui.status = i18n::fmt(i18n::t("Exported {count} patterns to {name}"),
                            {{"count", std::to_string(count)}, {"name", file_open::display_name(path)}});
    a.ui.status_is_error = false;
    return r;
  });
}

void panel_menu(BrevantoApp& app, ui::Ui& ui) {
  auto item = [&](std::string_view label, bool enabled = true) {
    const bool chosen = widgets::menu_item(ui, i18n::t(label), enabled);
    // ImGui reports the rectangle of the last item, so it must be read right after menu_item. The
    // log entry uses the untranslated label and so stays the same in every language.
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    color_dialogs::log_popup_place(ui.ctx(), "patterns menu: " + std::string(label), ui::Rect{{lo.x, lo.y}, {hi.x, hi.y}});
    return chosen;
  };
  // The immediate part of each flow; "cancelled" (no dialog service) is never shown.
  auto shown = [&](const CommandResult& r) { (void)preset_panels::report(app, r); };
  if (item("Import Patterns…")) shown(import_dialog(app));
  // Export is greyed out while the library holds no patterns. The item is still drawn, so the menu
  // keeps its layout.
  if (item("Export Patterns…", !pattern_library(*app.session).patterns.empty())) shown(export_dialog(app));
}

}  // namespace brevanto::interface::pattern_files
