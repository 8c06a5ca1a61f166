// The ICC profiles installed on the system, for the interface's profile menus and the
// command "edit.installedProfiles": every file named *.icc or *.icm (any letter case)
// in the profile folders, three folder levels deep at most, 1,000 candidates at most,
// each read (a regular file of at most 32 MiB) and kept when it parses; sorted by
// description, cached for ten seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "cms/icc/profile.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {
class Session;
}

namespace brevanto::installed_profiles {

struct InstalledProfile {
  std::string path;  // invalid UTF-8 replaced by U+FFFD
  std::string description;  // trimmed; the file name without its last extension when empty
  profile::ProfileClass class_;
  profile::ColorSpace color_space;
  bool operator==(const InstalledProfile&) const = default;
};

// "input", "display", "output", "deviceLink", "colorSpace", "abstract", "namedColor",
// "unknown".
std::string_view class_name(const profile::ProfileClass& c);
// The colour space's name in lower case: "rgb", "cmyk", "color(6)", "unknown(1234)".
std::string space_name(const profile::ColorSpace& s);

// The folders searched, in order. On Linux these replace the three ColorSync folders of
// the desktop platforms whose menu bar is the system's: "/usr/share/color/icc", "$XDG_DATA_HOME/icc" (else "~/.local/share/icc"),
// "~/.color/icc" (home from HOME, else USERPROFILE; without either these two are left
// out) and "/var/lib/colord/icc", where Debian's packages and colord put profiles.
std::vector<std::string> profile_dirs();

// Appends the profile files under `dir` to `out` (see the header comment).
void collect(const std::string& dir, int depth, std::vector<std::string>& out);
// Reads the files collected under `dirs`: sorted by lower-cased description, then path,
// without repeated paths.
std::vector<InstalledProfile> scan(const std::vector<std::string>& dirs);

// A scan at most every ten seconds: a cached list younger than ten seconds (whole seconds
// elapsed at most 9), or one stamped later than the clock reads, is returned as it is.
// The lock is held only to read or replace the cached list, never during a scan. Any
// thread.
class InstalledCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Dirs = std::function<std::vector<std::string>()>;
  InstalledCache(Clock clock, Dirs dirs) : clock_(std::move(clock)), dirs_(std::move(dirs)) {}
  std::vector<InstalledProfile> installed();
  std::uint64_t scans() const;  // scans run so far

 private:
  Clock clock_;
  Dirs dirs_;
  mutable std::mutex lock_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, std::vector<InstalledProfile>>> held_;
  std::uint64_t scans_ = 0;
};

// The process-wide list, over the steady clock and profile_dirs.
std::vector<InstalledProfile> installed();

// "edit.installedProfiles": {"profiles": [{path, description, class, colorSpace}], "dirs"}
// filtered by "class" and "colorSpace" ("any" when missing or null).
std::expected<json::Value, EngineError> list_from(const std::vector<InstalledProfile>& profiles,
                                                  const json::Value& params);

std::vector<CommandSpec> specs();

}  // namespace brevanto::installed_profiles
