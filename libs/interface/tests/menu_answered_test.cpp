// Every command id of the menu tables is answered: by a row of the engine's registry or by
// a row of the interface's command registry. An id that neither answers is a menu entry
// that can never run (the item would only ever say it is not available).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brevanto::interface
