// The swatch library: the swatch record with its colour models, the stored forms of a
// swatch, its kind and colour, the colour parameter of the Swatches commands and the
// command form of a colour (Color Picker units), the conversion of any swatch colour into
// the RGB working space, and the four built-in groups. The stored readers take the numbers
// as they are (32-bit floats; neither clamped nor checked): the ranges are what the swatch
// commands store.
//
// Stored colour: {"model", "values"} in either order (other members ignored) or the array
// [model, values]. "values" by model: "rgb", "hsb", "lab" exactly 3 numbers, "cmyk" 4,
// "gray" one number (not an array), "book" {"space": u16, "values": [4 × u16]} or
// [space, [4 × u16]], the words kept unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/name_bound.hpp"
#include "color/color.hpp"
#include "engine/presets/groups.hpp"

namespace brevanto {
class Session;
namespace profile {
struct Profile;
}
namespace transform {
struct Transform;
}
}  // namespace brevanto

namespace brevanto::presets::swatches {

enum class SwatchKind : std::uint8_t { Process, Global, Spot };
enum class SwatchModel : std::uint8_t { Rgb, Hsb, Cmyk, Lab, Gray, Book };

struct SwatchColor {
  SwatchModel model = SwatchModel::Rgb;
  std::array<float, 4> values{};  // rgb, hsb, lab: 3; cmyk: 4; gray: 1
  std::uint16_t space = 0;        // book only
  std::array<std::uint16_t, 4> words{};  // book only
  bool operator==(const SwatchColor&) const = default;
};

// "process", "global" or "spot", or an object of exactly one of these members holding null.
std::expected<SwatchKind, std::string> read_kind(const json::Value& v);
std::expected<SwatchColor, std::string> read_color(const json::Value& v);
json::Value stored(const SwatchColor& c);

// A colour parameter's values (checked finite, of the model's count) in the stored ranges:
// rgb / 255, cmyk and gray / 100, saturation and brightness / 100, each clamped to 0..1;
// the hue modulo 360 (a negative remainder raised by 360); L clamped to 0..100, a and b to
// -128..127.
SwatchColor from_values(SwatchModel model, std::span<const float> values);

// A colour parameter: "#rrggbb" (surrounding white space and every leading "#" dropped,
// either case) or {"model": "rgb|hsb|cmyk|lab|gray", "values": [...]} in Color Picker
// units; else the message the caller reports ("bad colour `{text}` …", "a colour needs
// `model` …", "a colour needs `values`", "colour values must be finite numbers", "unknown
// colour model `{m}` …", "a {m} colour has {n} values, got {k}").
std::expected<SwatchColor, std::string> from_param(const json::Value& v);
// The values in Color Picker units, each rounded to three decimals (a non-finite one
// counts as 0); a book colour gives its space and its four words.
std::vector<double> display_values(const SwatchColor& c);
// The command form {"model", "values"} (display_values).
json::Value to_json(const SwatchColor& c);
// "#rrggbb" of three working-space components (non-finite counts as 0, clamped to 0..1,
// rounded half away from zero).
std::string hex(const std::array<float, 3>& rgb);

// HSB in the stored units (hue in degrees, saturation and brightness 0..1) to RGB 0..1 by
// the six-sector formula; non-finite inputs count as 0.
std::array<float, 3> hsb_to_rgb(float hue, float saturation, float brightness);

// The working profile of Grayscale, RGB or CMYK: the session's working space of that mode
// when it resolves to a profile of its colour space, else the built-in default (also
// without a session).
std::shared_ptr<const profile::Profile> working(const Session* s, ColorMode mode);

// Swatch colours into the RGB working space. Built once per listing or use; a transform
// that cannot be built stays empty and its model falls back to the colour library's own
// formulas; building and converting never fail.
struct SwatchConv {
  std::shared_ptr<const transform::Transform> cmyk, lab, gray;

  static SwatchConv with(const Session* s);
  // Rgb clamped; Hsb through hsb_to_rgb; Cmyk, Lab, Gray through their transform (result
  // clamped) or the fallback; Book mid grey.
  std::array<float, 3> rgb(const SwatchColor& c) const;
};

struct Swatch {
  std::string name;
  SwatchColor color;
  SwatchKind kind = SwatchKind::Process;
  bool operator==(const Swatch&) const = default;
};

// A stored swatch: {"name", "color", "kind"?} (other members ignored) or [name, color,
// kind?]; "kind" absent or null is process.
std::expected<Swatch, std::string> read_swatch(const json::Value& v);
// {"name", "color", "kind" (only when not process)}; numbers at 32-bit float precision.
json::Value stored(const Swatch& s);

// The four built-in groups of ten: "Grays", "Pastel", "Pure", "Dark".
Groups<Swatch> builtin();

// The library's bounds, kept by every Swatches command and by loading: at most
// MAX_SWATCH_GROUPS groups and MAX_SWATCHES swatches in all groups together; names taken
// from parameters or loaded are at most kMaxName characters (Unicode scalar values).
inline constexpr std::size_t MAX_SWATCHES = 100000;
inline constexpr std::size_t MAX_SWATCH_GROUPS = 10000;
inline constexpr std::size_t kMaxName = kMaxNameChars;

// The first kMaxName characters of the text.
std::string cut_name(std::string_view text);
// Cuts a loaded library to the bounds in place: the first MAX_SWATCH_GROUPS groups; then,
// group by group, at most the swatches the MAX_SWATCHES budget has left (later groups
// emptied but kept); every group and swatch name cut to kMaxName characters.
void cap_library(Groups<Swatch>& groups);

}  // namespace brevanto::presets::swatches
