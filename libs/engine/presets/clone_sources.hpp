// The clone sources of the Clone Stamp and Healing Brush: five slots, each a source point,
// the destination point it was paired with, the layer it came from and a transform (scale
// in percent, rotation, flips), one slot active, and the on-canvas source overlay. Held in
// the preset library but never stored. A Mapping turns destination pixels into source
// positions; resample draws source pixels through it.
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

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {
class Session;
}

namespace brevanto::presets::clone_source {

using Point = std::array<double, 2>;
inline constexpr std::size_t kSlots = 5;

struct CloneSource {
  std::optional<Point> source;
  std::optional<Point> anchor;
  std::optional<LayerId> layer;
  double width = 100.0, height = 100.0;  // percent, 1..1000
  double rotation = 0.0;                 // degrees, -180 (inclusive) .. 180
  bool flip_h = false, flip_v = false;
  bool operator==(const CloneSource&) const = default;

  // {"index", "source", "anchor", "offset" (source - anchor), "layer", "width", "height",
  // "rotation", "flipH", "flipV"}.
  json::Value to_json(std::size_t index) const;
};

struct CloneOverlay {
  bool show = true;
  float opacity = 100.0f;  // percent
  bool clipped = true, auto_hide = true, invert = false;
  std::string blend = "normal";  // normal|darken|lighten|difference
  bool operator==(const CloneOverlay&) const = default;
  json::Value to_json() const;
};

// The source position of destination d is source + m · (d - anchor), m in row order.
struct Mapping {
  Point source{}, anchor{};
  std::array<double, 4> m{1.0, 0.0, 0.0, 1.0};
  // The integer source rectangle that covers what `dst` samples (2 pixels of margin).
  Rect source_rect(const Rect& dst) const;
};

// The matrix of a transform: scale factors at least 0.001, negated by the flips.
std::array<double, 4> matrix(double width, double height, double rotation, bool flip_h, bool flip_v);

// The slot "index" names (a non-negative integer; above 4 "index {} out of range (0..5)");
// any other value, or none, the active one.
std::expected<std::size_t, EngineError> index(std::size_t active, const std::optional<json::Value>& value,
                                              std::string_view id);

// A stroke's mapping from its parameters ("aligned", "anchor", "offset", "source", "scale",
// "rotation", "flipH", "flipV") and the active slot, with the point to remember as that
// slot's anchor when an aligned stroke pairs it. InvalidParams of `id` when there is no
// source anywhere.
std::expected<std::pair<Mapping, std::optional<Point>>, EngineError> resolve(Session& s, const json::Value& params,
                                                                            std::string_view id, double x, double y);

// `dst` drawn bilinearly from `src` (rows of the source rectangle's width, `channels`
// floats a pixel); outside the source counts as 0. With `premultiplied` the colour
// channels are weighted by channel `alpha` while interpolating.
std::vector<float> resample(std::span<const float> src, const Rect& src_rect, std::size_t channels, const Rect& dst,
                            const Mapping& mapping, bool premultiplied, std::size_t alpha);

}  // namespace brevanto::presets::clone_source
