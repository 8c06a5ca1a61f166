// The Contour Editor of the Layer Style dialog, without the toolkit: the contour parameter it
// edits ("contourEditor": {"effect", "key", "original"} in the dialog's fields), its points on
// the 0..255 grid, every edit written into the parameter at once (so the preview follows),
// Cancel writing "original" back, and the exchange with contour preset files.
//
// Contour files are read without following links and without blocking: only a regular file
// of at most 16 MiB is read, anything else is refused before a byte is read. A file name
// proposed for saving comes from proposed_shc_name (layer_style_model.hpp).
//
// Messages: "{name}: not a regular file", "{name}: larger than 16 MiB", "{name}: {system
// error}", "{name}: no contours", "{name}: {reader's error}", "the Contour Editor closed".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/effects/fx_contour.hpp"

namespace brevanto::interface::layer_style::contour {

inline constexpr std::uint64_t kMaxContourFile = 16u << 20;

struct Target {
  std::string effect, key;
};

struct Levels {
  std::vector<std::pair<float, float>> points;  // 0..255, input on x
  std::vector<bool> corners;
};

// The editor's target while "contourEditor" names an instance that exists.
std::optional<Target> editor_target(const json::Object& fields);
// The instance's contour parameter: the kind's default when it has none, "Linear" when
// the kind has no default for the key or the instance is gone.
json::Value current_param(const json::Object& fields, const Target& t);
// The target and its contour (Linear when the parameter gives none).
std::optional<std::pair<Target, effects::Contour>> editor_curve(const json::Object& fields);
Levels levels_of(const effects::Contour& c);
// The drawn curve: 257 (t, v) pairs in 0..1, t = i / 256 for i = 0..255 then 1, v read from
// the shared contour table of the points (divided by 255) and corner flags.
std::vector<std::pair<float, float>> curve_samples(const Levels& levels);
// Writes a curve into the parameter, named "Custom" when the name is empty or a built-in's.
void store(json::Object& fields, const Target& t, std::string_view name, const Levels& levels);
// Moves point `index` to the percentages (input × 2.55, output × 2.55), kept within its
// neighbours and on whole grid values; whether it moved.
bool move_point(json::Object& fields, std::size_t index, float input_percent, float output_percent);
// Opens the editor on an instance's contour parameter.
void open(json::Object& fields, std::string_view effect, std::string_view key);
// OK keeps the edits; Cancel writes "original" back. Either closes the editor.
void finish(json::Object& fields, bool ok);
// The bytes of a contour file, read safely (see above).
std::expected<std::vector<std::uint8_t>, std::string> read_contour_file(const std::string& path);
// The first contour of a file's bytes, as a parameter.
std::expected<json::Value, std::string> first_contour(std::string_view name, std::span<const std::uint8_t> bytes);
// The name a contour is saved under: "{name}.shc" made safe.
std::string save_name(const effects::Contour& c);

}  // namespace brevanto::interface::layer_style::contour
