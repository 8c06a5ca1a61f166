// The preset library's commands: the families' tables in their order (gradient presets
// first), and the gradient presets' parameter readers that the Gradient tool and the
// gradient fill layers share.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "engine/commands/registry.hpp"
#include "engine/presets/gradients.hpp"

namespace brevanto {

class Session;

namespace presets {

struct ToolGradient;
struct GradientSource;
struct StopParams;

// The preset library's command table ("gradient.presets.list" … "gradient.presets.reset").
std::vector<CommandSpec> specs();

namespace gradients {

// The session's foreground and background colours as RGB.
Rgb foreground_of(const Session& s);
Rgb background_of(const Session& s);

// A copy of the preset "preset" names (in the groups named "group" when given; else
// "no gradient preset \"{}\" (see gradient.presets.list)"), a preset built from "stops"
// named by "name" (default "Custom") with "transparency", or a copy of the current gradient.
std::expected<GradientPreset, EngineError> preset_param(const Session& s, const GradientSource& p, std::string_view id);

// The Gradient tool's stops ("paint.gradient"): nothing when the stroke brings non-empty
// "colors"; else the resolved stops of the preset "gradient" names (with "transparency";
// "no gradient preset \"{}\""), of "stops" (preset "Custom"), or of the current gradient
// (with "transparency").
std::expected<std::optional<Resolved>, EngineError> tool_stops(const Session& s, const ToolGradient& p);

// One stop edit ("action" add|move|delete|color|opacity, "kind" color|opacity) on a copy
// of `preset`: a new stop without a colour or opacity takes the gradient's own there.
std::expected<GradientPreset, EngineError> apply_preset_stop(const GradientPreset& preset, const StopParams& p,
                                                             const Rgb& foreground, const Rgb& background,
                                                             std::string_view id);

// The family's table, "gradient.presets.list" … "gradient.presets.reset".
std::vector<CommandSpec> specs();

}  // namespace gradients
}  // namespace presets
}  // namespace brevanto
