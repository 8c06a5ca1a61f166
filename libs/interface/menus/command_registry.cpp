#include <array>

#include "interface/export_dialog/commands.hpp"
#include "interface/file_ui/commands.hpp"
#include "interface/menus/commands.hpp"
#include "interface/panels/commands.hpp"
#include "interface/prefs_ui/commands.hpp"
#include "interface/saving/commands.hpp"
#include "interface/transform_tool/commands.hpp"

namespace brevanto::interface::menus {

const ui_commands::CommandRegistry& command_registry() {
  // The feature folders' rows; a folder that lands with commands of its own adds its list here.
  static const std::array<std::span<const ui_commands::CommandRow>, 7> kFolders{
      command_rows(),          panels::command_rows(),         prefs_ui::command_rows(),
      file_ui::command_rows(), transform_tool::command_rows(), export_dialog::command_rows(),
      saving::command_rows(),
  };
  static const ui_commands::CommandRegistry registry(kFolders);
  return registry;
}

const ui_commands::CommandRow* find_row(std::string_view id) { return command_registry().find(id); }

}  // namespace brevanto::interface::menus
