// Tool presets: a tool with a set of its options under a name, one flat list
// (PresetState::tool_presets, at most 1000). The options are the tool's own JSON object,
// opaque here but for "brush" (brush settings, applied through "tools.setBrush") and
// "foreground" (the foreground colour); the interface keeps its own tool options under
// "toolOptions".
//
// Stored form: {"name", "tool", "options"}; read also from [name, tool, options?].
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto::presets::tools {

inline constexpr std::size_t kMaxToolPresets = 1000;

struct ToolPreset {
  std::string name;
  std::string tool;
  json::Value options;
  bool operator==(const ToolPreset&) const = default;
};

// The comparison form of a tool id: ASCII letters lowered, blanks, '_' and '-' removed,
// then every trailing "tool" ("Clone Stamp Tool" and "clone_stamp" give "clonestamp").
std::string norm(std::string_view tool);
// The name trimmed; "the preset name is empty" or "preset names are at most 255
// characters" (Unicode scalar values) as InvalidParams of `id`.
std::expected<std::string, EngineError> checked_name(std::string_view name, std::string_view id);

json::Value stored(const ToolPreset& p);
// The stored list as the loader keeps it: not an array gives an empty list; unreadable
// elements, bad names, blank tools and repeated names are skipped; at most 1000 kept;
// options that are not an object become {}.
std::vector<ToolPreset> read_list(const json::Value& v);

// Five presets: two brushes, an eraser, a radial gradient and a clone stamp.
std::vector<ToolPreset> builtin();

}  // namespace brevanto::presets::tools
