// The command palette: a search over every menu command and every tool that opens over the
// whole window, ranks all candidates with a fuzzy score, shows at most twelve and runs the
// one picked (a command through menus::choose, a tool by making it current). With an empty
// query it lists the commands run most recently. "edit.search" toggles it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interface/kit/labels/menu_item.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::palette {

inline constexpr std::size_t kMaxEntries = 12;
inline constexpr std::size_t kMaxRecent = 8;

// One row: a menu command or a tool ("tool:" and the tool's name).
struct Entry {
  std::int32_t score = 0;
  std::string id;
  std::string label;
  std::string detail;
  bool enabled = true;
  bool operator==(const Entry&) const = default;
};

// The query's characters in order in the haystack (both fully lower-cased): 8 for a
// character right after the previous match, else 1, and 5 more at the start or after a
// space, minus the haystack's length in characters divided by 8. None when a character is
// missing; 0 for an empty query.
std::optional<std::int32_t> fuzzy_score(std::string_view query, std::string_view haystack);
// 1000 when the trimmed query equals either label (trailing "…" and white space removed),
// ignoring case; else 0.
std::int32_t exact_bonus(std::string_view query, std::string_view translated, std::string_view english);

// The entry of a menu item: its translated label without trailing "…", the translated path
// joined by " › " and the shortcut.
Entry item_entry(const menus::MenuItem& item, std::int32_t score);
// The entries of the recent commands (most recent first, score 1000 − position); ids that
// no item has are skipped.
std::vector<Entry> recent_hits(std::span<const std::string> recent, std::span<const menus::MenuItem> items);
// The palette's list for a query: the recent commands for a blank query when there are any,
// else every item and tool scored, best first (equal scores by label), at most twelve.
std::vector<Entry> entries(std::span<const menus::MenuItem> items, std::string_view query,
                           std::span<const std::string> recent);

// The recent-command list of the context (at most eight ids, most recent first), and
// putting an id in front of it.
std::vector<std::string> recent(ui::Context& ctx);
void remember(ui::Context& ctx, std::string_view id);

// Draws and handles the palette while it is open; the edit.search shortcut toggles it.
void show(BrevantoApp& app, ui::Ui& ui);

// Adds the palette to the windows drawn above the panels.
void install(Seams& seams);

}  // namespace brevanto::interface::palette
