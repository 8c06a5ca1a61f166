// Document presets: named sets of new-document settings kept in the session and saved in
// the preferences file under "presets" › "documents" (at most 256, names unique with ASCII
// letters compared without case). Their records, the session's list and its stored form
// are here, where the preferences and the preset library write and read the list; the
// four commands that list, read, save and delete presets belong to the file family
// (commands/file/document_presets.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record_fwd.hpp"

namespace brevanto {

class Session;
class Sink;
enum class ColorMode : std::uint8_t;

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

// RGB for "rgb", Grayscale for "gray" and "grayscale", CMYK for "cmyk", Lab for "lab"
// (exact, lower case); otherwise nothing.
std::optional<ColorMode> color_mode(std::string_view text);

// The trimmed name when it has 1 to 255 characters (Unicode scalar values), else
// "Preset names must contain 1–255 characters after trimming".
std::expected<std::string, std::string> checked_name(std::string_view name);

// The preset named `name` (ASCII letters compared without case), or the list's end.
std::vector<DocumentPreset>::iterator find_named(DocumentPresets& p, std::string_view name);

// The session's list, made empty on first use.
DocumentPresets& presets_of(Session& s);

// The "documents" array of the preferences' "presets" object, and its loader: the first
// 256 elements, each kept when it reads as a preset whose name and settings pass their
// checks and whose name is not taken yet ("grayscale" stored as "gray"); others dropped.
json::Value to_json(const DocumentPresets& presets);
void load(Session& s, const json::Value& documents);

}  // namespace document_preset_cmds
}  // namespace brevanto
