// Type-ahead in open lists: typed letters, matched without regard to case against the
// beginnings of the options' labels, choose the first matching option from the current one
// on; the same letter again walks through the options that begin with it (wrapping at the
// end); letters typed within one second of each other extend the search. Enter closes the
// enclosing popup. Typed text is taken out of the frame's input, so no text field and no
// shortcut sees it while a list is open.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui.hpp"

namespace brevanto::interface::widgets::type_ahead {

// The typed-buffer window: letters further apart than this start a new search.
inline constexpr double typing_window_seconds = 1.0;
// The most bytes of one frame's typing that are matched.
inline constexpr std::size_t max_typed_bytes = 1024;

// One frame of typing into the open list `list_id`; the option to make current, or none
// when nothing was typed or nothing matched. `current` is the current option's index, none
// when the current value is not among the options.
std::optional<std::size_t> keys(ui::Ui& ui, ui::Id list_id, std::optional<std::size_t> current,
                                 const std::vector<std::string>& labels);

// The matching rule over lowercased labels: a single letter (typed once or repeated)
// searches from the option after `position`, a longer text from `position` itself; from
// the first option without a position; wrapping around the end.
std::optional<std::size_t> find(const std::vector<std::string>& lowered, std::string_view typed,
                                std::optional<std::size_t> position);

// Whether a list ran keys() in this pass or the two before it (shortcuts wait meanwhile).
bool list_open(ui::Context& ctx);

}  // namespace brevanto::interface::widgets::type_ahead
