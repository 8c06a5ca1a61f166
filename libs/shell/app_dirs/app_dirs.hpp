// The data folder: the one folder where the program keeps its logs, preferences, window
// state, GPU start-up marker, presets and recovery copies. Resolved once per process; the
// program also runs without one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/startup/options.hpp"

namespace brevanto::app_dirs {

enum class Mode { Override, Portable, Platform };
std::string_view mode_name(Mode m);

struct DataDir {
  std::optional<std::filesystem::path> dir;
  std::optional<std::string> portable_note;  // a portable folder was asked for but unusable
  Mode mode = Mode::Platform;
  bool operator==(const DataDir&) const = default;
};

// The user's folder on this desktop, after the XDG base directories: "brevanto" in
// $XDG_DATA_HOME when that is an absolute path, else in ~/.local/share. One folder holds
// every kind of file the program keeps, so that portable and override folders look alike.
inline constexpr std::string_view kPlatformFolder = "brevanto";
inline constexpr std::string_view kDefaultDataHome = ".local/share";

// The resolution from explicit inputs: the environment and the executable's folder (none
// when the executable's path is unknown). Creates the portable folder when a marker asks
// for it; logs nothing.
DataDir resolve(startup::EnvLookup env, const std::optional<std::filesystem::path>& exe_dir);

// The process's data folder: resolved on the first call (which logs the note and the
// folder, and prints the note on standard error), the same answer afterwards.
const DataDir& current();

// The running executable's path, when the system tells it.
std::optional<std::filesystem::path> executable_path();

// The folder in the debug form of the log line: Some("…") or None.
std::string debug_form(const std::optional<std::filesystem::path>& dir);

}  // namespace brevanto::app_dirs
