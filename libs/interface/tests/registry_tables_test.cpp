// The interface's tables of file kinds opened by import and of tool modules: the opening
// road asks the open handlers by the file's name, and the canvas takes its handlers from
// the tool modules when it is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "interface/tools/analysis/analysis_ui.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/panels/preset_files/preset_files_ui.hpp"
#include "interface/core/registry/open_handlers.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/tools/crop/crop_tool.hpp"

namespace brevanto::interface {
namespace {

TEST(OpenHandlers, PresetFilesAreClaimedByTheirExtensionAndDocumentsAreNot) {
  struct Row {
    const char* path;
    bool claimed;
  };
  const Row rows[] = {
      {"Brushes.ABR", true},   {"archive.tar.grd", true}, {"/a/b/Swatches.Aco", true}, {"x.ase", true},
      {"keys.KYS", true},      {"set.psp", true},         {"brushes.abr.png", false},  {".abr", false},
      {"dir.abr/", false},     {"", false},               {"photo.psd", false},        {"pattern.pat", true},
      {"trailing.", false},    {"a/b.grd/d", false},
  };
  for (const Row& r : rows) {
    const ui_open::OpenHandler* h = ui_open::handler_for(r.path);
    EXPECT_EQ(h != nullptr, r.claimed) << r.path;
    // The one handler is the preset files' own test.
    EXPECT_EQ(h != nullptr, preset_files::is_preset_file(r.path)) << r.path;
    if (h == nullptr) continue;
    EXPECT_EQ(h->name, "preset_files");
    EXPECT_NE(h->open, nullptr);
    EXPECT_EQ(h->max_bytes, preset_files::kMaxFileBytes);
  }
  std::set<std::string_view> names;
  for (const ui_open::OpenHandler& h : ui_open::open_handlers()) {
    EXPECT_FALSE(h.name.empty());
    EXPECT_NE(h.claims, nullptr) << h.name;
    EXPECT_TRUE(names.insert(h.name).second) << h.name;
  }
}

TEST(ToolModules, EachModuleIsNamedOnceAndTheCanvasTakesItsHandler) {
  std::set<std::string_view> names;
  for (const ui_tools::ToolModule& m : ui_tools::tool_modules()) {
    EXPECT_FALSE(m.name.empty());
    EXPECT_TRUE(names.insert(m.name).second) << m.name;
  }
  const ui_tools::ToolModule& analysis = analysis_ui::tool_module();
  EXPECT_TRUE(names.contains(analysis.name));
  // The module takes its tools' events in its own pointer hook (no install puts a handler
  // into the canvas for it).
  EXPECT_NE(analysis.pointer, nullptr);
  EXPECT_NE(analysis.overlay, nullptr);
  EXPECT_NE(analysis.options_bar, nullptr);
  EXPECT_NE(analysis.windows, nullptr);
}

// The tools no module owns yet: a list that only shrinks as the tool folders give their
// modules (a tool on it that has an owner is a fault).
constexpr std::array<Tool, 0> kNotYetOwned{};

TEST(ToolModules, EachToolHasOneOwnerAndModuleOfAnswersIt) {
  const std::set<Tool> pending(kNotYetOwned.begin(), kNotYetOwned.end());
  EXPECT_EQ(pending.size(), kNotYetOwned.size()) << "a tool is listed twice";
  std::size_t owned = 0;
  for (const Tool t : all_tools()) {
    const ui_tools::ToolModule* owner = nullptr;
    int owners = 0;
    for (const ui_tools::ToolModule& m : ui_tools::tool_modules())
      for (const Tool u : m.tools)
        if (u == t) ++owners, owner = &m;
    EXPECT_LE(owners, 1) << name_of(t) << " has more than one module";
    EXPECT_EQ(ui_tools::module_of(t), owner) << name_of(t);
    if (owners == 0) EXPECT_TRUE(pending.contains(t)) << name_of(t) << " has no module";
    else EXPECT_FALSE(pending.contains(t)) << name_of(t) << " has a module; take it off kNotYetOwned";
    owned += owners == 1;
  }
  EXPECT_EQ(owned + pending.size(), kToolCount);
  // The Crop tool's module draws its options row.
  const ui_tools::ToolModule* crop = ui_tools::module_of(Tool::Crop);
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(crop->name, crop_ui::tool_module().name);
  EXPECT_NE(crop->options_bar, nullptr);
}

// The tools whose traits have `trait`.
std::set<Tool> tools_with(bool ui_tools::ToolTraits::* trait) {
  std::set<Tool> out;
  for (const Tool t : all_tools())
    if (ui_tools::traits(t).*trait) out.insert(t);
  return out;
}

// The tools whose strokes a Shift-click continues in a straight line: together the painting,
// erasing and retouching brushes (not the Quick Selection, the Magic Eraser, the Patch,
// Content-Aware Move or Red Eye tools).
TEST(ToolModules, TheLineStrokeToolsAreTheBrushesOfTheirOwnModules) {
  const std::set<Tool> want{Tool::Brush,       Tool::Pencil,       Tool::MixerBrush, Tool::ColorReplacement,
                            Tool::Eraser,      Tool::BackgroundEraser, Tool::Remove, Tool::SpotHealing,
                            Tool::Healing,     Tool::CloneStamp,   Tool::PatternStamp, Tool::HistoryBrush,
                            Tool::Blur,        Tool::Sharpen,      Tool::Smudge,     Tool::Dodge,
                            Tool::Burn,        Tool::Sponge};
  EXPECT_EQ(tools_with(&ui_tools::ToolTraits::line_stroke), want);
}

// Command keeps the crop tools and the Crop tool's new box snaps as a point, as their traits
// say (the whole sets are CanvasTools' cases).
TEST(ToolModules, TheCropToolsKeepCommandAndTheCropBoxSnapsAsAPoint) {
  EXPECT_TRUE(ui_tools::traits(Tool::Crop).command_keeps);
  EXPECT_TRUE(ui_tools::traits(Tool::PerspectiveCrop).command_keeps);
  EXPECT_TRUE(ui_tools::traits(Tool::Crop).point_snap);
  EXPECT_FALSE(ui_tools::traits(Tool::PerspectiveCrop).point_snap);
  // The Crop tool's module chooses its cursor, double click and snapping.
  const ui_tools::ToolModule* crop = ui_tools::module_of(Tool::Crop);
  ASSERT_NE(crop, nullptr);
  EXPECT_NE(crop->view_cursor, nullptr);
  EXPECT_NE(crop->double_click, nullptr);
  EXPECT_NE(crop->snap_press, nullptr);
  EXPECT_NE(crop->press_keeps_point, nullptr);
  EXPECT_NE(crop->drag_snaps_itself, nullptr);
}

// The canvas's tool traits as the modules give them: together the tools the canvas treats so.
TEST(ToolModules, TheCanvasToolTraitsNameTheToolsTheCanvasTreatsSo) {
  using L = bool ui_tools::ToolTraits::*;
  struct Case {
    const char* trait;
    L member;
    std::set<Tool> want;
  };
  const std::set<Tool> shapes{Tool::Rectangle, Tool::EllipseShape, Tool::Triangle,
                              Tool::Polygon,   Tool::Line,         Tool::CustomShape};
  std::set<Tool> hold{Tool::RectMarquee, Tool::EllipseMarquee, Tool::Lasso, Tool::ObjectSelection};
  hold.insert(shapes.begin(), shapes.end());
  const Case cases[] = {
      {"immediate_press", &ui_tools::ToolTraits::immediate_press,
       {Tool::Brush, Tool::Pencil, Tool::ColorReplacement, Tool::Eraser, Tool::BackgroundEraser, Tool::Healing,
        Tool::CloneStamp, Tool::HistoryBrush, Tool::Blur, Tool::Sharpen, Tool::Smudge, Tool::Dodge, Tool::Burn,
        Tool::Sponge, Tool::RectMarquee, Tool::EllipseMarquee, Tool::SingleRowMarquee, Tool::SingleColumnMarquee,
        Tool::Type, Tool::VerticalType, Tool::HorizontalTypeMask, Tool::VerticalTypeMask, Tool::Ruler, Tool::Count,
        Tool::Note}},
      {"hold_keeps", &ui_tools::ToolTraits::hold_keeps, hold},
      {"secondary_erase", &ui_tools::ToolTraits::secondary_erase, {Tool::Brush, Tool::Eraser}},
      {"alt_click", &ui_tools::ToolTraits::alt_click,
       {Tool::Brush, Tool::Pencil, Tool::Gradient, Tool::PaintBucket, Tool::Zoom, Tool::Healing, Tool::CloneStamp}},
      {"live_commit", &ui_tools::ToolTraits::live_commit,
       {Tool::Brush, Tool::Pencil, Tool::Eraser, Tool::ColorReplacement}},
      {"angle_steps", &ui_tools::ToolTraits::angle_steps, {Tool::Gradient}},
      {"pen_eraser", &ui_tools::ToolTraits::pen_eraser, {Tool::Eraser}},
      {"moves_layers", &ui_tools::ToolTraits::moves_layers, {Tool::Move}},
      {"middle_drag", &ui_tools::ToolTraits::middle_drag, {Tool::Hand}},
  };
  for (const Case& c : cases) EXPECT_EQ(tools_with(c.member), c.want) << c.trait;
}

// A stroke press with Alt swaps Dodge and Burn, and Blur and Sharpen; no other tool's stroke
// changes its tool, with Alt or without.
TEST(ToolModules, OnlyTheToningAndFocusBrushesSwapUnderAlt) {
  const std::set<std::pair<Tool, Tool>> swaps{{Tool::Dodge, Tool::Burn},
                                              {Tool::Burn, Tool::Dodge},
                                              {Tool::Blur, Tool::Sharpen},
                                              {Tool::Sharpen, Tool::Blur}};
  canvas::Mods alt;
  alt.alt = true;
  for (const Tool t : all_tools()) {
    const ui_tools::ToolModule* owner = ui_tools::module_of(t);
    ASSERT_NE(owner, nullptr) << name_of(t);
    const auto with = [&](const canvas::Mods& m) { return owner->stroke_tool ? owner->stroke_tool(t, m) : t; };
    EXPECT_EQ(with(canvas::Mods{}), t) << name_of(t);
    const Tool swapped = with(alt);
    if (swapped != t) EXPECT_TRUE(swaps.contains({t, swapped})) << name_of(t) << " swaps for " << name_of(swapped);
    else EXPECT_FALSE(std::ranges::any_of(swaps, [&](const auto& s) { return s.first == t; })) << name_of(t);
  }
}

}  // namespace
}  // namespace brevanto::interface
