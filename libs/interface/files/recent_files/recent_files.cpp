/*
 * Keeps the stored list, changed through edit_prefs, and the displayed one in app.ui in step.
 * Adding, clearing and removing change both in the same call, so the display needs no later pass;
 * sync_recent catches up with preference changes made by other roads.
 */
#include "interface/files/recent_files/recent_files.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"

namespace brevanto::interface::recent_files {

namespace {

std::size_t effective_limit(const prefs::Preferences& p) {
  // A preference of 250 gives 100; a preference of 0 gives 0, and push_recent then stores an empty
  // list.
  return std::min<std::size_t>(p.file_handling.recent_file_count, kHardLimit);
}

}  // namespace

void push_recent(BrevantoApp& app, std::string_view path) {
  std::vector<std::string> list = app.session->prefs->file_handling.recent_files;
  std::erase_if(list, [&](const std::string& e) { return e == path; });
  list.insert(list.begin(), std::string(path));
  const std::size_t limit = effective_limit(*app.session->prefs);
  if (list.size() > limit) list.resize(limit);
  // The displayed list is copied first, because the edit below moves the vector away.
  app.ui.recent_files = list;
  app.session->edit_prefs([&](prefs::Preferences& p) { p.file_handling.recent_files = std::move(list); });
}

void sync_recent(BrevantoApp& app) {
  const std::vector<std::string>& stored = app.session->prefs->file_handling.recent_files;
  const std::size_t n = std::min(effective_limit(*app.session->prefs), stored.size());
  std::vector<std::string>& shown = app.ui.recent_files;
  // The size test comes first: it guarantees that stored holds at least as many entries as shown,
  // which the three-iterator std::equal relies on.
  if (shown.size() == n && std::equal(shown.begin(), shown.end(), stored.begin())) return;
  shown.assign(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(n));
}

void clear_recent(BrevantoApp& app) {
  app.ui.recent_files.clear();
  app.session->edit_prefs([](prefs::Preferences& p) { p.file_handling.recent_files.clear(); });
}

void remove_recent(BrevantoApp& app, std::string_view path) {
  std::erase_if(app.ui.recent_files, [&](const std::string& e) { return e == path; });
  app.session->edit_prefs([&](prefs::Preferences& p) {
    std::erase_if(p.file_handling.recent_files, [&](const std::string& e) { return e == path; });
  });
}

}  // namespace brevanto::interface::recent_files
