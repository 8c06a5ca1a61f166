// The parameter records of the plug-in commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/model/channel_target.hpp"

namespace brevanto::plugin_cmds {

// Input of plugin.install. The fields keep the raw JSON value and whether it was given, so install
// can tell an absent member from one of the wrong type and word the error itself.
struct InstallParams {
  commands::Given<json::Value> path;
  commands::Given<json::Value> data;
  commands::Given<json::Value> replace;
  // The message install returns when neither `data` nor `path` is given.
  static constexpr std::string_view kNotAnObject =
      "give `path` (a .wasm file) or `data` (the module as base64)";
  static constexpr std::string_view kNote = "(path: a .wasm file, native only; data: the module as base64)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path",
                          .shown = "text",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.path);
    v.opt(commands::Param{.key = "data",
                          .shown = "json",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.data);
    v.opt(
        commands::Param{
            .key = "replace", .shown = "bool=true", .takes = record::json_type::boolean},
        self.replace);
  }
};

// Input of plugin.remove, whose handler dereferences `id` without a test, so the reading of the
// record has to supply it.
struct RemoveParams {
  std::optional<std::string> id;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v(commands::Param{.key = "id", .shown = "text", .bare = true}, self.id);
  }
};

struct ReloadParams {
  // Absent means the preference folder; given but blank is refused by reload.
  commands::Given<json::Value> path;
  static constexpr std::string_view kNote =
      "(a folder of .wasm plug-ins; default: the Plug-ins preference folder)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path",
                          .shown = "text",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.path);
  }
};

// Typed view of a run request. Members without a field here are still seen by plugin_params, which
// reads the raw JSON.
struct RunParams {
  commands::Given<json::Value> id;
  // When given, the sole source of plug-in parameters.
  commands::Given<json::Value> params;
  std::optional<LayerId> layer;
  channel_cmds::TargetParam target;
  static constexpr std::string_view kNote =
      "(plug-in parameters under \"params\" or at the top level; see plugin.list)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "id",
                          .shown = "text",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.id);
    v.opt(commands::Param{.key = "params", .shown = "json", .bare = true}, self.params);
    // A new field of the command also belongs in the list of names plugin_params skips; otherwise
    // it would be passed on as a plug-in parameter.
    v.hidden("layer", self.layer);
    v.hidden("target", self.target);
  }
};

// A "plugin.run" smart filter's parameters: the plug-in and its resolved parameters.
struct StepParams {
  std::optional<std::string> id;
  json::Value params;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // Both keys must stay equal to those run writes into the step, or stored steps could not be
    // read back.
    v("id", self.id);
    v.opt("params", self.params);
  }
};

}  // namespace brevanto::plugin_cmds
