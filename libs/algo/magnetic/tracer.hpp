// The magnetic lasso's edge finding: an edge-strength field computed on demand in small
// windows of an image that a caller lends tile by tile, a snap onto the strongest nearby
// edge crest, and a live-wire path search between two points along edges inside a
// corridor around a guide polyline.
//
// - The image is a Source: a function from a rectangle to its pixels as packed RGBA8
//   (red in the lowest byte), row by row. A Source that answers the wrong number of pixels
//   is read as transparent black for that rectangle; one that fails (a composite that
//   could not be rendered) makes the request fail with its error.
// - Coordinates are document pixels as doubles; pixel (x, y) covers [x, x+1) x [y, y+1).
// - Fetched pixels are cached in 128-pixel tiles aligned to multiples of 128; a request
//   that finds more than 1024 tiles cached empties the cache first.
// - Every buffer is sized in 64 bits and allocated without throwing: a request too large
//   for memory answers segment::Error (OutOfMemory or TooLarge) and changes nothing the
//   caller can see except the tile cache.
// - A Tracer is used by one thread at a time; the Sobel pass of a field spreads its rows
//   over the data-parallel pool, each row writing only its own outputs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "algo/segment/sampler.hpp"
#include "geom/geom.hpp"

namespace brevanto::magnetic {

using segment::Error;
using segment::Expected;

// A rectangle's pixels as packed RGBA8, row-major with the rectangle's width.
using Source = std::function<Expected<std::vector<std::uint32_t>>(const Rect&)>;

inline constexpr std::int32_t kTileSide = 128;
inline constexpr std::size_t kCacheLimit = 1024;
inline constexpr double kDefaultWidth = 10.0;
inline constexpr float kDefaultContrast = 0.1f;

// The edge field of one request rectangle; every vector is row-major over `rect`.
struct EdgeField {
  Rect rect;
  std::size_t width = 0;
  std::vector<float> magnitude;                   // edge strength in [0, 1]
  std::vector<std::array<float, 2>> gradient_dir;  // unit gradient of the dominant channel, or (0, 0)
  std::vector<std::uint8_t> peak;                  // 1 where the strength is a crest across the edge
  std::vector<std::array<float, 2>> peak_offset;   // the crest's sub-pixel offset (peaks only)
};

// Width: NaN gives 10, then clamped to [1, 256]. Contrast: NaN gives 0.1, then clamped to
// [0.01, 1].
double normalise_width(double width);
float normalise_contrast(float contrast);

class Tracer {
 public:
  explicit Tracer(Rect bounds) : bounds_(bounds) {}

  const Rect& bounds() const { return bounds_; }
  std::size_t cached_tiles() const { return tiles_.size(); }

  // Nothing when a coordinate is not finite or the bounds are empty; otherwise x clamped
  // to [x0, x1] and y to [y0, y1] (the far edges included).
  std::optional<Point> clamp_point(Point p) const;

  // The edge field of `r`, fetching missing cache tiles from `source`.
  Expected<EdgeField> field(const Source& source, const Rect& r);

  // The strongest edge crest within `width` of the point (score strength x (1 - 0.25 d/width),
  // the first in row order on ties), at its sub-pixel position; the clamped point when
  // there is none; nothing only when the point cannot be clamped.
  Expected<std::optional<Point>> snap(const Source& source, Point p, double width, float contrast);

  // The path from `from` to `to` along edges, guided by `via` (non-finite via points are
  // ignored): empty when an endpoint cannot be clamped; otherwise it starts at the clamped
  // `from` and ends at the clamped `to`, exactly. Guides longer than 262144 px are
  // returned simplified and untraced; a piece whose search finds no way is straight.
  Expected<std::vector<Point>> trace(const Source& source, Point from, Point to, std::span<const Point> via,
                                     double width, float contrast);

 private:
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> tiles_;
  Rect bounds_;
};

// Douglas-Peucker: up to two points are copied; otherwise the first and last stay and an
// interior point stays when its squared distance to the current chord exceeds
// tolerance squared (a point exactly at the tolerance is dropped).
std::vector<Point> simplify(std::span<const Point> points, double tolerance);

// The summed length of consecutive segments; 0 for fewer than two points.
double length(std::span<const Point> points);

// ---- The path search, for the trace and its tests ------------------------------------------

// The guide cut into pieces of 256 px path length; consecutive pieces share their end and
// start points.
std::vector<std::vector<Point>> cut_pieces(std::span<const Point> guide);

// The 32-bit float squared distance from every pixel centre of `window` to the polyline
// `piece` where it is at most V^2 (V = width + 1.5), infinity elsewhere.
Expected<std::vector<float>> corridor(const Rect& window, std::span<const Point> piece, double width);

// The shortest 8-connected way from pixel `start` to pixel `target` over the window of
// `field` with the corridor `q`: the pixels in order (both ends included) and its summed
// cost, or nothing when the target cannot be reached (or the back-walk breaks).
struct PixelPath {
  std::vector<std::array<std::int32_t, 2>> pixels;
  float cost = 0.0f;
};
Expected<std::optional<PixelPath>> shortest_path(const EdgeField& field, std::span<const float> q,
                                                 std::array<std::int32_t, 2> start,
                                                 std::array<std::int32_t, 2> target, double width, float contrast);

}  // namespace brevanto::magnetic
