// The four commands that list, read, save and delete the document presets: named sets of
// new-document settings kept in the session and saved in the preferences file under
// "presets" › "documents" (engine/prefs/document_presets.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record_fwd.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/document_presets.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
class Sink;

namespace document_preset_cmds {

// The presets' records, the session's list and its stored form: engine/prefs/document_presets.hpp.

struct NameParams {
  // Kept as a raw JSON value so that one of the wrong type still reaches the handler, where
  // req_name answers it with the same error as a missing name.
  std::optional<json::Value> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name",
                          .shown = "str",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.name);
  }
};
inline constexpr std::string_view kGetNote = "-> {preset,params} (params for file.new; no document is created)";
// Inherits the `name` field unchanged and adds only the note, so the note does not appear on
// delete_, which uses NameParams itself.
struct GetParams : NameParams {
  static constexpr std::string_view kNote = kGetNote;
};
// Declares its own `name` instead of deriving from NameParams because its note states the rules
// for a new name, which do not concern looking one up.
struct SaveParams {
  std::optional<json::Value> name;
  // Also raw: save checks that it is an object and reads its keys itself.
  std::optional<json::Value> settings;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name",
                          .shown = "str",
                          .bare = true,
                          .note = "trimmed, ASCII case-insensitive unique, 1..255 characters",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.name);
    // The defaults shown in this text (72, "rgb", 8, "white", "px", "in") are the ones save fills
    // in by hand, so a change to either has to be made in both. Width and height are shown without
    // a default because save requires them.
    v.opt(
        commands::Param{
            .key = "settings",
            .shown =
                R"({"width":px,"height":px,"resolution":ppi=72,"mode":"rgb|gray|cmyk|lab"="rgb","depth":8|16|32=8,"background":"white|black|transparent|backgroundColor|#rrggbb"="white","backgroundColor":[r,g,b]?,"unit":"px|in|cm|mm|pt|pica"="px","resolutionUnit":"in|cm"="in"})",
            .bare = true,
            .own_type_rule = true,
            .takes = record::json_type::map},
        self.settings);
  }
};

std::expected<json::Value, EngineError> list(Session& s, const commands::NoParams& p);
std::expected<json::Value, EngineError> get(Session& s, const GetParams& p);
std::expected<json::Value, EngineError> save(Session& s, const SaveParams& p);
// The trailing underscore is needed because `delete` is a C++ keyword; the command's own id has
// none.
std::expected<json::Value, EngineError> delete_(Session& s, const NameParams& p);

std::vector<CommandSpec> specs();

}  // namespace document_preset_cmds
}  // namespace brevanto
