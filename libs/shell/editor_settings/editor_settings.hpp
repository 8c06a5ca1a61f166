// Another image editor's keyboard shortcuts for import: its settings folders ("Other
// Editor <version> Settings") in a preferences folder, newest first, and the first one's
// "Keyboard Shortcuts.psp" that looks like a shortcut set.
//
// Those folders exist only on other systems. Here the search runs over a root the caller
// passes (a Wine prefix's user folder, say); the program passes none, so the service
// answers nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevanto::editor_settings {

inline constexpr std::string_view kFolderPrefix = "Other Editor ";
inline constexpr std::string_view kFolderSuffix = " Settings";
inline constexpr std::string_view kShortcutsFile = "Keyboard Shortcuts.psp";
// format identifier: the root element of a .kys shortcut set.
inline constexpr std::string_view kContentMark = "<photoshop-keyboard-shortcuts";
inline constexpr std::uintmax_t kLargestFile = 4u << 20;

// The folders of `prefs` named like settings folders (the name read as lossy UTF-8), in
// listing order; symbolic links followed. An unreadable folder gives none.
std::vector<std::filesystem::path> settings_dirs(const std::filesystem::path& prefs);

// The largest run of ASCII digits in `name` as a 64-bit number (runs too long for 64 bits
// ignored); 0 without digits.
std::uint64_t version_of(std::string_view name);

// The newest usable shortcuts file under `prefs`: (its path, its text), or nothing.
// Higher versions first, then the more recently modified shortcuts file (the epoch when
// it cannot be read); ties keep the listing order. Files over 4 MiB, not UTF-8, or
// without the content mark are passed over.
std::optional<std::pair<std::string, std::string>> other_editor_shortcuts(
    const std::optional<std::filesystem::path>& prefs);

}  // namespace brevanto::editor_settings
