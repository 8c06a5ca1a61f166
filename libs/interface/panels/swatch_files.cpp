/*
 * Moves swatches between files and the session's presets, and draws the menu that starts those
 * flows. An import picks a file, hands its bytes to `import_bytes` and runs "swatches.import" with
 * them in base64. An export goes the other way round: "swatches.export" runs first, and its
 * decoded bytes wait in the save dialog's callback until a path is chosen. Both report success on
 * the status line and return failures to the caller as a CommandResult.
 */
#include "interface/panels/swatch_files.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/widgets/menu_item.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_open.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/panels/swatches_panel.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::swatches_ui {

namespace {
namespace swatch_files_impl {

CommandResult fail(std::string text) { return std::unexpected(std::move(text)); }

// A non-negative integer member, else 0.
std::uint64_t count_of(const json::Value& result) {
  // The number only feeds messages and the export's result, so a missing or unusable count does
  // not stop an import or an export.
  const json::Value* c = result.find("count");
  const json::Number* n = c != nullptr ? c->if_number() : nullptr;
  return n != nullptr && n->as_u64() ? *n->as_u64() : 0;
}

bool has_swatches(BrevantoApp& app) {
  // Groups without items do not count, so a list made up only of empty groups still disables the
  // export entries.
  for (const auto& g : presets::state_of(*app.session).swatches)
    if (!g.items.empty()) return true;
  return false;
}

}  // namespace swatch_files_impl
}  // namespace

using namespace swatch_files_impl;

// The group is named after the file without its last extension: "/a/b/Warm.v2.aco" gives
// "Warm.v2". A leading dot does not start an extension, so ".aco" stays whole. A path ending in a
// slash has no file name and gives none.
std::optional<std::string> import_group(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.find_last_of('.');
  const std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
  std::string group = utf8::decode_lossy(stem);
  // Trimming serves only this test for a blank name; the group returned keeps its outer spaces.
  if (utf8::trim_white_space(group).empty()) return std::nullopt;
  return group;
}

CommandResult import_dialog(BrevantoApp& app, bool replace) {
  // `replace` is captured by value because the callback can run after this function has returned,
  // and the app is taken from the callback's argument.
  return file_dialog::pick_file_bytes(app, [replace](BrevantoApp& a, const std::string& name, std::vector<std::uint8_t> bytes) {
    return import_bytes(a, name, bytes, replace);
  });
}

CommandResult import_bytes(BrevantoApp& app, std::string_view path, std::span<const std::uint8_t> bytes, bool replace) {
  json::Object params;
  // Always the bytes the caller read: the file imported is the one that was read (not one
  // put at the same path since), and a path never makes the command read a local file.
  params.insert_or_assign("data", base64::encode(bytes));
  params.insert_or_assign("mode", replace ? "replace" : "append");
  // When the path yields no usable name, the "group" key is left out altogether.
  if (std::optional<std::string> group = import_group(path)) params.insert_or_assign("group", std::move(*group));
  CommandResult r = app.run("swatches.import", json::Value(std::move(params)));
  // A refused import returns before the status line and the panel's visibility are touched.
  if (!r) return r;
  const std::string count = std::to_string(count_of(*r));
  std::vector<std::string> warnings;
  if (const json::Value* w = r->find("warnings"); w != nullptr && w->if_array() != nullptr) {
    // Entries that are not strings are skipped, so the {n} shown counts only the notes that have
    // text.
    for (const json::Value& v : *w->if_array())
      if (const std::string* t = v.if_string()) warnings.push_back(*t);
  }
  const std::string name = file_open::display_name(path);
  // `warnings.front()` is evaluated only in the branch where the list is not empty.
  app.ui.status = warnings.empty()
                      ? i18n::fmt(i18n::t("Imported {count} swatches from {name}"), {{"count", count}, {"name", name}})
                      : i18n::fmt(i18n::t("Imported {count} swatches from {name} ({n} notes: {first})"),
                                  {{"count", count},
                                   {"name", name},
                                   {"n", std::to_string(warnings.size())},
                                   {"first", warnings.front()}});
  // Clears the error look that an earlier message may have left, or the success text would be
  // shown as an error.
  app.ui.status_is_error = false;
  // The colour group holds the Swatches tab.
  app.ui.panels.color = true;
  return r;
}

CommandResult export_dialog(BrevantoApp& app, std::string_view format) {
  // The export runs before the dialog opens, so a refused one never asks for a path. The bytes are
  // fixed here too, and swatches changed while the dialog is open do not reach the file.
  CommandResult r = app.run("swatches.export", json::Value(json::Object{{"format", std::string(format)}}));
  if (!r) return r;
  const json::Value* data = r->find("data");
  std::optional<std::vector<std::uint8_t>> bytes;
  if (data != nullptr && data->if_string() != nullptr) bytes = base64::decode(*data->if_string());
  // The optional is tested rather than the size, so data that decodes to zero bytes still counts
  // as data.
  if (!bytes) return fail("the export returned no data");
  const std::uint64_t count = count_of(*r);
  return file_dialog::pick_save(
      app, "Swatches." + std::string(format),
      [bytes = std::move(*bytes), count](BrevantoApp& a, const std::string& path) -> CommandResult {
        if (!a.services.write_file) return fail("no writer configured");
        // The length is passed explicitly, so zero bytes inside the binary data do not cut it
        // short.
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // A value returned by the writer is its error text; no value means that the file was
        // written.
        if (auto failed = a.services.write_file(path, text)) return fail(std::move(*failed));
        a.ui.status = i18n::fmt(i18n::t("Exported {count} swatches to {name}"),
                                {{"count", std::to_string(count)}, {"name", file_open::display_name(path)}});
        a.ui.status_is_error = false;
        return json::Value(json::Object{{"path", path}, {"count", count}});
      });
}

void panel_menu(BrevantoApp& app, ui::Ui& ui) {
  // Escape closes this menu and is spent here, so no dialog, window or tool behind it sees
  // the same press.
  if (ui.ctx().input().consume_key(ui::Modifiers::none(), ui::Key::Escape)) {
    // Returning here leaves the entries undrawn in this pass, so none can be chosen together with
    // Escape.
    ImGui::CloseCurrentPopup();
    return;
  }
  auto item = [&](std::string_view label, bool enabled = true) {
    const bool chosen = widgets::menu_item(ui, i18n::t(label), enabled);
    // The rectangle is that of the item drawn last, so it must be read directly after the menu
    // item. The log takes the untranslated label and stays the same in every language.
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    color_dialogs::log_popup_place(ui.ctx(), "swatches menu: " + std::string(label), ui::Rect{{lo.x, lo.y}, {hi.x, hi.y}});
    return chosen;
  };
  // The immediate part of each flow; "cancelled" (no dialog service) is never shown.
  auto shown = [&](const CommandResult& r) { (void)preset_panels::report(app, r); };
  if (item("New Swatch…")) new_swatch(app);
  if (item("New Swatch Group…")) new_group(app);
  ImGui::Separator();
  if (item("Import Swatches…")) shown(import_dialog(app, false));
  if (item("Replace Swatches…")) shown(import_dialog(app, true));
  const bool any = has_swatches(app);
  // The format also becomes the suggested file's extension, here "Swatches.aco".
  if (item("Export Swatches…", any)) shown(export_dialog(app, "aco"));
  if (item("Export Swatches for Exchange…", any)) shown(export_dialog(app, "ase"));
  ImGui::Separator();
  if (item("Reset Swatches")) {
    const CommandResult r = app.run("swatches.reset", json::Value(json::Object{}));
    // A failure is reported here, while the success text is set afterwards so that it is the last
    // one written to the status line.
    shown(r);
    if (r) {
      app.ui.status = i18n::fmt(i18n::t("Swatches reset to the {count} default swatches"),
                                {{"count", std::to_string(count_of(*r))}});
      app.ui.status_is_error = false;
    }
  }
}

}  // namespace brevanto::interface::swatches_ui
