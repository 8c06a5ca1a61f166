/*
 * Offers the library's patterns as pairs of id and display name in a dropdown, and returns an id
 * only when the widget reports a change.
 */
#include "interface/color_dialogs/pattern_choice.hpp"

#include <utility>
#include <vector>

#include "doc/model/pattern.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "interface/widgets/dropdown.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::pattern_choice {

std::optional<std::string> picker(ui::Ui& ui, std::string_view id, const PatternLibrary& library,
                                  const std::string& current) {
  std::vector<std::pair<std::string, std::string>> options;
  for (const pattern::Pattern& p : library.patterns) options.emplace_back(p.id, std::string(pattern::display_name(p.name)));
  // The dropdown works on this copy, so the caller's id stays as it was.
  std::string chosen = current;
  if (widgets::dropdown_with(ui, id, chosen, options, false, 170.0f).changes.empty()) return std::nullopt;
  return chosen;
}

}  // namespace brevanto::interface::pattern_choice
