/*
 * Splits the save dialog into a request and a later answer, with app.file_dialog_pending as the
 * one shared slot: pick_save fills it, and poll empties it and runs the continuation with the
 * host's answer.
 */
#include "interface/file_dialog.hpp"

#include <utility>

#include "interface/app.hpp"

namespace brevanto::interface::file_dialog {

CommandResult pick_save(BrevantoApp& app, const std::string& default_path, Continuation then) {
  if (app.file_dialog_pending) return std::unexpected(std::string("a file dialog is already open"));
  if (!app.services.save_dialog || !app.services.save_dialog_answer) return std::unexpected(std::string("cancelled"));
  // A value here is the host's failure text. The slot is filled only after this test, or a failed
  // request would leave it taken and block later ones.
  if (std::optional<std::string> failure = app.services.save_dialog(default_path)) return std::unexpected(std::move(*failure));
  app.file_dialog_pending = std::move(then);
  return json::Value(json::Object{{"fileDialog", "save"}});
}

void poll(BrevantoApp& app) {
  if (!app.file_dialog_pending || !app.services.save_dialog_answer) return;
  std::optional<FileAnswer> answer = app.services.save_dialog_answer();
  if (!answer) return;
  // Taken out first: the continuation may ask for another dialog.
  Continuation then = std::exchange(app.file_dialog_pending, nullptr);
  const CommandResult r = then(app, std::move(*answer));
  // A continuation that ends with "cancelled" leaves the status line as it was.
  if (!r && r.error() != "cancelled") {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
}

std::string lowercased_extension(std::string_view path, bool lowercase) {
  std::string out(path);
  if (!lowercase) return out;
  const std::size_t slash = out.find_last_of('/');
  const std::size_t dot = out.find_last_of('.');
  // A dot before the last slash belongs to a folder name, so "/a.B/File" comes back unchanged.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return out;
  for (std::size_t i = dot + 1; i < out.size(); ++i)
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  return out;
}

void install(Seams& seams) {
  if (!seams.poll_file_dialog) seams.poll_file_dialog = [](BrevantoApp& app) { poll(app); };
}

}  // namespace brevanto::interface::file_dialog
