// The session's pattern library and the reading of pattern parameters: the seven built-in
// patterns every library starts with (builtin), the library record, the pattern a command
// names by id or name (resolve, resolve_param) and the placement keys of a pattern fill
// (placement).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/pattern.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

// The session's pattern library: an ordered list shared by every open document, and the
// current pattern (the id a pattern command without "pattern" uses).
struct PatternLibrary {
  std::vector<pattern::Pattern> patterns;
  std::optional<std::string> current;

  // A new session's library: the built-in patterns, no current pattern.
  static PatternLibrary initial();
};

// The session's pattern library, made with PatternLibrary::initial on first use.
PatternLibrary& pattern_library(Session& s);

namespace pattern_cmds {

// "Checkerboard", "Diagonal Lines", "Dots", "Grid", "Bricks", "Weave" and "Paper Noise": small
// RGB 8-bit tiles without alpha computed from fixed formulas, so their ids are the same in
// every session.
std::vector<pattern::Pattern> builtin();

// The pattern named by `key` (a copy sharing the pixels): an empty key is the current
// pattern, else the library's first; any other key is looked for by id, name and display
// name in the active document's patterns, then in the library.
std::optional<pattern::Pattern> resolve(Session& s, std::string_view key);

// The pattern of the parameters' "pattern" (the empty key when that is not a text);
// InvalidParams of `id` "no pattern "{key}" (see pattern.list)" when there is none.
std::expected<pattern::Pattern, EngineError> resolve_param(Session& s, std::string_view id,
                                                           const json::Value& params);

struct Placement {
  float scale = 1.0f;  // "scale" percent / 100, clamped to 0.01..10
  float angle = 0.0f;  // degrees
  bool link = true;
  std::pair<float, float> phase{0.0f, 0.0f};  // document pixels
};

// "scale", "angle", "link" and "phase" ([x, y]; a missing or non-number element is 0); a
// value of another type takes the default.
Placement placement(const json::Value& params);

}  // namespace pattern_cmds
}  // namespace brevanto
