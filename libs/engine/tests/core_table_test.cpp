// The registry's own table in its fixed order: the fifty core entries, then the two
// adjustment entries of each of the sixteen kinds; then the order of the command families
// after it, of which those in the program keep their relative order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/family_services.hpp"
#include "engine/model/adjustment_table.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/shortcut.hpp"
#include "engine/session/session.hpp"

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

// Core entries whose handlers belong to families not in the program: none any more (the
// fill and the brush stroke are entries whose handlers those families install).
const std::set<std::string> kNotYetBuilt = {};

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

// The adjustment table as it stands in the registry: kind, label and the shortcut of its
// "image.adjustments." entry, positions 50 to 81 in pairs.
TEST(CoreTableTest, AdjustmentEntriesAtTheirPositions) {
  struct Row {
    std::string_view kind, label;
    std::optional<std::string_view> shortcut;
  };
  const std::vector<Row> rows = {
      {"brightnessContrast", "Brightness/Contrast…", {}}, {"levels", "Levels…", "Cmd+L"},
      {"curves", "Curves…", "Cmd+M"}, {"exposure", "Exposure…", {}},
      {"vibrance", "Vibrance…", {}}, {"hueSaturation", "Hue/Saturation…", "Cmd+U"},
      {"colorBalance", "Color Balance…", "Cmd+B"},
      {"blackWhite", "Black & White…", "Cmd+Alt+Shift+B"}, {"photoFilter", "Photo Filter…", {}},
      {"channelMixer", "Channel Mixer…", {}}, {"invert", "Invert", "Cmd+I"},
      {"posterize", "Posterize…", {}}, {"threshold", "Threshold…", {}},
      {"gradientMap", "Gradient Map…", {}}, {"selectiveColor", "Selective Color…", {}},
      {"colorLookup", "Color Lookup…", {}}};
  const auto& specs = registry().specs;
  ASSERT_GE(specs.size(), 82u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const CommandSpec& layer = specs[50 + 2 * i];
    const CommandSpec& image = specs[51 + 2 * i];
    EXPECT_EQ(layer.id, "layer.newAdjustmentLayer." + std::string(rows[i].kind));
    EXPECT_EQ(image.id, "image.adjustments." + std::string(rows[i].kind));
    EXPECT_EQ(layer.label, rows[i].label);
    EXPECT_EQ(image.label, rows[i].label);
    EXPECT_EQ(layer.shortcut, std::nullopt) << layer.id;
    EXPECT_EQ(image.shortcut, rows[i].shortcut) << image.id;
  }
  EXPECT_EQ(specs[70].params,
            R"({} + {"path":"work"|saved path name|{…path}? (the active path: becomes the vector mask; else the selection is the layer mask, or white with no selection)})");
  EXPECT_EQ(specs[71].params, "{}");
}

// The fill and the brush stroke sit at 4 and 40 with their enable tests; each runs its
// family's handler.
TEST(CoreTableTest, FillAndStrokeWaitForTheirFamilies) {
  const auto& specs = registry().specs;
  ASSERT_EQ(specs[4].id, "edit.fill");
  EXPECT_EQ(specs[4].label, "Fill…");
  EXPECT_EQ(specs[4].shortcut, std::optional<std::string_view>("Shift+F5"));
  ASSERT_EQ(specs[40].id, "paint.stroke");
  EXPECT_EQ(specs[40].label, "Brush Stroke");
  EXPECT_TRUE(specs[40].menu.empty());
  Session s;
  // No document: the enable tests refuse first.
  for (std::string_view id : {"edit.fill", "paint.stroke"}) {
    auto r = s.execute(id, json::Value());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "command `" + std::string(id) +
                                       "` is not available right now: no document open");
  }
  json::Value nothing;
  EXPECT_EQ(specs[4].run(s, nothing).error().message(), "no active layer");
  EXPECT_EQ(specs[40].run(s, nothing).error().message(), "invalid parameters for `paint.stroke`: missing `points`");
}

// The family order: where each family's first entry stands in the complete registry of
// 877 entries. Rows are (position, module); the counts follow from the next position.
TEST(CoreTableTest, FamilyOrder) {
  const std::vector<std::pair<std::uint32_t, std::string_view>> want = {
      {82, "layer_style"}, {96, "filters"}, {127, "filters_ext"}, {159, "color_to_alpha_cmds"},
      {160, "gallery_cmds"}, {208, "gradient_fill_cmds"}, {212, "solid_fill_cmds"},
      {213, "pattern_fill_cmds"}, {214, "type_cmds"}, {224, "type_mask_cmds"},
      {225, "transform_cmds"}, {226, "float_cmds"}, {228, "vector_cmds"},
      {266, "path_edit_cmds"}, {272, "smartselect_cmds"}, {277, "cutout_cmds"},
      {278, "symmetry_cmds"}, {281, "edit_cmds"}, {300, "color_cmds"}, {308, "brush_cmds"},
      {319, "brush_preset_cmds"}, {324, "eraser_cmds"}, {326, "preset_import_cmds"},
      {328, "swatch_cmds"}, {340, "retouch_cmds"}, {354, "redeye_cmds"}, {355, "image_cmds"},
      {367, "perspective_crop_cmds"}, {368, "selection_cmds"}, {378, "magnetic_cmds"},
      {379, "select_extra_cmds"}, {382, "paint_cmds"}, {384, "extra_cmds"},
      {416, "background_cmds"}, {417, "file_cmds"}, {438, "exr_cmds"},
      {440, "type_extra_cmds"}, {471, "type_styles_cmds"}, {489, "type_spell_cmds"},
      {491, "type_caret_cmds"}, {494, "smart_cmds"}, {518, "layer_multi_cmds"},
      {542, "layer_copy_cmds"}, {543, "prefs"}, {567, "edit_menu_cmds"},
      {581, "fill_key_cmds"}, {585, "sample_cmds"}, {586, "sampler_cmds"},
      {591, "brush_key_cmds"}, {595, "stamp_cmds"}, {597, "align_cmds"}, {599, "photo_cmds"},
      {602, "lens_cmds"}, {606, "vp_cmds"}, {607, "channel_cmds"}, {633, "adjust_cmds"},
      {638, "layer_menu_cmds"}, {667, "layer_label_cmds"}, {668, "mode_cmds"},
      {673, "multichannel_cmds"}, {674, "pattern_cmds"}, {682, "warp_cmds"},
      {689, "comps_cmds"}, {703, "artboard_cmds"}, {710, "distort_cmds"},
      {715, "analysis_cmds"}, {733, "notes_cmds"}, {738, "history_cmds"}, {740, "proof_sim"},
      {749, "presets"}, {781, "document_preset_cmds"}, {785, "render_cmds"},
      {788, "slice_cmds"}, {798, "web_cmds"}, {802, "automate_cmds"}, {808, "print_cmds"},
      {812, "installed_profiles"}, {813, "pick_cmds"}, {815, "layer_nav_cmds"},
      {821, "frame_cmds"}, {823, "migrate_cmds"}, {824, "trap_cmds"}, {825, "timeline_cmds"},
      {832, "video_cmds"}, {847, "jobs"}, {849, "wia_cmds"}, {850, "rasterize_style_cmds"},
      {851, "variables_cmds"}, {857, "plugin_cmds"}, {862, "group_view_cmds"},
      {863, "fx_view_cmds"}, {864, "fx_visibility_cmds"}, {865, "mask_view_cmds"},
      {867, "layer_mask_props_cmds"}, {868, "actions_cmds"}};
  const auto order = commands::family_order();
  ASSERT_EQ(order.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(order[i].position, want[i].first) << i;
    EXPECT_EQ(order[i].module, want[i].second) << i;
    const std::uint32_t next = i + 1 < want.size() ? want[i + 1].first : 877;
    EXPECT_EQ(order[i].position + order[i].count, next) << order[i].module;
  }

  // The families present contribute their entries (all of them once complete, a part
  // while their commands are still arriving), in table order after the registry's own 82
  // entries; a complete family's entries keep the places the table gives them.
  const auto& specs = registry().specs;
  std::size_t at = 82;
  std::map<std::string_view, std::uint32_t> full_position;
  ASSERT_EQ(commands::core_specs().size(), 82u);
  for (const commands::FamilySlot& slot : order) {
    if (slot.specs == nullptr) continue;
    const std::vector<CommandSpec> list = slot.specs();
    ASSERT_LE(list.size(), slot.count) << slot.module;
    ASSERT_FALSE(list.empty()) << slot.module;
    for (std::size_t k = 0; k < list.size(); ++k) {
      ASSERT_LT(at, specs.size());
      EXPECT_EQ(specs[at++].id, list[k].id) << slot.module;
      full_position[list[k].id] = slot.position + static_cast<std::uint32_t>(k);
    }
  }
  // Positions the families' own tables give.
  const std::vector<std::pair<std::string_view, std::uint32_t>> pinned = {
      {"layer.new.backgroundFromLayer", 416}, {"prefs.get", 543},
      {"edit.preferences.general", 546},      {"edit.keyboardShortcuts", 564},
      {"edit.menus", 565},                    {"edit.toolbar", 566},
      {"history.deleteState", 738},           {"history.newDocument", 739},
      {"jobs.list", 847},                     {"jobs.cancel", 848}};
  for (const auto& [id, position] : pinned) EXPECT_EQ(full_position[id], position) << id;
}

// Across the built-in lists: no two default shortcuts are equal, and they use only the
// modifiers "Cmd", "Alt", "Shift" in that order.
TEST(CoreTableTest, DefaultShortcutsAreUnique) {
  std::map<std::string_view, std::string_view> seen;
  for (const commands::SpecsFn list : commands::builtin_families())
    for (const CommandSpec& spec : list()) {
      if (!spec.shortcut) continue;
      auto [it, fresh] = seen.emplace(*spec.shortcut, spec.id);
      EXPECT_TRUE(fresh) << *spec.shortcut << " of " << spec.id << " and " << it->second;
      std::string_view rest = *spec.shortcut;
      for (std::string_view mod : {"Cmd+", "Alt+", "Shift+"})
        if (rest.starts_with(mod) && rest.size() > mod.size()) rest.remove_prefix(mod.size());
      EXPECT_EQ(rest.find("Cmd+"), std::string_view::npos) << *spec.shortcut;
      EXPECT_EQ(rest.find("Alt+"), std::string_view::npos) << *spec.shortcut;
      EXPECT_EQ(rest.find("Ctrl"), std::string_view::npos) << *spec.shortcut;
      EXPECT_FALSE(rest.empty()) << spec.id;
    }
}

// The same through the shortcut normaliser, which the shortcut command compares with:
// every default shortcut of the registry is already in canonical form, and no two
// entries share one once normalised.
TEST(CoreTableTest, DefaultShortcutsAreCanonicalAndDistinct) {
  std::map<std::string, std::string_view> seen;
  for (const CommandSpec& spec : registry().specs) {
    if (!spec.shortcut) continue;
    const std::optional<std::string> canonical = prefs::normalize_shortcut(*spec.shortcut);
    ASSERT_TRUE(canonical.has_value()) << spec.id;
    EXPECT_EQ(*canonical, *spec.shortcut) << spec.id;
    auto [it, fresh] = seen.emplace(*canonical, spec.id);
    EXPECT_TRUE(fresh) << *canonical << " of " << spec.id << " and " << it->second;
  }
  EXPECT_GE(seen.size(), 20u);
}

}  // namespace core_table_test
}  // namespace brevanto
