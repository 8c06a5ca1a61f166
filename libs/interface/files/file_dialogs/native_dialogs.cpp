/*
 * Translates between the interface's dialog records and the shell's. The request is converted and
 * shown through the shell, and the shell's callback converts the answer back and sends it on the
 * reply. A missing answer is passed on as missing, which means cancelled.
 */
#include "interface/files/file_dialogs/native_dialogs.hpp"

#include <memory>
#include <utility>

#include "base/utf8.hpp"
#include "shell/services/file_dialog.hpp"

namespace brevanto::interface::file_dialog {

void show_native_dialog(FileDialogRequest request, FileDialogReply reply) {
  namespace shell_dialog = shell::file_dialog;
  shell_dialog::FileDialogRequest shown;
  if (const auto* pick = std::get_if<request::Pick>(&request))
    shown = shell_dialog::OpenRequest{pick->start_folder, pick->extensions, pick->multiple, pick->formats,
                                      pick->title};
  else
  {
    const auto& save = std::get<request::Save>(request);
    shown = shell_dialog::SaveRequest{save.suggested_path, save.own_kind};
  }
  // The shell's reply is copyable; the interface's is answered once, so it is shared.
  auto once = std::make_shared<std::optional<FileDialogReply>>(std::move(reply));
  shell_dialog::show_file_dialog(
      std::move(shown), shell_dialog::FileDialogReply{[once](std::optional<shell_dialog::FileDialogAnswer> got) {
        // A second call from the shell finds the reply used up and does nothing.
        if (!*once) return;
        FileDialogReply r = std::move(**once);
        // Cleared before sending, because a moved-from optional would still look engaged to that
        // check.
        once->reset();
        std::optional<FileDialogAnswer> answer;
        if (got) {
          if (auto* open = std::get_if<shell_dialog::OpenAnswer>(&*got)) {
            answer::Paths paths;
            for (const std::string& p : open->paths) paths.paths.push_back(utf8::decode_lossy(p));
            answer = std::move(paths);
          } else if (auto* failed = std::get_if<shell_dialog::FailedAnswer>(&*got)) {
            answer = answer::Failed{failed->text};
          } else {
            // Only SaveAnswer is left here; std::get throws if the shell's variant ever holds
            // another kind.
            answer = answer::SavePath{utf8::decode_lossy(std::get<shell_dialog::SaveAnswer>(*got).path)};
          }
        }
        std::move(r).send(std::move(answer));
      }});
}

}  // namespace brevanto::interface::file_dialog
