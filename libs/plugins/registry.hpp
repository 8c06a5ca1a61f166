// The process-wide set of installed plug-ins, keyed by manifest id (ordered by the ids'
// bytes) behind one reader-writer lock, and the loading of plug-in files and folders.
// Loading happens before the lock is taken; handles stay valid after an entry is replaced
// or removed. Nothing is written to disk and the set starts empty.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/runtime.hpp"

namespace brevanto::plugins::registry {

using runtime::Plugin;

inline constexpr std::size_t MAX_FOLDER_FILES = 1000;

struct FolderReport {
  std::vector<std::string> loaded;                          // ids, in load order
  std::vector<std::pair<std::string, std::string>> failed;  // (path, error display text)
};

std::shared_ptr<const Plugin> get(std::string_view id);
std::vector<std::shared_ptr<const Plugin>> list();
std::shared_ptr<const Plugin> install(Plugin plugin);
bool remove(std::string_view id);

// One plug-in file, loaded but not installed.
std::expected<Plugin, Error> load_file(const std::filesystem::path& path,
                                       const SandboxLimits& limits);
// Loads and installs every plug-in file of the folder (the first MAX_FOLDER_FILES in
// name order); fails only when the folder cannot be listed.
std::expected<FolderReport, Error> load_folder(const std::filesystem::path& folder);

// Whether a file name counts as a plug-in file: its extension is wasm in any letter case.
bool is_plugin_name(std::string_view name);

}  // namespace brevanto::plugins::registry
