// The pattern choice of the fill dialogs: a dropdown over the session's pattern library,
// each pattern by its display name, answering the id of a pattern the user picked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevanto {
struct PatternLibrary;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::pattern_choice {

std::optional<std::string> picker(ui::Ui& ui, std::string_view id, const PatternLibrary& library,
                                  const std::string& current);

}  // namespace brevanto::interface::pattern_choice
