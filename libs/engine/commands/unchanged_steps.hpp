// The commands whose rules record their undo step even when a run leaves the document as
// it was (an empty area cleared, layers already aligned, a stroke that paints no pixel).
// The registry gives their rows kStepWhenUnchanged; every other command's edit that
// changes nothing records no step (Session::edit).
#pragma once

#include <span>
#include <string_view>

namespace brevanto::commands {

// The ids, in registry order of their families.
std::span<const std::string_view> steps_when_unchanged();

// Whether `id` is one of them.
bool steps_when_unchanged(std::string_view id);

}  // namespace brevanto::commands
