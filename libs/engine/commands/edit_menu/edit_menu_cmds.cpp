/*
 * Builds the command table of the family by joining the rows that its parts supply. Fade comes
 * first and the other parts follow in the order listed, which fixes the table order.
 */
#include "engine/commands/edit_menu/edit_menu_cmds.hpp"

#include "engine/commands/edit_menu/content_aware_scale.hpp"
#include "engine/commands/preset_cmds/exchange_cmds.hpp"
#include "engine/commands/type/type_find.hpp"

namespace brevanto::edit_menu_cmds {

std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out{fade_row()};
  for (std::vector<CommandSpec> part : {purge_rows(), content_aware_fill_rows(), std::vector<CommandSpec>{scale_row()},
                                        define_rows(), type_find::find_rows(), preset_rows()})
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace brevanto::edit_menu_cmds
