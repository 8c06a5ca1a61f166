// Document presets: named sets of new-document settings kept in the session and saved in
// the preferences file under "presets" › "documents" (at most 256, names unique with ASCII
// letters compared without case), with the four commands that list, read, save and
// delete them.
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
#include "engine/prefs/document_preset_list.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
class Sink;

// The nine new-document settings of a preset: pixels, pixels per inch, the mode and depth,
// the background choice and its colour, and the two units the New Document dialog shows.
struct DocumentSettings {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float resolution = 72.0f;
  std::string mode;
  std::uint8_t depth = 8;
  std::string background;
  std::optional<std::array<float, 3>> background_color;
  std::string unit;
  std::string resolution_unit;

  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<DocumentSettings> deserialize(const json::Value& v);

  // Nothing, or the first failed rule's message.
  std::optional<std::string> validate() const;
  // The "file.new" parameters: width, height, resolution, mode, depth, background and,
  // when present, backgroundColor.
  json::Value command_params() const;
};

struct DocumentPreset {
  std::string name;
  DocumentSettings settings;

  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<DocumentPreset> deserialize(const json::Value& v);
};

// The session's list, in order (Session::document_presets).
struct DocumentPresets {
  std::vector<DocumentPreset> list;
};

namespace document_preset_cmds {

inline constexpr std::size_t kMaxPresets = 256;

// The trimmed name when it has 1 to 255 characters (Unicode scalar values), else
// "Preset names must contain 1–255 characters after trimming".
std::expected<std::string, std::string> checked_name(std::string_view name);

// The session's list, made empty on first use.
DocumentPresets& presets_of(Session& s);

// to_json and load, the list as the preferences store it: engine/prefs/document_preset_list.hpp.

struct NameParams {
  std::optional<json::Value> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name", .shown = "str", .bare = true}, self.name);
  }
};
inline constexpr std::string_view kGetNote = "-> {preset,params} (params for file.new; no document is created)";
struct GetParams : NameParams {
  static constexpr std::string_view kNote = kGetNote;
};
struct SaveParams {
  std::optional<json::Value> name;
  std::optional<json::Value> settings;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name", .shown = "str", .bare = true, .note = "trimmed, ASCII case-insensitive unique, 1..255 characters"},
          self.name);
    v.opt(commands::Param{.key = "settings",
                          .shown = R"({"width":px,"height":px,"resolution":ppi=72,"mode":"rgb|gray|cmyk|lab"="rgb","depth":8|16|32=8,"background":"white|black|transparent|backgroundColor|#rrggbb"="white","backgroundColor":[r,g,b]?,"unit":"px|in|cm|mm|pt|pica"="px","resolutionUnit":"in|cm"="in"})", .bare = true},
          self.settings);
  }
};

std::expected<json::Value, EngineError> list(Session& s, const commands::NoParams& p);
std::expected<json::Value, EngineError> get(Session& s, const GetParams& p);
std::expected<json::Value, EngineError> save(Session& s, const SaveParams& p);
std::expected<json::Value, EngineError> delete_(Session& s, const NameParams& p);

std::vector<CommandSpec> specs();

}  // namespace document_preset_cmds
}  // namespace brevanto
