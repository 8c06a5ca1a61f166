// The commands whose rules record their undo step even when a run leaves the document as
// it was (an empty area cleared, layers already aligned, a stroke that paints no pixel).
// The registry gives their rows kStepWhenUnchanged; every other command's edit that
// changes nothing records no step (Session::edit). A rule that names one case (a pixel
// layer without content, the same size with a resample kernel) holds for that case only:
// the same command's unchanged run in any other case records no step.
#pragma once

#include <span>
#include <string_view>

namespace brevanto {
class Session;
namespace json {
class Value;
}
}  // namespace brevanto

namespace brevanto::commands {

// The ids, in registry order of their families.
std::span<const std::string_view> steps_when_unchanged();

// Whether `id` is one of them.
bool steps_when_unchanged(std::string_view id);

// Whether a run of the listed command `id` with `params`, on the session as it stands
// before the run, is the case its rule names: always for a rule that covers every run;
// for a rule keyed by a case, whether that case holds. False for an id not listed.
bool step_when_unchanged_here(const Session& s, std::string_view id, const json::Value& params);

}  // namespace brevanto::commands
