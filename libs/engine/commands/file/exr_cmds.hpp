// The EXR part commands: "file.exrParts" lists what an OpenEXR file holds (its flat
// parts, channel groups and Cryptomatte layers) and "file.openExrParts" opens the chosen
// parts and groups as the layers of one new document, optionally with the additive beauty
// precomp of the passes. Both read the file on the session thread through
// `file_cmds::read_file`; the reading of the file itself is the EXR parts import
// (io/exr/exr_parts.hpp).
#pragma once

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

namespace exr_cmds {

struct ExrPartsParams {
  std::optional<std::string> path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path", .shown = "str", .bare = true, .note = "the EXR file", .own_type_rule = true}, self.path);
  }
};

// The selection's keys "part/<name>" and "group/<name>" are any keys with those prefixes
// (`selected`); the two fields below only show them in the summary.
struct OpenExrPartsParams {
  std::optional<std::string> path;
  std::string view = "both";
  std::optional<bool> part_key, group_key;
  bool precomp = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path", .shown = "str", .bare = true, .note = "the EXR file", .own_type_rule = true}, self.path);
    v.opt(commands::Param{.key = "view", .words = "both|left|right"}, self.view);
    v.opt(commands::Param{.key = "part/<name>", .shown = "bool", .bare = true, .note = "import this part as a layer"},
          self.part_key);
    v.opt(commands::Param{.key = "group/<name>", .shown = "bool", .bare = true,
                          .note = "import this channel group as a layer"},
          self.group_key);
    v.opt(commands::Param{.key = "precomp", .note = "add the additive beauty precomp from the AOVs"}, self.precomp);
  }
};

// For every key that begins with `prefix` and holds the JSON boolean true, the rest of
// the key, in ascending byte order of the keys; nothing for parameters that are no object.
std::vector<std::string> selected(const json::Value& params, std::string_view prefix);

// "file.exrParts": the array of entries {"kind", "name", "view", "width", "height",
// "channels", "objects"}; needs no document and changes nothing.
std::expected<json::Value, EngineError> exr_parts(Session& s, const ExrPartsParams& p);

// "file.openExrParts": {"document", "color", "warnings"}; a document is added only once
// the import has succeeded.
std::expected<json::Value, EngineError> open_exr_parts(Session& s, const json::Value& params);

// The two rows, "file.exrParts" then "file.openExrParts".
std::vector<CommandSpec> specs();

}  // namespace exr_cmds
}  // namespace brevanto
