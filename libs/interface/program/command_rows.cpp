// The join of the interface's command rows: every feature folder lists its own rows (its
// commands.hpp) and this file, which sits above them all, puts the lists into the one
// registry that the router, the item state and the shortcuts look ids up in
// (core/registry/commands.hpp). A folder that lands with commands of its own adds its list here.
#include <array>

#include "interface/tools/analysis/commands.hpp"
#include "interface/dialogs/camera_raw/commands.hpp"
#include "interface/tools/select/magnetic_lasso_ui.hpp"
#include "interface/dialogs/colors/commands.hpp"
#include "interface/dialogs/export/commands.hpp"
#include "interface/files/file_ui/commands.hpp"
#include "interface/dialogs/layer_style/commands.hpp"
#include "interface/window/menus/commands.hpp"
#include "interface/panels/commands.hpp"
#include "interface/dialogs/prefs/commands.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/files/saving/commands.hpp"
#include "interface/tools/crop/commands.hpp"
#include "interface/panels/timeline/timeline_ui.hpp"
#include "interface/tools/transform/commands.hpp"
#include "interface/panels/type/host.hpp"
#include "interface/tools/type/commands.hpp"
#include "interface/dialogs/view_cmds/front.hpp"
#include "interface/dialogs/view_cmds/smart_files.hpp"
#include "interface/window/menus/view_menu.hpp"
#include "interface/workspaces/switcher/workspace_ui.hpp"
#include "interface/workspaces/gallery/commands.hpp"
#include "interface/workspaces/liquify/liquify_ui.hpp"
#include "interface/workspaces/perspective/perspective_ui.hpp"
#include "interface/workspaces/puppet/puppet_ui.hpp"
#include "interface/workspaces/vanishing/vp_ui.hpp"
#include "interface/workspaces/wide_angle/wide_angle_ui.hpp"

namespace brevanto::interface::ui_commands {

const CommandRegistry& command_registry() {
  static const std::array<std::span<const CommandRow>, 28> kFolders{
      menus::command_rows(),   panels::command_rows(),         prefs_ui::command_rows(),
      file_ui::command_rows(), transform_tool::command_rows(), export_dialog::command_rows(),
      saving::command_rows(),  menus::toggle_rows(),           road_rows(),
      color_dialogs::command_rows(),
      view_cmds::command_rows(),
      view_cmds::smart_file_rows(),
      crop_ui::command_rows(),
      layer_style::command_rows(),
      view_cmds::view_rows(),
      type_panels::command_rows(),
      gallery_ui::command_rows(),
      type_tool::command_rows(),
      canvas::magnetic_lasso_ui::command_rows(),
      liquify_ui::command_rows(),
      perspective_ui::command_rows(),
      puppet_ui::command_rows(),
      analysis_ui::command_rows(),
      workspace_ui::command_rows(),
      vp_ui::command_rows(),
      wide_angle_ui::command_rows(),
      timeline_ui::command_rows(),
      camera_raw_ui::command_rows(),
  };
  static const CommandRegistry registry(kFolders);
  return registry;
}

const CommandRow* find_row(std::string_view id) { return command_registry().find(id); }

bool row_has(std::string_view id, RowTrait t) {
  const CommandRow* row = find_row(id);
  return row != nullptr && row->has(t);
}

}  // namespace brevanto::interface::ui_commands
