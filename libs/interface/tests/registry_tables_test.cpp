// The interface's tables of file kinds opened by import and of tool modules: the opening
// road asks the open handlers by the file's name, and the canvas takes its handlers from
// the tool modules when it is made.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "interface/tools/measure/analysis_ui.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/files/preset_files/preset_files_ui.hpp"
#include "interface/core/registry/open_handlers.hpp"
#include "interface/core/registry/tool_modules.hpp"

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
  EXPECT_NE(analysis.install, nullptr);
  EXPECT_NE(analysis.overlay, nullptr);
  EXPECT_NE(analysis.options_bar, nullptr);
  EXPECT_NE(analysis.windows, nullptr);
  // The canvas made fresh holds the module's pointer handler in its slot.
  const canvas::CanvasState cs;
  EXPECT_TRUE(static_cast<bool>(cs.tools.handlers[std::size_t(canvas::Handler::Analysis)]));
}

}  // namespace
}  // namespace brevanto::interface
