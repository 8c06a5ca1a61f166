// Color to Alpha: a filter run through the filter runner, with an enable test stricter
// than the other filters' (layer pixels of an RGB or Grayscale document, no channel
// target, no lock that forbids changing transparency) and its own checks of the colour
// and the two thresholds before the runner reads them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace color_to_alpha_cmds {

// The one row, appended after the extended filter table.
std::vector<CommandSpec> specs();

// Nothing, or the reason: "no document open"; "Color to Alpha works on layer pixels, not
// on a channel or Quick Mask"; the filters' reason; "Color to Alpha needs an RGB or
// Grayscale document (this one is {mode})"; `the layer "{name}" is locked`; `the
// transparency of layer "{name}" is locked` (not for the Background layer, which the
// runner turns into an ordinary layer).
std::optional<std::string> enabled(const Session& s);

// Nothing (not given, or a finite number in 0..1), or InvalidParams "`{key}` must be in
// 0..1" (another number) / "`{key}` must be a number in 0..1" (any other value, null too).
std::optional<EngineError> threshold(const commands::Given<double>& value, std::string_view key);

// An object; "color" a hex text (commands::parse_hex) or 3 or 4 numbers in 0..1; the two
// thresholds; then the filter runner with the parameters unchanged.
std::expected<json::Value, EngineError> run(Session& s, const json::Value& params);

}  // namespace color_to_alpha_cmds
}  // namespace brevanto
