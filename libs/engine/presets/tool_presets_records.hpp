// The parameter records of the tool preset commands, each value held as given.
#pragma once

#include <optional>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::presets::tools {

using commands::Param;

// "tool.presets.list".
struct ListParams {
  // Optional, so a call without "tool" still gives a valid record with this member empty.
  std::optional<json::Value> tool;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "tool",
                .shown = "name",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.tool);
  }
};

// "tool.presets.new".
struct NewParams {
  // The members follow C++ naming while the keys are spelled as callers send them, as
  // include_color for "includeColor".
  std::optional<json::Value> name, tool, options, include_color;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // "str=tool" shows that the name defaults to the tool; the record leaves an absent name empty,
    // so the handler has to supply it.
    v.opt(Param{.key = "name",
                .shown = "str=tool",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.name);
    v.opt(Param{.key = "tool",
                .shown = "name",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.tool);
    // States a map, the shape ToolPreset::options has when stored; read_list replaces anything
    // else with {}.
    v.opt(Param{.key = "options",
                .shown = "{…}",
                .own_type_rule = true,
                .takes = record::json_type::map},
          self.options);
    v.opt(Param{.key = "includeColor", .shown = "bool=false", .takes = record::json_type::boolean},
          self.include_color);
  }
};

// "tool.presets.select".
struct SelectParams {
  // Uses the same preset target type as the swatch Locator, here without own_type_rule.
  commands::TargetValue<commands::TargetKind::Preset> preset;  // a tool preset by name
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "preset", .shown = "name", .takes = record::json_type::string}, self.preset);
  }
};

}  // namespace brevanto::presets::tools
