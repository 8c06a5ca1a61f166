// The host services the interface reaches the desktop through: files written atomically,
// the preferences text, the text clipboard, links, a beep, and the file dialogs
// (services/file_dialog.hpp). Failures are plain error texts; services that only answer
// a question give nothing on failure.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session/recovery_services.hpp"
#include "format/store/atomic_file.hpp"
#include "shell/cursor/cursor.hpp"
#include "shell/desktop_events/desktop_events.hpp"
#include "shell/editor_settings/editor_settings.hpp"
#include "shell/monitor_profile/monitor_profile.hpp"
#include "shell/screen_color/screen_color.hpp"
#include "shell/services/file_dialog.hpp"

namespace brevanto {
class AtomicFs;
}

namespace brevanto::shell {

using ErrorText = std::optional<std::string>;  // none: success

struct Services {
  std::function<void(file_dialog::FileDialogRequest, file_dialog::FileDialogReply)> file_dialog;
  std::function<ErrorText(const std::filesystem::path&, std::string_view)> write_file;
  std::function<ErrorText(std::string_view)> open_url;
  void (*beep)() = nullptr;
  std::function<ErrorText(const std::string&)> set_clipboard_text;
  std::function<std::optional<std::string>()> get_clipboard_text;
  std::function<std::optional<std::string>()> load_prefs_text;
  std::function<ErrorText(std::string_view)> save_prefs_text;
  std::function<ErrorText(const std::filesystem::path&, std::string_view)> append_text;
  // Crash recovery over the data folder's "Recovery" folder (services/recovery.hpp): set
  // by the window, which makes the one store of the run.
  RecoveryServices recovery;
  // The desktop's requests (quit signals; opening is the command line), the program's own
  // quit, the pointer over the window (given the interface zoom) and Caps Lock: set by
  // the window once it exists.
  std::function<std::vector<desktop_events::OpenedEvent>()> poll_opened;
  std::function<std::optional<cursor::PointerPos>(float zoom)> pointer_position;
  std::function<bool()> caps_lock;
  std::function<void()> terminate_later;
  // A fresh reading of the displays and their profiles; a screen capture for the colour
  // picker, its answer followed by the wake given.
  std::function<Receiver<monitor_profile::Reading>()> display_profiles;
  // Whether the X server told of a change of the displays or their profiles since the
  // last call (main thread); absent where nothing tells.
  std::function<bool()> displays_changed;
  std::function<screen_color::CaptureJob(std::function<void()> wake)> screen_color;
  // Another editor's keyboard shortcuts file for import: (path, text), or nothing.
  std::function<std::optional<std::pair<std::string, std::string>>()> other_editor_shortcuts;
};

Services native_services();

namespace services {

// preferences.json in the data folder; none without one.
std::optional<std::filesystem::path> prefs_file();
// Replaces `path` with `bytes` through the store's atomic writer (format/store/atomic_file.hpp:
// the file's mode and owner kept, a symbolic link kept and written through, an error that
// names the file and says the original was not changed), after removing the temporary
// files that killed writes of the same path left beside it. A path holding a NUL is
// refused: "{path}: not a file path".
ErrorText write_atomic(const std::filesystem::path& path, std::string_view bytes);
// The same through the given system calls (a test's).
ErrorText write_atomic_with(const AtomicFs& fs, const std::filesystem::path& path, std::string_view bytes);
// write_atomic_with for a file whose bytes `produce` hands over while it makes them
// (atomic_write_stream_with): the same checks, clean-up and replace.
ErrorText write_atomic_stream_with(const AtomicFs& fs, const std::filesystem::path& path, ByteProducer produce);
// What start-up does for the files the program writes whole (the recent files): removes
// the temporary files that killed saves of each path left beside it (those of processes
// that no longer run). Never fails; how many went.
std::size_t remove_stale_save_temps(const std::vector<std::string>& paths);
ErrorText append_text(const std::filesystem::path& path, std::string_view text);
std::optional<std::string> read_text_file(const std::filesystem::path& path);
// Runs xdg-open with "--"-free arguments (xdg-open takes exactly one) and waits. A target
// that begins with "-" is refused (xdg-open would read it as an option).
ErrorText open_url(std::string_view target);
// A link that comes from a document (a copyright address, say): only http, https and
// mailto links are opened, through open_url; anything else is refused.
bool document_link_allowed(std::string_view url);
ErrorText open_document_link(std::string_view url);
void platform_beep();
ErrorText set_clipboard_text(const std::string& text);
std::optional<std::string> get_clipboard_text();

}  // namespace services

}  // namespace brevanto::shell
