// Colour lookup tables read from the text formats the Color Lookup adjustment accepts
// (.cube, .3dl, .look), written back as .cube text, and the built-in looks baked into
// tables of the same shape. Nothing here keeps state or touches files: callers hand over
// a file name and its bytes. Safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto::lutfile {

// The failure of reading a lookup table: one fixed message text, shown unchanged.
class LutError {
 public:
  explicit LutError(std::string text) : text_(std::move(text)) {}
  const std::string& message() const { return text_; }
  bool operator==(const LutError&) const = default;

 private:
  std::string text_;
};

// A three-dimensional table of RGB output triples on a regular grid.
//
// `data` holds R, G, B of each grid point in turn, the red index varying fastest, then
// green, then blue: grid point (r, g, b) starts at float ((b * size + g) * size + r) * 3.
// Grid point i of an axis stands for the input domain_min + i / (size - 1) *
// (domain_max - domain_min) of that channel. This is the layout the Color Lookup
// adjustment samples, so `data` can be shared with it as it is.
struct LutFile {
  std::string title;
  std::vector<float> data;
  std::size_t size = 0;
  std::array<float, 3> domain_min{0.0f, 0.0f, 0.0f};
  std::array<float, 3> domain_max{1.0f, 1.0f, 1.0f};

  bool operator==(const LutFile&) const = default;

  // Validates a table: a size of 2..129, exactly 3 * size^3 floats, all finite.
  static std::expected<LutFile, LutError> check(LutFile lut);
  // The identity table of n points per axis, titled "Identity"; not validated
  // (size 0 gives an empty table, size 1 the single triple (0, 0, 0)).
  static LutFile identity(std::size_t n);
};

// The largest grid accepted by any reader, points per axis.
inline constexpr std::size_t kMaxLutSize = 129;

// Reads a table, choosing the reader by the file name's ending (".3dl", ".look") and
// otherwise by the contents ("<" first: .look; else .cube). Invalid UTF-8 is replaced.
std::expected<LutFile, LutError> parse(std::string_view file_name,
                                       std::span<const std::uint8_t> contents);
// The single readers take any bytes as text: ill-formed UTF-8 is replaced as `parse`
// replaces it, so every input gives a table or a message.
std::expected<LutFile, LutError> parse_cube(std::string_view text);
std::expected<LutFile, LutError> parse_3dl(std::string_view text);
std::expected<LutFile, LutError> parse_look(std::string_view text);

// The .cube text of a table: an optional TITLE line, LUT_3D_SIZE and one line per
// triple with six decimals. The domain is not written. Never fails.
// The title is written in double quotes on one line so that parse_cube reads it back
// unchanged, except for what that line cannot hold: each double quote becomes a single
// quote, and each line feed, carriage return and "#" (which starts a comment) a blank.
std::string write_cube(const LutFile& lut);

// A built-in look: the identifier callers pass and the display name that titles its table.
struct LookInfo {
  std::string_view id;
  std::string_view name;
};

inline constexpr std::array<LookInfo, 8> LOOKS{{
    {"warm", "Warm Filter"},
    {"cool", "Cool Filter"},
    {"tealOrange", "Teal & Orange"},
    {"bleachBypass", "Bleach Bypass"},
    {"fadedFilm", "Faded Film"},
    {"dayForNight", "Day for Night"},
    {"monoContrast", "Mono High Contrast"},
    {"crossProcess", "Cross Process"},
}};

// Bakes the look with this identifier (compared exactly) into a 33-point table titled
// with its display name; nothing for an unknown identifier. Computed afresh on each call.
std::optional<LutFile> builtin(std::string_view id);

}  // namespace brevanto::lutfile
