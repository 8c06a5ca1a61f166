// The host services record the program hands the application object: what the desktop
// offers the interface. Every member is optional; a feature whose service is absent
// refuses or does nothing. Services used by features not yet in the interface join this
// record with those features.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "engine/jobs/recovery_job.hpp"
#include "engine/session/autosave_tracker.hpp"
#include "engine/session/session.hpp"
#include "format/hash/blake3.hpp"
#include "interface/core/state/export_settings.hpp"
#include "interface/core/state/file_dialog_records.hpp"

namespace brevanto::ui {
class Context;
struct RawInput;
}  // namespace brevanto::ui

namespace brevanto::automation::workspace {
class AuthorizedWorkspace;
}

namespace brevanto::background {
struct SaveCtl;
}

namespace brevanto::interface {

using background::SaveCtl;

// The save writer of a background save, run on the save job's thread with the document as
// it was when the save started: the export's warnings, or a failure text ("cancelled" when
// the save was cancelled before the writer claimed the file).
using SaveWriter = std::function<std::expected<std::vector<std::string>, std::string>(
    const Document& doc, const std::string& path, const export_dialog::ExportSettings& settings, const SaveCtl& ctl)>;
using Exporter = std::function<std::expected<export_dialog::Encoded, std::string>(
    const Document& doc, const std::string& path, const export_dialog::ExportSettings& settings)>;

// An image of the system clipboard: width, height and RGBA bytes, rows top down.
struct ClipboardImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// What a read of the system clipboard found: the BLAKE3 digest of the exact bytes it
// served, and the decoder of those bytes (nothing when they hold no usable image). The
// decode is left to the caller, so that bytes it already knows are not decoded again.
struct ClipboardContent {
  blake3::Digest digest{};
  std::function<std::optional<ClipboardImage>()> decode;
};

// Files the desktop asked the program to open, filled by the host's event thread.
struct OpenedFiles {
  std::mutex mu;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;  // name, bytes
};

// A request of the desktop: quit the program, or open files by their paths.
namespace os_event {
struct Quit {};
struct Open {
  std::vector<std::string> paths;
};
}  // namespace os_event
using OsEvent = std::variant<os_event::Quit, os_event::Open>;

// Crash recovery as the host provides it: its recovery services (the one road to the
// recovery store, engine/session/recovery_services.hpp), the tracker that decides what is
// autosaved and when, and the clock the tracker's timer reads (the monotonic clock in the
// program, a fake one in tests).
struct AutosaveHost {
  RecoveryServices services;
  std::unique_ptr<AutosaveTracker> tracker;
  std::function<AutosaveTracker::Clock::time_point()> clock;
};

// The desktop's light or dark appearance, as far as the host knows it.
enum class SystemAppearance : std::uint8_t { Unknown, Dark, Light };

struct Services {
  // Asked while automation drives the interface: a refusal text, or nothing.
  std::function<std::optional<std::string>(std::string_view id, const json::Value& params)>
      command_gate;
  // Reads the system clipboard's image bytes; nothing when it holds no image.
  std::function<std::optional<ClipboardContent>()> clipboard_reader;
  // Puts an image on the system clipboard: the digest of the bytes handed over (the ones a
  // later read serves back), or an error text.
  std::function<std::expected<blake3::Digest, std::string>(const ClipboardImage&)> clipboard_writer;
  std::shared_ptr<OpenedFiles> opened_files;
  // Takes the desktop's requests that arrived since the last call, oldest first; never
  // waits.
  std::function<std::vector<OsEvent>()> os_events;
  std::function<bool()> caps_lock_state;
  // Where the pointer is over the window (x, y in interface points, given the interface
  // zoom), asked of the window system; nothing outside the window or off the main thread.
  std::function<std::optional<std::array<float, 2>>(float zoom)> pointer_position;
  // The host's own look at the frame's raw input, before anything else.
  std::function<void(ui::Context&, ui::RawInput&)> input_hook;
  // The automation pre-dispatch hook, put into the session while automation runs a command.
  PreDispatchHook automation_hook = nullptr;
  // What automation may read and write (the granted roots), with a control port only;
  // without it automation opens and saves nothing.
  std::shared_ptr<const automation::workspace::AuthorizedWorkspace> workspace;
  std::function<void()> beep;
  // Ends the program through the host once closing was let through; without it the window
  // closes.
  std::function<void()> quit;
  // Opens a web address with the desktop's opener; an error text, or nothing.
  std::function<std::optional<std::string>(std::string_view url)> open_url;
  // The desktop's open and save dialogs: shows the request without blocking and answers
  // through the reply, from any thread (core/state/file_dialog_records.hpp).
  file_dialog::FileDialogService file_dialog_service;
  // Wakes the main loop for a frame; may be called from any thread.
  std::function<void()> wake;
  // Writes a file; an error text, or nothing. Its presence enables saving and exporting.
  std::function<std::optional<std::string>(const std::string& path, std::string_view bytes)>
      write_file;
  // Saving: the document exported for a path on the main thread (the format from the
  // path's extension), and the writer that exports and writes on a save job's thread.
  Exporter exporter;
  SaveWriter job_saver;
  // The other image editor's current keyboard shortcut set on this computer (its path and
  // text), or nothing; without a finder no set is offered for import.
  std::function<std::optional<std::pair<std::string, std::string>>()> shortcut_set_finder;
  // Autosave for crash recovery; without it nothing is autosaved.
  std::shared_ptr<AutosaveHost> autosave;
  // The recovery entries a crashed or ended run left, in the order they are offered.
  std::function<std::vector<Recoverable>()> list_recovery;
  // Appends text to the history log file at a path; an error text, or nothing.
  std::function<std::optional<std::string>(const std::string& path, std::string_view text)>
      append_history_log;
  // The preferences file's whole text; nothing when there is no data folder or the file is
  // missing, unreadable or too long.
  std::function<std::optional<std::string>()> load_prefs_text;
  // Replaces the preferences file's text atomically; an error text ("no config directory"
  // without a data folder), or nothing.
  std::function<std::optional<std::string>(std::string_view text)> store_prefs_text;
  // Keeps a text that could not be read beside the preferences file as "<name>.bad"; an
  // error text, or nothing.
  std::function<std::optional<std::string>(std::string_view text)> keep_bad_prefs_text;
  // The desktop's own appearance; absent or Unknown: the interface takes it as dark.
  std::function<SystemAppearance()> system_appearance;
};

}  // namespace brevanto::interface
