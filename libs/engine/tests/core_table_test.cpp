// The registry's own table in its fixed order: the fifty core entries, then the two
// adjustment entries of each of the sixteen kinds. Entries whose handlers belong to
// command families not in the program yet are absent; every other one sits in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/core/adjustment_table.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {
namespace core_table_test {

const std::vector<std::string> kCore = {
    "file.new", "file.close", "edit.undo", "edit.redo", "edit.fill", "edit.clear",
    "select.all", "select.deselect", "select.inverse", "select.rect", "layer.new.layer",
    "layer.new.group", "layer.groupLayers", "layer.duplicate", "layer.delete", "layer.select",
    "layer.setProps", "layer.arrange.bringForward", "layer.arrange.sendBackward",
    "layer.arrange.bringToFront", "layer.arrange.sendToBack", "layer.createClippingMask",
    "layer.releaseClippingMask", "layer.layerMask.revealAll", "layer.layerMask.hideAll",
    "layer.layerMask.revealSelection", "layer.layerMask.delete", "layer.mergeDown",
    "layer.flattenImage", "layer.newFillLayer.solidColor", "layer.newFillLayer.gradient",
    "layer.setAdjustment", "layer.moveTo", "layer.translate",
    "image.imageRotation.flipCanvasHorizontal", "image.imageRotation.flipCanvasVertical",
    "image.imageRotation.180", "image.imageRotation.90cw", "image.imageRotation.90ccw",
    "image.adjustments.desaturate", "paint.stroke", "tools.setColors", "tools.swapColors",
    "tools.defaultColors", "session.inspect", "document.inspect", "document.activate",
    "document.move", "command.list", "document.pixel"};

// Core entries whose handlers belong to the edit-menu, layer and painting families.
const std::set<std::string> kNotYetBuilt = {"edit.fill", "paint.stroke"};

TEST(CoreTableTest, CoreAndAdjustmentEntriesInTableOrder) {
  ASSERT_EQ(kCore.size(), 50u);
  std::vector<std::string> want;
  for (const std::string& id : kCore)
    if (!kNotYetBuilt.contains(id)) want.push_back(id);
  for (std::string_view kind : commands::kAdjustmentKinds) {
    want.push_back("layer.newAdjustmentLayer." + std::string(kind));
    want.push_back("image.adjustments." + std::string(kind));
  }
  const auto core = commands::core_specs();
  ASSERT_EQ(core.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(core[i].id, want[i]) << "entry " << i;
  // The registry starts with the same list.
  const auto& specs = registry().specs;
  ASSERT_GE(specs.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(specs[i].id, want[i]) << "entry " << i;
}

// Across the built-in lists (tests add lists of their own to the registry of this
// program, some reusing ids on purpose).
TEST(CoreTableTest, BuiltInIdsAreUnique) {
  std::set<std::string_view> seen;
  for (const commands::SpecsFn list : commands::builtin_families())
    for (const CommandSpec& spec : list())
      EXPECT_TRUE(seen.insert(spec.id).second) << "repeated id " << spec.id;
  for (const std::string& id : kNotYetBuilt) EXPECT_FALSE(seen.contains(id)) << id;
}

}  // namespace core_table_test
}  // namespace brevanto
