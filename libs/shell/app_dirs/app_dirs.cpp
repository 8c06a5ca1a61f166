/*
 * Chooses the settings folder by precedence: a non-empty environment override, then a portable
 * folder beside the executable if a marker file asks for it and it proves writable, then the
 * user's platform folder. `resolve` does this from its arguments and reports a failed portable
 * attempt as a note, while `current` supplies the real environment, logs the outcome and caches
 * it.
 */
#include "shell/app_dirs/app_dirs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "shell/logging/logging.hpp"

namespace brevanto::app_dirs {

namespace fs = std::filesystem;

std::string_view mode_name(Mode m) {
  switch (m) {
    case Mode::Override: return "Override";
    case Mode::Portable: return "Portable";
    case Mode::Platform: return "Platform";
  }
  return "Platform";
}

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

// Escapes only quotes and backslashes, so `a"b` prints as `Some("a\"b")`.
std::string debug_form(const std::optional<fs::path>& dir) {
  if (!dir) return "None";
  std::string out = "Some(\"";
  for (char c : dir->string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

namespace {

// Creates `dir` with its parents (0777 before the mask) and writes and deletes a test
// file in it; the error text on failure.
std::optional<std::string> make_writable(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return ec.message();
  // The process id keeps two instances starting together from using the same test file.
  const fs::path probe = dir / (".write-test-" + std::to_string(::getpid()));
  // Actually creating a file also catches cases that an existing folder hides, such as a read-only
  // mount.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::error_code(errno, std::generic_category()).message();
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

}  // namespace

DataDir resolve(startup::EnvLookup env, const std::optional<fs::path>& exe_dir) {
  // The override is returned as given, neither created nor tested for writing.
  if (auto o = env("BREVANTO_CONFIG_DIR"); o && !o->empty())
    return DataDir{fs::path(*o), std::nullopt, Mode::Override};
  std::optional<fs::path> platform;
  // A relative `XDG_DATA_HOME` is ignored, as the XDG rules ask, and `HOME` is tried next. With
  // neither usable, `platform` stays empty.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
    platform = fs::path(*xdg) / std::string(kPlatformFolder);
  else if (auto home = env("HOME"); home && !home->empty())
    platform = fs::path(*home) / std::string(kDefaultDataHome) / std::string(kPlatformFolder);
  std::optional<fs::path> marker;
  if (exe_dir) {
    for (const char* name : {"portable.txt", "Brevanto.portable"}) {
      // With an error code the check does not throw on a file system error; an unreadable marker
      // counts as absent.
      std::error_code ec;
      if (fs::is_regular_file(*exe_dir / name, ec)) {
        marker = *exe_dir / name;
        break;
      }
    }
  }
  if (!marker) return DataDir{platform, std::nullopt, Mode::Platform};
  const fs::path portable = *exe_dir / "BrevantoData";
  const auto error = make_writable(portable);
  if (!error) return DataDir{portable, std::nullopt, Mode::Portable};
  std::string note = "portable mode (" + marker->string() + " found) but " + portable.string() +
                     " isn't writable (" + *error + "); settings are kept in " +
                     (platform ? platform->string() : "nowhere (no user folder found)") +
                     " instead";
  return DataDir{platform, std::move(note), Mode::Platform};
}

const DataDir& current() {
  // The static's initialiser runs once even when threads race to call this, so later changes to
  // the environment or the marker files have no effect.
  static const DataDir resolved = [] {
    std::optional<fs::path> exe_dir;
    if (auto exe = executable_path()) exe_dir = exe->parent_path();
    DataDir d = resolve(startup::process_env, exe_dir);
    if (d.portable_note) {
      logging::log(logging::Level::Warn, "brevanto::app_dirs", *d.portable_note);
      const std::string line = "brevanto: " + *d.portable_note + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    logging::log(logging::Level::Info, "brevanto::app_dirs",
                 "settings directory (" + std::string(mode_name(d.mode)) +
                     "): " + debug_form(d.dir));
    return d;
  }();
  return resolved;
}

}  // namespace brevanto::app_dirs
