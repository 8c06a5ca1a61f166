#include "interface/dialogs/export/commands.hpp"

#include <array>
#include <string>
#include <utility>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/export/export_dialog.hpp"
#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::export_dialog {

namespace {

CommandResult export_dialog_answer(std::expected<std::uint64_t, std::string> dialog) {
  if (!dialog) return std::unexpected(std::move(dialog.error()));
  return json::Value(json::Object{{"dialog", *dialog}});
}

ui_commands::Answer export_as_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  return export_dialog_answer(open(app));
}

ui_commands::Answer quick_png_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  return quick_export_png(app);
}

// The engine's Quick Export without a path (a shortcut or a script bound to it) takes the
// menu entry's road: with "sameFolder" an existing file, the document's own among them, is
// offered in the save dialog rather than written over.
ui_commands::Answer quick_export_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  const json::Value* path = params.find("path");
  if (path != nullptr && path->if_string() != nullptr) return std::nullopt;
  return quick_export_png(app);
}

const LayerId* export_layer(BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  return st != nullptr && st->active_layer ? &*st->active_layer : nullptr;
}

ui_commands::Answer layer_export_as_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!ui_commands::no_params(params)) return std::nullopt;
  const LayerId* layer = export_layer(app);
  if (layer == nullptr) return CommandResult(std::unexpected(std::string("no active layer")));
  return export_dialog_answer(open_layer(app, *layer));
}

ui_commands::Answer layer_quick_png_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!ui_commands::no_params(params)) return std::nullopt;
  const LayerId* layer = export_layer(app);
  if (layer == nullptr) return CommandResult(std::unexpected(std::string("no active layer")));
  return quick_export_layer_png(app, *layer);
}

// Export As and Quick Export are on with a document and a file writer.
std::optional<bool> export_enabled(const BrevantoApp& app, std::string_view) {
  return app.session->active_state() != nullptr && bool(app.services.write_file);
}

constexpr std::array<ui_commands::CommandRow, 5> kRows{{
    {"file.export.exportAs", export_as_row, export_enabled},
    {"file.export.quickExportAsPng", quick_png_row, export_enabled},
    {"file.export.quickExport", quick_export_row},
    {"layer.exportAs", layer_export_as_row},
    {"layer.quickExportAsPng", layer_quick_png_row},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::export_dialog
