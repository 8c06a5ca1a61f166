// The preferences file on disk: reading it into a session and writing the session's
// preferences document, through the store's atomic write so that a crash or a full disk
// leaves the previous file as it was.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "format/store/atomic_file.hpp"

namespace brevanto {

class Session;

namespace prefs {

// Writes the text of the preferences document (file_text: two-space indentation, keys in
// byte order, no final line break) to `path` atomically; the store's message on failure.
std::expected<void, std::string> write_prefs_file(const std::filesystem::path& path,
                                                  const json::Value& document,
                                                  const AtomicFs& fs = RealFs{});

// What loading the file did.
struct PrefsFileLoad {
  bool read = false;                // a file was there and read
  std::optional<std::string> error;  // the load's failure ("preferences: ..."); defaults stay
  std::vector<std::string> notices;  // what to tell the user
};

// Reads the file at `path` into the session (Session::load_prefs_json). No file, or one that
// can't be read, leaves the defaults and reports nothing; a file longer than 16 MiB leaves
// the defaults and fails without being read to its end. Text that is not JSON is kept
// beside it as "<name>.bad" (replacing an older one) before anything can overwrite it, and
// a notice says so. Valid JSON that the record reader refuses is read member by member
// (a section field by field): each refused value is reset to its default with a notice
// naming it ("<name>: `performance.historyStates`: {reason}; the default is in use."),
// the rest is loaded, and the file is kept as "<name>.bad" first with a notice. When
// nothing readable is left, the defaults stay and the load fails as for a refused file.
// Whatever the outcome, the session's preferences are applied before it returns
// (Session::apply_prefs): the defaults when nothing was read.
// The file's text for a merge before a write: none when it is missing, unreadable or longer
// than 16 MiB (the same bound as the load's).
std::optional<std::string> read_prefs_text(const std::filesystem::path& path);

// Writes `text` to `path` atomically (the writer of write_prefs_file); the store's message
// on failure.
std::expected<void, std::string> write_prefs_text(const std::filesystem::path& path,
                                                  std::string_view text,
                                                  const AtomicFs& fs = RealFs{});

// Keeps `text` beside `path` as "<name>.bad", replacing an older copy, before a file that
// could not be read is replaced; the store's message on failure.
std::expected<void, std::string> keep_bad_prefs_text(const std::filesystem::path& path,
                                                     std::string_view text,
                                                     const AtomicFs& fs = RealFs{});

PrefsFileLoad load_prefs_file(Session& s, const std::filesystem::path& path,
                              const AtomicFs& fs = RealFs{});

}  // namespace prefs
}  // namespace brevanto
