// Confining file paths a caller gives (a command's "path" may come from an automation
// client) to a list of folders: the export roots and the read roots of the session.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevanto::path_roots {

// The absolute path with links and "." / ".." resolved as far as it exists; nothing when
// it cannot be resolved.
std::optional<std::filesystem::path> resolved(const std::string& path);

// Whether `target` lies strictly inside the folder `root` (both resolved).
bool inside(const std::filesystem::path& root, const std::filesystem::path& target);

// The resolved path when it lies strictly inside one of the (resolved) roots; nothing
// otherwise, also when the path cannot be resolved.
std::optional<std::filesystem::path> within(const std::vector<std::string>& roots, const std::string& path);

}  // namespace brevanto::path_roots
