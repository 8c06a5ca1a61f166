// The geometry of Perspective Warp: planes laid over the image (each a source quad) and
// warped (each a destination quad), the corners they share, straightening of the
// destination edges, and the point mapping the distort commands and the workspace's
// preview grid pull pixels through.
//
// Two points coincide when they differ by at most 0.5 in x and in y (inclusive). Corners of
// different planes whose source corners coincide are linked: they form one group and move
// together. Quads keep geom/homography.hpp's corner order: top-left, top-right,
// bottom-right, bottom-left, clockwise on screen.
//
// PerspectiveMap keeps, per plane, the homographies from the unit square onto its source
// and destination quads and the neighbour across each source edge. A point is mapped by the
// first plane whose source quad holds it (the nearest plane's extrapolation outside all of
// them); along an edge shared with a neighbour the two planes' images are pulled to their
// mean, the pull fading linearly to nothing at the opposite edge, so the mapping has no seam.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/record_fwd.hpp"
#include "geom/geom.hpp"
#include "geom/homography.hpp"

namespace brevanto::perspective {

// One plane: where it lies on the image and where it goes. JSON
// {"src": [[x, y] x 4], "dst": [[x, y] x 4]}; the reader also takes [src, dst] and names
// the type "struct Plane" in its type errors.
struct Plane {
  Quad src{};
  Quad dst{};

  bool operator==(const Plane&) const = default;

  void serialize(Sink& s) const;
  static record::Result<Plane> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// (plane index, corner index 0 ... 3).
using CornerRef = std::pair<std::size_t, std::size_t>;
// Linked corners, in arrival order.
using CornerGroup = std::vector<CornerRef>;

// The straightening mode of the destination edges.
struct Straighten {
  enum Mode : std::uint8_t { Horizontal, Vertical, Both };
  Mode mode = Both;

  bool operator==(const Straighten&) const = default;

  // After ASCII lower-casing: "horizontal", "h", "level" -> Horizontal; "vertical", "v" ->
  // Vertical; "auto", "both" -> Both; anything else (the empty text too) none.
  static std::optional<Straighten> parse(std::string_view name);
};

// Whether two points coincide (|dx| <= 0.5 and |dy| <= 0.5).
bool coincide(const std::array<double, 2>& a, const std::array<double, 2>& b);

// Every corner of every plane in exactly one group, singletons included: a corner joins
// the first group whose first member's source corner coincides with it.
std::vector<CornerGroup> linked_corners(std::span<const Plane> planes);

// Linked corners made to coincide exactly: each group's source and destination corners
// become their members' means.
void unify(std::vector<Plane>& planes);

// unify, then each destination edge (plane by plane, corner k to k + 1) made level (both
// ends at their mean y) when its x extent is at least its y extent, unless the mode is
// Vertical, or plumb (mean x) otherwise, unless the mode is Horizontal; linked corners move
// together and later edges see earlier changes. Source corners stay.
void straighten(std::vector<Plane>& planes, Straighten mode);

// What the map keeps of one plane.
struct PlaneMap {
  std::array<std::optional<std::size_t>, 4> neighbours{};  // across source edge k (corner k to k + 1)
  Homography s;      // unit square -> source quad
  Homography s_inv;  // its inverse
  Homography d;      // unit square -> destination quad
  Quad src{};
};

class PerspectiveMap {
 public:
  // None for no planes, or when a plane's source or destination quad is degenerate or its
  // source homography singular. The planes are not changed (a unified copy is used).
  static std::optional<PerspectiveMap> create(std::span<const Plane> planes);

  // The destination of source point (x, y); the point itself when its image is not finite.
  Point map(double x, double y) const;

  const std::vector<PlaneMap>& planes() const { return planes_; }

 private:
  std::vector<PlaneMap> planes_;  // never empty
};

// Whether every destination number of the plane is less than 1e-9 from its source number.
bool is_identity(const Plane& p);

}  // namespace brevanto::perspective
