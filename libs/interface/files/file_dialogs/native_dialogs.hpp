// The host's file-dialog service on this desktop: the interface's requests shown by the
// shell's zenity or kdialog child (shell/services/file_dialog.hpp), its answers turned into
// the interface's (the chosen paths for an Open, the chosen path for a Save). Without
// either tool every request is answered as cancelled.
#pragma once

#include "interface/core/state/file_dialog_records.hpp"

namespace brevanto::interface::file_dialog {

void show_native_dialog(FileDialogRequest request, FileDialogReply reply);

}  // namespace brevanto::interface::file_dialog
