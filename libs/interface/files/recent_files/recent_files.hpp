// The recent-files list: the paths opened most recently, newest first. The stored list is
// the preference fileHandling.recentFiles (so it survives restarts); the interface shows
// `UiState::recent_files`, the first entries of it up to the effective limit (the smaller
// of fileHandling.recentFileCount and 100). Entries compare as exact texts: /a/x.png and
// /a/./x.png are two entries. Every change of the stored list raises the preferences
// revision by one, so the preferences file is written back.
#pragma once

#include <cstddef>
#include <string_view>

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::recent_files {

// Never more than this many paths are kept, whatever the preference says.
inline constexpr std::size_t kHardLimit = 100;

// Puts the path at the head (moving it there when it is listed), cut to the limit.
void push_recent(BrevantoApp& app, std::string_view path);
// Makes the displayed list the first entries of the stored one; touches neither the
// stored list nor the revision, so a lowered limit shortens only what is shown.
void sync_recent(BrevantoApp& app);
void clear_recent(BrevantoApp& app);
// Removes every entry equal to the path; raises the revision also when none was listed.
void remove_recent(BrevantoApp& app, std::string_view path);

}  // namespace brevanto::interface::recent_files
