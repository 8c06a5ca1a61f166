// A plug-in's manifest: what it is called, its parameters with their types, ranges and
// defaults, how many pixels of context each output pixel needs (`overlap`) and whether it
// works on the layer's content or on the whole canvas (`area`). Read from the JSON text the
// module hands out, resolved against a caller's parameters, summarised in one line.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "plugins/error.hpp"

namespace brevanto::plugins::manifest {

enum class Kind : std::uint8_t { Filter };
enum class Area : std::uint8_t { Content, Canvas };

struct Number {
  double min = 0, max = 0, default_ = 0;
  bool operator==(const Number&) const = default;
};
struct Int {
  std::int64_t min = -1000000, max = 1000000, default_ = 0;
  bool operator==(const Int&) const = default;
};
struct Bool {
  bool default_ = false;
  bool operator==(const Bool&) const = default;
};
struct Choice {
  std::vector<std::string> options;
  std::optional<std::string> default_;
  bool operator==(const Choice&) const = default;
};
using ParamSpec = std::variant<Number, Int, Bool, Choice>;

inline constexpr std::size_t kMaxManifestBytes = 65536;
inline constexpr std::size_t kMaxParams = 64;
inline constexpr std::uint32_t kMaxOverlap = 256;

struct Manifest {
  std::string id;
  std::string name;
  std::string version;
  Kind kind = Kind::Filter;
  std::string description;
  std::string author;
  std::vector<std::pair<std::string, ParamSpec>> params;
  std::uint32_t overlap = 0;
  Area area = Area::Content;

  bool operator==(const Manifest&) const = default;

  // Reads and validates the manifest text; errors are InvalidManifest.
  static std::expected<Manifest, Error> parse(std::span<const std::uint8_t> bytes);
  // The content rules; InvalidManifest with the first broken rule's text.
  std::expected<void, Error> validate() const;
  // One member per parameter, defaults and clamping applied; InvalidParams on a bad value.
  std::expected<json::Value, Error> resolve_params(const json::Value& params) const;
  // The one-line parameter summary, such as {"radius":0..100=5,"mode":"b|a"}.
  std::string params_notation() const;
};

// The key of a ParamSpec variant: "number", "int", "bool", "choice".
std::string_view type_word(const ParamSpec& p);

}  // namespace brevanto::plugins::manifest
