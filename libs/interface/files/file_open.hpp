// Files reaching the program by their paths (the command line, the desktop's open
// requests): opened as one batch in natural name order, each as a background open job (or
// at once when background jobs are off), and the end of an open job turned into the
// active document. Every file that cannot be opened is logged, shown on the status line
// and posted as a notice; the batch goes on with the next file.
#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/file/open_job.hpp"
#include "engine/commands/smart_objects/link_stamp.hpp"
#include "interface/core/command_result.hpp"
#include "ui/events.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {

class BrevantoApp;
struct Seams;

namespace file_open {

// The last component of the path when it is a normal name (not a root, "." or ".."),
// otherwise the whole path: "/a/b/photo.psd" gives "photo.psd", "/" gives "/".
std::string display_name(std::string_view path);

// The natural order of file names: runs of ASCII digits compare by their value (leading
// zeros ignored), other characters by their full Unicode lower-case mapping; texts equal
// so far are ordered by their bytes. "img2" < "img10", "a" > "A", "x2" > "x02".
std::strong_ordering natural_cmp(std::string_view a, std::string_view b);

// Opens the paths as one batch, absolute and in natural order; the number that opened
// (at once or as a started job).
std::size_t open_paths(BrevantoApp& app, const std::vector<std::string>& paths);

// Opens one path: a background open job, or (background jobs off) read and imported at
// once. A failure text, or nothing.
std::optional<std::string> open_path(BrevantoApp& app, const std::string& path);

// Opens bytes under a display name, without a file path: a background open job, or (jobs
// off) the same job waited for. A failure text, or nothing.
std::optional<std::string> open_bytes(BrevantoApp& app, const std::string& name, std::vector<std::uint8_t> bytes);

// Records the file an opened document came from: the active document's own file (unless
// it may not be written back, such as a file read from another editor's format) and the
// head of the recent-files list.
void opened_from(BrevantoApp& app, const std::string& path);

// Starts an open job under `name` and records its tab; a failure text, or nothing.
std::optional<std::string> start_open(BrevantoApp& app, const std::string& name,
                                      const std::optional<std::string>& path, OpenSource source);

// Makes the document of an ended open job the active one, moved to `position` when given,
// with `path` as its file; `bytes` are the contents it was opened from, if it was (a raw
// file's development dialog develops them again). A failure text, or nothing.
std::optional<std::string> finish_open(BrevantoApp& app, const std::string& name,
                                       const std::optional<std::string>& path,
                                       const json::Value& result,
                                       std::optional<std::size_t> position,
                                       const std::shared_ptr<const std::vector<std::uint8_t>>& bytes);

// Where files dropped at a position go: placed into the active document (over the
// canvas), opened with their tabs from a position of the tab strip, or opened at the end.
namespace drop {
struct Canvas {};
struct Tab {
  std::size_t position = 0;
};
struct Open {};
}  // namespace drop
using DropTarget = std::variant<drop::Canvas, drop::Tab, drop::Open>;
DropTarget drop_target(const BrevantoApp& app, const ui::Context& ctx, std::optional<ui::Vec2> position);

// Where this frame's drop happened, in interface points: the pointer as the host reads it
// from the window system at the interface zoom (while files are dragged in, the window gets
// no pointer events, so the toolkit's last position can be stale), else the toolkit's.
std::optional<ui::Vec2> drop_position(const BrevantoApp& app, ui::Context& ctx);

// The last component of a dropped file's path when it is a normal name, else "dropped".
std::string dropped_name(std::string_view path);

// This frame's dropped files at the drop position: queued for placing, or opened (several
// dropped between two tabs keep their drop order there; a file that fails takes no
// position). Every failure is reported and the other files still open.
void open_dropped(BrevantoApp& app, const ui::Context& ctx, const std::vector<ui::DroppedFile>& files,
                  std::optional<ui::Vec2> position);

// Reports a file that could not be opened: a warning in the log, the status line (as an
// error) and a failure notice.
void failed(BrevantoApp& app, std::string_view message);

// "Couldn't open {name}: {reason}", the file named once: the open road names its memory
// refusal by the file ("{name}: opening it needs about …"), as a command's answer must,
// and that name comes off here, where the text names the file itself. A reason that names
// the file by its path ("{path}: No such file or directory") keeps it.
std::string could_not_open(std::string_view name, std::string_view reason);

// Places the bytes of the file `name` into the active document through the engine's place
// service with every default: as a background job while the application runs them (the
// answer {"job": n, "pending": true}; the frame that sees the job end applies its step), else
// at once. `link_path` and `read_stamp` as file_cmds::place_bytes takes them.
CommandResult place_bytes(BrevantoApp& app, const std::string& name, std::span<const std::uint8_t> bytes,
                          std::optional<std::string_view> link_path = std::nullopt,
                          const std::optional<link_watch::Stamp>& read_stamp = std::nullopt);

// Fills the application's open slots with the functions above.
void install(Seams& seams);

}  // namespace file_open

}  // namespace brevanto::interface
