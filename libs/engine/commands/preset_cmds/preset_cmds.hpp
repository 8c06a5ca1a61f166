// The preset library's commands: the families' tables in their order (gradient presets
// first), and the gradient presets' parameter readers that the Gradient tool and the
// gradient fill layers share.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/commands/registry.hpp"
#include "engine/presets/gradients.hpp"
#include "engine/presets/groups.hpp"

namespace brevanto::pattern {
struct Pattern;
}

namespace brevanto {

class Session;

namespace presets {

struct ToolGradient;
struct GradientSource;
struct StopParams;

// The preset library's command table: the gradient presets' rows, then the pattern
// presets', the style presets', the custom shape presets', the tool presets' and the
// clone sources'.
std::vector<CommandSpec> specs();

// Runs the registered command `id` from inside a preset command: UnknownCommand when no
// row has it, NotAvailable with its reason when its enable test refuses, else its
// handler's result. No dispatch step runs (no validation, transaction or undo record).
std::expected<json::Value, EngineError> call(Session& s, std::string_view id, const json::Value& params);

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
// "no gradient preset \"{}\"", or "no gradient preset {value}" for a value that is no
// text), of "stops" (preset "Custom"), or of the current gradient (with "transparency").
std::expected<std::optional<Resolved>, EngineError> tool_stops(const Session& s, const ToolGradient& p);

// One stop edit ("action" add|move|delete|color|opacity, "kind" color|opacity) on a copy
// of `preset`: a new stop without a colour or opacity takes the gradient's own there.
std::expected<GradientPreset, EngineError> apply_preset_stop(const GradientPreset& preset, const StopParams& p,
                                                             const Rgb& foreground, const Rgb& background,
                                                             std::string_view id);

// The family's table, "gradient.presets.list" … "gradient.presets.reset".
std::vector<CommandSpec> specs();

}  // namespace gradients

// The pattern presets: groups of ids of the session's pattern library.
namespace patterns {

// "Geometric" (Checkerboard, Diagonal Lines, Dots, Grid) and "Textures" (Bricks, Weave,
// Paper Noise), the ids taken from the built-in patterns.
Groups<std::string> builtin_groups();
// The session's pattern groups, the built-in ones until something changes them.
Groups<std::string>& groups_of(Session& s);
// Drops the ids the library no longer has from every group, then appends the library's
// patterns that are in no group to the group "Patterns" (made at the end when missing).
void sync(Session& s);
// The pattern the parameter "pattern" names (trimmed; empty: the current pattern, else
// the library's first); "no pattern \"{key}\" (see pattern.presets.list)" of `id`.
std::expected<pattern::Pattern, EngineError> pattern_key(Session& s, const std::optional<json::Value>& key,
                                                         std::string_view id);
// The library pattern the current pattern id names, when it still has one.
const pattern::Pattern* current(Session& s);
// The family's table, "pattern.presets.list" … "pattern.presets.edit".
std::vector<CommandSpec> specs();

}  // namespace patterns

// "style.presets.list" … "style.presets.reset".
namespace styles {
std::vector<CommandSpec> specs();
}
// "tool.presets.list" … "tool.presets.reset".
namespace tools {
std::vector<CommandSpec> specs();
}
// "cloneSource.list" … "cloneSource.overlay".
namespace clone_source {
std::vector<CommandSpec> specs();
}

}  // namespace presets
}  // namespace brevanto
