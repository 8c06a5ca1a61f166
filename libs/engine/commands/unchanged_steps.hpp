// The commands whose rules record their undo step even when a run leaves the document as
// it was (an empty area cleared, layers already aligned, a stroke that paints no pixel),
// each with the case its rule names. The registry gives their rows kStepWhenUnchanged;
// every other command's edit that changes nothing records no step (Session::edit).
//
// A rule covers either every run that changes nothing (its case is the only way the
// command can leave the document as it was) or one case among several: then only the
// command's own run knows whether it is in that case, and it says so through
// edit_detail::in_unchanged_case; the same command's unchanged run in any other case
// records no step.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brevanto::commands {

// The case a rule names.
enum class UnchangedCase : std::uint8_t {
  // Every run that changes nothing.
  EveryRun,
  // The pixels of a pixel layer without content (empty content bounds) edited; not its
  // mask, the Quick Mask or an alpha channel, and not a layer with pixels left as they
  // were.
  EmptyPixelLayer,
  // The document resampled with a kernel to the width and height it has; not a run that
  // changes only the resolution ("resample": "none").
  SameSizeWithAKernel,
};

struct UnchangedStep {
  std::string_view id;
  UnchangedCase when;
};

// The rules, in registry order of their families.
std::span<const UnchangedStep> steps_when_unchanged();

// Whether `id` has one of them.
bool steps_when_unchanged(std::string_view id);

// The case the rule of `id` names; nothing for a command without one.
std::optional<UnchangedCase> unchanged_case(std::string_view id);

}  // namespace brevanto::commands
