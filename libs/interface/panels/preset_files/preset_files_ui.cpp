#include "interface/panels/preset_files/preset_files_ui.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/dialogs/shortcut_import/kys_import.hpp"
#include "interface/panels/pattern_files.hpp"
#include "interface/panels/swatch_files.hpp"
#include "interface/core/registry/open_handlers.hpp"
#include "interface/core/ui_state.hpp"
#include "io/abr_map/abr_map.hpp"
#include "io/file_kinds.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::preset_files {

namespace {

// The path's last component when it is a plain name: not empty, not "." or "..".
std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  return name;
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The file name without its last "." and what follows; a name whose only "." is its first
// character is its own stem.
std::string stem(std::string_view path) {
  const std::string_view name = file_name(path);
  const std::size_t dot = name.find_last_of('.');
  return utf8::decode_lossy(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

std::uint64_t count_of(const json::Value& result) {
  const json::Value* c = result.find("count");
  const json::Number* n = c != nullptr ? c->if_number() : nullptr;
  return n != nullptr ? n->as_u64().value_or(0) : 0;
}

// The "warnings" member as texts; empty when it is missing or not a list of texts.
std::vector<std::string> warnings_of(const json::Value& result) {
  std::vector<std::string> out;
  const json::Value* w = result.find("warnings");
  const json::Array* list = w != nullptr ? w->if_array() : nullptr;
  if (list == nullptr) return out;
  for (const json::Value& item : *list) {
    if (item.if_string() == nullptr) return {};
    out.push_back(*item.if_string());
  }
  return out;
}

void report(BrevantoApp& app, std::string text) {
  logging::log(logging::Level::Info, "brevanto_ui::preset_files", text);
  app.ui.status = std::move(text);
  app.ui.status_is_error = false;
}

}  // namespace

std::string ext(std::string_view path) {
  const std::string_view name = file_name(path);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(utf8::decode_lossy(name.substr(dot + 1)));
}

bool is_preset_file(std::string_view path) {
  const std::string e = ext(path);
  return std::ranges::find(io::preset_extensions(), e) != io::preset_extensions().end();
}

Outcome open(BrevantoApp& app, std::string_view path, std::span<const std::uint8_t> bytes) {
  const std::string e = ext(path);
  if (!is_preset_file(path)) return NotPreset{};
  const std::string name = file_name(path).empty() ? std::string(i18n::t("Imported")) : stem(path);
  if (e == "kys" || e == "psp") {
    CommandResult r = kys_import::open_bytes(app, path, bytes);
    if (!r) return Failed{std::move(r.error())};
    return Done{};
  }
  // Always the bytes the caller read: the file imported is the one that was read, and a
  // name sent by automation never makes the editor read a local file of that name.
  json::Object params{{"data", json::Value(base64::encode(bytes))}, {"group", json::Value(name)}};
  if (e == "aco" || e == "ase") {
    // The Swatches panel's import, appending; it reports its own outcome.
    CommandResult r = swatches_ui::import_bytes(app, path, bytes, false);
    if (!r) return Failed{std::move(r.error())};
    return Done{};
  }
  if (e == "pat") {
    CommandResult r = pattern_files::import_bytes(app, path, bytes);
    if (!r) return Failed{std::move(r.error())};
    return Done{};
  }
  const bool brushes = e == "abr";
  // A brush file whose first bytes already show that it cannot be read is refused here,
  // naming the file, before an import job is started; the status line says so, as it says
  // a failed import job's end.
  if (brushes)
    if (auto refusal = io::abr_map::header_refusal(bytes)) {
      std::string text = std::string(file_name(path)) + ": " + *refusal;
      logging::log(logging::Level::Info, "brevanto_ui::preset_files", text);
      app.ui.status = text;
      app.ui.status_is_error = true;
      return Failed{std::move(text)};
    }
  const std::string_view label = brushes ? "brushes" : "gradients";
  if (brushes) params.emplace("select", json::Value(true));
  CommandResult r = app.run(brushes ? "brush.presets.importAbr" : "gradient.presets.importGrd",
                            json::Value(std::move(params)));
  if (!r) return Failed{std::move(r.error())};
  if (const json::Value* pending = r->find("pending"); pending != nullptr && pending->if_bool() != nullptr &&
                                                       *pending->if_bool()) {
    report(app, "Importing " + std::string(label) + " from " + name + "\u2026");
    // The import may have been started after this frame's job tick (from a file dialog's
    // answer): a frame comes at once so that the tick keeps them coming until it ends.
    if (app.services.wake) app.services.wake();
    return Done{};
  }
  const std::vector<std::string> warnings = warnings_of(*r);
  std::string text = "Imported " + std::to_string(count_of(*r)) + " " + std::string(label) + " from " + name;
  if (!warnings.empty()) text += " (" + std::to_string(warnings.size()) + " notes: " + warnings.front() + ")";
  report(app, std::move(text));
  if (brushes) {
    app.ui.panels.brush_settings = true;
    app.ui.brush_settings_tab = BrushSettingsTab::Brushes;
  }
  return Done{};
}

const ui_open::OpenHandler& open_handler() {
  static constexpr ui_open::OpenHandler kHandler{
      .name = "preset_files",
      .claims = is_preset_file,
      .open = [](BrevantoApp& app, std::string_view path,
                 std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
        Outcome outcome = preset_files::open(app, path, bytes);
        if (auto* failed = std::get_if<Failed>(&outcome)) return std::move(failed->error);
        return std::nullopt;
      },
      .max_bytes = kMaxFileBytes,
  };
  return kHandler;
}

}  // namespace brevanto::interface::preset_files
