// Every family of the family order has all the rows it declares, and each of them is
// registered under its id: a family whose table names a command it does not build (a row
// counted but missing) fails here, whatever the positions of the others.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto {
namespace {

TEST(FamilyRows, EveryDeclaredRowIsRegistered) {
  std::set<std::string_view> seen;
  for (const commands::FamilySlot& slot : commands::family_order()) {
    ASSERT_NE(slot.specs, nullptr) << slot.module << " declares " << slot.count << " rows and builds none";
    const std::vector<CommandSpec> rows = slot.specs();
    EXPECT_EQ(rows.size(), slot.count) << slot.module;
    for (const CommandSpec& row : rows) {
      const CommandSpec* found = find(row.id);
      ASSERT_NE(found, nullptr) << slot.module << ": " << row.id;
      EXPECT_EQ(found->label, row.label) << row.id;
      EXPECT_TRUE(seen.insert(found->id).second) << row.id << " stands twice";
    }
  }
}

}  // namespace
}  // namespace brevanto
