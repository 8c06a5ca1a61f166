// Every command id of the menu tables is answered: by a row of the engine's registry or by
// a row of the interface's command registry. An id that neither answers is a menu entry
// that can never run (the item would only ever say it is not available).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/registry.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/core/registry/menu_tables.hpp"

namespace brevanto::interface {
namespace {

bool answered(std::string_view id) { return find(id) != nullptr || ui_commands::find_row(id) != nullptr; }

TEST(MenuAnswered, EveryMenuIdHasAnEngineOrAnInterfaceRow) {
  std::vector<std::string> unanswered;
  std::size_t checked = 0;
  for (const menus::MenuRow& row : menus::MENU_TABLE) {
    if (row.id == menus::kSeparator) continue;
    ++checked;
    if (!answered(row.id)) unanswered.emplace_back(row.id);
  }
  for (const menus::UiItemRow& row : menus::UI_ITEMS) {
    ++checked;
    if (!answered(row.id)) unanswered.emplace_back(row.id);
  }
  EXPECT_GT(checked, 600u);
  EXPECT_EQ(unanswered, std::vector<std::string>{});
}

// The Edit › Preferences rows and the engine's page commands say the same label, and the
// menu holds every page command the engine puts under Edit › Preferences.
TEST(MenuAnswered, PreferencesRowsAndTheirCommandsAgreeOnTheLabel) {
  const std::vector<std::string_view> preferences{"Edit", "Preferences"};
  std::vector<std::string> menu_ids;
  for (const menus::MenuRow& row : menus::MENU_TABLE) {
    if (row.id == menus::kSeparator) continue;
    if (!std::ranges::equal(row.path, preferences)) continue;
    menu_ids.emplace_back(row.id);
    const CommandSpec* spec = find(row.id);
    ASSERT_NE(spec, nullptr) << row.id;
    EXPECT_EQ(spec->label, row.label) << row.id;
    EXPECT_TRUE(std::ranges::equal(spec->menu, preferences)) << row.id;
  }
  EXPECT_EQ(menu_ids.size(), 18u);
  std::vector<std::string> engine_ids;
  for (const CommandSpec& spec : registry().specs) {
    if (std::ranges::equal(spec.menu, preferences)) engine_ids.emplace_back(spec.id);
  }
  std::ranges::sort(menu_ids);
  std::ranges::sort(engine_ids);
  EXPECT_EQ(engine_ids, menu_ids);
  EXPECT_EQ(find("edit.preferences.general")->label, "Settings…");
  EXPECT_EQ(find("edit.preferences.integrations")->label, "AI Integrations…");
  EXPECT_EQ(find("edit.preferences.rawDefaults")->label, "Raw Defaults…");
}

}  // namespace
}  // namespace brevanto::interface
