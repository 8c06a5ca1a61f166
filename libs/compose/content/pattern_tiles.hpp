// Pattern tiles: a document pattern as premultiplied RGBA floats that repeat endlessly in
// both directions and are read with bilinear filtering, a placement of such a tile on
// the canvas (origin, rotation, scale), and the rendering of a placed tile over a region.
// The per-render cache of tiles is PreparedPatterns (prepared_patterns.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "color/color.hpp"
#include "compose/core/buffer.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/pattern.hpp"
#include "geom/geom.hpp"
#include "raster/allocation_error.hpp"

namespace brevanto::pattern {

// The most pixels one tile may hold (16 bytes each, 1 GiB in all). Patterns beyond it are
// refused rather than risk an allocation the process cannot back.
inline constexpr std::uint64_t kMaxTilePixels = std::uint64_t{1} << 26;

// Why a pattern has no tile.
struct TileError {
  enum class Kind : std::uint8_t {
    Empty,        // width or height 0
    TooLarge,     // more than kMaxTilePixels, or a side beyond the pixel plane
    OutOfMemory,  // the pixels could not be allocated
  };
  Kind kind = Kind::Empty;
  std::uint64_t width = 0;
  std::uint64_t height = 0;

  // "pattern has no pixels", "pattern of W x H pixels is too large to render",
  // "not enough memory for a pattern of W x H pixels".
  std::string message() const;
  bool operator==(const TileError&) const = default;
};

struct PatternTile {
  std::vector<Px> pixels;  // premultiplied RGBA, row-major, width * height entries
  std::uint32_t width = 1;
  std::uint32_t height = 1;

  // The pattern's pixels read without colour-mode change, premultiplied.
  static std::expected<PatternTile, TileError> create(const Pattern& pattern);
  // Premultiplies straight pixels of a width x height pattern into a tile.
  static PatternTile from_straight(std::vector<Px> straight, std::uint32_t width, std::uint32_t height);

  // Straight RGBA at tile coordinates (u, v): bilinear over the premultiplied pixels,
  // wrapping around in both directions.
  Px sample(double u, double v) const;

  bool operator==(const PatternTile&) const = default;
};

// The factor from canvas to tile coordinates for a pattern scale: 1 / scale, or 1 (the
// pattern drawn at 100 %) for a scale that is not a finite number above 0.001.
double inverse_scale(float scale);

struct Placement {
  double origin_x = 0.0;  // canvas point of tile coordinate (0, 0)
  double origin_y = 0.0;
  double cos = 1.0;
  double sin = 0.0;
  double inv_scale = 1.0;

  // Based at the frame's top-left corner with `link` (and a non-empty frame), else at the
  // canvas origin, shifted by the phase. A scale not finite or at most 0.001 draws at 100 %.
  static Placement create(const Rect& frame, bool link, float phase_x, float phase_y,
                          float scale, float angle);

  bool operator==(const Placement&) const = default;
};

// The placed tile over region, straight RGBA row by row; TooLarge / OutOfMemory when the
// region's pixels cannot be allocated.
std::expected<PxVector, AllocationError> render(const PatternTile& tile, const Placement& placement,
                                                       const Rect& region);

// The pattern's pixels, straight RGBA, as a document of `mode` shows them: converted
// through grey (Bitmap, Grayscale, Duotone) or CMYK inks when the mode is one of those and
// differs from the pattern surface's own mode; as read otherwise.
std::expected<std::vector<Px>, TileError> pattern_rgba(const Pattern& pattern, ColorMode mode);

// The content of a pattern fill over region: the prepared tile of the fill's id and name
// placed over `frame`; transparent black when there is no such tile.
std::expected<PxVector, AllocationError> fill_content(const Fill::Pattern& fill,
                                                             const Rect& region, const Rect& frame,
                                                             const PreparedPatterns& prepared);

}  // namespace brevanto::pattern
